#include "word_tab.h"

#include "crc16.h"
#include "crc_transaction.h"
#include "platform/app_error.h"
#include "platform/str_to_int.h"
#include "varvar.h"

namespace
{
bool isHexDigit(QChar c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

[[noreturn]] void notANumber(const QString& text)
{
    throw AppError(NotAnIntegerText(text));
}

void putCrc(int len)
{
    const uint16_t c = CalcCrc16(CmdBuf, size_t(len));
    CmdBuf[len] = LoByteOf(c);
    CmdBuf[len + 1] = HiByteOf(c);
}

void putWord(int at, uint32_t v)
{
    CmdBuf[at] = Byte0Of(v);
    CmdBuf[at + 1] = Byte1Of(v);
    CmdBuf[at + 2] = Byte2Of(v);
    CmdBuf[at + 3] = Byte3Of(v);
}
} // namespace

QString CleanNumberText(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c == '$' || isHexDigit(c))
            out += c;
    return out;
}

uint32_t TextToWord(const QString& text)
{
    const QString t = CleanNumberText(text);
    if (t.startsWith('$')) {
        const QString digits = t.mid(1);
        if (digits.isEmpty() || digits.size() > 8 || digits.contains('$'))
            notANumber(t);
        bool ok = false;
        const uint32_t v = digits.toUInt(&ok, 16);
        if (!ok)
            notANumber(t);
        return v;
    }
    if (t.isEmpty())
        notANumber(t);
    uint64_t v = 0;
    for (QChar c : t) {
        if (c < '0' || c > '9')
            notANumber(t);
        v = v * 10 + uint64_t(c.unicode() - '0');
        if (v > 0xFFFFFFFFull)
            notANumber(t);
    }
    return uint32_t(v);
}

QString HexToBinText(const QString& text)
{
    QString out;
    for (QChar c : text.toUpper()) {
        if (!isHexDigit(c))
            continue;
        const int v = QString(c).toInt(nullptr, 16);
        for (int bit = 3; bit >= 0; --bit)
            out += (v >> bit) & 1 ? '1' : '0';
        out += ' ';
    }
    return out;
}

QString WordToHexText(uint32_t value)
{
    const QString h = QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
    return h.left(4) + ' ' + h.mid(4);
}

QString OutcomeText(TCmdResult result, int replyCount)
{
    if (result == crOk)
        return QStringLiteral("Ok.");
    const QString head = QStringLiteral("c=%1 r=%2").arg(int(result)).arg(replyCount);
    if (result == crBusy)
        return head + ' ' + FailureText(result, {});
    return head + QStringLiteral("!!! Error !!!");
}

int LayReadWordFrame(uint32_t address)
{
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = '8';
    putWord(2, address);
    putCrc(6);
    return 8;
}

int LayWriteWordFrame(uint32_t address, uint32_t value)
{
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = '9';
    putWord(2, address);
    putWord(6, value);
    putCrc(10);
    return 12;
}

bool GetAdrInTMS(uint32_t address, uint32_t& value, LineLog& log)
{
    const int len = LayReadWordFrame(address);
    const int64_t line = log.addLine(QStringLiteral("Read data..."));
    MemoLineIndex = int32_t(line);
    const TCmdResult r = RunCmdNew(len, 8, 0, 0);
    log.appendToLine(line, OutcomeText(r, ReplyCount));
    if (r != crOk)
        return true;
    value = uint32_t(ReplyBuf[2]) | uint32_t(ReplyBuf[3]) << 8 | uint32_t(ReplyBuf[4]) << 16 |
            uint32_t(ReplyBuf[5]) << 24;
    return false;
}

bool SetAdrOutTMS(uint32_t address, uint32_t value, LineLog& log)
{
    const int len = LayWriteWordFrame(address, value);
    const int64_t line = log.addLine(QStringLiteral("Transmit data TMS..."));
    MemoLineIndex = int32_t(line);
    const TCmdResult r = RunCmdNew(len, 4, 0, 0);
    log.appendToLine(line, OutcomeText(r, ReplyCount));
    return r != crOk;
}
