#pragma once
// The one exchange engine behind both the main window's transaction and the
// service terminal's transfer: send CmdBuf[0..CmdLen) plus a 0x00, read
// ReplyLen bytes into ReplyBuf, check the CRC. The callers differ only in the
// style below; an RTU transaction uses the same engine with its own style.
#include <QString>

#include <cstdint>
#include <functional>

enum TCmdResult : uint8_t {
    crOk = 0,
    crTimeOut = 1,
    crCrcError = 2,
    crAborted = 3,
    // Another exchange was in progress: nothing was sent.
    crBusy = 4,
    crPortLost = 10,
};

class ProgressSink
{
  public:
    virtual ~ProgressSink() = default;
    virtual void setProgressMax(int max) = 0;
    virtual void setProgressPos(int pos) = 0;
};

// A wait before the reply is read, for replies longer than aboveLen bytes:
// ticks of 55 ms on a tick timer, or plain milliseconds.
struct PreReadPause {
    int aboveLen = 0;
    int ticks = 0;
    int ms = 0;
};

struct ExchangeStyle {
    int defaultChunk = 256;         // bytes per write when the caller passes 0
    int sleepAfterSingleByteMs = 4; // with a chunk of 1, for devices that cannot take a burst
    bool trailingZero = true;       // the controller's frames end with one 0x00 after the CRC
    // Silence on the line before the first byte of a request (RTU's 3.5 characters).
    int preSendSilenceUs = 0;
    // Waits before the reply is read, each one that applies, in order.
    PreReadPause pauses[2] = {};
    int firstByteTimerSleepMs = 0;             // wait before arming the first-byte timer of '3','4','6','7'
    volatile int32_t* terminalAbort = nullptr; // a second abort request that ends the wait as a time-out
    // Leading bytes above this value are line noise and dropped; -1 keeps every byte.
    int dropLeadingAbove = 0x50;
    // Given the bytes kept so far, the whole reply's length, or -1 while it is
    // not known yet; the read then ends as soon as that many are kept. The
    // caller's ReplyLen stays the upper bound.
    std::function<int(const uint8_t* kept, int count)> replyLength;
};

struct ExchangeOutcome {
    TCmdResult result = crTimeOut;
    int received = 0;
    int replyLen = 0; // the length the reply was judged at
};

// Validates the lengths (throws AppError before anything is sent), then runs
// the exchange on Link().port. AbortKey is shown for the whole call. A call
// made while another exchange is in progress (from a handler that ran during
// its wait) sends nothing and returns crBusy at once.
ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk, ProgressSink* progress,
                               const ExchangeStyle& style);

// Whether an exchange is in progress.
bool ExchangeInProgress();

// A failed exchange's log text: the caller's usual one, except after a call
// refused during another exchange, which says that nothing was sent.
QString FailureText(TCmdResult result, const QString& usual);

// Seconds of the first-byte timer, or 0 when the per-byte "TWait" applies.
int FirstByteSeconds(int cmdLen, int replyLen, int timeOutSecs, uint8_t commandCode);

// How often a transaction shows its progress and lets window messages run
// while bytes keep coming.
constexpr int kProgressIntervalMs = 50;
constexpr int kPumpIntervalMs = 20;
