#pragma once
// The device's oscilloscope as the panel collects it over CAN: the two
// control frames, the sample frames laid into a channel-by-point table, and
// the rules that close a buffer as complete or abandon it. No widgets here.
#include "link/tools_can.h"

#include <cstdint>
#include <vector>

// What the tab lets a recording hold: "Каналов:" 0 to 32, "Точек:" up to 2000.
constexpr int kOscilMaxChannels = 32;
constexpr int kOscilMaxPoints = 2000;

struct OscilControl {
    bool enabled = false;     // "ВКЛ Осцил"
    bool requestMode = false; // "Запрос/Ответ"
    bool stopOnAlarm = false;
    bool stopOnPwm = false;
    double channels = 16;
    double points = 500;
    double step = 1;
};

// Lays the two control frames at out[0] and out[1] with the identifier id;
// the pending request goes out (bit 2, in request mode only) and is cleared.
// Returns 2.
int PackOscilControlFrames(TCanFrame* out, uint32_t id, const OscilControl& c, uint8_t& pending);

// A raw sample as the plot shows it: the nearest integer, and with real
// values on, times k / 2^q.
double OscilPlotValue(double sample, bool real, int q, double k);

class OscilCollector
{
  public:
    OscilCollector();

    // Channels recorded and points per channel. A buffer of no points would
    // divide every position by zero, so there is always at least one point.
    void setShape(int channels, int points);
    int channels() const { return countCh_; }
    int points() const { return period_; }

    int fill = 0;
    int wait = 0;
    int waitShown = 0; // the wait count of the last read, before a buffer closed
    int errors = 0;
    int total = 0;
    uint8_t pending = 0;

    // Marks a buffer holds when complete.
    int needed() const;
    double sample(int channel, int point) const;
    // One sample frame: three positions from 3F, F = 256 D4 + D5. Positions
    // at or past the buffer's length are dropped: they would complete a
    // buffer that still misses samples, or land outside the table.
    void unpack(const TCanFrame& f);

    enum class Outcome { None, Complete, Abandoned };
    // The rules after the frames of one read; update is the control period.
    // On Complete the samples are ready to draw (they are never cleared).
    Outcome afterRead(bool enabled, bool requestMode, int update);

  private:
    void closeBuffer();
    int countCh_ = kOscilMaxChannels;
    int period_ = 200;
    std::vector<double> samples_; // kOscilMaxChannels x kOscilMaxPoints
    std::vector<uint8_t> fillMarks_, lastMarks_;
};
