// The oscilloscope's control frames, sample positions and buffer rules.
#include "stands/panel/panel_oscil.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

TCanFrame sampleFrame(int frameNumber, int16_t w1 = 0, int16_t w2 = 0, int16_t w3 = 0)
{
    TCanFrame f;
    f.Data[4] = uint8_t(frameNumber >> 8);
    f.Data[5] = uint8_t(frameNumber);
    auto put = [&f](int at, int16_t w) {
        f.Data[at] = uint8_t(uint16_t(w) >> 8);
        f.Data[at + 1] = uint8_t(w);
    };
    put(6, w1);
    put(0, w2);
    put(2, w3);
    return f;
}

} // namespace

TEST(PanelOscil, ControlFramesCarryBitsCountsAndStep)
{
    TCanFrame out[2];
    OscilControl c;
    c.enabled = true;
    c.stopOnPwm = true;
    c.channels = 16;
    c.points = 500;
    c.step = 2.5; // halves to even
    uint8_t pending = 1;
    EXPECT_EQ(PackOscilControlFrames(out, 0xEEEE11, c, pending), 2);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(uint32_t(out[0].ID), 0xEEEE11u);
    EXPECT_EQ(Bytes(out[0].Data, out[0].Data + 8), (Bytes{0x00, 0x10, 0x01, 0xF4, 0xE0, 0x00, 0x00, 0x11}));
    EXPECT_EQ(Bytes(out[1].Data, out[1].Data + 8), (Bytes{0, 0, 0, 0, 0xE0, 0x03, 0x00, 0x02}));
    // The pending request goes out only in request mode.
    c.requestMode = true;
    c.stopOnPwm = false;
    c.stopOnAlarm = true;
    pending = 1;
    PackOscilControlFrames(out, 1, c, pending);
    EXPECT_EQ(out[0].Data[7], 0x0F);
    PackOscilControlFrames(out, 1, c, pending);
    EXPECT_EQ(out[0].Data[7], 0x0B);
}

TEST(PanelOscil, SamplesLandAtTheirChannelAndPoint)
{
    OscilCollector o;
    o.setShape(16, 500);
    o.wait = 4;
    o.unpack(sampleFrame(256, 1, -2, 3)); // D4 = 0x01, D5 = 0x00: positions 768 to 770
    EXPECT_EQ(o.wait, 0);
    EXPECT_EQ(o.sample(1, 268), 1);
    EXPECT_EQ(o.sample(1, 269), -2);
    EXPECT_EQ(o.sample(1, 270), 3);
    // A sample that does not arrive again keeps its last value.
    o.afterRead(false, false, 25);
    EXPECT_EQ(o.sample(1, 269), -2);
}

TEST(PanelOscil, FramesFromTheDeviceAreCheckedAgainstTheBuffer)
{
    // 2 channels of 4 points: 8 samples, a buffer of 9 marks (frames 0 to 2).
    struct Case {
        const char* what;
        std::vector<int> frames;
        int fill;
        OscilCollector::Outcome outcome;
    } cases[] = {
        {"in order", {0, 1, 2}, 0, OscilCollector::Outcome::Complete},
        {"out of order", {2, 0, 1}, 0, OscilCollector::Outcome::Complete},
        {"a frame twice", {0, 0, 1, 1}, 6, OscilCollector::Outcome::None},
        {"past the end", {0, 1, 3, 0xFFFF}, 6, OscilCollector::Outcome::None},
    };
    for (const Case& c : cases) {
        OscilCollector o;
        o.setShape(2, 4);
        for (int f : c.frames)
            o.unpack(sampleFrame(f, int16_t(10 * f), int16_t(10 * f + 1), int16_t(10 * f + 2)));
        EXPECT_EQ(o.afterRead(false, false, 25), c.outcome) << c.what;
        EXPECT_EQ(o.fill, c.fill) << c.what;
    }
    OscilCollector o;
    o.setShape(2, 4);
    for (int f : {2, 0, 1})
        o.unpack(sampleFrame(f, int16_t(10 * f), int16_t(10 * f + 1), int16_t(10 * f + 2)));
    // Position p: channel p div 4, point p mod 4.
    const double expect[2][4] = {{0, 1, 2, 10}, {11, 12, 20, 21}};
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o.sample(ch, i), expect[ch][i]) << ch << "," << i;
    // Position 8 rounds the buffer up to whole frames: it belongs to no channel.
    EXPECT_EQ(o.sample(2, 0), 0);
    EXPECT_EQ(o.afterRead(false, false, 25), OscilCollector::Outcome::Complete);
    // Frame 0xFFFF would be channel 98303 / 4: far past the table, and dropped.
    o.unpack(sampleFrame(0xFFFF, 7, 7, 7));
    EXPECT_EQ(o.afterRead(false, false, 25), OscilCollector::Outcome::None);
    EXPECT_EQ(o.fill, 0);
}

