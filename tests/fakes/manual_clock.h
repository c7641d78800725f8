#pragma once
#include "platform/clock.h"

// A clock that only moves when someone sleeps on it or sets it.
class ManualClock : public Clock
{
  public:
    explicit ManualClock(int64_t startMs = 1'000'000) : now_(startMs) {}
    int64_t nowMs() override { return now_; }
    void sleepMs(int ms) override { now_ += ms > 0 ? ms : 0; }
    void advance(int64_t ms) { now_ += ms; }
    void set(int64_t ms) { now_ = ms; }

  private:
    int64_t now_;
};
