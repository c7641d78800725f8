/*
 * Turns the panel's control frames into recorder settings and a single counter, nextFrame_, into
 * frames of waveform samples. receive() sets the state and starts or stops a buffer, and it echoes
 * output frames under another id. nextSamples() then moves the counter through that buffer, at
 * most max frames a call, so the caller sets the pace.
 */
#include "benchsim_can.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

constexpr uint32_t kInput = 1, kControl = 16, kOutput = 17;
constexpr int kMaxChannels = 32, kMaxPoints = 2000;

// Word 1 lies in bytes 6-7, word 2 in 0-1 and word 3 in 2-3, high byte first; bytes 4 and 5 carry
// the index.
uint16_t wordAt(const SimCanFrame& f, int k) // k: 1, 2, 3 as the frame numbers them
{
    const int at = k == 1 ? 6 : k == 2 ? 0 : 2;
    return uint16_t(f.data[at] << 8 | f.data[at + 1]);
}

void putWord(SimCanFrame& f, int k, uint16_t w)
{
    const int at = k == 1 ? 6 : k == 2 ? 0 : 2;
    f.data[at] = uint8_t(w >> 8);
    f.data[at + 1] = uint8_t(w);
}

} // namespace

int16_t SimCanDevice::waveform(int channel, int point, int points)
{
    if (points <= 0)
        return 0;
    if (channel == 0)
        return int16_t(std::lround(16000.0 * std::sin(2 * std::numbers::pi * point / points)));
    if (channel == 1)
        return int16_t(-16000 + (32000 * int64_t(point)) / std::max(1, points - 1));
    return 0;
}

int SimCanDevice::bufferFrames() const
{
    // Rounds up to frames of three samples: 2 channels of 100 points make (200 + 2) / 3 = 67
    // frames, the last padded with one 0.
    return (channels_ * std::max(points_, 1) + 2) / 3;
}

void SimCanDevice::startBuffer()
{
    if (nextFrame_ < 0)
        nextFrame_ = 0;
}

std::vector<SimCanFrame> SimCanDevice::receive(const SimCanFrame& f)
{
    std::vector<SimCanFrame> out;
    const int x = (f.data[4] & 0x0F) << 8 | f.data[5];
    if (f.id == base_ + kControl) {
        if (x == 0) {
            bits_ = wordAt(f, 1);
            channels_ = std::clamp(int(wordAt(f, 2)), 0, kMaxChannels);
            points_ = std::clamp(int(wordAt(f, 3)), 0, kMaxPoints);
            if (!enabled())
                nextFrame_ = -1;
            else if (!requestMode() || (bits_ & 0x04))
                startBuffer();
        } else if (x == 3) {
            step_ = wordAt(f, 1);
        }
    } else if (f.id == base_ + kOutput) {
        SimCanFrame in = f;
        in.id = base_ + kInput;
        out.push_back(in);
    }
    return out;
}

std::vector<SimCanFrame> SimCanDevice::nextSamples(int max)
{
    std::vector<SimCanFrame> out;
    const int n = std::max(points_, 1);
    while (nextFrame_ >= 0 && int(out.size()) < max) {
        // The end is noticed one pass after the last frame, so a call that fills up exactly there
        // leaves the counting to the next call. With 0 channels a buffer has no frames, and the
        // break keeps the loop from spinning.
        if (nextFrame_ >= bufferFrames()) {
            ++buffersSent_;
            nextFrame_ = enabled() && !requestMode() ? 0 : -1;
            if (nextFrame_ < 0 || bufferFrames() == 0)
                break;
            continue;
        }
        SimCanFrame f;
        f.id = base_;
        f.data[4] = uint8_t(nextFrame_ >> 8);
        f.data[5] = uint8_t(nextFrame_);
        for (int k = 1; k <= 3; ++k) {
            // Samples run channel by channel: with n = 100, frame 33 holds samples 99 to 101,
            // which are point 99 of channel 0 and points 0 and 1 of channel 1.
            const int p = 3 * nextFrame_ + k - 1;
            const int16_t v = p < channels_ * n ? waveform(p / n, p % n, n) : 0;
            putWord(f, k, uint16_t(v));
        }
        out.push_back(f);
        ++nextFrame_;
    }
    return out;
}
