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

namespace
{

// A cycle over a small reply buffer whose hooks record what the window would do.
struct CycleBench {
    std::vector<uint8_t> reply = std::vector<uint8_t>(64, 0xEE);
    PanelValues values;
    PanelCanCycle cycle{reply.data(), int(reply.size()), values};
    uint8_t dataStatus = 0, controlStatus = 0;
    int dataSends = 0, controlSends = 0, reads = 0, shown = 0;
    std::vector<uint32_t> oscilIds;
    PanelCanCycle::Hooks hooks()
    {
        PanelCanCycle::Hooks h;
        h.oscilFrame = [this](const TCanFrame& f) { oscilIds.push_back(f.ID); };
        h.afterRead = [this] { ++reads; };
        h.inputsDecoded = [this] { ++shown; };
        h.sendData = [this] { return ++dataSends, dataStatus; };
        h.sendControl = [this] { return ++controlSends, controlStatus; };
        return h;
    }
};

TCanFrame idFrame(uint32_t id, Bytes d)
{
    TCanFrame f = frame(std::move(d));
    f.ID = id;
    return f;
}

} // namespace

// The counts, lamps and sends of one cycle, from the state the cycles before left.
TEST(PanelCan, CycleCountsAndSends)
{
    using O = PanelCanCycle::Outcome;
    struct Case {
        const char* what;
        PanelCanCounts before;
        int frames;
        bool serial, canCmd;
        uint8_t dataStatus, controlStatus;
        std::optional<bool> receiveLit;
        O outcome;
        int dataSends, controlSends, decoded;
        PanelCanCounts after; // complete stays as it was
    };
    // Send period 10 cycles, control period 5.
    const Case cases[] = {
        {"frames light the lamp, count the read, end the empty run",
         {.reads = 2, .emptyReads = 5},
         1,
         false,
         true,
         0,
         0,
         true,
         O::None,
         0,
         0,
         1,
         {.reads = 3, .emptyReads = 0, .dataTick = 1, .controlTick = 1}},
        {"the eleventh empty read in a row keeps the lamp",
         {.emptyReads = 10},
         0,
         false,
         true,
         0,
         0,
         std::nullopt,
         O::None,
         0,
         0,
         1,
         {.emptyReads = 11, .dataTick = 1, .controlTick = 1}},
        {"then it goes dark, the run no longer counted",
         {.emptyReads = 11},
         0,
         false,
         true,
         0,
         0,
         false,
         O::None,
         0,
         0,
         1,
         {.emptyReads = 11, .dataTick = 1, .controlTick = 1}},
        {"a tick that reaches the period waits",
         {.dataTick = 9},
         0,
         false,
         true,
         0,
         0,
         std::nullopt,
         O::None,
         0,
         0,
         1,
         {.emptyReads = 1, .dataTick = 10, .controlTick = 1}},
        {"past the period the outputs go, the due control frames wait",
         {.dataTick = 10, .controlTick = 9},
         0,
         false,
         true,
         0,
         0,
         std::nullopt,
         O::Good,
         1,
         0,
         1,
         {.emptyReads = 1, .dataTick = 0, .controlTick = 10, .goodData = 1}},
        {"a failed output send",
         {.dataTick = 10, .goodData = 4},
         0,
         false,
         true,
         7,
         0,
         std::nullopt,
         O::Failed,
         1,
         0,
         1,
         {.emptyReads = 1, .dataTick = 0, .controlTick = 1, .goodData = 4, .failedData = 1}},
        {"CANCmd off holds the data tick, control frames still go",
         {.dataTick = 50, .controlTick = 5},
         0,
         false,
         false,
         0,
         0,
         std::nullopt,
         O::Good,
         0,
         1,
         1,
         {.emptyReads = 1, .dataTick = 0, .controlTick = 0, .goodControl = 1}},
        {"a failed control send",
         {.controlTick = 5},
         0,
         false,
         false,
         0,
         2,
         std::nullopt,
         O::Failed,
         0,
         1,
         1,
         {.emptyReads = 1, .dataTick = 0, .controlTick = 0, .failedControl = 1}},
        {"RS232 on: counted, not decoded",
         {},
         2,
         true,
         true,
         0,
         0,
         true,
         O::None,
         0,
         0,
         0,
         {.reads = 1, .dataTick = 1, .controlTick = 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CycleBench b;
        b.cycle.counts = k.before;
        b.dataStatus = k.dataStatus;
        b.controlStatus = k.controlStatus;
        const TCanFrame rx[2] = {};
        PanelCanCycle::Cycle c;
        c.frames = k.frames;
        c.serial = k.serial;
        c.sendOutputs = k.canCmd;
        c.sendPeriod = 10;
        c.controlPeriod = 5;
        c.base = 0x100;
        const auto r = b.cycle.run(c, rx, 2, b.hooks());
        EXPECT_EQ(r.receiveLit, k.receiveLit);
        EXPECT_EQ(r.outcome, k.outcome);
        EXPECT_EQ(b.dataSends, k.dataSends);
        EXPECT_EQ(b.controlSends, k.controlSends);
        EXPECT_EQ(b.reads, k.decoded);
        const PanelCanCounts& a = b.cycle.counts;
        EXPECT_EQ(a.reads, k.after.reads);
        EXPECT_EQ(a.emptyReads, k.after.emptyReads);
        EXPECT_EQ(a.dataTick, k.after.dataTick);
        EXPECT_EQ(a.controlTick, k.after.controlTick);
        EXPECT_EQ(a.goodData, k.after.goodData);
        EXPECT_EQ(a.failedData, k.after.failedData);
        EXPECT_EQ(a.goodControl, k.after.goodControl);
        EXPECT_EQ(a.failedControl, k.after.failedControl);
        EXPECT_EQ(a.complete, 0);
    }
}

// Input words land where a serial reply has them, so the display decodes
// them the same way; sample frames go to the oscilloscope, others nowhere.
TEST(PanelCan, CycleDecodesInputsAtTheirReplyPlaces)
{
    CycleBench b;
    PanelCanCycle::Cycle c;
    c.base = 0x100;
    c.lights = 2; // two lamp words and two analog inputs: two frames a group
    c.analogIn = 2;
    const TCanFrame rx[] = {
        idFrame(0x101, {0xFF, 0xFE, 0x00, 0x00, 0xE0, 0x03, 0x80, 0x01}), // words 3, 4, 5
        idFrame(0x100, {1, 2, 3, 4, 0, 0, 5, 6}),                         // samples
        idFrame(0x102, {0, 0, 0, 0, 0xE0, 0x00, 0, 0}),                   // not ours
        idFrame(0x101, {0x00, 0x02, 0x00, 0x03, 0xE0, 0x00, 0x00, 0x01}), // words 0, 1, 2
        idFrame(0x101, {0, 0, 0, 0, 0xE0, 0x00, 0x77, 0x77}),             // past the read's count
    };
    c.frames = 4;
    b.cycle.run(c, rx, 5, b.hooks());
    EXPECT_EQ((Bytes{b.reply.begin() + 2, b.reply.begin() + 14}),
              (Bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x01, 0x80, 0xFE, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(b.values.DigitalInWords[0], 1u);
    EXPECT_EQ(b.values.DigitalInWords[1], 2u);
    EXPECT_EQ(b.values.AnalogInValues[0], 3);
    EXPECT_EQ(b.values.AnalogInValues[1], -32767);
    EXPECT_EQ(b.shown, 1);
    EXPECT_EQ(b.cycle.counts.complete, 1);
    EXPECT_EQ(b.oscilIds, std::vector<uint32_t>{0x100});
    EXPECT_EQ(b.reads, 1);

    // Half a group in each of two reads is never complete.
    c.frames = 1;
    b.cycle.run(c, rx, 5, b.hooks());
    b.cycle.run(c, rx + 3, 2, b.hooks());
    EXPECT_EQ(b.cycle.counts.complete, 1);
    EXPECT_EQ(b.reply[2], 0x01); // the frame past the count was never read

    b.cycle.counts.dataTick = 3;
    b.cycle.clearCounts();
    EXPECT_EQ(b.cycle.counts.complete, 0);
    EXPECT_EQ(b.cycle.counts.reads, 0);
    EXPECT_EQ(b.cycle.counts.dataTick, 3); // "Clear" leaves the ticks
}