TEST(PanelOscil, AtLeastOnePointPerChannel)
{
    OscilCollector o;
    o.setShape(4, 0);
    EXPECT_EQ(o.points(), 1);
    EXPECT_EQ(o.needed(), 6);
    o.unpack(sampleFrame(1, 9, 8, 7)); // positions 3 to 5: channels 3 and past it
    EXPECT_EQ(o.sample(3, 0), 9);
    o.setShape(99, 99999);
    EXPECT_EQ(o.channels(), kOscilMaxChannels);
    EXPECT_EQ(o.points(), kOscilMaxPoints);
}

TEST(PanelOscil, PlotValueRawOrScaled)
{
    struct Case {
        double sample;
        bool real;
        int q;
        double k;
        double y;
    } cases[] = {
        {16384, true, 15, 2.0, 1.0},   {16384, false, 15, 2.0, 16384}, {-32768, true, 15, 1.0, -1.0},
        {100, true, 0, 0.5, 50},       {2.5, false, 0, 1.0, 2},        {3.5, true, 1, 1.0, 2},
        {1, true, 29, 536870912.0, 1}, {-7, true, 2, -4.0, 7},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OscilPlotValue(c.sample, c.real, c.q, c.k), c.y)
            << c.sample << " Q" << c.q << " K" << c.k;
}

TEST(PanelOscil, BufferCompletesAtItsMarks)
{
    OscilCollector o;
    o.setShape(16, 500);
    ASSERT_EQ(o.needed(), 8001);
    for (int f = 0; f < 2666; ++f)
        o.unpack(sampleFrame(f));
    EXPECT_EQ(o.afterRead(true, false, 25), OscilCollector::Outcome::None);
    EXPECT_EQ(o.fill, 7998);
    o.unpack(sampleFrame(2666));
    EXPECT_EQ(o.afterRead(true, false, 25), OscilCollector::Outcome::Complete);
    EXPECT_EQ(o.fill, 0);
    EXPECT_EQ(o.total, 8001);
    EXPECT_EQ(o.pending, 1);
    EXPECT_EQ(o.errors, 0);

    o.setShape(4, 500);
    EXPECT_EQ(o.needed(), 2001);
    o.setShape(0, 500); // every read is a completed, empty buffer
    EXPECT_EQ(o.afterRead(false, false, 25), OscilCollector::Outcome::Complete);
    EXPECT_EQ(o.total, 0);
}

TEST(PanelOscil, PausesAbandonTheBuffer)
{
    // The read on which the buffer is abandoned (0: never within 100 reads).
    struct Case {
        bool requestMode;
        int fillFrames;
        int abandonedAt;
    } cases[] = {
        {false, 0, 26}, // past U = 25
        {true, 0, 0},   // a pending request waits for the answer
        {true, 1, 6},   // but more than one mark gives up after 5
        {false, 1, 6},
    };
    for (const Case& c : cases) {
        OscilCollector o;
        o.setShape(16, 500);
        o.pending = 1;
        for (int f = 0; f < c.fillFrames; ++f)
            o.unpack(sampleFrame(f));
        int at = 0;
        for (int read = 1; read <= 100 && !at; ++read)
            if (o.afterRead(true, c.requestMode, 25) == OscilCollector::Outcome::Abandoned)
                at = read;
        EXPECT_EQ(at, c.abandonedAt) << c.requestMode << c.fillFrames;
        EXPECT_EQ(o.errors, at ? 1 : 0);
        if (at) {
            EXPECT_EQ(o.fill, 0);
            EXPECT_EQ(o.total, 3 * c.fillFrames);
        }
    }
}
