// The CAN access over a scripted adapter library: adapter choice, the
// configuration order, the transmit status text, the receive filter and the
// interval measured between events.
#include "link/slcan.h"
#include "link/tools_can.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Each scripted configuration call records its name in calls and then fails if that name equals
// failAt, so one script both shows the order of the calls and breaks the sequence at a chosen
// step. Reads, writes and lookups are not recorded; they answer from the public fields a test sets
// beforehand.
class ScriptedSlCan : public SlCanLibrary
{
  public:
    bool loadOk = true;
    // Two adapters, so that the first and the last are different indexes.
    int32_t count = 2;
    std::string failAt; // name of the configuration call that fails
    uint8_t txStatus = 0;
    bool writeOk = true;
    std::vector<TSlCanEvent> events;
    std::vector<std::string> calls;
    std::vector<TSlCanMessage> sent;
    // Index of the latest device() lookup, -1 as long as none was made.
    int32_t openedIndex = -1;

    bool load() override { return loadOk; }
    void free() override { calls.push_back("free"); }
    int32_t deviceCount() override { return count; }
    int32_t device(int32_t index) override
    {
        openedIndex = index;
        // Handles start at 100, so index 1 gives 101; an index at or past count gives -1.
        return index < count ? 100 + index : -1;
    }
    bool deviceOpen(int32_t) override { return step("open"); }
    bool deviceSetBitRate(int32_t, const TSlCanBitRate& r) override
    {
        brp = r.BRP;
        return step("rate");
    }
    // A wrong level fails before step() runs, so it is missing from calls as well as refused. The
    // mode and the transmit timeout are checked the same way.
    bool deviceSetEventLevel(int32_t, uint8_t level) override { return level == 1 && step("level"); }
    bool deviceSetMode(int32_t, uint8_t mode) override { return mode == 1 && step("mode"); }
    bool deviceSetTXTimeOut(int32_t, uint32_t ms) override { return ms == 100 && step("tx"); }
    bool deviceWriteMessages(int32_t, const TSlCanMessage* m, uint32_t n, uint8_t& status) override
    {
        // Copies the frames, since the pointer belongs to the caller, and replaces the earlier
        // ones: sent shows the latest write only, even one that is then reported as failed.
        sent.assign(m, m + n);
        status = txStatus;
        return writeOk;
    }
    bool deviceReadEvents(int32_t, uint32_t, TSlCanEvent* out, uint32_t max, uint32_t& read) override
    {
        // Never more than the caller's buffer takes. The events stay in place, so a second read
        // returns the same ones.
        read = uint32_t(std::min<size_t>(events.size(), max));
        std::copy_n(events.begin(), read, out);
        return true;
    }
    bool deviceClose(int32_t) override { return step("close"); }

    uint16_t brp = 0;

  private:
    bool step(const std::string& name)
    {
        // Recorded before the comparison, so the failing call is itself the last entry in calls.
        calls.push_back(name);
        return name != failAt;
    }
};

// An extended frame with 8 data bytes; d0 marks the first one so a test can tell which frame came
// through the filter.
TSlCanEvent frameEvent(uint32_t id, uint32_t t, uint8_t d0 = 0)
{
    TSlCanEvent e;
    e.TimeStampLo = t;
    e.Msg.Info = kSlCanInfoExtended;
    e.Msg.ID = id;
    e.Msg.DataCount = 8;
    e.Msg.Data[0] = d0;
    return e;
}

// An event that is not a frame: it has a time stamp but leaves the message at its defaults.
TSlCanEvent statusEvent(uint32_t t)
{
    TSlCanEvent e;
    e.EventType = 3;
    e.TimeStampLo = t;
    return e;
}

class ToolsCanTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCanState();
        SetSlCanLibrary(&lib);
    }
    void TearDown() override
    {
        // The library pointer refers to a member of this fixture, so it is withdrawn before that
        // member is destroyed.
        SetSlCanLibrary(nullptr);
        ResetCanState();
    }
    // Loads the library first, then opens the port. It returns nothing; the outcome is read from
    // CanPortOpen.
    void open(int item = 3, int number = 1)
    {
        LoadCanLib();
        OpenCanPort(item, number);
    }
    ScriptedSlCan lib;
};

TEST_F(ToolsCanTest, AdapterNumberPicksFirstOrLast)
{
    // With two adapters, 1 and anything below it pick index 0, while 2 and anything above pick
    // index 1: -5 gives 0 and 9 gives 1.
    struct Case {
        int number;
        int32_t index;
    } cases[] = {{0, 0}, {1, 0}, {-5, 0}, {2, 1}, {9, 1}};
    for (const Case& c : cases) {
        // An open port ignores a further open, so each round has to start from the reset state.
        ResetCanState();
        lib.calls.clear();
        open(3, c.number);
        EXPECT_TRUE(CanPortOpen) << c.number;
        EXPECT_EQ(lib.openedIndex, c.index) << c.number;
    }
    // calls is cleared in each round, so this is the full sequence of the last case alone, with no
    // close or free in it.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"open", "rate", "level", "mode", "tx"}));
}

TEST_F(ToolsCanTest, BitRateCodesByItem)
{
    const uint16_t codes[] = {0x800A, 0x8004, 0x8003, 0x8002, 0x8000};
    for (int item = 0; item < 5; ++item) {
        ResetCanState();
        open(item, 1);
        EXPECT_EQ(lib.brp, codes[item]);
    }
}

