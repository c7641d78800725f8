// Requests, reply decoding, lamp and bit numbering and outcome texts of the
// AIN stands and the APS stand, and the simulator's answers to them.
#include "fakes/sim_reply.h"
#include "link/crc16.h"
#include "link/varvar.h"
#include "stands/ain/stand_frames.h"
#include "stands/ain/test_all_words.h"
#include "stands/aps/aps_inputs.h"
#include "tools/benchsim/benchsim.h"

#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <functional>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies the frame out of the shared CmdBuf, which the next Lay call overwrites.
Bytes laid(int len)
{
    return Bytes(CmdBuf, CmdBuf + len);
}

// The frame's CRC, computed bit by bit here so the test does not lean on CalcCrc16.
uint16_t crcOf(const Bytes& b, size_t n)
{
    // CRC-16 in its reflected form, starting from 0xFFFF: each byte goes into the low half, then
    // eight right shifts apply 0xA001 whenever the bit shifted out was 1.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void expectCrcTail(const Bytes& f)
{
    // Keeps size() - 2 from wrapping on a short frame. A failing ASSERT leaves just this helper,
    // so the calling test goes on.
    ASSERT_GE(f.size(), 4u);
    const uint16_t c = crcOf(f, f.size() - 2);
    // The CRC travels low byte first, like the other 16-bit fields of the frame.
    EXPECT_EQ(f[f.size() - 2], uint8_t(c));
    EXPECT_EQ(f[f.size() - 1], uint8_t(c >> 8));
}

// Indexed by the word numbers the stands use, which start at 1; the tests leave entry 0 at zero.
struct Words {
    uint16_t w[8] = {};
};

} // namespace

TEST(StandFrames, TestAinRequestMatchesTheBenchVector)
{
    Words cmd;
    // A box n up to 32 has bit (n - 1) % 16 of word (n - 1) / 16 + 1, so boxes 1 and 3 give bits 0
    // and 2, which is 0x0005.
    cmd.w[1] = 0x0005; // boxes 1 and 3
    const int len = LayTestAinRequest(CmdBuf, 2, 50, 10, cmd.w);
    EXPECT_EQ(laid(len), (Bytes{0x02, 0x43, 0x32, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x76, 0x55}));
}

TEST(StandFrames, TestAllRequestMatchesTheBenchVector)
{
    Words cmd;
    cmd.w[1] = 0x0005;
    // Word 3 holds the boxes from 81 on, so 81 and 88 are bits 0 and 7. Boxes 33 to 80 are in
    // words 4 to 6, which puts box 80 at bit 15 of word 6.
    cmd.w[3] = 0x0081; // boxes 81 and 88
    cmd.w[4] = 0x0001; // box 33
    cmd.w[6] = 0x8000; // box 80
    const int len = LayTestAllRequest(CmdBuf, 2, 50, 10, cmd.w);
    EXPECT_EQ(laid(len), (Bytes{0x02, 0x42, 0x32, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x00, 0x00,
                                0x81, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x1A, 0x46}));
}

TEST(StandFrames, Duveda3RequestCarriesTenSetpointsThenWordsOneAndTwo)
{
    Words cmd;
    cmd.w[1] = 0x1234;
    cmd.w[2] = 0xABCD;
    cmd.w[3] = 0xFFFF; // not part of this request
    // -1 and 65535 both go out as FF FF: the field has 16 bits and the frame does not tell signed
    // from unsigned.
    const std::array<double, 10> sp = {1, -1, 3, 4, 5, 6, 7, 8, 9, 65535};
    const Bytes f = laid(LayDuveda3Request(CmdBuf, 7, sp, cmd.w));
    // 2 leading bytes, 10 setpoints and 2 words of 2 bytes each, and the CRC: 2 + 20 + 4 + 2 = 28.
    // There is no room for word 3.
    ASSERT_EQ(f.size(), 28u);
    EXPECT_EQ(f[0], 7);
    EXPECT_EQ(f[1], 0x41);
    const Bytes fields = {0x01, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,
                          0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xCD, 0xAB};
    EXPECT_EQ(Bytes(f.begin() + 2, f.begin() + 26), fields);
    expectCrcTail(f);
}

