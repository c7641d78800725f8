#pragma once
// The one exchange engine behind both the main window's transaction and the
// service terminal's transfer: send CmdBuf[0..CmdLen) plus a 0x00, read
// ReplyLen bytes into ReplyBuf, check the CRC. The callers differ only in the
// style below; an RTU transaction uses the same engine with its own style.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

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

// The controller's transaction as a caller tunes it: the main window's and
// the service terminal's differ only in these.
struct ExchangeStyle {
    int defaultChunk = 256;         // bytes per write when the caller passes 0
    int sleepAfterSingleByteMs = 4; // with a chunk of 1, for devices that cannot take a burst
    // Waits before the reply is read, each one that applies, in order.
    PreReadPause pauses[2] = {};
    int firstByteTimerSleepMs = 0;             // wait before arming the first-byte timer of '3','4','6','7'
    volatile int32_t* terminalAbort = nullptr; // a second abort request that ends the wait as a time-out
};

struct ExchangeOutcome {
    TCmdResult result = crTimeOut;
    int received = 0;
};

// The controller's transaction: sends CmdBuf[0..cmdLen) and one 0x00, waits
// for the first reply byte by the command's own rule (FirstByteSeconds, else
// "TWait"), each further byte "TWait", and drops leading bytes above 0x50.
// Validates the lengths (throws AppError before anything is sent), then runs
// the exchange on Link().port. AbortKey is shown for the whole call. A call
// made while another exchange is in progress (from a handler that ran during
// its wait) sends nothing and returns crBusy at once.
ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk, ProgressSink* progress,
                               const ExchangeStyle& style);

// ---- The steps every transaction on the port is made of

// How a reply is received: its deadlines and its framing, given by the
// transaction that runs the exchange.
struct ReplyRules {
    int firstByteTicks = 10; // until the first byte is kept
    // A dropped leading byte arms the first-byte timer anew; however long the
    // noise goes on, the wait for the first byte ends this many ticks after it
    // began (0: no such bound).
    int firstByteBoundTicks = 0;
    int nextByteTicks = 10;    // for each further byte
    int dropLeadingAbove = -1; // leading bytes above this value are noise; -1 keeps every byte
    volatile int32_t* terminalAbort = nullptr; // ends the wait as a time-out
    // Given the bytes kept so far, the whole reply's length, or -1 while it is
    // not known yet; the read then ends as soon as that many are kept. The
    // exchange's reply bound stays the upper bound.
    std::function<int(const uint8_t* kept, int count)> replyLength;
};

class ExchangeRun
{
  public:
    // Checks the lengths (throws AppError): a frame of cmdLen bytes, a reply of
    // at most replyBound; the progress bar counts replyShown reply bytes.
    ExchangeRun(int cmdLen, int replyBound, int replyShown, ProgressSink* progress);
    ~ExchangeRun();
    ExchangeRun(const ExchangeRun&) = delete;
    ExchangeRun& operator=(const ExchangeRun&) = delete;

    // crOk when the exchange may go on: another exchange in progress gives
    // crBusy, output still queued crPortLost, and nothing is touched. Opens
    // the port when it is closed and shows AbortKey.
    TCmdResult start();
    // Whether start() opened the port (it is closed again at the end).
    bool openedHere() const;
    // The request as start() found it in CmdBuf: what is sent and what the
    // reply answers, whatever CmdBuf holds meanwhile.
    const uint8_t* request() const;

    enum class Quiet { Yes, Never, Aborted, Lost };
    // Waits until nothing has arrived for silenceUs, throwing away what does
    // arrive. The line counts as quiet since quietSinceUs when nothing is
    // queued. Ends with Never when the line is still not quiet after boundTicks.
    Quiet quiet(int64_t silenceUs, int64_t quietSinceUs, int boundTicks);

    // Clears the queues, then sends sendLen bytes of the request in chunks and
    // waits until they have left: crOk, crAborted or crPortLost.
    TCmdResult send(int sendLen, int chunk, int sleepAfterSingleByteMs);
    // A wait before the reply (crOk, or crAborted).
    TCmdResult pause(const PreReadPause& p);
    TCmdResult pauseMs(int ms);
    // Reads the reply: crOk once it is whole, crTimeOut, crAborted or crPortLost.
    TCmdResult receive(const ReplyRules& rules);
    // The outcome of the last step's result: for a whole reply its CRC.
    // Leaves the queues purged and AbortFlag clear.
    ExchangeOutcome judge(TCmdResult last);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// "TWait" in ticks, rounded (10 without a window).
int TWaitTicks();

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
