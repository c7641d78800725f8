#include "panel_oscil.h"

#include "link/varvar.h"
#include "platform/ticks.h"

#include <algorithm>

namespace
{

uint16_t word(double v)
{
    return uint16_t(RoundHalfEven(v));
}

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
    pending = 0;
    lay(out[0], id, 0, bits, word(c.channels), word(c.points));
    lay(out[1], id, 3, word(c.step), 0, 0);
    return 2;
}

OscilCollector::OscilCollector()
    : samples_(size_t(kOscilChannels) * kOscilPoints, 0.0), fillMarks_(kOscilMarkEntries, 0),
      lastMarks_(kOscilMarkEntries, 0)
{
}

int OscilCollector::needed() const
{
    const int64_t n = int64_t(std::max(countCh, 0)) * std::max(period, 0);
    return int((n + 2) / 3 * 3);
}

double OscilCollector::sample(int channel, int point) const
{
    if (channel < 0 || channel >= kOscilChannels || point < 0 || point >= kOscilPoints)
        return 0;
    return samples_[size_t(channel) * kOscilPoints + size_t(point)];
}

void OscilCollector::unpack(const TCanFrame& f)
{
    const int frame = f.Data[4] << 8 | f.Data[5];
    const uint8_t* words[3] = {f.Data + 6, f.Data + 0, f.Data + 2};
    for (int k = 0; k < 3; ++k) {
        const int p = 3 * frame + k; // at most 196,607: inside the marks
        fillMarks_[size_t(p)] = 1;
        // No points per channel: the position belongs to no channel.
        if (period <= 0)
            continue;
        const int c = p / period;
        const int i = p % period;
        if (c < kOscilChannels && i < kOscilPoints)
            samples_[size_t(c) * kOscilPoints + size_t(i)] = SmallIntFromBytes(words[k][1], words[k][0]);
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
    fill = int(std::count(fillMarks_.begin(), fillMarks_.end(), uint8_t(1)));
    if (enabled)
        ++wait;
    Outcome out = Outcome::None;
    if (wait > 2 || fill >= needed()) {
        if (fill >= needed()) {
            closeBuffer();
            out = Outcome::Complete;
        }
        const bool waitingForAnswer = enabled && requestMode && pending;
        if ((wait > update && !waitingForAnswer) || (wait > 5 && fill > 1)) {
            ++errors;
            closeBuffer();
            out = Outcome::Abandoned;
        }
    }
    total = int(std::count(lastMarks_.begin(), lastMarks_.end(), uint8_t(1)));
    return out;
}
