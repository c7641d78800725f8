// The word tab's texts and its two requests on a fake port.
#include "fakes/frame_bytes.h"
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "link/word_tab.h"
#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

TEST(WordTabText, AddressesAndValuesConvertAsTyped)
{
    // Only the '$' selects hexadecimal. A leading zero changes nothing: "0301" is 301, while
    // "$0301" is 0x301.
    const struct {
        const char* text;
        uint32_t value;
    } good[] = {
        {"$a0000", 0xA0000},   {"1000", 1000},  {"$1 000", 0x1000},        {"0301", 301},
        {"$0301", 0x301},      {"12 34", 1234}, {"$FFFFFFFF", 0xFFFFFFFF}, {"4294967295", 4294967295u},
        {"  $1000h ", 0x1000}, // blanks and 'h' dropped
        {"$00000000", 0},
    };
    for (const auto& c : good)
        EXPECT_EQ(TextToWord(QString::fromUtf8(c.text)), c.value) << c.text;

    // The range ends at 32 bits: "$123456789" has nine hex digits and 4294967296 is 2^32, one past
    // the largest word. The twenty-digit number would overflow even a 64-bit parse.
    const char* bad[] = {"", "$", "xyz", "$$0301", "1$2", "$123456789", "4294967296", "99999999999999999999"};
    for (const char* t : bad)
        EXPECT_THROW(TextToWord(QString::fromUtf8(t)), AppError) << t;
}

TEST(WordTabText, CleaningKeepsDollarAndHexDigitsOnly)
{
    EXPECT_EQ(CleanNumberText("$1 000"), "$1000");
    EXPECT_EQ(CleanNumberText("12 34"), "1234");
    // "0x" is no prefix here: the x, g and '-' drop out, the 0 stays, and letters keep their case.
    EXPECT_EQ(CleanNumberText("0x1g-Ab"), "01Ab");
    // The message itself is checked, so the exception is caught by hand; FAIL() covers a call that
    // returns without throwing.
    try {
        TextToWord("$");
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "'$' is not a valid integer value");
    }
}

// Each hex digit becomes four bits and a blank, the last one included, so the expected texts end
// in a blank. WordToHexText pads to eight digits in two groups.
TEST(WordTabText, BitPatternsAndHexDisplay)
{
    EXPECT_EQ(HexToBinText("0301"), "0000 0011 0000 0001 ");
    EXPECT_EQ(HexToBinText("Error"), "1110 "); // only the E is a hex digit
    EXPECT_EQ(HexToBinText("1234 5678"), "0001 0010 0011 0100 0101 0110 0111 1000 ");
    EXPECT_EQ(HexToBinText("af"), "1010 1111 ");
    EXPECT_EQ(HexToBinText(""), "");
    EXPECT_EQ(WordToHexText(0x1000), "0000 1000");
    EXPECT_EQ(WordToHexText(0x12345678), "1234 5678");
    EXPECT_EQ(WordToHexText(0xABCDEF01), "ABCD EF01");
}

// A log that keeps its lines by handle.
struct TestLog : LineLog {
    std::map<int64_t, QString> lines;
    // Handles start at 1, so 0 can mean "no line yet", as nestedLine uses it below.
    int64_t next = 1;
    int64_t addLine(const QString& t) override
    {
        lines[next] = t;
        return next++;
    }
    void appendToLine(int64_t l, const QString& t) override { lines[l] += t; }
};

struct WordTabLink : ::testing::Test {
    LinkFixture link;
    TestLog log;
};

TEST_F(WordTabLink, ReadSendsTheFrameAndReturnsTheWord)
{
    AdrCon = 10;
    link.port.onWrite = [&](const std::vector<uint8_t>&) {
        // The port's record grows with every write, so the reply is delivered once, when the ninth
        // byte has gone out: station, code, four address bytes, two CRC bytes and the closing
        // 0x00.
        if (link.port.written.size() == 9)
            link.port.deliver(5, withCrc({0x0A, 0x38, 0x78, 0x56, 0x34, 0x12}));
    };
    uint32_t value = 0;
    // False means success. The data bytes 78 56 34 12 arrive low byte first and make 0x12345678.
    EXPECT_FALSE(GetAdrInTMS(0x1000, value, log));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(link.port.written,
              (std::vector<uint8_t>{0x0A, 0x38, 0x00, 0x10, 0x00, 0x00, 0xA0, 0xB1, 0x00}));
    EXPECT_EQ(log.lines[MemoLineIndex], "Read data...Ok.");
}

TEST_F(WordTabLink, FailedReadsLogTheCodeAndTheReplyCount)
{
    // A value no reply here would give, to show that a failed read leaves the caller's variable
    // alone.
    uint32_t value = 7;
    EXPECT_TRUE(GetAdrInTMS(0x1000, value, log)); // nothing comes back
    EXPECT_EQ(log.lines[MemoLineIndex], "Read data...c=1 r=0!!! Error !!!");
    EXPECT_EQ(value, 7u);

    link.port.onWrite = [&](const std::vector<uint8_t>&) {
        std::vector<uint8_t> reply = withCrc({0x00, 0x38, 1, 2, 3, 4});
        // Spoils one CRC byte. All 8 bytes still arrive, so the log shows r=8 with code 2, where
        // silence gave r=0 with code 1.
        reply.back() ^= 0xFF;
        link.port.deliver(5, reply);
    };
    EXPECT_TRUE(GetAdrInTMS(0x1000, value, log));
    EXPECT_EQ(log.lines[MemoLineIndex], "Read data...c=2 r=8!!! Error !!!");

    // A read started from a handler that runs while another exchange waits.
    link.port.onWrite = nullptr;
    int64_t nestedLine = 0;
    // The pump runs while the outer read waits for its reply. The nested read is made once, and
    // its line handle is saved right after it because both reads share MemoLineIndex.
    link.onPump = [&] {
        if (nestedLine == 0) {
            GetAdrInTMS(0x2000, value, log);
            nestedLine = MemoLineIndex;
        }
    };
    EXPECT_TRUE(GetAdrInTMS(0x1000, value, log));
    EXPECT_EQ(log.lines[nestedLine],
              "Read data...c=4 r=0 another exchange in progress, nothing sent!!! Error !!!");
    // Two earlier reads and the outer one sent 9 bytes each; the nested read added none.
    EXPECT_EQ(link.port.written.size(), 3 * 9u);
}

TEST_F(WordTabLink, WriteSendsAddressAndValue)
{
    AdrCon = 1;
    link.port.onWrite = [&](const std::vector<uint8_t>&) {
        if (link.port.written.size() == 13)
            link.port.deliver(5, withCrc({0x01, 0x39}));
    };
    EXPECT_FALSE(SetAdrOutTMS(0x1000, 0x301, log));
    const std::vector<uint8_t> frame = withCrc({0x01, 0x39, 0x00, 0x10, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00});
    // std::equal below reads as many bytes as the frame has, so the size must be settled first.
    // The frame is 12 bytes; the thirteenth is counted but not compared.
    ASSERT_EQ(link.port.written.size(), 13u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), link.port.written.begin()));
    EXPECT_EQ(log.lines[MemoLineIndex], "Transmit data TMS...Ok.");
}

} // namespace
