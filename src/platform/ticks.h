#pragma once
#include "clock.h"

#include <cstdint>

constexpr int kTickMs = 55;

// Delphi's Round: to the nearest integer, halves to even.
int64_t RoundHalfEven(double v);
// The same at a number of decimal digits (0 to 15), for values shown with a
// fixed number of digits; values too large to scale are returned as they are.
double RoundHalfEvenTo(double v, int decimals);

// Seconds to 55 ms ticks as the bench has always counted them (1 s = 18 ticks).
inline int64_t SecsToTicks(int64_t secs)
{
    return secs * 1675 / 92;
}

inline int64_t TickCount(Clock& clock)
{
    return clock.nowMs() / kTickMs;
}

// A timer in ticks: expired once the tick count exceeds the count at arming
// plus N, so N ticks run out between N and N + 1 ticks after arming.
class TickTimer
{
  public:
    explicit TickTimer(Clock& clock) : clock_(clock) {}
    void armTicks(int64_t n)
    {
        start_ = TickCount(clock_);
        ticks_ = n;
    }
    void armSeconds(int64_t secs) { armTicks(SecsToTicks(secs)); }
    bool expired() const { return TickCount(clock_) - start_ > ticks_; }
    // Milliseconds until the next tick boundary at which the timer may expire.
    int64_t msLeft() const;

  private:
    Clock& clock_;
    int64_t start_ = 0;
    int64_t ticks_ = 0;
};
