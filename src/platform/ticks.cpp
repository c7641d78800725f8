/*
 * Rounds doubles with exact halves going to the even neighbour, and gives a tick timer's remaining
 * milliseconds.
 */
#include "ticks.h"

#include <cmath>

int64_t RoundHalfEven(double v)
{
    double fl = std::floor(v);
    double diff = v - fl;
    int64_t r = int64_t(fl);
    if (diff > 0.5)
        return r + 1;
    if (diff < 0.5)
        return r;
    return (r % 2 == 0) ? r : r + 1;
}

double RoundHalfEvenTo(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    if (!(std::fabs(v * scale) < 1e15))
        return v;
    const double r = double(RoundHalfEven(v * scale)) / scale;
    return r == 0 ? 0.0 : r; // never "-0"
}

int64_t TickTimer::msLeft() const
{
    // Armed at tick 10 for 18 ticks, it expires at tick 29, which is 29 * 55 = 1595 ms.
    int64_t expiryTick = start_ + ticks_ + 1;
    int64_t left = expiryTick * kTickMs - clock_.nowMs();
    return left > 0 ? left : 0;
}
