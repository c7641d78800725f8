// The MODBUS windows' frames byte for byte, the decoding of replies, and the
// RTU transaction's framing of replies on a fake port.
#include "fakes/frame_bytes.h"
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "link/rtu_transaction.h"
#include "link/varvar.h"
#include "stands/modbus/modbus_frames.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace
{

// Copying into a vector makes EXPECT_EQ compare the contents instead of the addresses, and print
// both byte strings when they differ.
std::vector<uint8_t> bytes(const uint8_t* b, int n)
{
    return {b, b + n};
}

} // namespace

TEST(ModbusFrames, RequestsAreByteExact)
{
    // The longest request laid here is 29 bytes, so 64 leave room. The buffer is reused without
    // clearing, so each check compares only bytes that the latest call has laid.
    uint8_t buf[64] = {};
    // The analog block of the master window: 10 registers from 16 at station 1.
    ASSERT_EQ(LayReadRegisters(buf, 1, 16, 10), 8);
    // Start and count go high byte first, while the CRC in the last two bytes goes low byte first.
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x10, 0x00, 0x0A, 0xC4, 0x08}));
    // Address, function, byte count and two CRC bytes make 5, and each register adds 2: 5 + 2 * 10
    // = 25.
    EXPECT_EQ(ReadReplyLen(10), 25);
    EXPECT_EQ(ReadReplyLen(0), 5);
    // The register editor's block.
    LayReadRegisters(buf, 1, 0x0E00, 10);
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x01, 0x03, 0x0E, 0x00, 0x00, 0x0A, 0xC7, 0x25}));
    // The protocol's own examples of functions 3 and 6.
    LayReadRegisters(buf, 0x11, 0x006B, 3);
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
    ASSERT_EQ(LayWriteRegister(buf, 0x11, 1, 3), 8);
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B}));
    // Only the low 16 bits of a range travel.
    LayReadRegisters(buf, 1, 0x10010, 0x1000A);
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x10, 0x00, 0x0A, 0xC4, 0x08}));

    // Function 16: address, function, start 0x0E00, count 10 and byte count 0x14 are 7 bytes. With
    // 20 data bytes and 2 of CRC the request is 29 long. The count comes from the size of the
    // vector passed in.
    std::vector<uint8_t> expected{0x01, 0x10, 0x0E, 0x00, 0x00, 0x0A, 0x14};
    expected.insert(expected.end(), 20, 0x00);
    expected.push_back(0x24);
    expected.push_back(0x23);
    ASSERT_EQ(LayWriteRegisters(buf, 1, 0x0E00, std::vector<uint16_t>(10, 0)), 29);
    EXPECT_EQ(bytes(buf, 29), expected);

    LayWriteRegisters(buf, 1, 0x0E00, {0x1170, 0xFFFF, 0x001A});
    // Skipping 4 bytes passes address, function and start. The 9 compared are the count 3, the
    // byte count 6 and three registers, each high byte first; the CRC is left out of this check.
    EXPECT_EQ(bytes(buf + 4, 9),
              (std::vector<uint8_t>{0x00, 0x03, 0x06, 0x11, 0x70, 0xFF, 0xFF, 0x00, 0x1A}));
}

TEST(ModbusFrames, RepliesDecode)
{
    // Address, function, byte count, registers high byte first.
    const uint8_t reply[] = {0x01, 0x03, 0x06, 0xFF, 0xFE, 0x00, 0x07, 0x80, 0x01};
    // Register k starts at byte 3 + 2 * k. The decoder returns the raw 16 bits, so a signed
    // reading needs the cast: 0xFFFE becomes -2.
    EXPECT_EQ(int16_t(ReplyRegister(reply, 0)), -2);
    EXPECT_EQ(ReplyRegister(reply, 1), 7);
    EXPECT_EQ(ReplyRegister(reply, 2), 0x8001);
    // 0x8001 in block position 2: bit 0 is panel 32, bit 15 panel 47.
    for (int n = 32; n < 48; ++n)
        EXPECT_EQ(DigitalPanelBit(reply, n), n == 32 || n == 47) << n;
    // Low byte first: 0x0007 lights panels 16, 17, 18.
    for (int n = 16; n < 32; ++n)
        EXPECT_EQ(DigitalPanelBit(reply, n), n <= 18) << n;
}

