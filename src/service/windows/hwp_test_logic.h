#pragma once
// The Hwp board's words and judgements, apart from the window: how its
// result words split into channels, how test 1 and the levels setup pack
// their argument words, and when a voltage or a delay passes.
#include <array>
#include <cstdint>

namespace hwp
{

constexpr int kChannels = 16;
// The lower trip level and the "minus" delay do not exist for in0 and in1.
constexpr int kFirstFullChannel = 2;

// Word k of a result carries channel 2k in bits 0..15 and 2k+1 in bits 16..31.
uint16_t channelHalf(const uint32_t* words, int channel);
inline int16_t channelSigned(const uint32_t* words, int channel)
{
    return int16_t(channelHalf(words, channel));
}

// A box's value as the board takes it: the nearest integer (halves to even),
// its low 16 bits.
uint16_t boardHalf(double value);
inline uint32_t packHalves(double low, double high)
{
    return uint32_t(boardHalf(low)) | uint32_t(boardHalf(high)) << 16;
}

// Test 1: bit 0 always set, bit 1 the individual error test, bit 2 the fast
// mode, bits 16..19 the channel whose voltage stands in for in0 and in1.
uint32_t test1ModeWord(bool individualError, bool fastMode, int64_t channel);
// Test 1: the expected voltage in bits 0..15, the allowed deviation in 16..31.
inline uint32_t test1VoltageWord(double voltage, double deviation)
{
    return packHalves(voltage, deviation);
}

// The 15 words after the board index: the lower levels of (in2, in3) ..
// (in14, in15), then the upper levels of (in0, in1) .. (in14, in15).
std::array<uint32_t, 15> levelsSetupWords(const std::array<double, kChannels>& lower,
                                          const std::array<double, kChannels>& upper);

// in2..in15 must lie within voltage ± deviation. in0 and in1 have no
// negative supply, so a bound that is not above zero is not applied to them.
bool voltagePasses(int channel, double value, double voltage, double deviation);

inline bool delayPasses(double value, double minimum, double maximum)
{
    return !(value > maximum || value < minimum);
}

} // namespace hwp
