// The bit and byte helpers of the service windows.
#include "service/protocol/xbasic_functions.h"

#include <gtest/gtest.h>

TEST(XBasicFunctions, BitsBytesAndHalves)
{
    EXPECT_EQ(BoolToBit(true), 1u);
    EXPECT_EQ(BoolToBit(false), 0u);
    // The top bit alone counts as true, so the value must not be narrowed on the way.
    EXPECT_TRUE(BitToBool(0x80000000u));
    EXPECT_FALSE(BitToBool(0));

    EXPECT_EQ(BitToMask(5, 0xFF), 0x20u); // only bit 0 of the byte counts
    EXPECT_EQ(BitToMask(5, 0xFE), 0u);
    EXPECT_EQ(BitToMask(31, 1), 0x80000000u);
    EXPECT_EQ(BitToMask(33, 1), 2u); // shift count modulo 32

    EXPECT_EQ(GetBit(31, 0x80000000u), 1u);
    EXPECT_EQ(GetBit(3, 0xF7u), 0u);
    // Bytes and halves are numbered from the low end: byte 3 of 0x12345678 is 0x12, byte 0 is
    // 0x78.
    EXPECT_EQ(GetByte(3, 0x12345678u), 0x12u);
    EXPECT_EQ(GetByte(0, 0x12345678u), 0x78u);
    EXPECT_EQ(GetByte(4, 0x12345678u), 0x78u); // 32 bits of shift wrap to none
    EXPECT_EQ(GetHalf(1, 0x12345678u), 0x1234u);
    EXPECT_EQ(GetHalf(0, 0x12345678u), 0x5678u);

    EXPECT_EQ(HalfToLow(0xBEEF), 0xBEEFu);
    EXPECT_EQ(HalfToHigh(0xBEEF), 0xBEEF0000u);
    EXPECT_EQ(ByteToByte0(0xA5), 0xA5u);
    EXPECT_EQ(ByteToByte1(0xA5), 0xA500u);
    EXPECT_EQ(ByteToByte2(0xA5), 0xA50000u);
}

TEST(XBasicFunctions, BinaryStrings)
{
    // The width says how many low bits are shown, highest first, with zeros in front: 5 in four
    // digits is 0101.
    EXPECT_EQ(IntToBinStr(5, 4), "0101");
    EXPECT_EQ(IntToBinStr(0x80000001u, 32), "10000000000000000000000000000001");
    EXPECT_EQ(IntToBinStr(5, 0), "");
    // A width of zero or less gives an empty text rather than an error.
    EXPECT_EQ(IntToBinStr(5, -3), "");
    // The separator follows each digit, the last one too.
    EXPECT_EQ(IntToBinStrSep(5, 4, "  "), "0  1  0  1  ");
    EXPECT_EQ(IntToBinStrSep(5, 0, "  "), "");
}

TEST(XBasicFunctions, ExtensionsAndCharacters)
{
    struct Case {
        const char* name;
        const char* ext;
    };
    // The extension starts after the last dot, but only if no folder or drive separator follows
    // that dot: "dir.x/file" has none, while "D:.bin" has "bin". Its case is kept, and a dot at
    // the end gives an empty text.
    const Case cases[] = {
        {"image.mcs", "mcs"},    {"a.b.rev", "rev"},
        {"C:\\dir.x\\file", ""}, {"/home/bench/dir.x/file", ""}, // the folder separator here
        {"C:file", ""},          {"D:.bin", "bin"},
        {"image.MCS", "MCS"},    {"image.", ""},
        {"image", ""},           {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractExtNoDot(QString::fromUtf8(c.name)), QString::fromUtf8(c.ext)) << c.name;

    // Quotes become blanks and are not removed, so the length stays the same.
    EXPECT_EQ(ReplaceChar("\"C:\\a b\\c.mcs\"", '"', ' '), " C:\\a b\\c.mcs ");
    EXPECT_EQ(ReplaceChar("abc", 'x', 'y'), "abc");
}