TEST(ModbusFrames, FieldValuesBecomeRegisters)
{
    // Values are rounded with halves to even and then reduced modulo 65536. So 2.5 gives 2 but 3.5
    // gives 4, -2.5 gives -2 or 0xFFFE, and 70000 - 65536 = 4464 = 0x1170. Signed and unsigned
    // entries share the register: -1 and 65535 both give 0xFFFF.
    struct Case {
        double v;
        uint16_t reg;
    } cases[] = {{0, 0},
                 {-1, 0xFFFF},
                 {-32768, 0x8000},
                 {32767, 0x7FFF},
                 {65535, 0xFFFF},
                 {2.5, 2},
                 {3.5, 4},
                 {-2.5, 0xFFFE},
                 {70000, 0x1170},
                 // beyond 2^53 and beyond the 64-bit range: still the low 16 bits
                 {9007199254740992.0 + 5 * 65536.0 + 8, 8},
                 {1e300, uint16_t(std::fmod(1e300, 65536.0))},
                 {-65537e15, uint16_t(65536.0 - std::fmod(65537e15, 65536.0))}};
    for (const Case& c : cases)
        EXPECT_EQ(RegisterFromReal(c.v), c.reg) << c.v;
}

TEST(ModbusFrames, TypedIntegers)
{
    // Decimal text must fit a signed 32-bit integer, but hexadecimal may fill all 32 bits:
    // $FFFFFFFF is -1, while 2147483648 is refused. Leading blanks and one sign are accepted; an
    // empty text, a bare $ or trailing characters give nullopt.
    struct Case {
        const char* text;
        std::optional<int32_t> v;
    } cases[] = {
        {"0", 0},
        {"70000", 70000},
        {"-1", -1},
        {"$1A", 26},
        {"$1a", 26},
        {"0x1A", 26},
        {"+5", 5},
        {" 12", 12},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"1A", std::nullopt},
        {"--1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInteger(QString::fromLatin1(c.text)), c.v) << c.text;
    EXPECT_EQ(NotAnIntegerText(QStringLiteral("abc")), QStringLiteral("'abc' is not a valid integer value"));
}

TEST(ModbusFrames, EditorTexts)
{
    EXPECT_EQ(RegisterLabel(0x0E00), QStringLiteral(" E00h"));
    EXPECT_EQ(RegisterLabel(0x0E09), QStringLiteral(" E09h"));
    EXPECT_EQ(RegisterLabel(0x1ABC), QStringLiteral("1ABCh"));
    EXPECT_EQ(RegisterValueText(7), QStringLiteral("0007"));
    EXPECT_EQ(RegisterValueText(0), QStringLiteral("0000"));
    EXPECT_EQ(RegisterValueText(65535), QStringLiteral("65535"));
    struct Case {
        RtuOutcome o;
        bool withCode;
        const char* text;
    } cases[] = {
        {{RtuResult::Ok, 0, 25}, true, "Ok."},
        {{RtuResult::TimeOut, 0, 0}, false, "!!! Error !!!"},
        {{RtuResult::TimeOut, 0, 3}, true, "!!! Error 1 !!!"},
        {{RtuResult::CrcError, 0, 25}, true, "!!! Error 2 !!!"},
        {{RtuResult::PortLost, 0, 0}, true, "!!! Error 10 !!!"},
        {{RtuResult::Exception, 2, 5}, false, "!!! Error exception 2 !!!"},
        {{RtuResult::Exception, 11, 5}, true, "!!! Error exception 11 !!!"},
        {{RtuResult::Exception, 0, 5}, true, "!!! Error exception 0 !!!"},
        {{RtuResult::WrongReply, 0, 25}, false, "!!! Error wrong reply !!!"},
        {{RtuResult::LineNotQuiet, 0, 0}, true, "!!! Error line not quiet !!!"},
        {{RtuResult::Busy, 0, 0}, true, "another exchange in progress, nothing sent!!! Error !!!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModbusOutcomeText(c.o, c.withCode), QString::fromLatin1(c.text)) << c.text;
}

// ---- the RTU transaction on a fake port

namespace
{

using Bytes = std::vector<uint8_t>;

// Registers k = 0, 1, ... hold 0x0010 + 0x0101 k, or base + k.
Bytes registersReply(uint8_t adr, int count, int base = -1)
{
    Bytes b{adr, 0x03, uint8_t(2 * count)};
    for (int k = 0; k < count; ++k) {
        const int v = base < 0 ? (k << 8 | (0x10 + k)) : base + k;
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    return withCrc(b);
}

// Changes only the last CRC byte. Header and length stay valid, so the frame is still received
// whole and fails on the CRC alone.
Bytes spoilt(Bytes b)
{
    b.back() ^= 0x5A;
    return b;
}

struct Piece {
    int afterMs; // after the previous piece (the first: after the request)
    Bytes bytes;
};

// Plays a slave on the fake port: each write notes the fake clock's time and queues the pieces of
// reply. The hook reads reply at the moment of writing, so a test sets it before calling
// RunRtuCmd.
struct RtuOnFakePort : ::testing::Test {
    LinkFixture link;
    std::vector<Piece> reply;
    std::vector<int64_t> writeTimes;

    RtuOnFakePort()
    {
        link.port.open();
        link.port.onWrite = [this](const Bytes&) {
            writeTimes.push_back(link.clock.nowMs());
            for (const Piece& p : reply)
                link.port.deliver(p.afterMs, p.bytes); // each after the one before
        };
    }
    // Lays the request into the shared CmdBuf, from which RunRtuCmd sends it, and returns its
    // length. Any function other than 3 and 6 gives the 29-byte function 16 request.
    int lay(uint8_t adr, uint8_t function)
    {
        if (function == 0x03)
            return LayReadRegisters(CmdBuf, adr, 16, 10);
        if (function == 0x06)
            return LayWriteRegister(CmdBuf, adr, 0x20, 0x1234);
        return LayWriteRegisters(CmdBuf, adr, 0x0E00, std::vector<uint16_t>(10, 7));
    }
};

} // namespace

TEST_F(RtuOnFakePort, RepliesAreFramedByTheirHeaderAndJudgedAgainstTheRequest)
{
    const Bytes f3 = registersReply(1, 10);
    const Bytes f6 = withCrc({0x01, 0x06, 0x00, 0x20, 0x12, 0x34});
    const Bytes f16 = withCrc({0x01, 0x10, 0x0E, 0x00, 0x00, 0x0A});
    struct Case {
        const char* name;
        uint8_t adr, function;
        std::vector<Piece> reply;
        RtuResult result;
        int exception; // with RtuResult::Exception
        int received;
        int64_t endsAtMs; // after the request (29 bytes leave in 3 ms); 0: only when TWait (550 ms) runs out
    } cases[] = {
        {"function 3", 1, 0x03, {{5, f3}}, RtuResult::Ok, 0, 25, 5},
        {"function 3 in pieces",
         1,
         0x03,
         {{5, Bytes(f3.begin(), f3.begin() + 1)},
          {300, Bytes(f3.begin() + 1, f3.begin() + 3)},
          {300, Bytes(f3.begin() + 3, f3.begin() + 20)},
          {300, Bytes(f3.begin() + 20, f3.end())}},
         RtuResult::Ok,
         0,
         25,
         905},
        {"function 6 echo", 1, 0x06, {{5, f6}}, RtuResult::Ok, 0, 8, 5},
        {"function 16", 1, 0x10, {{5, f16}}, RtuResult::Ok, 0, 8, 5},
        {"station above 0x50", 0xC1, 0x03, {{5, registersReply(0xC1, 10)}}, RtuResult::Ok, 0, 25, 5},
        {"exception of function 3",
         1,
         0x03,
         {{5, withCrc({0x01, 0x83, 0x02})}},
         RtuResult::Exception,
         2,
         5,
         5},
        {"exception of function 16",
         1,
         0x10,
         {{5, withCrc({0x01, 0x90, 0x04})}},
         RtuResult::Exception,
         4,
         5,
         5},
        {"exception with code 0", 1, 0x03, {{5, withCrc({0x01, 0x83, 0x00})}}, RtuResult::Exception, 0, 5, 5},
        {"exception with a wrong CRC",
         1,
         0x03,
         {{5, spoilt(withCrc({0x01, 0x83, 0x02}))}},
         RtuResult::CrcError,
         0,
         5,
         5},
        {"wrong CRC", 1, 0x03, {{5, spoilt(f3)}}, RtuResult::CrcError, 0, 25, 5},
        {"another station", 1, 0x03, {{5, registersReply(2, 10)}}, RtuResult::WrongReply, 0, 25, 5},
        {"another station's exception",
         1,
         0x03,
         {{5, withCrc({0x02, 0x83, 0x02})}},
         RtuResult::WrongReply,
         0,
         5,
         5},
        {"another function", 1, 0x03, {{5, withCrc(Bytes(23, 0x04))}}, RtuResult::WrongReply, 0, 25, 5},
        {"function 3 with fewer registers",
         1,
         0x03,
         {{5, registersReply(1, 5)}},
         RtuResult::WrongReply,
         0,
         15,
         5},
        {"function 6 that is no echo",
         1,
         0x06,
         {{5, withCrc({0x01, 0x06, 0x00, 0x20, 0x12, 0x35})}},
         RtuResult::WrongReply,
         0,
         8,
         5},
        {"function 16 with another count",
         1,
         0x10,
         {{5, withCrc({0x01, 0x10, 0x0E, 0x00, 0x00, 0x09})}},
         RtuResult::WrongReply,
         0,
         8,
         5},
        {"short reply", 1, 0x03, {{5, Bytes(f3.begin(), f3.begin() + 10)}}, RtuResult::TimeOut, 0, 10, 0},
        {"no reply", 1, 0x03, {}, RtuResult::TimeOut, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.reply;
        writeTimes.clear();
        link.port.clearWritten();
        const int len = lay(c.adr, c.function);
        const Bytes request(CmdBuf, CmdBuf + len);
        const int expected = c.function == 0x03 ? ReadReplyLen(10) : kWriteReplyLen;
        const RtuOutcome o = RunRtuCmd(len, expected);
        EXPECT_EQ(link.port.written, request); // nothing after the CRC
        EXPECT_EQ(o.result, c.result);
        if (c.result == RtuResult::Exception) {
            EXPECT_EQ(o.exception, c.exception);
        }
        EXPECT_EQ(o.ok(), c.result == RtuResult::Ok);
        EXPECT_EQ(o.received, c.received);
        EXPECT_EQ(ReplyCount, c.received);
        ASSERT_EQ(writeTimes.size(), 1u);
        // A reply after a failed exchange is trusted once the line stays
        // quiet after it: up to 2 ms more.
        if (c.endsAtMs) {
            EXPECT_GE(link.clock.nowMs() - writeTimes[0], c.endsAtMs);
            EXPECT_LE(link.clock.nowMs() - writeTimes[0], c.endsAtMs + 2);
        } else
            EXPECT_GE(link.clock.nowMs() - writeTimes[0], 550);
        link.clock.advance(2000);
        link.port.purge();
    }
}

TEST_F(RtuOnFakePort, TheLineIsQuietBeforeEachRequest)
{
    reply = {{12, registersReply(1, 10)}}; // after the request has left, also at 9600 bps
    // 1.75 ms above 19200 bps, 3.5 characters of 11 bits below.
    EXPECT_DOUBLE_EQ(RtuSilenceMs(115200), 1.75);
    EXPECT_DOUBLE_EQ(RtuSilenceMs(19200), 3.5 * 11 * 1000 / 19200.0);
    EXPECT_DOUBLE_EQ(RtuSilenceMs(9600), 3.5 * 11 * 1000 / 9600.0);

    const int len = lay(1, 0x03);
    ASSERT_TRUE(RunRtuCmd(len, 25).ok());
    const int64_t end = link.clock.nowMs();
    ASSERT_TRUE(RunRtuCmd(len, 25).ok()); // right after the last reply
    EXPECT_GE(writeTimes[1] - end, 2);
    link.clock.advance(100);
    const int64_t idle = link.clock.nowMs();
    ASSERT_TRUE(RunRtuCmd(len, 25).ok()); // the line has been quiet long enough
    EXPECT_EQ(writeTimes[2], idle);

    link.port.setBaudRate(9600);
    const int64_t slowEnd = link.clock.nowMs();
    ASSERT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_GE(writeTimes[3] - slowEnd, 5);
}

TEST_F(RtuOnFakePort, WhatTheLineCarriesBeforeARequestIsThrownAwayUntilItFallsQuiet)
{
    reply = {{12, registersReply(1, 10)}};
    const int len = lay(1, 0x03);
    ASSERT_TRUE(RunRtuCmd(len, 25).ok());
    link.clock.advance(100);

    // A late answer to someone else's request, just before ours: it is not
    // taken, and ours goes out once the line has been quiet for 3.5 characters.
    const int64_t t0 = link.clock.nowMs();
    link.port.deliver(0, registersReply(1, 10, 0x7777));
    link.port.deliver(1, {0x42});
    RtuOutcome o = RunRtuCmd(len, 25);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(writeTimes.size(), 2u);
    EXPECT_GE(writeTimes[1] - t0, 1 + 2);
    EXPECT_EQ(Bytes(ReplyBuf, ReplyBuf + 25), registersReply(1, 10));

    // A line that never falls quiet: nothing is sent, and the request fails
    // after its own time-out ("TWait", 550 to 605 ms).
    link.clock.advance(100);
    const int64_t t1 = link.clock.nowMs();
    link.port.deliver(0, {0x55});
    for (int i = 0; i < 2000; ++i)
        link.port.deliver(1, {0x55});
    o = RunRtuCmd(len, 25);
    EXPECT_EQ(o.result, RtuResult::LineNotQuiet);
    EXPECT_EQ(ModbusOutcomeText(o, true), "!!! Error line not quiet !!!");
    EXPECT_EQ(writeTimes.size(), 2u);
    EXPECT_GE(link.clock.nowMs() - t1, 550);
    EXPECT_LE(link.clock.nowMs() - t1, 606);
    EXPECT_FALSE(link.ui.abortKeyVisible);

    // Abort works during that wait, as during any other.
    int pumps = 0;
    link.onPump = [&] {
        if (++pumps == 3)
            AbortFlag = true;
    };
    const int64_t t2 = link.clock.nowMs();
    o = RunRtuCmd(len, 25);
    link.onPump = nullptr;
    EXPECT_EQ(o.result, RtuResult::Aborted);
    EXPECT_LE(link.clock.nowMs() - t2, 100);
    EXPECT_FALSE(AbortFlag);
    EXPECT_EQ(writeTimes.size(), 2u);
    link.port.purge();
    link.clock.advance(3000);
}

TEST_F(RtuOnFakePort, AfterAFailedRequestTheLineMustBeQuietForAWholeTimeOut)
{
    const int len = lay(1, 0x03);
    const Bytes sound = registersReply(1, 10), late = registersReply(1, 10, 0x7777);
    auto failOnce = [&] {
        reply = {};
        ASSERT_EQ(RunRtuCmd(len, 25).result, RtuResult::TimeOut);
    };

    // The late answer comes 400 ms after the failed exchange, while the next
    // request waits: it is thrown away, and the request goes out once the line
    // has been quiet for "TWait" (550 ms) after it.
    failOnce();
    int64_t end = link.clock.nowMs();
    link.port.deliver(400, late);
    reply = {{12, sound}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_EQ(Bytes(ReplyBuf, ReplyBuf + 25), sound);
    EXPECT_GE(writeTimes.back() - end, 400 + 550);
    EXPECT_LE(writeTimes.back() - end, 400 + 550 + 10);

    // A sound reply ends the doubt: the next request waits only the 3.5
    // characters, and a stray byte right after a whole reply is not its concern.
    link.clock.advance(50);
    int64_t asked = link.clock.nowMs();
    reply = {{12, sound}, {0, {0x00}}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_EQ(writeTimes.back(), asked);

    // The pause between polls counts toward the quiet time.
    failOnce();
    end = link.clock.nowMs();
    link.clock.advance(300);
    reply = {{12, sound}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_GE(writeTimes.back() - end, 550);
    EXPECT_LE(writeTimes.back() - end, 552);

    // Right after a failed request, a reply whole by its header with one
    // stray byte behind it is still the request's answer.
    failOnce();
    link.clock.advance(600);
    reply = {{12, sound}, {0, {0x00}}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());

    // A port opened just for the request has not heard the line: the quiet
    // time counts from the open.
    failOnce();
    link.clock.advance(2000);
    link.port.close();
    asked = link.clock.nowMs();
    reply = {{12, sound}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_GE(writeTimes.back() - asked, 550);
    EXPECT_FALSE(link.port.isOpen());
    link.port.open();

    // One late answer never makes the line "not quiet", even when it comes
    // just before the quiet time would have run out; a line that keeps
    // talking fails with nothing sent, within twice the time-out and the
    // line time of the longest frame.
    failOnce();
    end = link.clock.nowMs();
    link.port.deliver(540, late);
    reply = {{12, sound}};
    EXPECT_TRUE(RunRtuCmd(len, 25).ok());
    EXPECT_GE(writeTimes.back() - end, 540 + 550);
    failOnce();
    const size_t sent = writeTimes.size();
    const int64_t t = link.clock.nowMs();
    for (int i = 0; i < 60; ++i)
        link.port.deliver(i == 0 ? 0 : 30, {0x55});
    EXPECT_EQ(RunRtuCmd(len, 25).result, RtuResult::LineNotQuiet);
    EXPECT_EQ(writeTimes.size(), sent);
    EXPECT_LE(link.clock.nowMs() - t, (2 * 10 + 1 + 1) * 55);
    link.port.purge();
}

TEST_F(RtuOnFakePort, ALostPortIsReportedAsTheControllersTransactionReportsIt)
{
    link.port.outQueued = 3; // output that never leaves: the device is gone
    const RtuOutcome o = RunRtuCmd(lay(1, 0x03), 25);
    EXPECT_EQ(o.result, RtuResult::PortLost);
    EXPECT_FALSE(o.ok());
    EXPECT_TRUE(link.port.written.empty());
    EXPECT_EQ(link.ui.lockRSUnchecked, 1);
    EXPECT_FALSE(link.port.isOpen());
    EXPECT_EQ(link.dialogs.messages(), QStringList{QString::fromUtf8(kPortLostText)});
    EXPECT_EQ(ModbusOutcomeText(o, true), "!!! Error 10 !!!");
}
