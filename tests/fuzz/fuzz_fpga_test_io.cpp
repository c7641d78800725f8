// The 96-pin test's result image on any bytes: the decode reads only the
// image, takes every sample from its place, marks shorts only towards lower
// lines and counts them, stops the diagnosis at the first stuck line, keeps
// the message list bounded, and gives the same answer when it is run again
// on an object that decoded another image before.
#include "fuzz_support.h"

#include "service/model/controller_fpga_test_io.h"

#include <memory>

namespace
{

// Line l at sample s, straight from the bytes as the memory read gave them:
// words high byte first, plane p of sample s in byte 10 s + p of the words low byte first.
uint8_t bitOf(const uint8_t* read, int line, int sample)
{
    const int i = 10 * sample + line / 8;
    const uint8_t byte = read[i ^ 1];
    return uint8_t(byte >> (line % 8) & 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::unique_ptr<uint8_t[]> read(new uint8_t[kIoImageBytes]());
    if ((data[0] & 15) == 0) {
        // Raw bytes, repeated to fill the image: mostly boards with every fault at once.
        const size_t n = size - 1;
        for (size_t i = 0; n > 0 && i < size_t(kIoImageBytes); ++i)
            read[i] = data[1 + i % n];
    } else {
        // A healthy board (each line seen only while it is driven) with the
        // bits the input names flipped: the faults a real board shows.
        auto set = [&](int line, int sample) {
            read[size_t((10 * sample + line / 8) ^ 1)] |= uint8_t(1 << line % 8);
        };
        for (int n = 0; n < kIoLines; ++n) {
            set(n, kIoFirstPairSample + 2 * n);
            set(n, kIoFirstPairSample + 2 * n + 1);
        }
        for (size_t i = 1; i + 1 < size; i += 2) {
            const int bit = (data[i] | data[i + 1] << 8) % (kIoImageBytes * 8);
            read[size_t(bit / 8)] ^= uint8_t(1 << bit % 8);
        }
    }

    // One object for every input, as the window keeps it; now and then a
    // new one as well, whose diagnosis must be the same.
    static T_Controller_Fpga_Test_Io reused;
    reused.Analyse(read.get());
    if ((data[0] & 0x30) == 0x30) {
        T_Controller_Fpga_Test_Io fresh;
        fresh.Analyse(read.get());
        FUZZ_CHECK(reused.messages == fresh.messages,
                   QStringLiteral("an earlier image changed the diagnosis"));
    }
    const T_Controller_Fpga_Test_Io& t = reused;

    FUZZ_CHECK(t.messages.size() <= kIoMaxMessages, QString::number(t.messages.size()));
    for (int i = 0; i < kIoImageWords; ++i)
        FUZZ_CHECK(t.image_words[size_t(i)] == uint16_t(read[2 * i] << 8 | read[2 * i + 1]),
                   QString::number(i));
    int hardFaults = 0;
    for (int n = 0; n < kIoLines; ++n) {
        const T_Io_Line& line = t.lines[size_t(n)];
        FUZZ_CHECK(line.number == n && line.name == T_Controller_Fpga_Test_Io::LineName(n) &&
                       !line.name.isEmpty(),
                   QString::number(n));
        for (int l = 0; l < kIoLines; ++l) {
            const T_Io_Pair& p = line.pairs[size_t(l)];
            FUZZ_CHECK(p.kvo_to_contr == bitOf(read.get(), n, kIoFirstPairSample + 2 * l) &&
                           p.kvo_to_kvo == bitOf(read.get(), n, kIoFirstPairSample + 2 * l + 1),
                       QStringLiteral("line %1 pair %2").arg(n).arg(l));
        }
        int shorts = 0;
        for (int m = 0; m < kIoLines; ++m)
            if (line.short_to[size_t(m)]) {
                ++shorts;
                FUZZ_CHECK(m < n, QStringLiteral("line %1 shorted to the later line %2").arg(n).arg(m));
            }
        FUZZ_CHECK(shorts == line.short_count, QString::number(n));
        const int kinds = int(line.gnd) + int(line.open_then_gnd) + int(line.gnd_then_open) + int(line.vcc);
        FUZZ_CHECK(kinds <= 1, QString::number(n));
        hardFaults += kinds;
        const int s = (n * 37 + data[0]) % kIoSamples;
        FUZZ_CHECK(t.SampleBit(n, s) == bitOf(read.get(), n, s), QStringLiteral("%1 %2").arg(n).arg(s));
    }
    FUZZ_CHECK(hardFaults <= 1, QString::number(hardFaults));
    for (int k = 0; k < kIoLevelTests; ++k)
        for (int n = 0; n < kIoLines; ++n) {
            const T_Io_Level& level = t.tests[size_t(k)][size_t(n)];
            FUZZ_CHECK(level.a == bitOf(read.get(), n, kIoFirstLevelSample + 2 * k) &&
                           level.b == bitOf(read.get(), n, kIoFirstLevelSample + 2 * k + 1),
                       QStringLiteral("test %1 line %2").arg(k).arg(n));
        }
    return 0;
}
