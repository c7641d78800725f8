#pragma once
// The one exchange engine behind both the main window's transaction and the
// service terminal's transfer: send CmdBuf[0..CmdLen) plus a 0x00, read
// ReplyLen bytes into ReplyBuf, check the CRC. The two callers differ only in
// the constants below.
#include <cstdint>
#include <functional>

enum TCmdResult : uint8_t {
    crOk = 0,
    crTimeOut = 1,
    crCrcError = 2,
    crAborted = 3,
    crPortLost = 10,
};

class ProgressSink
{
  public:
    virtual ~ProgressSink() = default;
    virtual void setProgressMax(int max) = 0;
    virtual void setProgressPos(int pos) = 0;
};

struct ExchangeStyle {
    int defaultChunk = 256;         // bytes per write when the caller passes 0
    int sleepAfterSingleByteMs = 4; // with a chunk of 1, for devices that cannot take a burst
    // Waits before the reply is read: above 500 bytes without window messages
    // (and none in the reply loop except after block reads), above 50 with.
    std::function<void(int replyLen)> preReadPause;
    int firstByteTimerSleepMs = 0;             // sleep before arming the first-byte timer of '3','4','6','7'
    volatile int32_t* terminalAbort = nullptr; // a second abort request that ends the wait as a time-out
    // Whether window messages run after each 256-byte block read; the service
    // terminal lets them run only at the start of each pass of the reply loop.
    bool pumpAfterBlockRead = true;
};

struct ExchangeOutcome {
    TCmdResult result = crTimeOut;
    int received = 0;
};

// Validates the lengths (throws AppError before anything is sent), then runs
// the exchange on Link().port. AbortKey is shown for the whole call.
ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk, ProgressSink* progress,
                               const ExchangeStyle& style);

// Seconds of the first-byte timer, or 0 when the per-byte "TWait" applies.
int FirstByteSeconds(int cmdLen, int replyLen, int timeOutSecs, uint8_t commandCode);
