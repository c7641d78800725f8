// The firmware files of every board and kind on any bytes. A file is taken
// only when its extension suits the kind, it is not empty and fits the
// buffer; then the buffer holds its bytes, bit-reversed for an FPGA image
// made from a ".bin", and a board's file must also have its exact size. Each
// refusal reaches the user as one message, and the previews show the size
// and a CRC that matches the bytes.
#include "fuzz_support.h"

#include "link/crc16.h"
#include "link/varvar.h"
#include "service/model/firmware_files.h"
#include "service/model/format_convert.h"

#include <array>

namespace
{

uint8_t reversed(uint8_t b)
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i)
                if (v >> i & 1)
                    t[size_t(v)] = uint8_t(t[size_t(v)] | 1 << (7 - i));
        return t;
    }();
    return table[b];
}

const char* const kExts[] = {"out", "bin", "rev", "mcs", "hex", "BIN", ""};
const char* const kKinds[] = {"out", "bin", "rev", "mcs", ""};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzsupport::CountingDialogs dialogs;
    setDialogs(&dialogs);
    // No converter in the application folder: an ".mcs" is refused at once.
    AppDir = fuzzsupport::scratchDir() + QStringLiteral("app/");

    FuzzedDataProvider in(data, size);
    const QString ext = QLatin1String(kExts[in.ConsumeIntegralInRange<int>(0, 6)]);
    const QString kind = QLatin1String(kKinds[in.ConsumeIntegralInRange<int>(0, 4)]);
    const PlaneInfo plane{in.ConsumeIntegralInRange<int32_t>(-1, 11),
                          in.ConsumeIntegralInRange<int32_t>(0, 3)};
    const int32_t firmwareType = in.ConsumeIntegralInRange<int32_t>(0, 6);
    const qint64 limit = in.ConsumeBool() ? kLoadBufferSize : in.ConsumeIntegralInRange<qint64>(0, 4096);
    const bool boardSize = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const qint64 count = in.ConsumeIntegral<int>();
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    QByteArray bytes(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));

    T_Firmware_File_Info info;
    dialogs.reset();
    const bool known = GetFirmwareFileInfo(plane, firmwareType, info);
    FUZZ_CHECK(known == (dialogs.messages == 0), dialogs.last);
    FUZZ_CHECK(!known || info.kind == QLatin1String("out") || info.kind == QLatin1String("bin") ||
                   info.kind == QLatin1String("rev"),
               info.kind);
    // Now and then exactly the size the board takes, made of the input's bytes.
    if (boardSize && known && info.size > 0 && !bytes.isEmpty()) {
        bytes = bytes.repeated(info.size / bytes.size() + 1).left(info.size);
    }
    const QString path = fuzzsupport::scratchDir() + QStringLiteral("image") +
                         (ext.isEmpty() ? QString() : QStringLiteral(".") + ext);
    FUZZ_CHECK(fuzzsupport::writeBytes(path, bytes), path);

    // One kind.
    QByteArray buffer("stale");
    qint64 got = -1;
    dialogs.reset();
    const bool ok = ReadFileAsKind(path, kind, buffer, got, limit);
    const bool sameExt = !ext.isEmpty() && ext == kind && kind != QLatin1String("mcs");
    const bool fromBin =
        ext == QLatin1String("bin") && (kind == QLatin1String("bin") || kind == QLatin1String("rev"));
    const bool fits = !bytes.isEmpty() && bytes.size() <= limit;
    FUZZ_CHECK(ok == ((sameExt || fromBin) && fits), QStringLiteral("%1 as %2, %3 bytes, limit %4: %5")
                                                         .arg(ext, kind)
                                                         .arg(bytes.size())
                                                         .arg(limit)
                                                         .arg(ok));
    FUZZ_CHECK(ok == (dialogs.messages == 0) && dialogs.messages <= 1, dialogs.last);
    if (ok) {
        FUZZ_CHECK(got == bytes.size() && buffer.size() == bytes.size(), QString::number(got));
        const bool reverse = kind == QLatin1String("rev") && ext == QLatin1String("bin");
        QByteArray expected = bytes;
        if (reverse)
            for (char& c : expected)
                c = char(reversed(uint8_t(c)));
        FUZZ_CHECK(buffer == expected, QStringLiteral("the buffer is not the file's bytes"));
    }

    // A board's file, and the previews.
    dialogs.reset();
    const bool board = ReadFirmwareFile(path, plane, firmwareType, got, kLoadBufferSize, buffer);
    if (board) {
        FUZZ_CHECK(known && (info.size == -1 || got == info.size), QString::number(got));
        FUZZ_CHECK(dialogs.messages == 0, dialogs.last);
    } else {
        FUZZ_CHECK(dialogs.messages == 1,
                   QStringLiteral("%1 messages for one refusal").arg(dialogs.messages));
    }
    // The previews; the CRC only of small files, as it costs most of a run.
    QString edit, memo;
    const bool small = bytes.size() <= 4096;
    if (small)
        ShowFirmwareSizeAndCrc(
            path, plane, firmwareType, [&](const QString& t) { edit = t; },
            [&](const QString& t) { memo = t; });
    else
        ShowFirmwareSize(path, plane, firmwareType, [&](const QString& t) { edit = t; });
    if (board) {
        FUZZ_CHECK(edit == QStringLiteral("$%1").arg(got, 8, 16, QLatin1Char('0')).toUpper(), edit);
        if (small) {
            const uint16_t crc = CalcCrc16(reinterpret_cast<const uint8_t*>(buffer.constData()),
                                           size_t(buffer.size()), kFirmwareCrcInit);
            FUZZ_CHECK(memo.contains(QStringLiteral("crc_out = ") +
                                     QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper()),
                       memo);
        }
    } else {
        FUZZ_CHECK(edit.isEmpty() && memo.isEmpty(), edit + memo);
    }

    // Reversing twice gives the bytes back.
    QByteArray twice = bytes;
    ReverseBits(twice, count);
    ReverseBits(twice, count);
    ReverseBits(twice, qint64(1) << 40);
    ReverseBits(twice, qint64(1) << 40);
    FUZZ_CHECK(twice == bytes, QString::number(count));
    return 0;
}