TEST_F(ToolsCanTest, NothingOpensWithoutLibraryAdapterOrConfiguration)
{
    lib.loadOk = false;
    open();
    EXPECT_FALSE(CanLibLoaded);
    EXPECT_FALSE(CanPortOpen);
    EXPECT_TRUE(lib.calls.empty());

    lib.loadOk = true;
    // Zero and negative counts are all treated as no adapter. No reset is needed between rounds
    // because none of them opens the port.
    for (int32_t count : {0, -1, -2}) {
        lib.count = count;
        open();
        EXPECT_FALSE(CanPortOpen) << count;
    }
    lib.count = 1;
    for (const char* step : {"open", "rate", "level", "mode", "tx"}) {
        ResetCanState();
        lib.calls.clear();
        lib.failAt = step;
        open();
        EXPECT_FALSE(CanPortOpen) << step;
        EXPECT_EQ(lib.calls.back(), step); // stops at the first failure
    }
    // An item beyond the five rates opens nothing.
    ResetCanState();
    // Otherwise the "tx" failure left by the loop would keep the port shut and hide the check of
    // the item.
    lib.failAt.clear();
    open(5, 1);
    EXPECT_FALSE(CanPortOpen);
}

TEST_F(ToolsCanTest, SecondOpenDoesNothingAndCloseNeedsSuccess)
{
    open();
    lib.calls.clear();
    // Another item and another adapter number, so an attempt to reopen would leave entries in
    // calls.
    OpenCanPort(1, 2);
    EXPECT_TRUE(lib.calls.empty());
    // A refused close leaves the port marked open, and a later close can still succeed.
    lib.failAt = "close";
    CloseCanPort();
    EXPECT_TRUE(CanPortOpen);
    lib.failAt.clear();
    CloseCanPort();
    EXPECT_FALSE(CanPortOpen);
}

TEST_F(ToolsCanTest, WriteStatusTexts)
{
    open();
    CanTxFrames[0].ID = 0xEEEE12;
    for (int i = 0; i < 8; ++i)
        CanTxFrames[0].Data[i] = uint8_t(i + 1);
    QString text;
    // Status 9 has no text of its own and comes back as 7. In the last case the adapter status is
    // 0, yet the failed write decides both the result and the text.
    struct Case {
        uint8_t status;
        bool ok;
        uint8_t result;
        const char* text;
    } cases[] = {{0, true, 0, "Status CAN = OK."},
                 {2, true, 2, "Status CAN = BusOff."},
                 {9, true, 7, "Status CAN = Unknown."},
                 {0, false, kCanWriteFailed, "  Transmit error"}};
    for (const Case& c : cases) {
        lib.txStatus = c.status;
        lib.writeOk = c.ok;
        EXPECT_EQ(WriteCanFrames(1, text), c.result);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    // Stops here if the list is empty, since the next checks index into it. The frame is the one
    // from the last, failed round.
    ASSERT_EQ(lib.sent.size(), 1u);
    EXPECT_EQ(lib.sent[0].Info, 1);
    EXPECT_EQ(uint32_t(lib.sent[0].ID), 0xEEEE12u);
    EXPECT_EQ(lib.sent[0].DataCount, 8);
    EXPECT_EQ(lib.sent[0].Data[7], 8);
    // A count past the array passes no more than the array holds.
    lib.writeOk = true;
    WriteCanFrames(500, text);
    EXPECT_EQ(lib.sent.size(), size_t(kCanTxFrameCount));
}

TEST_F(ToolsCanTest, FilterKeepsBaseAndNext)
{
    open();
    lib.events = {frameEvent(0xEEEE00, 0, 1), frameEvent(0xEEEE01, 1, 2), frameEvent(0xEEEE02, 2, 3),
                  frameEvent(0xEEEE03, 3, 4)};
    // Base 0xEEEE01 lets through 0xEEEE01 and 0xEEEE02; the neighbours 0xEEEE00 and 0xEEEE03 are
    // dropped, and the kept frames move up to index 0 and 1.
    SetCanFilter(0xEEEE01);
    ASSERT_EQ(ReadCanFrames(250), 2);
    EXPECT_EQ(uint32_t(CanRxFrames[0].ID), 0xEEEE01u);
    EXPECT_EQ(CanRxFrames[0].Data[0], 2);
    EXPECT_EQ(uint32_t(CanRxFrames[1].ID), 0xEEEE02u);
    // A filter of zero keeps all four frames, which the fake library delivers again.
    SetCanFilter(0);
    EXPECT_EQ(ReadCanFrames(250), 4);
    EXPECT_EQ(uint32_t(CanRxFrames[3].ID), 0xEEEE03u);
}

TEST_F(ToolsCanTest, StatusEventsAndIntervals)
{
    open();
    // A batch of status events without a single frame still reports 1.
    lib.events.assign(150, statusEvent(0));
    EXPECT_EQ(ReadCanFrames(250), 1);

    // Three frames among five events: once frames are present, the status events do not add to the
    // count.
    lib.events = {frameEvent(1, 100), statusEvent(101), frameEvent(2, 105), statusEvent(110),
                  frameEvent(3, 111)};
    EXPECT_EQ(ReadCanFrames(250), 3);

    // Measured to the event just before, whatever its kind.
    lib.events = {frameEvent(1, 0), statusEvent(10), frameEvent(2, 40)};
    EXPECT_EQ(ReadCanFrames(250), 2);
    // The frame at 40 is measured from the status event at 10, giving 30, and not from the frame
    // at 0, which would give 40.
    EXPECT_EQ(CanMaxInterval, 30u);

    // With the port closed a read returns nothing and also clears the interval left by the read
    // before.
    CloseCanPort();
    EXPECT_EQ(ReadCanFrames(250), 0);
    EXPECT_EQ(CanMaxInterval, 0u);
}

} // namespace
