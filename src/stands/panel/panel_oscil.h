#pragma once
// The device's oscilloscope as the panel collects it over CAN: the two
// control frames, the sample frames laid into a channel-by-point table, and
// the rules that close a buffer as complete or abandon it. No widgets here.
#include "link/tools_can.h"

#include <cstdint>
#include <vector>

constexpr int kOscilChannels = 65; // 0 to 64
constexpr int kOscilPoints = 65536;
constexpr int kOscilMarkEntries = 700001;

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

class OscilCollector
{
  public:
    OscilCollector();

    int countCh = 32; // channels recorded
    int period = 200; // points per channel
    int fill = 0;
    int wait = 0;
    int errors = 0;
    int total = 0;
    uint8_t pending = 0;

    // Marks a buffer holds when complete.
    int needed() const;
    double sample(int channel, int point) const;
    // One sample frame: three positions from 3F, F = 256 D4 + D5.
    void unpack(const TCanFrame& f);

    enum class Outcome { None, Complete, Abandoned };
    // The rules after the frames of one read; update is the control period.
    // On Complete the samples are ready to draw (they are never cleared).
    Outcome afterRead(bool enabled, bool requestMode, int update);

  private:
    void closeBuffer();
    std::vector<double> samples_;
    std::vector<uint8_t> fillMarks_, lastMarks_;
};
