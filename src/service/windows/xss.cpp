/*
 * Unpacks the bit fields of the board's reply words into plain numbers and turns them into list
 * items or degrees. Each Decode advances the caller's cursor by the words it used, so descriptors
 * must be decoded in the order they lie in the reply, and Items() is meaningful only after Decode.
 */
#include "xss.h"

#include "platform/ticks.h"

#include <cmath>

void T_kvo_ss_config_external_parameter_Time_v2::Decode(const uint32_t* words, int& cursor)
{
    // Each word packs two 16-bit fields, low half first. With w0 = 0x00630000 and w1 = 0x000A0009
    // the indexes are 0 to 99, the default 9 and the step 10, giving values 10 to 1000 and default
    // 100. The largest product, 65536 × 65535, still fits 32 bits.
    const uint32_t w0 = words[cursor], w1 = words[cursor + 1], w2 = words[cursor + 2];
    cursor += 3;
    min_index = uint16_t(w0);
    max_index = uint16_t(w0 >> 16);
    default_index = uint16_t(w1);
    step = uint16_t(w1 >> 16);
    editable = uint16_t(w2) != 0;
    min_value = (uint32_t(min_index) + 1) * step;
    max_value = (uint32_t(max_index) + 1) * step;
    default_value = (uint32_t(default_index) + 1) * step;
}

QStringList T_kvo_ss_config_external_parameter_Time_v2::Items() const
{
    if (!editable)
        return {QString::number(default_value)};
    QStringList items;
    // A step of 0 makes every index the same value: one item, not an endless list.
    if (step == 0)
        return {QString::number(min_value)};
    // Gives max_index - min_index + 1 items, or an empty list when the minimum lies above the
    // maximum.
    for (uint64_t v = min_value; v <= max_value; v += step)
        items << QString::number(v);
    return items;
}

void T_kvo_ss_config_external_parameter_Value_v1::Decode(const uint32_t* words, int& cursor)
{
    const uint32_t w = words[cursor++];
    min = uint8_t(w);
    max = uint8_t(w >> 8);
    default_value = uint8_t(w >> 16);
    editable = uint8_t(w >> 24) != 0;
}

QStringList T_kvo_ss_config_external_parameter_Value_v1::Items() const
{
    if (!editable)
        return {QString::number(default_value)};
    QStringList items;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never pass a max of
    // 255.
    for (int v = min; v <= max; ++v)
        items << QString::number(v);
    return items;
}

SsChannelData DecodeSsChannel(uint32_t word)
{
    // The upper half of the word is ignored: 0x8123 gives live = false and value 0x123.
    const uint32_t w = word & 0xFFFF;
    return {(w & 0x8000) == 0, w & 0x7FFF};
}

double SsAngle(uint32_t value, int64_t bits)
{
    if (bits < 0 || bits > 62)
        return 0;
    const double n = std::ldexp(1.0, int(bits));
    // Scaling by 100 before rounding keeps two decimals: 1 of 14 bits is 0.02197 degrees and
    // becomes 0.02. Values of 2^bits or more are not wrapped, so they give 360 degrees or more.
    return double(RoundHalfEven(double(value) / n * 360.0 * 100.0)) / 100.0;
}
