/*
 * Packs the recorder's control settings into two CAN frames and gathers the sample frames that
 * come back into a channel-by-point table. Each sample frame marks the positions it covers, and
 * after a read the marks are counted to decide whether the buffer is complete, abandoned or still
 * filling. Closing a buffer either way raises the pending flag, which the packing function sends
 * in request mode and then clears.
 */
#include "panel_oscil.h"

#include "link/varvar.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cmath>

namespace
{

uint16_t word(double v)
{
    return uint16_t(RoundHalfEven(v));
}

// The first word sits last, in bytes 6 and 7, with the high byte first; unpack reads its three
// words in this same order.
void lay(TCanFrame& f, uint32_t id, uint8_t x, uint16_t w1, uint16_t w2, uint16_t w3)
{
    f.ID = id;
    f.Data[0] = uint8_t(w2 >> 8);
    f.Data[1] = uint8_t(w2);
    f.Data[2] = uint8_t(w3 >> 8);
    f.Data[3] = uint8_t(w3);
    f.Data[4] = 0xE0;
    f.Data[5] = x;
    f.Data[6] = uint8_t(w1 >> 8);
    f.Data[7] = uint8_t(w1);
}

} // namespace

int PackOscilControlFrames(TCanFrame* out, uint32_t id, const OscilControl& c, uint8_t& pending)
{
    uint16_t bits = 0;
    if (c.enabled)
        bits |= 0x01;
    if (c.requestMode)
        bits |= 0x02;
    if (c.requestMode && pending)
        bits |= 0x04;
    if (c.stopOnAlarm)
        bits |= 0x08;
    if (c.stopOnPwm)
        bits |= 0x10;
    // Cleared outside request mode too, so a request raised there is dropped rather than sent
    // later.
    pending = 0;
    lay(out[0], id, 0, bits, word(c.channels), word(c.points));
    lay(out[1], id, 3, word(c.step), 0, 0);
    return 2;
}

// For example, sample 100 with k 0.5 and q 3 gives 50 / 8 = 6.25; a negative q counts as 0.
double OscilPlotValue(double sample, bool real, int q, double k)
{
    const double y = RoundHalfEven(sample);
    if (!real)
        return y;
    // Scaled by the exponent directly, so a large N gives a small value, never 0/0.
    return std::ldexp(y * k, -std::max(q, 0));
}

namespace
{
constexpr int kMarkEntries = (kOscilMaxChannels * kOscilMaxPoints + 2) / 3 * 3;
}

OscilCollector::OscilCollector()
    : samples_(size_t(kOscilMaxChannels) * kOscilMaxPoints, 0.0), fillMarks_(kMarkEntries, 0),
      lastMarks_(kMarkEntries, 0)
{
}

void OscilCollector::setShape(int channels, int points)
{
    countCh_ = std::clamp(channels, 0, kOscilMaxChannels);
    period_ = std::clamp(points, 1, kOscilMaxPoints);
}

int OscilCollector::needed() const
{
    const int n = countCh_ * period_;
    // 16 channels of 500 points make 8000 positions, rounded up to 8001 because a frame carries
    // three.
    return (n + 2) / 3 * 3;
}

double OscilCollector::sample(int channel, int point) const
{
    if (channel < 0 || channel >= kOscilMaxChannels || point < 0 || point >= kOscilMaxPoints)
        return 0;
    // Rows keep a fixed stride, so a change of shape does not move samples already stored.
    return samples_[size_t(channel) * kOscilMaxPoints + size_t(point)];
}

void OscilCollector::unpack(const TCanFrame& f)
{
    const int frame = f.Data[4] << 8 | f.Data[5];
    const uint8_t* words[3] = {f.Data + 6, f.Data + 0, f.Data + 2};
    const int n = needed();
    for (int k = 0; k < 3; ++k) {
        const int p = 3 * frame + k;
        if (p >= n)
            continue;
        fillMarks_[size_t(p)] = 1;
        // The rounding of the length to whole frames leaves up to two
        // positions past the last channel: marked, never stored.
        const int c = p / period_;
        const int i = p % period_;
        if (c < countCh_)
            samples_[size_t(c) * kOscilMaxPoints + size_t(i)] = SmallIntFromBytes(words[k][1], words[k][0]);
    }
    wait = 0;
}

void OscilCollector::closeBuffer()
{
    pending = 1;
    fill = 0;
    wait = 0;
    lastMarks_ = fillMarks_;
    std::fill(fillMarks_.begin(), fillMarks_.end(), uint8_t(0));
}

OscilCollector::Outcome OscilCollector::afterRead(bool enabled, bool requestMode, int update)
{
    // Marks left from a longer buffer (the shape changed while it filled) do not count.
    const int n = needed();
    // Counting marks rather than frames keeps a repeated frame from being counted twice.
    fill = int(std::count(fillMarks_.begin(), fillMarks_.begin() + n, uint8_t(1)));
    if (enabled)
        ++wait;
    waitShown = wait;
    Outcome out = Outcome::None;
    if (wait > 2 || fill >= n) {
        if (fill >= n) {
            closeBuffer();
            out = Outcome::Complete;
        }
        const bool waitingForAnswer = enabled && requestMode && pending;
        // With update 10, a buffer holding 40 marks is given up at wait 6, even while a request is
        // pending; an empty one lasts until wait 11, or longer while it is.
        if ((wait > update && !waitingForAnswer) || (wait > 5 && fill > 1)) {
            ++errors;
            closeBuffer();
            out = Outcome::Abandoned;
        }
    }
    total = int(std::count(lastMarks_.begin(), lastMarks_.end(), uint8_t(1)));
    return out;
}
