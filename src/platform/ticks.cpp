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

int64_t TickTimer::msLeft() const
{
    int64_t expiryTick = start_ + ticks_ + 1;
    int64_t left = expiryTick * kTickMs - clock_.nowMs();
    return left > 0 ? left : 0;
}