TEST(StandFrames, ApsRequestSkipsWordThree)
{
    Words cmd;
    // Items count from 0, so item 0 is bit 0 of word 1 and item 17 is bit 1 of word 2, the 0x0002
    // expected below.
    ApsWordsFromInputs(std::vector<bool>{true, false, false, false, false, false, false, false, false, false,
                                         false, false, false, false, false, false, false, true},
                       cmd.w); // items 0 and 17
    // Set after the call and to a value that would show up at once if word 3 slipped into the
    // frame between words 2 and 4.
    cmd.w[3] = 0xFFFF;
    std::array<double, 14> tasks{};
    for (int i = 0; i < 14; ++i)
        tasks[size_t(i)] = 100 + i; // FUst, Moment, rxOut1 .. rxOut12
    const Bytes f = laid(LayTestApsRequest(CmdBuf, 2, tasks, cmd.w));
    // 2 leading bytes, 14 tasks, the six words 1, 2, 4, 5, 6 and 7, and the CRC: 2 + 28 + 12 + 2 =
    // 44.
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(f[1], 0x43);
    for (int n = 1; n <= 12; ++n) {
        // rxOut n is tasks[n + 1] and starts at byte 2 + 2 * (n + 1). For n = 1 that is byte 6
        // with the value 102.
        EXPECT_EQ(f[size_t(4 + 2 * n)], uint8_t(101 + n)) << "rxOut" << n;
        EXPECT_EQ(f[size_t(5 + 2 * n)], 0);
    }
    EXPECT_EQ(Bytes(f.begin() + 30, f.begin() + 42), (Bytes{0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    expectCrcTail(f);
}

TEST(StandFrames, SetpointsGoOutRoundedToEvenAndCutTo16Bits)
{
    struct Case {
        double value;
        uint16_t word;
    };
    const Case cases[] = {
        {2.5, 2},         {3.5, 4},        {-2.5, 0xFFFE}, {-1, 0xFFFF}, {65535, 0xFFFF},
        {-32768, 0x8000}, {32767, 0x7FFF}, {70000, 4464},  {0.49, 0},    {-0.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetpointWord(c.value), c.word) << c.value;
    EXPECT_EQ(ClampSetpoint(70000), 65535);
    EXPECT_EQ(ClampSetpoint(-40000), -32768);
    EXPECT_EQ(ClampSetpoint(12.5), 12.5);
    EXPECT_TRUE(SetpointInRange(65535));
    EXPECT_FALSE(SetpointInRange(65536));
    EXPECT_FALSE(SetpointInRange(-32769));
    EXPECT_TRUE(SetpointInRange(65535.4)); // it goes out as 65535
    EXPECT_FALSE(SetpointInRange(65535.5));
    EXPECT_TRUE(SetpointInRange(-32768.5));
    EXPECT_FALSE(SetpointInRange(NAN));
}

TEST(StandFrames, ReplyDecodesUnsignedWordsAndSignedValues)
{
    // Status words and values are decoded into shared arrays, so results of an earlier test are
    // cleared first.
    ResetStandReply();
    Bytes r(76, 0);
    // Status word k starts at byte 2 * k, so word 7 is at 14 and word 12 at 24. Value n starts at
    // 24 + 2 * n, which puts value 1 at 26 and value 24 at 72.
    r[14] = 0x01; // status word 7
    r[24] = 0x00;
    r[25] = 0x80; // status word 12 = 0x8000
    const std::vector<std::pair<Bytes, double>> values = {{{0x9C, 0xFF}, -100},
                                                          {{0xFF, 0xFF}, -1},
                                                          {{0x00, 0x80}, -32768},
                                                          {{0xFF, 0x7F}, 32767},
                                                          {{0x34, 0x12}, 0x1234}};
    for (size_t i = 0; i < values.size(); ++i) {
        r[26 + 2 * i] = values[i].first[0];
        r[27 + 2 * i] = values[i].first[1];
    }
    r[72] = 0x07; // value 24
    // The CRC bytes of this reply are zero: decoding does not check them, so that has to happen
    // before.
    DecodeStandReply(r.data(), kTestAinFrame);
    EXPECT_EQ(StandStatusWords[7], 1);
    // The same bytes 00 80 read as 32768 in a status word but as -32768 in a value.
    EXPECT_EQ(StandStatusWords[12], 0x8000);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(StandValues[i + 1], values[i].second) << "value " << i + 1;
    EXPECT_EQ(StandValues[24], 7);
}

TEST(StandFrames, LongReplyPlacesValuesAfterFourteenWords)
{
    ResetStandReply();
    // With fourteen status words, value n starts at 28 + 2 * n: value 1 at byte 30 and value 48 at
    // 124. The two CRC bytes end the 128.
    Bytes r(128, 0);
    r[16] = 0x01; // status word 8
    r[28] = 0xFF;
    r[29] = 0xFF; // status word 14
    r[30] = 0xFF;
    r[31] = 0x7F; // value 1
    r[124] = 0x00;
    r[125] = 0x80; // value 48
    DecodeStandReply(r.data(), kDuveda3Frame);
    EXPECT_EQ(StandStatusWords[8], 1);
    EXPECT_EQ(StandStatusWords[14], 0xFFFF);
    EXPECT_EQ(StandValues[1], 32767);
    EXPECT_EQ(StandValues[48], -32768);
}

TEST(StandFrames, LampAndCommandBitNumbering)
{
    // The lamp number is 16 * (word - 1) + bit + 1, with words counted from 1 and bits from 0:
    // word 6, bit 15 gives 80 + 15 + 1 = 96.
    EXPECT_EQ(LampNumber(1, 0), 1);
    EXPECT_EQ(LampNumber(6, 15), 96);
    EXPECT_EQ(LampNumber(7, 0), 97);
    EXPECT_EQ(LampNumber(8, 0), 113);
    EXPECT_EQ(LampNumber(12, 15), 192);
    EXPECT_EQ(LampNumber(14, 15), 224);
    const int firsts[] = {97, 113, 129, 145, 161, 177, 193, 209};
    for (int k = 7; k <= 14; ++k)
        EXPECT_EQ(FirstLampOf(k), firsts[k - 7]);

    struct Bit {
        int box, word, bit;
    };
    const Bit bits[] = {{1, 1, 0}, {16, 1, 15}, {17, 2, 0}, {32, 2, 15}};
    for (const Bit& b : bits) {
        EXPECT_EQ(CommandBitOf(b.box).word, b.word) << b.box;
        EXPECT_EQ(CommandBitOf(b.box).bit, b.bit) << b.box;
    }
    // These boxes count from 33 and start at word 4: box 80 is 47 places on, and 47 = 2 * 16 + 15
    // gives word 6, bit 15.
    EXPECT_EQ(DigIoBitOf(33).word, 4);
    EXPECT_EQ(DigIoBitOf(49).word, 5);
    EXPECT_EQ(DigIoBitOf(80).word, 6);
    EXPECT_EQ(DigIoBitOf(80).bit, 15);
    EXPECT_EQ(Word3BitOf(88).bit, 7);
}

TEST(StandFrames, OutcomeTexts)
{
    struct Case {
        TCmdResult r;
        const char* single;
        const char* detailed;
    };
    // Detailed tells a timeout and a CRC error apart; an abort and a lost port keep the general
    // text in both modes. The busy text also says that nothing was sent.
    const Case cases[] = {
        {crOk, "Ok.", "Ok."},
        {crTimeOut, "!!! Error !!!", "!!! Error TO!!!"},
        {crCrcError, "!!! Error !!!", "!!! Error CRC !!!"},
        {crAborted, "!!! Error !!!", "!!! Error !!!"},
        {crPortLost, "!!! Error !!!", "!!! Error !!!"},
        {crBusy, "another exchange in progress, nothing sent!!! Error !!!",
         "another exchange in progress, nothing sent!!! Error !!!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StandOutcomeText(c.r, StandErrorTexts::Single), QString::fromUtf8(c.single));
        EXPECT_EQ(StandOutcomeText(c.r, StandErrorTexts::Detailed), QString::fromUtf8(c.detailed));
    }
}

TEST(StandFrames, ApsInputsFillTheirWordsOnly)
{
    Words cmd;
    cmd.w[3] = 0x5555;
    cmd.w[1] = 0xFFFF; // stale bits are replaced
    // Five set items give 0x001F. The words are rebuilt, not merged, so the old bits of word 1
    // vanish and the words without a set item become 0, while word 3 keeps its value.
    ApsWordsFromInputs(std::vector<bool>(5, true), cmd.w);
    EXPECT_EQ(cmd.w[1], 0x001F);
    for (int w : {2, 4, 5, 6, 7})
        EXPECT_EQ(cmd.w[w], 0) << w;
    EXPECT_EQ(cmd.w[3], 0x5555);

    std::vector<bool> many(120, false);
    // Items 32 to 95 fill words 4 to 7, so 32 is bit 0 of word 4 and 95 is bit 15 of word 7. Items
    // 96 and 119 lie past the last word and are dropped.
    many[32] = many[95] = many[96] = many[119] = true;
    ApsWordsFromInputs(many, cmd.w);
    EXPECT_EQ(cmd.w[4], 0x0001);
    EXPECT_EQ(cmd.w[7], 0x8000);
    EXPECT_EQ(cmd.w[1], 0);
    // 0 means that the item has no word.
    EXPECT_EQ(ApsWordOfItem(96), 0);
}

TEST(StandSim, AnswersEachStandRequestWithItsReplyAndMovesOn)
{
    Words cmd;
    cmd.w[1] = 0x0005;
    cmd.w[2] = 0x8001;
    BenchSim sim;
    const std::array<double, 10> sp = {50, -7, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::array<double, 14> tasks = {50, -7};
    struct Case {
        std::function<int()> lay;
        StandFrame frame;
    };
    const Case cases[] = {
        {[&] { return LayTestAinRequest(CmdBuf, 2, 50, -7, cmd.w); }, kTestAinFrame},
        {[&] { return LayTestAllRequest(CmdBuf, 2, 50, -7, cmd.w); }, kTestAllFrame},
        {[&] { return LayDuveda3Request(CmdBuf, 2, sp, cmd.w); }, kDuveda3Frame},
        {[&] { return LayTestApsRequest(CmdBuf, 2, tasks, cmd.w); }, kTestApsFrame},
    };
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const Bytes r = roundTrip(sim, laid(c.lay()));
        ASSERT_EQ(int(r.size()), c.frame.replyLen) << "request " << c.frame.letter << c.frame.requestLen;
        EXPECT_EQ(crcOf(r, r.size() - 2), uint16_t(r[r.size() - 2] | r[r.size() - 1] << 8));
        const uint32_t n = uint32_t(i + 1);
        EXPECT_EQ(sim.standReplies(), n);
        ResetStandReply();
        DecodeStandReply(r.data(), c.frame);
        EXPECT_EQ(StandStatusWords[1], 0x0005);
        EXPECT_EQ(StandStatusWords[2], 0x8001);
        EXPECT_EQ(StandStatusWords[3], BenchSim::StandStatusScript(3, n));
        EXPECT_EQ(StandValues[1], 50);
        EXPECT_EQ(StandValues[4], -7);
        EXPECT_EQ(StandValues[2], BenchSim::StandValueScript(2, n));
    }
    // The script moves and goes below zero.
    bool negative = false, changed = false;
    for (uint32_t n = 1; n < 40; ++n) {
        negative |= BenchSim::StandValueScript(5, n) < 0;
        changed |= BenchSim::StandValueScript(5, n) != BenchSim::StandValueScript(5, n + 1);
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(changed);
}
