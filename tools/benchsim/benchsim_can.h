#pragma once
// The equipment behind the configurable panel on the CAN bus: it answers
// the panel's output frames with input words (each input word echoes the
// output word of the same index) and records its oscilloscope as the
// control frames tell it, sending the samples of a known waveform:
// channel 1 a sine, channel 2 a ramp, the others 0. Qt-free, so tests and
// the bus peer share it.
#include <cstdint>
#include <vector>

struct SimCanFrame {
    uint32_t id = 0;
    uint8_t data[8] = {};
};

class SimCanDevice
{
  public:
    explicit SimCanDevice(uint32_t base = 0xEEEE01) : base_(base) {}

    // A frame from the panel; returns the frames that answer it at once.
    std::vector<SimCanFrame> receive(const SimCanFrame& f);
    // Up to max sample frames of the recording in progress; a free-running
    // recording starts the next buffer when one is sent whole.
    std::vector<SimCanFrame> nextSamples(int max);

    // The recorded value of channel c (from 0) at point i of n points.
    static int16_t waveform(int channel, int point, int points);

    bool enabled() const { return (bits_ & 0x01) != 0; }
    bool requestMode() const { return (bits_ & 0x02) != 0; }
    int channels() const { return channels_; }
    int points() const { return points_; }
    int step() const { return step_; }
    int buffersSent() const { return buffersSent_; }
    bool sending() const { return nextFrame_ >= 0; }

  private:
    void startBuffer();
    int bufferFrames() const;

    uint32_t base_;
    uint16_t bits_ = 0;
    int channels_ = 0;
    int points_ = 0;
    int step_ = 0;
    int nextFrame_ = -1; // -1: no buffer on its way
    int buffersSent_ = 0;
};
