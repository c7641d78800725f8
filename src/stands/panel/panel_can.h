#pragma once
// The panel's CAN frames and cycle: output words packed three to a frame,
// input word frames laid into the serial reply's places, the marks that tell
// when a whole group of input frames has arrived in one read, and the 250 ms
// cycle that counts, decodes and sends. No widgets here.
#include "link/tools_can.h"
#include "panel_exchange.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

constexpr uint32_t kCanInputOffset = 1;    // device -> panel, input words
constexpr uint32_t kCanControlOffset = 16; // panel -> device, oscilloscope control
constexpr uint32_t kCanOutputOffset = 17;  // panel -> device, output words
constexpr int kCanMarkEntries = 1366;      // frame numbers a 12-bit index gives
constexpr int kCanCountedFrames = 101;     // only 0 to 100 make a group

// "$EEEE01" (hexadecimal) or a decimal number; nullopt for anything else.
std::optional<uint32_t> ParseCanId(const QString& text);

// One frame of three words at index x, all marked present.
void LayCanWordFrame(TCanFrame& f, uint32_t id, int x, uint16_t w1, uint16_t w2, uint16_t w3);

// The output frames from out[0]: analog words first, then the digital words,
// the index running on; returns the number of frames (at most capacity).
int PackPanelOutputFrames(TCanFrame* out, int capacity, uint32_t id, const PanelValues& v, int analogOut,
                          int checkBoxOut);

struct PanelCanInput {
    std::array<uint8_t, kCanMarkEntries> marks{};
    void clearMarks() { marks.fill(0); }
    // Stores the present words of one input frame in reply (at 2 + 2x low,
    // 3 + 2x high) and marks its frame number; true when the frame numbers
    // 0 to 100 now hold groupFrames marks (those marks are then cleared).
    bool unpack(const TCanFrame& f, uint8_t* reply, int replySize, int groupFrames);
};

// The counts of the CAN exchange that the tab shows.
struct PanelCanCounts {
    int32_t complete = 0, reads = 0, emptyReads = 0, dataTick = 0, controlTick = 0;
    int32_t goodData = 0, goodControl = 0, failedData = 0, failedControl = 0;
};

// One cycle of the CAN exchange over the frames of one read. The input words
// go to the reply buffer at their places in a serial reply, so the input
// display takes them the same way from either exchange.
class PanelCanCycle
{
  public:
    // What the window does for the cycle.
    struct Hooks {
        std::function<void(const TCanFrame&)> oscilFrame; // a sample frame (identifier B)
        std::function<void()> afterRead;                  // the oscilloscope's rules after the frames
        std::function<void()> inputsDecoded;              // a complete group is in the values
        std::function<uint8_t()> sendData;                // sends the output frames: the status
        std::function<uint8_t()> sendControl;             // sends the control frames: the status
    };
    // What the controls say at this cycle.
    struct Cycle {
        int frames = 0;           // frames the read copied from rx[0]
        bool serial = false;      // "RS232" on: nothing is decoded
        bool sendOutputs = false; // "CANCmd" on
        int sendPeriod = 10;      // cycles between output sends
        int controlPeriod = 0;    // cycles between control sends
        uint32_t base = 0;        // identifier B
        int lights = 1, analogIn = 1;
    };
    enum class Outcome { None, Good, Failed };
    struct Result {
        std::optional<bool> receiveLit; // the "Recive..." lamp, when it changes
        Outcome outcome = Outcome::None;
    };

    PanelCanCycle(uint8_t* reply, int replySize, PanelValues& values);

    Result run(const Cycle& c, const TCanFrame* rx, int rxCapacity, const Hooks& h);
    // "Clear": the counts shown, not the ticks.
    void clearCounts();

    PanelCanCounts counts;

  private:
    // The decoding of one read, the oscilloscope's frames included.
    void decode(const Cycle& c, const TCanFrame* rx, int rxCapacity, const Hooks& h);

    uint8_t* reply_;
    int replySize_;
    PanelValues& values_;
    PanelCanInput input_;
};
