// Reading Intel-hex files for the hex2bin converter.
#include "intel_hex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// One record with its checksum.
std::string rec(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b{uint8_t(data.size()), uint8_t(offset >> 8), uint8_t(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t x : b)
        sum = uint8_t(sum + x);
    b.push_back(uint8_t(0x100 - sum));
    static const char* digits = "0123456789ABCDEF";
    std::string s = ":";
    for (uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s + "\n";
}

const std::string kEnd = rec(0, 1, {});

hex2bin::ParseResult parse(const std::string& text, uint64_t limit = hex2bin::kMaxImageBytes)
{
    std::istringstream in(text);
    return hex2bin::parseIntelHex(in, limit);
}

} // namespace

TEST(IntelHex, ImageRunsFromTheLowestToTheHighestAddressWithGapsFilled)
{
    const std::string text = rec(0, 4, {0x00, 0x02})               // base 0x00020000
                             + rec(0, 5, {0x00, 0x02, 0x00, 0x10}) // start address: ignored
                             + rec(0x0010, 0, {0xA1, 0xA2, 0xA3})  //
                             + rec(0x0018, 0, {0xB1})              // a gap of 5 bytes before it
                             + rec(0x0013, 0, {0xA4})              // out of order, fills part of the gap
                             + rec(0, 3, {0, 0, 0, 0})             // ignored too
                             + kEnd;
    const auto r = parse(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lowest, 0x00020010u);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1}));
}

TEST(IntelHex, AddressingAsBinutilsReadsIt)
{
    // A segment base is the value × 16; a record past 64 KiB goes straight on.
    auto r = parse(rec(0, 2, {0x10, 0x00}) + rec(0xFFFE, 0, {1, 2, 3, 4}) + kEnd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lowest, 0x0001FFFEu);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

    // Segment and linear bases add up.
    r = parse(rec(0, 4, {0x00, 0x01}) + rec(0, 2, {0x10, 0x00}) + rec(0x0001, 0, {0xAA}) + kEnd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lowest, 0x00020001u);

    // The last bytes of the 4 GiB space are fine, one more is not.
    r = parse(rec(0, 4, {0xFF, 0xFF}) + rec(0xFFFE, 0, {7, 8}) + kEnd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lowest, 0xFFFFFFFEu);
    r = parse(rec(0, 4, {0xFF, 0xFF}) + rec(0xFFFE, 0, {7, 8, 9}) + kEnd);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("4 GiB"), std::string::npos) << r.error;
}

TEST(IntelHex, LenientWhereNothingIsLost)
{
    // CR LF line ends, lower-case digits, blank lines, an address given twice
    // with the same data, and whatever follows the end record.
    std::string data = rec(0x0100, 0, {0xAB, 0xCD});
    for (char& c : data)
        c = char(std::tolower(c));
    data.insert(data.size() - 1, "\r");
    const auto r =
        parse("\n" + data + "  \n" + rec(0x0101, 0, {0xCD}) + rec(0x0102, 0, {}) + kEnd + "garbage\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lowest, 0x100u);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(IntelHex, MalformedFilesAreRefused)
{
    std::string badSum = rec(0, 0, {1, 2, 3});
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    std::string badCount = rec(0, 0, {1, 2, 3});
    badCount[2] = '4'; // 04 bytes announced, 3 given

    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {rec(0, 0, {1}) + badSum + kEnd, "line 2: bad checksum"},
        {badCount + kEnd, "line 1: byte count 4 does not match the 3 data bytes"},
        {"0100000001FE\n" + kEnd, "line 1: a record must start with ':'"},
        {":0100000001F\n" + kEnd, "odd number"},
        {":01000000G1FE\n" + kEnd, "not a hexadecimal digit"},
        {":00000001\n", "record too short"},
        {rec(0, 6, {}) + kEnd, "unknown record type 0x06"},
        {rec(0, 4, {1}) + kEnd, "extended linear address record must hold 2 bytes"},
        {rec(0, 2, {1, 2, 3}) + kEnd, "extended segment address record must hold 2 bytes"},
        {rec(0, 5, {1, 2}) + kEnd, "start address record must hold 4 bytes"},
        {rec(0, 1, {0}), "end-of-file record with data"},
        {rec(0, 0, {1, 2}), "no end-of-file record"},
        {rec(0, 4, {0, 1}) + kEnd, "no data records"},
        {"", "no end-of-file record"},
        {rec(0x10, 0, {1, 2, 3}) + rec(0x11, 0, {9}) + kEnd,
         "address 0x00000011 is given different data twice"},
        {":" + std::string(5000, '0') + "\n", "line too long"},
    };
    for (const Case& c : cases) {
        const auto r = parse(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_NE(r.error.find(c.error), std::string::npos)
            << "want \"" << c.error << "\", got \"" << r.error << "\"";
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST(IntelHex, ImageLimit)
{
    // Two bytes 1 KiB apart make a 1025-byte image.
    const std::string text = rec(0, 0, {1}) + rec(0x400, 0, {2}) + kEnd;
    EXPECT_TRUE(parse(text, 1025).ok);
    const auto r = parse(text, 1024);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("larger than the image limit"), std::string::npos) << r.error;
    // The data alone past the limit stop the reading early.
    EXPECT_FALSE(
        parse(rec(0, 0, std::vector<uint8_t>(200, 1)) + rec(200, 0, std::vector<uint8_t>(200, 1)) + kEnd, 300)
            .ok);
}
