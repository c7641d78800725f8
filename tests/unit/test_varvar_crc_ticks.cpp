/*
 * Checks the low-level pieces the link code rests on: byte cutting, the shared link state, the
 * exchange guard, the CRC and the tick-based waits. The link state is global, so the tests that
 * touch it call ResetLinkState() before relying on its contents. Time comes from a manual clock
 * that the tests or the fixture move forward, which lets waits be measured to the millisecond
 * without real delays. Expected waits are ranges, because a timer may be armed in the middle of a
 * tick.
 */
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "link/pauses.h"
#include "platform/ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ByteHelpers, CutValuesIntoBytes)
{
    EXPECT_EQ(Byte3Of(0x12345678), 0x12);
    EXPECT_EQ(Byte2Of(0x12345678), 0x34);
    EXPECT_EQ(Byte1Of(0x12345678), 0x56);
    EXPECT_EQ(Byte0Of(0x12345678), 0x78);
    EXPECT_EQ(HiByteOf(0xABCD), 0xAB);
    EXPECT_EQ(LoByteOf(0xABCD), 0xCD);
    EXPECT_EQ(SmallIntFromBytes(0xFF, 0xFF), -1.0);
    // The low byte comes first: 0x00, 0x80 form 0x8000, the smallest signed 16-bit value.
    EXPECT_EQ(SmallIntFromBytes(0x00, 0x80), -32768.0);
}

TEST(LinkState, ResetRestoresProgramStart)
{
    // The last valid index, so a reset that stops short of the end is noticed.
    CmdBuf[900000] = 1;
    ReplyBuf[5] = 2;
    AdrCon = 7;
    StandCmdWords[7] = 0xFFFF;
    AbortFlag = true;
    InsideE = true;
    ReplyCount = 9;
    AppDir = "/x/";
    ResetLinkState();
    EXPECT_EQ(CmdBuf[900000], 0);
    EXPECT_EQ(ReplyBuf[5], 0);
    EXPECT_EQ(AdrCon, 0);
    EXPECT_EQ(StandCmdWords[7], 0);
    EXPECT_FALSE(AbortFlag);
    EXPECT_FALSE(InsideE);
    EXPECT_EQ(ReplyCount, 0);
    EXPECT_TRUE(AppDir.isEmpty());
    EXPECT_EQ(sizeof CmdBuf, 900001u);
    EXPECT_EQ(sizeof ReplyBuf, 900001u);
}

TEST(InsideEGuard, HoldsAndReleasesOnEveryWayOut)
{
    ResetLinkState();
    try {
        InsideEGuard g;
        ASSERT_TRUE(g.acquire());
        EXPECT_TRUE(InsideE);
        InsideEGuard second;
        EXPECT_FALSE(second.acquire());
        // Leaves the block with both guards alive, the one that holds the flag and the one that
        // was refused; afterwards the flag must be down.
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(InsideE);
}

TEST(CalcCrc16, KnownVectors)
{
    struct Case {
        std::vector<uint8_t> data;
        uint16_t init;
        uint16_t crc;
    } cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xFFFF, 0x4B37},
        {{0x0A, 0x38, 0x00, 0x10, 0x00, 0x00}, 0xFFFF, 0xB1A0},
        {{}, 0xFFFF, 0xFFFF},
        {{}, 0xFFFA, 0xFFFA},
    };
    // Empty data returns the initial value unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(CalcCrc16(c.data.data(), c.data.size(), c.init), c.crc);
    // A different initial value changes the result of the same bytes.
    const uint8_t d[] = {1, 2, 3};
    EXPECT_NE(CalcCrc16(d, 3, 0xFFFA), CalcCrc16(d, 3));
}

TEST(Ticks, SecondsAndRounding)
{
    // At about 18.2 ticks a second, 10 s give 182 rather than 180, and 3 s give 54 because the
    // fraction of 54.6 is dropped.
    EXPECT_EQ(SecsToTicks(1), 18);
    EXPECT_EQ(SecsToTicks(3), 54);
    EXPECT_EQ(SecsToTicks(10), 182);
    // Exact halves go to the even neighbour: 0.5 becomes 0, 1.5 and 2.5 both become 2.
    struct {
        double v;
        int64_t r;
    } rounds[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},  {3.5, 4},  {0.4112, 0},
                  {2.51, 3}, {9.99, 10}, {-0.5, 0}, {-1.5, -2}};
    for (auto c : rounds)
        EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
}

TEST(Ticks, TimerRunsOutBetweenNAndNPlusOneTicks)
{
    // The limits are N and N + 1 ticks of 55 ms: 10 ticks give 550 to 605, and 3 s are 54 ticks,
    // 2970 to 3025.
    struct Case {
        int64_t startMs;
        int ticks;
        bool bySeconds;
        int64_t minMs, maxMs;
    } cases[] = {
        {1'000'000, 10, false, 550, 605},
        {1'000'027, 10, false, 550, 605},
        {1'000'000, 3, true, 2970, 3025},
        // just before a 32-bit millisecond counter would wrap
        {0xFFFFFFF0LL, 10, false, 550, 605},
    };
    for (const auto& c : cases) {
        ManualClock clock(c.startMs);
        TickTimer t(clock);
        if (c.bySeconds)
            t.armSeconds(c.ticks);
        else
            t.armTicks(c.ticks);
        int64_t elapsed = 0;
        while (!t.expired()) {
            clock.advance(1);
            ++elapsed;
        }
        EXPECT_GE(elapsed, c.minMs) << c.startMs;
        EXPECT_LE(elapsed, c.maxMs) << c.startMs;
    }
}

TEST(Pauses, OnlyPauses2LetsMessagesRun)
{
    LinkFixture f;
    int64_t t0 = f.clock.nowMs();
    Pauses(5);
    EXPECT_EQ(f.pumps, 0);
    int64_t el = f.clock.nowMs() - t0;
    EXPECT_GE(el, 5 * 55);
    EXPECT_LE(el, 6 * 55);
    t0 = f.clock.nowMs();
    Pauses2(5);
    EXPECT_GT(f.pumps, 0);
    el = f.clock.nowMs() - t0;
    EXPECT_GE(el, 5 * 55);
    // Pauses2 gets 10 ms more at the upper end than Pauses.
    EXPECT_LE(el, 6 * 55 + 10);
}
