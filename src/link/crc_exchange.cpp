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

namespace
{

constexpr int kBlock = 256;
constexpr int kOutputMarginMs = 1000;
// The port is asked about its output queue this often while it drains, and
// window messages run in between.
constexpr int kDrainSliceMs = 20;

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

ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk,
                               ProgressSink* progressSink, const ExchangeStyle& style)
{
    ExchangeOutcome out;
    // A handler that ran while an exchange waits must not put a second
    // request on the line, nor touch the port, the buffers or the controls.
    if (exchangeBusy) {
        out.result = crBusy;
        return out;
    }

    // Checked before anything is sent: the transaction writes four zero bytes
    // after the frame, and the reply is stored from index 0 of ReplyBuf.
    if (cmdLen < 1 || cmdLen > kMaxFrameLen)
        throw AppError(QStringLiteral("Недопустимая длина кадра: %1 байт (допустимо от 1 до %2)")
                           .arg(cmdLen)
                           .arg(kMaxFrameLen));
    if (replyLen < 3 || replyLen > kLinkBufSize)
        throw AppError(QStringLiteral("Недопустимая длина ответа: %1 байт (допустимо от 3 до %2)")
                           .arg(replyLen)
                           .arg(kLinkBufSize));

    LinkHost& host = Link();
    if (!host.port)
        throw AppError(QStringLiteral("Последовательный порт не задан"));
    SerialPort& port = *host.port;
    Clock& clock = *host.clock;
    LinkUi* ui = host.ui;

    if (chunk <= 0)
        chunk = style.defaultChunk;
    out.replyLen = replyLen;

    if (port.isOpen()) {
        long queued = port.outCount();
        if (queued != 0) {
            out.result = crPortLost;
            return out;
        }
    }

    AbortFlag = false;
    if (ui)
        ui->setAbortKeyVisible(true);
    CallScope scope{port, ui};
    if (!port.isOpen()) {
        port.open();
        scope.openedHere = true;
    }
    ProgressThrottle progress(progressSink, clock);
    Exchange ex(port, clock);

    auto aborted = [&]() {
        // Dropping what is still queued keeps an aborted send from looking
        // like a lost port to the next call.
        port.purge();
        AbortFlag = false;
        out.result = crAborted;
        out.received = 0;
        return out;
    };
    auto portLost = [&](int received) {
        AbortFlag = false;
        out.result = crPortLost;
        out.received = received;
        return out;
    };
    auto drained = [&](WaitEnd e) { return e == WaitEnd::Done; };

    port.purge();
    // The reader thread keeps what arrives while nobody reads (the pauses);
    // the whole reply must fit.
    port.reserveInput(long(replyLen) + kBlock);
    progress.set(cmdLen + replyLen, 0);
    std::memset(ReplyBuf, 0, 10);
    std::memset(CmdBuf + cmdLen, 0, 4);
    if (style.preSendSilenceUs > 0)
        clock.sleepUs(style.preSendSilenceUs);

    const int total = cmdLen + (style.trailingZero ? 1 : 0);
    int sent = 0;
    while (sent < total) {
        int n = std::min(chunk, total - sent);
        if (WaitEnd e = ex.drainOutput(); !drained(e))
            return e == WaitEnd::Aborted ? aborted() : portLost(0);
        port.write(CmdBuf + sent, n);
        if (chunk == 1 && style.sleepAfterSingleByteMs > 0)
            clock.sleepMs(style.sleepAfterSingleByteMs);
        sent += n;
        if (sent == total) {
            if (WaitEnd e = ex.drainOutput(); !drained(e))
                return e == WaitEnd::Aborted ? aborted() : portLost(0);
        }
        progress.pos(sent);
        // Not after every chunk: an exchange that is over within
        // kPumpIntervalMs runs no messages at all (the window repaints after
        // it), a longer one runs them at least that often.
        if (ex.pumpIfDue())
            return aborted();
    }
    if (WaitEnd e = ex.drainOutput(); !drained(e))
        return e == WaitEnd::Aborted ? aborted() : portLost(0);
    progress.set(replyLen, 0);

    for (const PreReadPause& p : style.pauses) {
        if ((p.ticks <= 0 && p.ms <= 0) || replyLen <= p.aboveLen)
            continue;
        const bool done = p.ticks > 0 ? ex.pauseTicks(p.ticks) : ex.pauseMs(p.ms);
        if (!done)
            return aborted();
    }

    const int tWaitTicks = int(RoundHalfEven(ui ? ui->timeWait() : 10.0));
    const uint8_t code = CmdBuf[1];
    TickTimer timer(clock);
    int received = 0;
    int target = replyLen;
    bool timedOut = false;

    // The first-byte deadline holds until a byte is kept: line noise that is
    // dropped must not stretch it, or a noisy line would never time out.
    if (int secs = FirstByteSeconds(cmdLen, replyLen, timeOutSecs, code); secs > 0) {
        if (timeOutSecs <= 0 && style.firstByteTimerSleepMs > 0 && !ex.pauseMs(style.firstByteTimerSleepMs))
            return aborted();
        timer.armSeconds(secs);
    } else {
        timer.armTicks(tWaitTicks);
    }

    auto learnLength = [&]() {
        if (!style.replyLength || received <= 0)
            return;
        const int whole = style.replyLength(ReplyBuf, received);
        if (whole >= 3)
            target = std::clamp(whole, received, replyLen);
    };

    while (received < target && !timedOut) {
        if (port.lost())
            return portLost(received);
        while (received < target && port.inCount() >= kBlock) {
            int k = std::min(kBlock, target - received);
            received += port.read(ReplyBuf + received, k);
            learnLength();
            progress.pos(received);
            if (ex.pumpIfDue())
                return aborted();
        }
        if (received >= target)
            break;
        if (port.inCount() > 0) {
            uint8_t b = 0;
            if (port.read(&b, 1) == 1) {
                ReplyBuf[received] = b;
                // Line noise ahead of a reply: the controller's replies never begin above 0x50.
                if (received == 0 && style.dropLeadingAbove >= 0 && b > style.dropLeadingAbove) {
                    // dropped: the deadline stays
                } else {
                    ++received;
                    learnLength();
                    timer.armTicks(tWaitTicks); // the next byte gets a fresh timer
                    progress.pos(received);
                }
            }
            if (ex.pumpIfDue())
                return aborted();
            continue;
        }
        if (AbortFlag)
            return aborted();
        if (style.terminalAbort && *style.terminalAbort != 0) {
            *style.terminalAbort = 0;
            timedOut = true;
            break;
        }
        if (timer.expired()) {
            timedOut = true;
            break;
        }
        ex.waitInput(int(std::max<int64_t>(1, timer.msLeft())));
    }

    out.received = received;
    out.replyLen = target;
    port.purge();
    AbortFlag = false;
    if (received < target) {
        out.result = crTimeOut;
    } else {
        uint16_t crc = CalcCrc16(ReplyBuf, size_t(target - 2));
        uint16_t got = uint16_t(ReplyBuf[target - 2] | (ReplyBuf[target - 1] << 8));
        out.result = crc == got ? crOk : crCrcError;
    }
    return out;
}
