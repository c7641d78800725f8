#pragma once
// Progress shown at a pace the window can afford, shared by everything that
// moves the progress bar while bytes go out or come in.
#include "crc_exchange.h" // ProgressSink, kProgressIntervalMs
#include "platform/clock.h"

#include <cstdint>

// Shows the progress at most every kProgressIntervalMs, and what it came to
// when the call ends: repainting the bar for every byte cost more than the
// exchange itself.
class ProgressThrottle
{
  public:
    ProgressThrottle(ProgressSink* sink, Clock& clock) : sink_(sink), clock_(clock), last_(clock.nowMs()) {}
    ~ProgressThrottle() { flush(); }
    ProgressThrottle(const ProgressThrottle&) = delete;
    ProgressThrottle& operator=(const ProgressThrottle&) = delete;

    void set(int max, int pos)
    {
        max_ = max;
        pos_ = pos;
        tick();
    }
    void pos(int pos)
    {
        pos_ = pos;
        tick();
    }
    void flush()
    {
        if (!sink_ || max_ < 0)
            return;
        if (max_ != shownMax_)
            sink_->setProgressMax(max_);
        if (pos_ != shownPos_ || max_ != shownMax_)
            sink_->setProgressPos(pos_);
        shownMax_ = max_;
        shownPos_ = pos_;
        last_ = clock_.nowMs();
    }

  private:
    void tick()
    {
        if (clock_.nowMs() - last_ >= kProgressIntervalMs)
            flush();
    }
    ProgressSink* sink_;
    Clock& clock_;
    int64_t last_;
    int max_ = -1, pos_ = 0;
    int shownMax_ = -1, shownPos_ = -1;
};
