// The oscilloscope on any channel table file and any sample frames. A table
// reads into rows that, written out with its separator, read back as the
// same rows; its channels are one per named row up to 32, each with a Q
// format in range and a finite coefficient, and a cell that does not read is
// named in a problem line. Sample frames land only inside the buffer's shape,
// the last word given for a position is the one kept, and a buffer whose
// every position arrived is complete.
#include "fuzz_support.h"

#include "link/varvar.h"
#include "stands/panel/oscil_channels.h"
#include "stands/panel/panel_oscil.h"

#include <QStringEncoder>

#include <cmath>
#include <map>

namespace
{

void table(const QByteArray& bytes)
{
    const QString text = DecodeOscilTableFile(bytes);
    const QChar sep = DetectOscilSeparator(text);
    FUZZ_CHECK(QStringLiteral(",;#\t|@*-+&").contains(sep), QString(sep));
    const OscilTableRows rows = ParseOscilTable(text, sep);
    const QString written = OscilTableText(rows, sep);
    const OscilTableRows again = ParseOscilTable(written, sep);
    FUZZ_CHECK(again == rows, QStringLiteral("rows changed when written and read back:\n") + written);
    FUZZ_CHECK(OscilTableText(again, sep) == written, QString());

    // The file as saved reads back as the text, where Windows-1251 holds every character.
    QStringEncoder probe("windows-1251");
    (void)QByteArray(probe.encode(written));
    if (!probe.hasError() && !written.contains(QChar(0xFFFD)))
        FUZZ_CHECK(DecodeOscilTableFile(EncodeOscilTableFile(written)) == written, written);

    std::vector<OscilChannel> ch;
    const OscilChannelsRead read = ReadOscilChannels(rows, ch);
    const int readable = rows.empty() ? 0 : int(std::min<size_t>(rows.size() - 1, kOscilTableChannels));
    FUZZ_CHECK(ch.size() == size_t(kOscilTableChannels), QString::number(ch.size()));
    FUZZ_CHECK(read.rows >= 0 && read.rows <= readable && read.error.isEmpty() == (read.rows == readable),
               QString::number(read.rows) + read.error);
    for (const OscilChannel& c : ch) {
        FUZZ_CHECK(c.q >= 0 && std::isfinite(c.k) && !c.name.isEmpty(), c.name);
        const double v = OscilPlotValue(12345.5, true, c.q, c.k);
        FUZZ_CHECK(!std::isnan(v), QString::number(c.q));
    }
}

void frames(FuzzedDataProvider& in)
{
    static OscilCollector c;
    const int channels = in.ConsumeIntegralInRange<int>(-2, kOscilMaxChannels + 2);
    const int points = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 12)
                                        : in.ConsumeIntegralInRange<int>(-2, kOscilMaxPoints + 2);
    c.setShape(channels, points);
    FUZZ_CHECK(c.channels() >= 0 && c.channels() <= kOscilMaxChannels && c.points() >= 1 &&
                   c.points() <= kOscilMaxPoints,
               QStringLiteral("%1 x %2").arg(c.channels()).arg(c.points()));
    const int n = c.needed();
    FUZZ_CHECK(n % 3 == 0 && n >= c.channels() * c.points() && n < c.channels() * c.points() + 3,
               QString::number(n));
    // Clear what an earlier input left, so this one starts a buffer of its own.
    c.afterRead(true, false, 0);
    c.afterRead(true, false, 0);
    c.afterRead(true, false, 0);

    std::map<int, double> kept;
    std::vector<bool> seen(size_t(n), false);
    const bool complete = in.ConsumeBool();
    const int frameCount = (n + 2) / 3;
    auto send = [&](int frame, const uint8_t* d) {
        TCanFrame f;
        std::copy(d, d + 8, f.Data);
        f.Data[4] = uint8_t(frame >> 8);
        f.Data[5] = uint8_t(frame);
        c.unpack(f);
        const uint8_t* words[3] = {f.Data + 6, f.Data + 0, f.Data + 2};
        for (int k = 0; k < 3; ++k) {
            const int p = 3 * frame + k;
            if (p >= n)
                continue;
            seen[size_t(p)] = true;
            if (p / c.points() < c.channels())
                kept[p] = SmallIntFromBytes(words[k][1], words[k][0]);
        }
    };
    if (complete) {
        // Every frame once, in an order and with data the input picks.
        for (int frame = 0; frame < frameCount; ++frame) {
            uint8_t d[8] = {};
            for (uint8_t& b : d)
                b = in.ConsumeIntegral<uint8_t>();
            send(frame, d);
        }
    } else {
        while (in.remaining_bytes() >= 8) {
            uint8_t d[8];
            for (uint8_t& b : d)
                b = in.ConsumeIntegral<uint8_t>();
            send(d[4] << 8 | d[5], d);
        }
    }
    bool all = true;
    for (bool s : seen)
        all = all && s;
    const OscilCollector::Outcome out = c.afterRead(true, false, 100);
    FUZZ_CHECK((out == OscilCollector::Outcome::Complete) == all,
               QStringLiteral("outcome %1 with every position %2").arg(int(out)).arg(all));
    for (const auto& [p, v] : kept)
        FUZZ_CHECK(c.sample(p / c.points(), p % c.points()) == v, QString::number(p));
    FUZZ_CHECK(c.sample(-1, 0) == 0 && c.sample(kOscilMaxChannels, 0) == 0 &&
                   c.sample(0, kOscilMaxPoints) == 0,
               QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        table(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        frames(in);
    }
    return 0;
}
