/*
 * Converts between raw board values and display text without keeping any state. The running
 * statistics make a round trip through text: ZimraAdcSample parses the previous max and min and
 * returns the new ones as strings, which the caller must show again for the next sample to build
 * on.
 */
#include "zimra_logic.h"

#include "board_window_common.h"
#include "platform/str_to_int.h"
#include "platform/ticks.h"

#include <cstdlib>

ZimraAdcFields ZimraAdcSample(int32_t value, const QString& maxText, const QString& minText)
{
    // With max 10, min -5 and a sample of 12, the new max is 12, delta 17, percent 17 / 5 × 100 =
    // 340, and average 3.5 rounded half to even, 4. The average is thus the midpoint of the
    // extremes, not the mean of the samples.
    int64_t max = StrToInt(maxText);
    int64_t min = StrToInt(minText);
    if (value > max)
        max = value;
    if (value < min)
        min = value;
    const int64_t delta = max - min;
    // A min of 0 would divide by zero, so the percentage is then reported as 0.
    const double percent = min == 0 ? 0.0 : double(delta) / double(std::llabs(min)) * 100.0;
    const int64_t average = RoundHalfEven((double(max) + double(min)) / 2.0);

    ZimraAdcFields f;
    // The mask keeps the low 24 bits of the two's complement form, so -1 shows as FFFFFF and 12 as
    // 00000C.
    f.hex = QStringLiteral("%1").arg(uint32_t(value) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    f.dec = QString::number(value);
    f.max = QString::number(max);
    f.min = QString::number(min);
    f.delta = QString::number(delta);
    f.percent = board_windows::GeneralReal(percent);
    f.average = QString::number(average);
    return f;
}

std::array<QString, 4> ZimraReleCaptions(const std::array<uint8_t, 3>& roles)
{
    std::array<QString, 4> captions{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                    QStringLiteral("4")};
    const QString suffixes[] = {QStringLiteral(", геркон"), QStringLiteral(", K1"), QStringLiteral(", K2")};
    // Roles naming the same relay are appended in order: {0, 0, 255} turns "1" into "1, геркон,
    // K1" and leaves K2 out.
    for (int r = 0; r < 3; ++r)
        if (roles[size_t(r)] < 4)
            captions[roles[size_t(r)]] += suffixes[r];
    return captions;
}

std::vector<int32_t> ZimraBufferWords(const uint8_t* bytes, size_t words)
{
    std::vector<int32_t> out(words);
    for (size_t i = 0; i < words; ++i) {
        const uint8_t* b = bytes + 4 * i;
        // Bytes 12 34 56 78 (hex) become 0x56781234. Each byte is widened to uint32_t first, so
        // that shifting into the top bit does not overflow a signed int.
        out[i] = int32_t(uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[0]) << 8 | uint32_t(b[1]));
    }
    return out;
}

QString ZimraRegisterHex(uint32_t word)
{
    return QStringLiteral("%1").arg(word & 0xFFFF, 2, 16, QLatin1Char('0')).toUpper();
}
