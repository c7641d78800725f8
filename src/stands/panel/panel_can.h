#pragma once
// The panel's CAN frames: output words packed three to a frame, input word
// frames laid into the serial reply's places, and the marks that tell when a
// whole group of input frames has arrived in one read. No widgets here.
#include "link/tools_can.h"
#include "panel_exchange.h"

#include <QString>

#include <array>
#include <cstdint>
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
