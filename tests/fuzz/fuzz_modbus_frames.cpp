// The MODBUS frames on any registers and replies. A function 3 reply of the
// exact length gives each register high byte first, and the digital panel's
// bits are the registers' bits; requests carry their fields high byte first
// and a CRC that checks; a typed number reads back from the texts the
// windows show, and any text is either a number or refused.
#include "fuzz_support.h"

#include "link/crc16.h"
#include "link/rtu_transaction.h"
#include "stands/modbus/modbus_frames.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <memory>

namespace
{

uint16_t be(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void checkCrc(const uint8_t* buf, int len)
{
    FUZZ_CHECK(uint16_t(buf[len - 2] | buf[len - 1] << 8) == CalcCrc16(buf, size_t(len - 2)),
               QString::number(len));
}

void readReply(FuzzedDataProvider& in)
{
    const int count = in.ConsumeIntegralInRange<int>(1, 125);
    const int len = ReadReplyLen(count);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(len));
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size_t(len)]());
    std::copy(bytes.begin(), bytes.end(), reply.get());
    for (int k = 0; k < count; ++k)
        FUZZ_CHECK(ReplyRegister(reply.get(), k) == be(reply.get() + 3 + 2 * k), QString::number(k));
    for (int n = 0; n < 16 * count; ++n)
        FUZZ_CHECK(DigitalPanelBit(reply.get(), n) ==
                       bool(ReplyRegister(reply.get(), n / 16) >> (n % 16) & 1),
                   QString::number(n));
}

void requests(FuzzedDataProvider& in)
{
    const uint8_t adr = in.ConsumeIntegral<uint8_t>();
    const int32_t first = in.ConsumeIntegral<int32_t>();
    const int32_t count = in.ConsumeIntegral<int32_t>();
    uint8_t buf[8];
    FUZZ_CHECK(LayReadRegisters(buf, adr, first, count) == 8, QString());
    FUZZ_CHECK(buf[0] == adr && buf[1] == 3 && be(buf + 2) == uint16_t(first) &&
                   be(buf + 4) == uint16_t(count),
               QString());
    checkCrc(buf, 8);
    const uint16_t value = in.ConsumeIntegral<uint16_t>();
    FUZZ_CHECK(LayWriteRegister(buf, adr, first, value) == 8, QString());
    FUZZ_CHECK(buf[1] == 6 && be(buf + 2) == uint16_t(first) && be(buf + 4) == value, QString());
    checkCrc(buf, 8);

    std::vector<uint16_t> values(size_t(in.ConsumeIntegralInRange<int>(0, 123)));
    for (uint16_t& v : values)
        v = in.ConsumeIntegral<uint16_t>();
    const int n = int(values.size());
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size_t(2 * n + 9)]);
    FUZZ_CHECK(LayWriteRegisters(frame.get(), adr, first, values) == 2 * n + 9, QString::number(n));
    FUZZ_CHECK(frame[1] == 0x10 && be(frame.get() + 2) == uint16_t(first) && be(frame.get() + 4) == n &&
                   frame[6] == 2 * n,
               QString::number(n));
    for (int k = 0; k < n; ++k)
        FUZZ_CHECK(be(frame.get() + 7 + 2 * k) == values[size_t(k)], QString::number(k));
    checkCrc(frame.get(), 2 * n + 9);

    const double real = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                         : in.ConsumeIntegralInRange<int>(-300000, 300000) / 4.0;
    const uint16_t expected = std::abs(real) < 9e15 ? uint16_t(int64_t(std::nearbyint(real))) : uint16_t(0);
    if (std::abs(real) < 9e15)
        FUZZ_CHECK(RegisterFromReal(real) == expected,
                   QStringLiteral("%1 as %2").arg(real, 0, 'g', 17).arg(RegisterFromReal(real)));
    FUZZ_CHECK(RegisterFromReal(NAN) == 0 && RegisterFromReal(INFINITY) == 0, QString());
    // Beyond the 64-bit range too, without an undefined conversion.
    // Past 2^53 every real is whole: the register is its low 16 bits.
    const double huge = real * 1e300;
    if (std::isfinite(huge) && std::abs(huge) >= 9e15) {
        const double low = std::fmod(huge, 65536.0);
        FUZZ_CHECK(RegisterFromReal(huge) == uint16_t(int32_t(low < 0 ? low + 65536.0 : low)),
                   QString::number(huge, 'g', 17));
    }
}

