/*
 * Lays request frames into the shared CmdBuf and decodes reply results and number fields. A frame
 * is station and code, then the parameters from index 2, then the CRC. Laying a frame overwrites
 * the previous one, so it must be sent or copied first.
 */
#include "maintenance_frames.h"

#include "link/crc16.h"
#include "platform/str_to_int.h"
#include "platform/ticks.h"

uint8_t PrepareFrameCopy[kLinkBufSize];
uint8_t DataFrameCopy[kLinkBufSize];

namespace
{

void putWord(int at, uint32_t v)
{
    CmdBuf[at] = Byte0Of(v);
    CmdBuf[at + 1] = Byte1Of(v);
    CmdBuf[at + 2] = Byte2Of(v);
    CmdBuf[at + 3] = Byte3Of(v);
}

// The CRC covers station, code and parameters, so it comes last: a read body of 10 bytes becomes a
// frame of 12.
int finish(int bodyLen)
{
    const uint16_t c = CalcCrc16(CmdBuf, size_t(bodyLen));
    CmdBuf[bodyLen] = LoByteOf(c);
    CmdBuf[bodyLen + 1] = HiByteOf(c);
    return bodyLen + 2;
}

void head(uint8_t code)
{
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = code;
}

} // namespace

int LayReadMemoryFrame(uint32_t wordAdr, uint32_t lengthBytes)
{
    head('4');
    putWord(2, wordAdr);
    putWord(6, lengthBytes);
    return finish(10);
}

int LayPrepareFrame(uint32_t wordAdr, uint32_t lengthBytes)
{
    head(':');
    putWord(2, wordAdr);
    putWord(6, lengthBytes);
    return finish(10);
}

int LayDataFrame(int lengthBytes)
{
    // Writes indexes 0 and 1 alone, so the block already sitting from index 2 survives.
    head('3');
    return finish(lengthBytes + 2);
}

int LayFlashFrame(uint32_t ramAdr, uint32_t flashAdr, uint32_t lengthBytes)
{
    head('7');
    putWord(2, ramAdr);
    putWord(6, flashAdr);
    putWord(10, lengthBytes);
    return finish(14);
}

int LayStartFrame(uint32_t wordAdr)
{
    head('5');
    putWord(2, wordAdr);
    return finish(6);
}

int LayServiceFrame(uint32_t p1, uint32_t p2, uint32_t p3, uint8_t func, uint8_t value)
{
    head('<');
    putWord(2, p1);
    putWord(6, p2);
    putWord(10, p3);
    CmdBuf[14] = func;
    CmdBuf[15] = value;
    return finish(16);
}

int32_t ServiceResult(int n)
{
    // Result 3 starts at 2 + 4 * 2 = 10. The bytes come lowest first.
    const uint8_t* p = ReplyBuf + 2 + 4 * (n - 1);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int64_t TextToInteger(const QString& text)
{
    return StrToInt(text);
}

QString Hex6(uint32_t v)
{
    return QStringLiteral("%1").arg(v, 6, 16, QLatin1Char('0')).toUpper();
}

QString LengthText(int64_t bytes)
{
    return '$' + QStringLiteral("%1").arg(uint32_t(bytes), 8, 16, QLatin1Char('0')).toUpper();
}

int64_t EvenReadBlock(int64_t requested)
{
    // 5 gives 2.5, then 2, so 4; 7 gives 3.5, then 4, so 8.
    const int64_t b = RoundHalfEven(double(requested) / 2.0) * 2;
    return b < 2 ? 2 : b;
}

QString JoinFolder(const QString& folder, const QString& name)
{
    QString dir = folder.isEmpty() ? AppDir : folder;
    if (dir.isEmpty())
        return name;
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + name;
}
