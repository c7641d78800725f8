/*
 * Builds one serial request from the output tables of PanelValues and decodes the matching reply
 * into its input tables. Both directions clamp the counts to the table sizes, and the same counts
 * must be used for the expected reply length and for the decoding. The lamp and colour functions
 * are pure and keep no state, so the caller holds each LampState between updates.
 */
#include "panel_exchange.h"

#include "link/crc16.h"
#include "link/varvar.h"
#include "platform/ticks.h"

#include <algorithm>

void CheckBox2AinCmd(PanelValues& v, int n, bool checked)
{
    int i = (n + 15) / 16 - 1; // ceil(n / 16) - 1 for n >= 1
    if (i < 0)
        i = 0;
    // Box 16 gives word 0 bit 15 and box 17 gives word 1 bit 0; box 0 gives b = -1, which the
    // range test refuses.
    const int b = n - 16 * i - 1;
    if (i >= kDigitalOutEntries || b < 0 || b > 15)
        return;
    if (checked)
        v.DigitalOutWords[size_t(i)] |= 1u << b;
    else
        v.DigitalOutWords[size_t(i)] &= ~(1u << b);
}

int LayPanelRequest(uint8_t* buf, uint8_t adr, uint8_t code, const PanelValues& v, int analogOut,
                    int checkBoxOut)
{
    // Entry 0 of the analog table is never sent, so the count stops at 100. With all 34 digital
    // words the frame takes 272 bytes, which buf must hold.
    const int a = std::clamp(analogOut, 0, kAnalogOutEntries - 1);
    const int d = std::clamp(checkBoxOut, 0, kDigitalOutEntries);
    int p = 0;
    buf[p++] = adr;
    buf[p++] = code;
    auto put16 = [&](uint16_t w) {
        buf[p++] = LoByteOf(w);
        buf[p++] = HiByteOf(w);
    };
    for (int n = 1; n <= a; ++n) {
        // Nearest integer, halves to even; out-of-range values wrap to their low 16 bits.
        const double x = std::clamp(v.AnalogOutValues[size_t(n)], -9.0e15, 9.0e15);
        put16(uint16_t(uint64_t(RoundHalfEven(x))));
    }
    for (int i = 0; i < d; ++i)
        put16(uint16_t(v.DigitalOutWords[size_t(i)]));
    const uint16_t crc = CalcCrc16(buf, p);
    put16(crc);
    return p;
}

int PanelReplyLength(int lights, int analogIn)
{
    return 2 * std::clamp(lights, 0, kDigitalInEntries) + 2 * std::clamp(analogIn, 0, kAnalogInEntries) + 4;
}

// Needs at least PanelReplyLength bytes for the same counts; the words start after two leading
// bytes, and the last two bytes are not read.
void DecodePanelReply(const uint8_t* reply, int lights, int analogIn, PanelValues& v)
{
    const int l = std::clamp(lights, 0, kDigitalInEntries);
    const int ai = std::clamp(analogIn, 0, kAnalogInEntries);
    const uint8_t* p = reply + 2;
    for (int i = 0; i < l; ++i, p += 2)
        v.DigitalInWords[size_t(i)] = uint32_t(p[0] | p[1] << 8);
    for (int j = 0; j < ai; ++j, p += 2)
        v.AnalogInValues[size_t(j)] = SmallIntFromBytes(p[0], p[1]);
}

// From {false, white}, set bits give {false, aqua}, {true, aqua}, {true, white}; clear bits then
// give {false, aqua}, {false, white}.
LampState NextLampState(LampState s, bool bit)
{
    if (bit) {
        if (s.lit)
            return {true, kLampWhite};
        if (s.notLit == kLampAqua)
            return {true, kLampAqua};
        return {false, kLampAqua};
    }
    if (s.lit)
        return s.notLit == kLampWhite ? LampState{false, kLampAqua} : LampState{false, s.notLit};
    return {false, kLampWhite};
}

uint32_t ColorNumberToRgb(int32_t number)
{
    const uint32_t c = uint32_t(number);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

int32_t RgbToColorNumber(uint32_t rgb)
{
    return int32_t((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}
