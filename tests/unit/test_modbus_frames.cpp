// The MODBUS windows' frames byte for byte, and the decoding of replies.
#include "link/varvar.h"
#include "stands/modbus/modbus_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<uint8_t> bytes(const uint8_t* b, int n)
{
    return {b, b + n};
}

} // namespace

TEST(ModbusFrames, RequestsAreByteExact)
{
    uint8_t buf[64] = {};
    // The analog block of the master window: 10 registers from 16 at station 1.
    ASSERT_EQ(LayReadRegisters(buf, 1, 16, 10), 8);
    EXPECT_EQ(bytes(buf, 8), (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x10, 0x00, 0x0A, 0xC4, 0x08}));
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

    std::vector<uint8_t> expected{0x01, 0x10, 0x0E, 0x00, 0x00, 0x0A, 0x14};
    expected.insert(expected.end(), 20, 0x00);
    expected.push_back(0x24);
    expected.push_back(0x23);
    ASSERT_EQ(LayWriteRegisters(buf, 1, 0x0E00, std::vector<uint16_t>(10, 0)), 29);
    EXPECT_EQ(bytes(buf, 29), expected);

    LayWriteRegisters(buf, 1, 0x0E00, {0x1170, 0xFFFF, 0x001A});
    EXPECT_EQ(bytes(buf + 4, 9),
              (std::vector<uint8_t>{0x00, 0x03, 0x06, 0x11, 0x70, 0xFF, 0xFF, 0x00, 0x1A}));
}

TEST(ModbusFrames, RepliesDecode)
{
    // Address, function, byte count, registers high byte first.
    const uint8_t reply[] = {0x01, 0x03, 0x06, 0xFF, 0xFE, 0x00, 0x07, 0x80, 0x01};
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
    struct Case {
        double v;
        uint16_t reg;
    } cases[] = {{0, 0},   {-1, 0xFFFF}, {-32768, 0x8000}, {32767, 0x7FFF}, {65535, 0xFFFF},
                 {2.5, 2}, {3.5, 4},     {-2.5, 0xFFFE},   {70000, 0x1170}};
    for (const Case& c : cases)
        EXPECT_EQ(RegisterFromReal(c.v), c.reg) << c.v;
}

TEST(ModbusFrames, TypedIntegers)
{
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
    EXPECT_EQ(ModbusReadOutcome(crOk, true), QStringLiteral("Ok."));
    EXPECT_EQ(ModbusReadOutcome(crTimeOut, false), QStringLiteral("!!! Error !!!"));
    EXPECT_EQ(ModbusReadOutcome(crPortLost, true), QStringLiteral("!!! Error 10 !!!"));
}
