/*
 * Lays MODBUS-RTU request frames in a caller's buffer, turns field values and typed text into
 * register values, and words the outcome of an exchange for the log. Each Lay function fills its
 * fields, closes them with putCrc and returns the length to send, so the buffer must have room for
 * the whole frame. The four range variables are shared state: the windows set them, and the Lay
 * functions see them just as arguments.
 */
#include "modbus_frames.h"

#include "platform/app_error.h"
#include "platform/str_to_int.h"

#include "link/crc16.h"
#include "platform/ticks.h"

#include <cmath>
#include <limits>

int32_t AnalogStart = 0;
int32_t AnalogLength = 0;
int32_t DigitalStart = 0;
int32_t DigitalLength = 0;

void ResetModbusRanges()
{
    AnalogStart = 0;
    AnalogLength = 0;
    DigitalStart = 0;
    DigitalLength = 0;
}

namespace
{

void putWord(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

// Covers the first n bytes, so it must come after every field is in place; a body of 6 bytes
// becomes a frame of 8.
int putCrc(uint8_t* buf, int n)
{
    const uint16_t crc = CalcCrc16(buf, size_t(n));
    buf[n] = uint8_t(crc);
    buf[n + 1] = uint8_t(crc >> 8);
    return n + 2;
}

} // namespace

int LayReadRegisters(uint8_t* buf, uint8_t adr, int32_t first, int32_t count)
{
    buf[0] = adr;
    buf[1] = 0x03;
    putWord(buf + 2, uint16_t(first));
    putWord(buf + 4, uint16_t(count));
    return putCrc(buf, 6);
}

int LayWriteRegister(uint8_t* buf, uint8_t adr, int32_t reg, uint16_t value)
{
    buf[0] = adr;
    buf[1] = 0x06;
    putWord(buf + 2, uint16_t(reg));
    putWord(buf + 4, value);
    return putCrc(buf, 6);
}

int LayWriteRegisters(uint8_t* buf, uint8_t adr, int32_t first, const std::vector<uint16_t>& values)
{
    const int n = int(values.size());
    buf[0] = adr;
    buf[1] = 0x10;
    putWord(buf + 2, uint16_t(first));
    putWord(buf + 4, uint16_t(n));
    // The byte count has one byte to itself, so n must stay at 127 or below. Ten registers give 20
    // here and a frame of 29 bytes.
    buf[6] = uint8_t(2 * n);
    for (int k = 0; k < n; ++k)
        putWord(buf + 7 + 2 * k, values[size_t(k)]);
    return putCrc(buf, 2 * n + 7);
}

uint16_t RegisterFromReal(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Past 2^53 every real is a whole number, and beyond the 64-bit range a
    // conversion is undefined: the register keeps the low 16 bits there too.
    if (std::fabs(v) >= 9.0e15) {
        // fmod is exact and keeps the sign: 2^53 + 2 leaves 2, its negative leaves -2 and becomes
        // 65534.
        const double low = std::fmod(v, 65536.0);
        return uint16_t(int32_t(low < 0 ? low + 65536.0 : low));
    }
    return uint16_t(uint64_t(RoundHalfEven(v)));
}

std::optional<int32_t> ParseInteger(const QString& text)
{
    int64_t v = 0;
    try {
        v = StrToInt(text);
    } catch (const AppError&) {
        return std::nullopt;
    }
    // A hexadecimal number names the 32 bits themselves ("$FFFFFFFF" is -1);
    // a decimal one must fit a signed register value.
    const QString t = text.trimmed();
    const bool hex = t.contains(QLatin1Char('$')) || t.contains(QLatin1String("0x"), Qt::CaseInsensitive);
    // Decimal 2147483648 is refused here, while the same number typed as "$80000000" passes and
    // becomes -2147483648.
    if (!hex && v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(uint32_t(uint64_t(v)));
}

QString RegisterLabel(int32_t reg)
{
    return QStringLiteral("%1").arg(QString::number(uint32_t(reg), 16).toUpper(), 4, QLatin1Char(' ')) +
           QLatin1Char('h');
}

QString RegisterValueText(int32_t value)
{
    // The sign stands outside the padding, so -7 gives "-0007"; widening first keeps the negation
    // of the lowest 32-bit value from overflowing.
    if (value < 0)
        return QLatin1Char('-') + QStringLiteral("%1").arg(-int64_t(value), 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
}

const char* const kBadCrcMark = "Well...";

QString ModbusOutcomeText(const RtuOutcome& o, bool withCode)
{
    switch (o.result) {
    case RtuResult::Ok:
        return QStringLiteral("Ok.");
    case RtuResult::Exception:
        return QStringLiteral("!!! Error exception %1 !!!").arg(o.exception);
    case RtuResult::WrongReply:
        return QStringLiteral("!!! Error wrong reply !!!");
    case RtuResult::LineNotQuiet:
        return QStringLiteral("!!! Error line not quiet !!!");
    case RtuResult::Busy:
        return FailureText(crBusy, {});
    default:
        break;
    }
    // Results without a case above, CrcError and PortLost among them, end here.
    if (withCode)
        return QStringLiteral("!!! Error %1 !!!").arg(int(o.result));
    return QStringLiteral("!!! Error !!!");
}
