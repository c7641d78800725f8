#pragma once
// The requests and replies of the AIN stand windows and the APS stand, and
// the reply store they share. No widgets here: the windows lay their frames
// and decode their replies through these functions.
//
// Every request: station address, command letter, 16-bit fields low byte
// first (the frequency reference, the torque value, then the member's own),
// CRC-16 low byte first. Every reply: a 2-byte header, W unsigned status
// words, V signed values, CRC-16.
#include "link/crc_exchange.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

constexpr int kMaxStandStatusWords = 14;
constexpr int kMaxStandValues = 48;

// The last good reply of the stand window on show, numbered from 1 (index 0
// unused). The stand windows are modal, so one store serves them all.
extern uint16_t StandStatusWords[kMaxStandStatusWords + 1];
extern double StandValues[kMaxStandValues + 1];
void ResetStandReply();

// What a request field can carry: a set-point is sent as 16 bits, so the
// fields accept exactly the values that survive the trip, signed or not.
constexpr double kSetpointMin = -32768;
constexpr double kSetpointMax = 65535;
// A field value as it goes out: to the nearest integer (halves to even),
// its low 16 bits (two's complement for negative values).
uint16_t SetpointWord(double value);
double ClampSetpoint(double value);
// Whether the value goes out as it stands: its nearest integer is in range.
bool SetpointInRange(double value);

struct StandFrame {
    char letter;
    int requestLen;
    int replyLen;
    int statusWords; // W
    int values;      // V
};
inline constexpr StandFrame kTestAinFrame{'C', 12, 76, 12, 24};
inline constexpr StandFrame kTestAllFrame{'B', 20, 76, 12, 24};
inline constexpr StandFrame kDuveda3Frame{'A', 28, 128, 14, 48};
inline constexpr StandFrame kTestApsFrame{'C', 44, 76, 12, 24};

// Lays address, letter, fields and CRC into buf; returns the frame length.
// The fields must fill the frame exactly: (requestLen - 4) / 2 of them.
int LayStandRequest(uint8_t* buf, const StandFrame& frame, uint8_t adr, std::span<const uint16_t> fields);

// words: StandCmdWords (index 1 to 7).
int LayTestAinRequest(uint8_t* buf, uint8_t adr, double fUst, double moment, const uint16_t* words);
int LayTestAllRequest(uint8_t* buf, uint8_t adr, double fUst, double moment, const uint16_t* words);
// setpoints: FUst, Moment, RxParametr3 .. RxParametr10.
int LayDuveda3Request(uint8_t* buf, uint8_t adr, const std::array<double, 10>& setpoints,
                      const uint16_t* words);
// tasks: FUst, Moment, rxOut1 .. rxOut12.
int LayTestApsRequest(uint8_t* buf, uint8_t adr, const std::array<double, 14>& tasks, const uint16_t* words);

// Status word k (from 1) and value j (from 1) of a reply with W status words.
uint16_t ReplyStatusWord(const uint8_t* reply, int k);
double ReplyValue(const uint8_t* reply, int statusWords, int j);
// Stores the reply's W status words and V values in the shared store.
void DecodeStandReply(const uint8_t* reply, const StandFrame& frame);

// Bit b (0 to 15) of status word k (from 1) drives lamp 16(k-1) + b + 1.
constexpr int LampNumber(int word, int bit)
{
    return 16 * (word - 1) + bit + 1;
}
// The first lamp of status word k.
constexpr int FirstLampOf(int word)
{
    return LampNumber(word, 0);
}

// Command box N (1 to 32): bit N-1 of word 1 or bit N-17 of word 2.
struct CommandBit {
    int word;
    int bit;
};
constexpr CommandBit CommandBitOf(int box)
{
    return box <= 16 ? CommandBit{1, box - 1} : CommandBit{2, box - 17};
}
void SetWordBit(uint16_t& word, int bit, bool on);

// How a member words a failed exchange: one text for every failure, or its
// own texts for a time-out and a CRC error.
enum class StandErrorTexts { Single, Detailed };
// "Ok." for crOk, else the member's error text; a call refused because
// another exchange was in progress says that nothing was sent.
QString StandOutcomeText(TCmdResult result, StandErrorTexts style);
