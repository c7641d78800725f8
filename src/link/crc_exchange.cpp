#include "crc_exchange.h"

#include "crc16.h"
#include "link_host.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "progress_throttle.h"
#include "varvar.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

constexpr int kBlock = 256;
constexpr int kOutputMarginMs = 1000;
// The port is asked about its output queue this often while it drains, and
// window messages run in between.
constexpr int kDrainSliceMs = 20;
// A quiet wait up to this long sleeps in one go (the 3.5 characters between
// RTU frames at the slowest rate take 4 ms).
constexpr int64_t kShortSilenceUs = 5000;

bool exchangeBusy = false;

// Hides AbortKey, closes a port this call opened and lowers the busy flag, on
// every way out.
struct CallScope {
    SerialPort& port;
    LinkUi* ui;
    bool openedHere = false;
    CallScope(SerialPort& p, LinkUi* u) : port(p), ui(u) { exchangeBusy = true; }
    ~CallScope()
    {
        if (ui)
            ui->setAbortKeyVisible(false);
        if (openedHere && port.isOpen())
            port.close();
        exchangeBusy = false;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

enum class WaitEnd { Done, Aborted, Lost };

class Exchange
{
  public:
    Exchange(SerialPort& port, Clock& clock) : port_(port), clock_(clock), lastPump_(clock.nowMs()) {}

    // Lets window messages run when kPumpIntervalMs have passed since they
    // last did; true when the user asked to abort.
    bool pumpIfDue()
    {
        if (clock_.nowMs() - lastPump_ >= kPumpIntervalMs)
            pumpNow();
        return AbortFlag;
    }
    void pumpNow()
    {
        PumpMessages();
        waited();
    }
    void waited() { lastPump_ = clock_.nowMs(); }

    // Sleeps until input arrives or ms pass. Until the messages are due
    // again it sleeps on the port alone: a reply that comes within that time
    // is read before the window repaints, which on a fast line would cost
    // more than the reply itself.
    void waitInput(int ms)
    {
        const int64_t untilDue = lastPump_ + kPumpIntervalMs - clock_.nowMs();
        if (untilDue > 0) {
            port_.waitForInput(int(std::min<int64_t>(ms, untilDue)));
            return;
        }
        WaitInputOrMessages(port_, ms);
        waited();
    }

    // The line time of what is still queued at the current rate (11 bits a
    // byte at 8N2), plus a margin: a line that takes longer is not draining.
    WaitEnd drainOutput()
    {
        long queued = port_.outCount();
        if (queued < 0)
            return WaitEnd::Lost;
        if (queued == 0)
            return WaitEnd::Done;
        const int baud = std::max(port_.baudRate(), 300);
        const int64_t budget =
            std::min<int64_t>(int64_t(queued) * 11 * 1000 / baud + kOutputMarginMs, 600'000);
        const int64_t deadline = clock_.nowMs() + budget;
        for (;;) {
            const int64_t left = deadline - clock_.nowMs();
            if (left <= 0)
                return WaitEnd::Lost;
            const bool empty = port_.waitOutputEmpty(int(std::min<int64_t>(left, kDrainSliceMs)));
            if (empty)
                return WaitEnd::Done;
            if (port_.outCount() < 0)
                return WaitEnd::Lost;
            if (pumpIfDue())
                return WaitEnd::Aborted;
        }
    }

    // A pause before the reply, with window messages running; ends early
    // only for an abort.
    bool pauseTicks(int ticks)
    {
        TickTimer t(clock_);
        t.armTicks(ticks);
        return pauseUntil([&] { return t.expired(); }, [&] { return t.msLeft(); });
    }
    bool pauseMs(int ms)
    {
        const int64_t until = clock_.nowMs() + ms;
        return pauseUntil([&] { return clock_.nowMs() >= until; },
                          [&] { return std::max<int64_t>(0, until - clock_.nowMs()); });
    }

  private:
    template <class Expired, class Left> bool pauseUntil(Expired expired, Left left)
    {
        for (;;) {
            if (AbortFlag)
                return false;
            if (expired())
                return true;
            WaitMessages(int(std::max<int64_t>(1, left())));
            waited();
        }
    }

    SerialPort& port_;
    Clock& clock_;
    int64_t lastPump_;
};

} // namespace

QString FailureText(TCmdResult result, const QString& usual)
{
    if (result == crBusy)
        return QStringLiteral("another exchange in progress, nothing sent!!! Error !!!");
    return usual;
}

bool ExchangeInProgress()
{
    return exchangeBusy;
}

int TWaitTicks()
{
    return int(RoundHalfEven(Link().ui ? Link().ui->timeWait() : 10.0));
}

int FirstByteSeconds(int cmdLen, int replyLen, int timeOutSecs, uint8_t commandCode)
{
    if (timeOutSecs > 0)
        return timeOutSecs;
    if (commandCode == '3' || commandCode == '4')
        return int(RoundHalfEven(double(int64_t(replyLen) + cmdLen) / 10000.0)) + 3;
    if (commandCode == '6' || commandCode == '7')
        return 10;
    return 0;
}

// ---- ExchangeRun

struct ExchangeRun::Impl {
    Impl(int cmdLen_, int replyBound_, int replyShown_, ProgressSink* sink)
        : host(Link()), cmdLen(cmdLen_), replyBound(replyBound_), replyShown(replyShown_), progressSink(sink)
    {
    }
    LinkHost& host;
    int cmdLen, replyBound, replyShown;
    ProgressSink* progressSink;
    std::optional<CallScope> scope;
    std::optional<ProgressThrottle> progress;
    std::optional<Exchange> ex;
    int received = 0;
    int target = 0;
    std::vector<uint8_t> request; // the frame and the four zero bytes after it

    SerialPort& port() { return *host.port; }
    Clock& clock() { return *host.clock; }
};

ExchangeRun::ExchangeRun(int cmdLen, int replyBound, int replyShown, ProgressSink* progress)
    : d_(std::make_unique<Impl>(cmdLen, replyBound, replyShown, progress))
{
    // Checked before anything is sent: the transaction writes four zero bytes
    // after the frame, and the reply is stored from index 0 of ReplyBuf.
    if (cmdLen < 1 || cmdLen > kMaxFrameLen)
        throw AppError(QStringLiteral("Недопустимая длина кадра: %1 байт (допустимо от 1 до %2)")
                           .arg(cmdLen)
                           .arg(kMaxFrameLen));
    if (replyBound < 3 || replyBound > kLinkBufSize)
        throw AppError(QStringLiteral("Недопустимая длина ответа: %1 байт (допустимо от 3 до %2)")
                           .arg(replyBound)
                           .arg(kLinkBufSize));
    d_->target = replyBound;
}

ExchangeRun::~ExchangeRun() = default;

TCmdResult ExchangeRun::start()
{
    // A handler that ran while an exchange waits, or while another action
    // holds the line between its exchanges, must not put a request of its
    // own on the line, nor touch the port, the buffers or the controls.
    if (LinkHeldByAnother())
        return crBusy;
    if (!d_->host.port)
        throw AppError(QStringLiteral("Последовательный порт не задан"));
    SerialPort& port = d_->port();
    if (port.isOpen() && port.outCount() != 0)
        return crPortLost;

    AbortFlag = false;
    if (d_->host.ui)
        d_->host.ui->setAbortKeyVisible(true);
    d_->scope.emplace(port, d_->host.ui);
    if (!port.isOpen()) {
        port.open();
        d_->scope->openedHere = true;
    }
    d_->progress.emplace(d_->progressSink, d_->clock());
    d_->ex.emplace(port, d_->clock());
    // The exchange's own request: a refused caller may lay its frame in
    // CmdBuf while this one waits, and that must change neither what is
    // still to go out nor what the reply is judged against.
    d_->request.assign(CmdBuf, CmdBuf + d_->cmdLen);
    d_->request.resize(size_t(d_->cmdLen) + 4, 0);
    return crOk;
}

const uint8_t* ExchangeRun::request() const
{
    return d_->request.empty() ? CmdBuf : d_->request.data();
}

bool ExchangeRun::openedHere() const
{
    return d_->scope && d_->scope->openedHere;
}

ExchangeRun::Quiet ExchangeRun::quiet(int64_t silenceUs, int64_t quietSinceUs, int boundTicks)
{
    SerialPort& port = d_->port();
    Clock& clock = d_->clock();
    TickTimer bound(clock);
    bound.armTicks(boundTicks);
    int64_t since = quietSinceUs;
    for (;;) {
        if (port.lost())
            return Quiet::Lost;
        if (port.inCount() > 0) {
            port.purge();
            since = clock.nowUs();
        }
        const int64_t owed = silenceUs - (clock.nowUs() - since);
        if (owed <= 0)
            return Quiet::Yes;
        if (d_->ex->pumpIfDue())
            return Quiet::Aborted;
        if (bound.expired())
            return Quiet::Never;
        if (owed <= kShortSilenceUs) {
            // The silence between frames, a few milliseconds: slept through,
            // what arrived meanwhile is seen next round.
            clock.sleepUs(owed);
        } else {
            // A whole time-out after a failed request: woken by what arrives,
            // with window messages running.
            const int64_t ms = std::min<int64_t>((owed + 999) / 1000, std::max<int64_t>(1, bound.msLeft()));
            d_->ex->waitInput(int(ms));
        }
    }
}

TCmdResult ExchangeRun::send(int sendLen, int chunk, int sleepAfterSingleByteMs)
{
    SerialPort& port = d_->port();
    Clock& clock = d_->clock();
    Exchange& ex = *d_->ex;
    ProgressThrottle& progress = *d_->progress;
    auto failed = [](WaitEnd e) { return e == WaitEnd::Aborted ? crAborted : crPortLost; };

    port.purge();
    // The reader thread keeps what arrives while nobody reads (the pauses);
    // the whole reply must fit.
    port.reserveInput(long(d_->replyBound) + kBlock);
    progress.set(d_->cmdLen + d_->replyShown, 0);
    std::memset(ReplyBuf, 0, 10);
    std::memset(CmdBuf + d_->cmdLen, 0, 4);

    int sent = 0;
    while (sent < sendLen) {
        const int n = std::min(chunk, sendLen - sent);
        if (WaitEnd e = ex.drainOutput(); e != WaitEnd::Done)
            return failed(e);
        port.write(d_->request.data() + sent, n);
        if (chunk == 1 && sleepAfterSingleByteMs > 0)
            clock.sleepMs(sleepAfterSingleByteMs);
        sent += n;
        if (sent == sendLen) {
            if (WaitEnd e = ex.drainOutput(); e != WaitEnd::Done)
                return failed(e);
        }
        progress.pos(sent);
        // Not after every chunk: an exchange that is over within
        // kPumpIntervalMs runs no messages at all (the window repaints after
        // it), a longer one runs them at least that often.
        if (ex.pumpIfDue())
            return crAborted;
    }
    if (WaitEnd e = ex.drainOutput(); e != WaitEnd::Done)
        return failed(e);
    progress.set(d_->replyShown, 0);
    return crOk;
}

TCmdResult ExchangeRun::pause(const PreReadPause& p)
{
    if ((p.ticks <= 0 && p.ms <= 0) || d_->replyBound <= p.aboveLen)
        return crOk;
    const bool done = p.ticks > 0 ? d_->ex->pauseTicks(p.ticks) : d_->ex->pauseMs(p.ms);
    return done ? crOk : crAborted;
}

TCmdResult ExchangeRun::pauseMs(int ms)
{
    return ms <= 0 || d_->ex->pauseMs(ms) ? crOk : crAborted;
}

TCmdResult ExchangeRun::receive(const ReplyRules& rules)
{
    SerialPort& port = d_->port();
    Clock& clock = d_->clock();
    Exchange& ex = *d_->ex;
    ProgressThrottle& progress = *d_->progress;
    int& received = d_->received;
    int& target = d_->target;
    received = 0;
    target = d_->replyBound;

    TickTimer timer(clock), bound(clock);
    timer.armTicks(rules.firstByteTicks);
    bound.armTicks(rules.firstByteBoundTicks);
    const bool bounded = rules.firstByteBoundTicks > 0;
    auto boundHit = [&] { return bounded && received == 0 && bound.expired(); };

    auto learnLength = [&]() {
        if (!rules.replyLength || received <= 0)
            return;
        const int whole = rules.replyLength(ReplyBuf, received);
        if (whole >= 3)
            target = std::clamp(whole, received, d_->replyBound);
    };

    while (received < target) {
        if (port.lost())
            return crPortLost;
        while (received < target && port.inCount() >= kBlock) {
            const int k = std::min(kBlock, target - received);
            received += port.read(ReplyBuf + received, k);
            learnLength();
            progress.pos(received);
            if (ex.pumpIfDue())
                return crAborted;
        }
        if (received >= target)
            break;
        if (port.inCount() > 0) {
            uint8_t b = 0;
            if (port.read(&b, 1) == 1) {
                ReplyBuf[received] = b;
                if (received == 0 && rules.dropLeadingAbove >= 0 && b > rules.dropLeadingAbove) {
                    // Noise, not the reply: the first byte is waited for anew,
                    // within the bound of the whole first-byte wait.
                    timer.armTicks(rules.firstByteTicks);
                } else {
                    ++received;
                    learnLength();
                    timer.armTicks(rules.nextByteTicks); // the next byte gets a fresh timer
                    progress.pos(received);
                }
            }
            if (ex.pumpIfDue())
                return crAborted;
            continue;
        }
        if (AbortFlag)
            return crAborted;
        if (rules.terminalAbort && *rules.terminalAbort != 0) {
            *rules.terminalAbort = 0;
            return crTimeOut;
        }
        if (timer.expired() || boundHit())
            return crTimeOut;
        int64_t left = timer.msLeft();
        if (bounded && received == 0)
            left = std::min(left, bound.msLeft());
        ex.waitInput(int(std::max<int64_t>(1, left)));
    }
    return crOk;
}

ExchangeOutcome ExchangeRun::judge(TCmdResult last)
{
    ExchangeOutcome out;
    out.result = last;
    out.received = d_->received;
    if (!d_->scope)
        return out; // never started: nothing was touched
    SerialPort& port = d_->port();
    switch (last) {
    case crAborted:
        // Dropping what is still queued keeps an aborted send from looking
        // like a lost port to the next call.
        port.purge();
        out.received = 0;
        break;
    case crPortLost:
        break;
    case crOk: {
        port.purge();
        const int n = d_->target;
        const uint16_t crc = CalcCrc16(ReplyBuf, size_t(n - 2));
        const uint16_t got = uint16_t(ReplyBuf[n - 2] | (ReplyBuf[n - 1] << 8));
        out.result = crc == got ? crOk : crCrcError;
        break;
    }
    default:
        port.purge();
        break;
    }
    AbortFlag = false;
    d_->progress.reset(); // shows what the progress came to
    return out;
}

// ---- The controller's transaction

ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk,
                               ProgressSink* progressSink, const ExchangeStyle& style)
{
    ExchangeRun run(cmdLen, replyLen, replyLen, progressSink);
    if (TCmdResult r = run.start(); r != crOk)
        return ExchangeOutcome{r, 0};
    // The frame and its trailing 0x00.
    TCmdResult r = run.send(cmdLen + 1, chunk > 0 ? chunk : style.defaultChunk, style.sleepAfterSingleByteMs);
    for (const PreReadPause& p : style.pauses)
        if (r == crOk)
            r = run.pause(p);

    ReplyRules rules;
    rules.nextByteTicks = TWaitTicks();
    rules.firstByteTicks = rules.nextByteTicks;
    if (int secs = FirstByteSeconds(cmdLen, replyLen, timeOutSecs, run.request()[1]); secs > 0) {
        if (r == crOk && timeOutSecs <= 0)
            r = run.pauseMs(style.firstByteTimerSleepMs);
        rules.firstByteTicks = int(SecsToTicks(secs));
    }
    // Line noise ahead of a reply: the controller's replies never begin above 0x50.
    rules.dropLeadingAbove = 0x50;
    // A drip of noise re-arms the first-byte timer for ever; twice its time ends it.
    rules.firstByteBoundTicks = 2 * rules.firstByteTicks;
    rules.terminalAbort = style.terminalAbort;
    if (r == crOk)
        r = run.receive(rules);
    return run.judge(r);
}
