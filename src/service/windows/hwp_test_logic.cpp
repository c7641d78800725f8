/*
 * Packs box values into the Hwp board's argument words, splits its result words into channels and
 * judges voltages. Values pass through boardHalf to become 16-bit halves, and the functions keep
 * no state.
 */
#include "hwp_test_logic.h"

#include "platform/ticks.h"

#include <algorithm>

namespace hwp
{

uint16_t channelHalf(const uint32_t* words, int channel)
{
    const uint32_t w = words[channel / 2];
    return uint16_t(channel % 2 == 0 ? w : w >> 16);
}

// Negative values come out in two's complement: -1 gives 0xFFFF, and 65537 wraps to 1.
uint16_t boardHalf(double value)
{
    // Out-of-range boxes wrap as the board would see them; the clamp only keeps
    // the conversion defined for absurd values.
    const double bounded = std::clamp(value, -9.0e15, 9.0e15);
    return uint16_t(uint64_t(RoundHalfEven(bounded)));
}

uint32_t test1ModeWord(bool individualError, bool fastMode, int64_t channel)
{
    uint32_t w = 1;
    if (individualError)
        w |= 1u << 1;
    if (fastMode)
        w |= 1u << 2;
    // Channel 5 with both options set gives 0x00050007; channel 16 would wrap to 0.
    w |= (uint32_t(uint64_t(channel)) & 0xFu) << 16;
    return w;
}

std::array<uint32_t, 15> levelsSetupWords(const std::array<double, kChannels>& lower,
                                          const std::array<double, kChannels>& upper)
{
    std::array<uint32_t, 15> words{};
    // Starts at pair 1, because in0 and in1 have no lower level: lower pairs 1..7 fill words 0..6
    // and upper pairs 0..7 fill words 7..14.
    for (int k = 1; k < kChannels / 2; ++k)
        words[size_t(k - 1)] = packHalves(lower[size_t(2 * k)], lower[size_t(2 * k + 1)]);
    for (int k = 0; k < kChannels / 2; ++k)
        words[size_t(7 + k)] = packHalves(upper[size_t(2 * k)], upper[size_t(2 * k + 1)]);
    return words;
}

bool voltagePasses(int channel, double value, double voltage, double deviation)
{
    const double high = voltage + deviation;
    const double low = voltage - deviation;
    if (channel >= kFirstFullChannel)
        return low <= value && value <= high;
    // For in0 with voltage 3 and deviation 5 the bounds are -2 and 8, so only the upper one is
    // applied.
    if (high > 0 && value > high)
        return false;
    if (low > 0 && value < low)
        return false;
    return true;
}

} // namespace hwp
