#include "crc_transaction.h"

#include "link_host.h"
#include "platform/dialogs.h"
#include "varvar.h"

const char* const kPortLostText = "Ошибка работы с COM портом! Устройство потеряно!";

QString PollStoppedText(const QString& why)
{
    return QStringLiteral("Цикл. опрос остановлен: %1").arg(why);
}

void PbrsProgress::setProgressMax(int max)
{
    if (Link().ui)
        Link().ui->setProgressMax(max);
}

void PbrsProgress::setProgressPos(int pos)
{
    if (Link().ui)
        Link().ui->setProgressPos(pos);
}

void ReportPortLost()
{
    if (Link().ui)
        Link().ui->uncheckLockRS();
    PumpMessages();
    dialogs().message(QString::fromUtf8(kPortLostText));
}

namespace
{

const ExchangeStyle& mainStyle()
{
    static const ExchangeStyle style = [] {
        ExchangeStyle s;
        s.defaultChunk = 256;
        s.sleepAfterSingleByteMs = 4;
        // Above 500 bytes 30 ticks, then above 50 (so also after the 30) 5 more.
        s.pauses[0] = {500, 30, 0};
        // A 600-byte reply waits 30 + 5 ticks of 55 ms, 1925 ms in all; a 300-byte one waits 275
        // ms, and one of exactly 50 bytes not at all.
        s.pauses[1] = {50, 5, 0};
        return s;
    }();
    return style;
}
} // namespace

TCmdResult RunCmdNew2(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk)
{
    // Cleared first because RunCrcExchange throws on a bad length, which would otherwise leave the
    // previous count standing.
    ReplyCount = 0;
    PbrsProgress progress;
    ExchangeOutcome out = RunCrcExchange(CmdLen, ReplyLen, TimeOutSecs, Chunk, &progress, mainStyle());
    ReplyCount = out.received;
    return out.result;
}

TCmdResult RunCmdNew(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk)
{
    // A stand's poll runs without InsideE: its end, whichever way, is the end
    // of the exchange.
    struct IdleAtEnd {
        ~IdleAtEnd() { LinkMayBeIdle(); }
    } idleAtEnd;
    TCmdResult r = RunCmdNew2(CmdLen, ReplyLen, TimeOutSecs, Chunk);
    if (r == crPortLost)
        ReportPortLost();
    return r;
}