void numbers(FuzzedDataProvider& in)
{
    const int32_t n = in.ConsumeIntegral<int32_t>();
    FUZZ_CHECK(ParseInteger(RegisterValueText(n)) == n, RegisterValueText(n));
    FUZZ_CHECK(ParseInteger(QString::number(n)) == n, QString::number(n));
    const QString hex = QStringLiteral("$") + QString::number(uint32_t(n), 16);
    FUZZ_CHECK(ParseInteger(hex) == n, hex);
    FUZZ_CHECK(ParseInteger(QStringLiteral("0x") + QString::number(uint32_t(n), 16).toUpper()) == n, hex);
    const QString label = RegisterLabel(n);
    FUZZ_CHECK(label.endsWith('h') && label.size() >= 5, label);

    // Any text: a number, or refused with the text shown.
    const std::string raw = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    if (const auto v = ParseInteger(text)) {
        // A decimal number names its value; it must read the same once trimmed.
        FUZZ_CHECK(ParseInteger(text.trimmed()) == v, text);
    } else {
        FUZZ_CHECK(NotAnIntegerText(text).contains(text), text);
    }
}

// A reply as it arrives: its length is known from the first bytes and does
// not change as more come in; judged against a request of the windows, a
// reply is accepted only when it answers that request, and the right answer
// always is.
void rtuReply(FuzzedDataProvider& in)
{
    uint8_t request[8];
    const uint8_t function = std::array<uint8_t, 3>{3, 6, 0x10}[in.ConsumeIntegralInRange<size_t>(0, 2)];
    const uint8_t adr = in.ConsumeIntegral<uint8_t>();
    const uint16_t first = in.ConsumeIntegral<uint16_t>();
    const uint16_t count = in.ConsumeIntegralInRange<uint16_t>(1, 125);
    if (function == 3)
        LayReadRegisters(request, adr, first, count);
    else if (function == 6)
        LayWriteRegister(request, adr, first, in.ConsumeIntegral<uint16_t>());
    else {
        std::vector<uint8_t> frame(size_t(2 * count + 9));
        LayWriteRegisters(frame.data(), adr, first, std::vector<uint16_t>(count, 0x1234));
        std::copy_n(frame.begin(), 8, request);
    }

    std::vector<uint8_t> reply;
    const int shape = in.ConsumeIntegralInRange<int>(0, 2);
    switch (shape) {
    case 0: // the right answer
        reply.assign(request, request + 6);
        if (function == 3) {
            reply.resize(3);
            reply[2] = uint8_t(2 * count);
            for (int k = 0; k < 2 * count; ++k)
                reply.push_back(in.ConsumeIntegral<uint8_t>());
        }
        break;
    case 1: // an exception
        reply = {adr, uint8_t(function | 0x80), in.ConsumeIntegral<uint8_t>()};
        break;
    default:
        reply = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
    }
    const bool built = shape != 2; // the right answer or an exception, with its CRC
    if (in.ConsumeBool() || built) {
        const uint16_t crc = CalcCrc16(reply.data(), reply.size());
        reply.push_back(uint8_t(crc));
        reply.push_back(uint8_t(crc >> 8));
    }

    // The length as the bytes come in.
    std::unique_ptr<uint8_t[]> kept(new uint8_t[reply.size() + 1]);
    std::copy(reply.begin(), reply.end(), kept.get());
    int known = 0;
    for (int n = 0; n <= int(reply.size()); ++n) {
        const int len = RtuReplyLength(kept.get(), n);
        FUZZ_CHECK(len >= 0 && len <= 260, QString::number(len));
        if (known && len)
            FUZZ_CHECK(len == known, QStringLiteral("length %1, then %2").arg(known).arg(len));
        if (len)
            known = len;
    }

    const int len = int(reply.size());
    const RtuOutcome o = JudgeRtuReply(request, kept.get(), len, crOk);
    if (o.ok()) {
        FUZZ_CHECK(len >= 4 && kept[0] == adr && kept[1] == function, QString::number(len));
        if (function == 3)
            FUZZ_CHECK(len == 2 * count + 5 && kept[2] == 2 * count, QString::number(len));
        else
            FUZZ_CHECK(len == 8, QString::number(len));
    }
    const bool refused = o.result == RtuResult::Exception;
    if (refused)
        FUZZ_CHECK(!o.ok() && len == 5 && kept[1] == (function | 0x80) && o.exception == kept[2], QString());
    if (built && len == RtuReplyLength(kept.get(), len))
        FUZZ_CHECK(o.ok() || refused, QStringLiteral("a right answer of %1 bytes refused").arg(len));
    FUZZ_CHECK(JudgeRtuReply(request, kept.get(), len, crTimeOut).result == RtuResult::TimeOut, QString());
    FUZZ_CHECK(!ModbusOutcomeText(o, true).isEmpty() && !ModbusOutcomeText(o, false).isEmpty(), QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::fesetround(FE_TONEAREST);
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        readReply(in);
        break;
    case 1:
        requests(in);
        break;
    case 2:
        rtuReply(in);
        break;
    default:
        numbers(in);
    }
    return 0;
}
