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
    EXPECT_EQ(out[0].ID, 0xEEEE11u);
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

TEST(PanelOscil, SamplePositionsAndChannelLimit)
{
    OscilCollector o;
    o.countCh = 16;
    o.period = 500;
    o.wait = 4;
    o.unpack(sampleFrame(256, 1, -2, 3)); // D4 = 0x01, D5 = 0x00: positions 768 to 770
    EXPECT_EQ(o.wait, 0);
    EXPECT_EQ(o.sample(1, 268), 1);
    EXPECT_EQ(o.sample(1, 269), -2);
    EXPECT_EQ(o.sample(1, 270), 3);
    // A channel past 64 is not stored, but still marked.
    o.unpack(sampleFrame(0xFFFF, 7, 7, 7));
    EXPECT_EQ(o.afterRead(false, false, 25), OscilCollector::Outcome::None);
    EXPECT_EQ(o.fill, 6);
    // No points per channel: marks only.
    o.period = 0;
    o.unpack(sampleFrame(1, 9));
    EXPECT_EQ(o.sample(0, 0), 0);
}

TEST(PanelOscil, BufferCompletesAtItsMarks)
{
    OscilCollector o;
    o.countCh = 16;
    o.period = 500;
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

    o.countCh = 4;
    EXPECT_EQ(o.needed(), 2001);
    o.countCh = 0; // every read is a completed, empty buffer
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
        o.countCh = 16;
        o.period = 500;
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
