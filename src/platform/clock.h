#pragma once
#include <cstdint>

// Time source of the link. The program uses the monotonic clock; tests use a
// manual clock so time-outs of seconds run in microseconds.
class Clock
{
  public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() = 0;
    // Microseconds, for the silences of a fast line; a clock of whole
    // milliseconds gives its milliseconds.
    virtual int64_t nowUs() { return nowMs() * 1000; }
    // Sleep for ms milliseconds (a manual clock just advances).
    virtual void sleepMs(int ms) = 0;
    // Sleep for us microseconds; a clock of whole milliseconds rounds up.
    virtual void sleepUs(int64_t us) { sleepMs(int((us + 999) / 1000)); }
};

class MonotonicClock : public Clock
{
  public:
    int64_t nowMs() override;
    int64_t nowUs() override;
    void sleepMs(int ms) override;
    void sleepUs(int64_t us) override;
    static MonotonicClock& instance();
};
