// The panel's CAN word frames: output packing, input storage and the group
// marks of one read.
#include "stands/panel/panel_can.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes data(const TCanFrame& f)
{
    return Bytes(f.Data, f.Data + 8);
}

TCanFrame frame(Bytes d)
{
    TCanFrame f;
    std::copy(d.begin(), d.end(), f.Data);
    return f;
}

} // namespace

TEST(PanelCan, IdentifiersParseAsHexOrDecimal)
{
    EXPECT_EQ(ParseCanId("$EEEE01"), 0xEEEE01u);
    EXPECT_EQ(ParseCanId(" 17 "), 17u);
    EXPECT_EQ(ParseCanId("0"), 0u);
    EXPECT_FALSE(ParseCanId("$"));
    EXPECT_FALSE(ParseCanId("EE"));
    EXPECT_FALSE(ParseCanId(""));
}

TEST(PanelCan, OutputFramesAnalogThenDigitalWithRunningIndex)
{
    PanelValues v;
    v.AnalogOutValues[1] = 1;
    v.AnalogOutValues[2] = 2.5; // halves to even
    v.AnalogOutValues[3] = 3;
    v.AnalogOutValues[4] = 4;
    v.AnalogOutValues[5] = 99;      // past the configured words
    v.DigitalOutWords[0] = 0x18001; // low 16 bits
    TCanFrame out[kCanTxFrameCount];
    const uint32_t id = 0xEEEE01 + kCanOutputOffset;
    ASSERT_EQ(PackPanelOutputFrames(out, kCanTxFrameCount, id, v, 4, 1), 3);
    EXPECT_EQ(uint32_t(out[0].ID), 0xEEEE12u);
    EXPECT_EQ(data(out[0]), (Bytes{0x00, 0x02, 0x00, 0x03, 0xE0, 0x00, 0x00, 0x01}));
    EXPECT_EQ(data(out[1]), (Bytes{0x00, 0x00, 0x00, 0x00, 0xE0, 0x03, 0x00, 0x04}));
    EXPECT_EQ(data(out[2]), (Bytes{0x00, 0x00, 0x00, 0x00, 0xE0, 0x06, 0x80, 0x01}));

    // The largest layout (100 analog words, 33 output words): 34 + 11 frames.
    v = PanelValues{};
    EXPECT_EQ(PackPanelOutputFrames(out, kCanTxFrameCount, id, v, 100, 33), 45);
    EXPECT_EQ(out[44].Data[5], uint8_t(3 * 44));
    TCanFrame f;
    LayCanWordFrame(f, 1, 0x3FF, 0xAAAA, 0xBBBB, 0xCCCC);
    EXPECT_EQ(data(f), (Bytes{0xBB, 0xBB, 0xCC, 0xCC, 0xE3, 0xFF, 0xAA, 0xAA}));
    // A short capacity is never overrun.
    EXPECT_EQ(PackPanelOutputFrames(out, 2, id, v, 100, 34), 2);
}

TEST(PanelCan, InputFrameStoresOnlyPresentWords)
{
    std::vector<uint8_t> reply(64, 0xEE);
    PanelCanInput in;
    EXPECT_FALSE(in.unpack(frame({0x55, 0x66, 0x77, 0x88, 0x80, 0x05, 0x12, 0x34}), reply.data(), 64, 5));
    EXPECT_EQ(reply[12], 0x34); // 2 + 2 * 5, low byte first
    EXPECT_EQ(reply[13], 0x12);
    EXPECT_EQ(reply[14], 0xEE); // words 6 and 7 not present
    EXPECT_EQ(reply[16], 0xEE);
    EXPECT_EQ(in.marks[1], 1);
    // All three words, and a frame past the reply size stores nothing.
    in.unpack(frame({0x01, 0x02, 0x03, 0x04, 0xE0, 0x00, 0x05, 0x06}), reply.data(), 64, 5);
    EXPECT_EQ((Bytes{reply.begin() + 2, reply.begin() + 8}), (Bytes{0x06, 0x05, 0x02, 0x01, 0x04, 0x03}));
    in.unpack(frame({0, 0, 0, 0, 0xEF, 0xFF, 0, 0}), reply.data(), 64, 5);
    EXPECT_EQ(in.marks[0xFFF / 3], 1);
}

TEST(PanelCan, GroupCompletesOnlyWithAllFramesOfOneRead)
{
    std::vector<uint8_t> reply(64, 0);
    PanelCanInput in;
    // Five words: two frames (0 and 1), in any order.
    EXPECT_FALSE(in.unpack(frame({0, 0, 0, 0, 0xE0, 0x03, 0, 0}), reply.data(), 64, 2));
    EXPECT_FALSE(in.unpack(frame({0, 0, 0, 0, 0xE0, 0x03, 0, 0}), reply.data(), 64, 2)); // a repeat
    EXPECT_TRUE(in.unpack(frame({0, 0, 0, 0, 0xE0, 0x00, 0, 0}), reply.data(), 64, 2));
    EXPECT_EQ(in.marks[0] + in.marks[1], 0);
    // Half a group, then a new read: the marks start again.
    EXPECT_FALSE(in.unpack(frame({0, 0, 0, 0, 0xE0, 0x00, 0, 0}), reply.data(), 64, 2));
    in.clearMarks();
    EXPECT_FALSE(in.unpack(frame({0, 0, 0, 0, 0xE0, 0x03, 0, 0}), reply.data(), 64, 2));
    // Frame numbers past 100 never count towards a group.
    in.clearMarks();
    EXPECT_FALSE(in.unpack(frame({0, 0, 0, 0, 0xE1, 0x32, 0, 0}), reply.data(), 64, 1)); // x = 306
}
