#pragma once
// The program's CAN access: one adapter at one of five bit rates, frames of
// eight bytes with extended identifiers, and a receive filter on a base
// identifier and the one after it. GUI thread only.
#include <QString>

#include <cstdint>

struct TCanFrame {
    uint32_t ID = 0;
    uint8_t Data[8] = {}; // D0 to D7
};

constexpr int kCanTxFrameCount = 101;  // the most one send passes to the adapter
constexpr int kCanRxFrameCount = 1000; // the most events one read takes

extern bool CanLibLoaded;
extern bool CanPortOpen;
extern uint32_t CanFilterId;    // 0 keeps every frame
extern uint32_t CanMaxInterval; // largest time between events of the last read
extern TCanFrame CanTxFrames[kCanTxFrameCount];
extern TCanFrame CanRxFrames[kCanRxFrameCount];
extern const uint16_t CanBitRateCodes[5]; // by "BaudCAN" item: 100k, 125k, 250k, 500k, 1000k
extern const char* const CanStatusNames[8];

void LoadCanLib();
void FreeCanLib();
// item: "BaudCAN" item 0 to 4; number: adapter number from 1.
void OpenCanPort(int item, int number);
void CloseCanPort();
void SetCanFilter(uint32_t id);
// A send the library refused altogether (no adapter, bus gone, bad identifier).
constexpr uint8_t kCanWriteFailed = 0xFF;
// Sends the first n frames of CanTxFrames; returns the transmit status 0 to 7,
// or kCanWriteFailed with the text "  Transmit error".
uint8_t WriteCanFrames(int n, QString& statusText);
// Returns the number of frames kept in CanRxFrames.
int ReadCanFrames(uint32_t timeoutMs);

// Back to the state at program start (tests).
void ResetCanState();
