#include "crc_exchange.h"

#include "crc16.h"
#include "link_host.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "varvar.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kBlock = 256;
constexpr int kOutputMarginMs = 1000;

// The line time of what is still queued at the current rate (11 bits a byte
// at 8N2), plus a margin: a line that takes longer than that is not draining.
bool waitOutputDrained(SerialPort& port)
{
    long queued = port.outCount();
    if (queued < 0)
        return false;
    if (queued == 0)
        return true;
    int baud = std::max(port.baudRate(), 300);
    int64_t ms = int64_t(queued) * 11 * 1000 / baud + kOutputMarginMs;
    return port.waitOutputEmpty(int(std::min<int64_t>(ms, 600'000)));
}

// Hides AbortKey and closes a port this call opened, on every way out.
struct CallScope {
    SerialPort& port;
    LinkUi* ui;
    bool openedHere = false;
    ~CallScope()
    {
        if (ui)
            ui->setAbortKeyVisible(false);
        if (openedHere && port.isOpen())
            port.close();
    }
};

} // namespace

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

ExchangeOutcome RunCrcExchange(int cmdLen, int replyLen, int timeOutSecs, int chunk, ProgressSink* progress,
                               const ExchangeStyle& style)
{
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

    ExchangeOutcome out;
    if (chunk <= 0)
        chunk = style.defaultChunk;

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

    port.purge();
    if (progress) {
        progress->setProgressMax(cmdLen + replyLen);
        progress->setProgressPos(0);
    }
    std::memset(ReplyBuf, 0, 10);
    std::memset(CmdBuf + cmdLen, 0, 4);

    const int total = cmdLen + 1; // the frame and one 0x00
    int sent = 0;
    while (sent < total) {
        int n = std::min(chunk, total - sent);
        if (!waitOutputDrained(port))
            return portLost(0);
        port.write(CmdBuf + sent, n);
        if (chunk == 1 && style.sleepAfterSingleByteMs > 0)
            clock.sleepMs(style.sleepAfterSingleByteMs);
        sent += n;
        if (sent == total && !waitOutputDrained(port))
            return portLost(0);
        if (progress)
            progress->setProgressPos(sent);
        PumpMessages();
        if (AbortFlag)
            return aborted();
    }
    if (!waitOutputDrained(port))
        return portLost(0);
    if (progress) {
        progress->setProgressMax(replyLen);
        progress->setProgressPos(0);
    }

    // A long reply is read without window messages so the loop keeps up with the line.
    const bool pumpInLoop = replyLen <= 500;
    if (style.preReadPause)
        style.preReadPause(replyLen);

    const int tWaitTicks = int(RoundHalfEven(ui ? ui->timeWait() : 10.0));
    const uint8_t code = CmdBuf[1];
    TickTimer timer(clock);
    int received = 0;
    bool timedOut = false;

    while (received < replyLen && !timedOut) {
        if (received == 0) {
            int secs = FirstByteSeconds(cmdLen, replyLen, timeOutSecs, code);
            if (secs > 0) {
                if (timeOutSecs <= 0 && style.firstByteTimerSleepMs > 0)
                    clock.sleepMs(style.firstByteTimerSleepMs);
                timer.armSeconds(secs);
            } else {
                timer.armTicks(tWaitTicks);
            }
        } else {
            timer.armTicks(tWaitTicks);
        }

        for (;;) {
            if (pumpInLoop)
                PumpMessages();
            if (port.lost())
                return portLost(received);
            while (received < replyLen && port.inCount() >= kBlock) {
                int k = std::min(kBlock, replyLen - received);
                received += port.read(ReplyBuf + received, k);
                if (progress)
                    progress->setProgressPos(received);
                if (style.pumpAfterBlockRead)
                    PumpMessages();
            }
            if (received >= replyLen)
                break;
            if (port.inCount() > 0) {
                uint8_t b = 0;
                if (port.read(&b, 1) == 1) {
                    ReplyBuf[received] = b;
                    // Line noise ahead of a reply: the controller's replies never begin above 0x50.
                    if (!(received == 0 && b > 0x50))
                        ++received;
                    if (progress)
                        progress->setProgressPos(received);
                }
                break; // the next byte gets a fresh timer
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
            int64_t left = std::max<int64_t>(1, timer.msLeft());
            port.waitForInput(int(std::min<int64_t>(left, pumpInLoop ? 2 : 20)));
        }
    }

    out.received = received;
    port.purge();
    AbortFlag = false;
    if (received < replyLen) {
        out.result = crTimeOut;
    } else {
        uint16_t crc = CalcCrc16(ReplyBuf, size_t(replyLen - 2));
        uint16_t got = uint16_t(ReplyBuf[replyLen - 2] | (ReplyBuf[replyLen - 1] << 8));
        out.result = crc == got ? crOk : crCrcError;
    }
    return out;
}
