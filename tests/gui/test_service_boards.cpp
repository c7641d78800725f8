// The insulation, speed-sensor and error-buffer windows of the service
// terminal, offscreen, against the simulated controller on the fake port.
#include "fakes/link_fixture.h"
#include "link/varvar.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "service/protocol/terminal_context.h"
#include "service/protocol/vararozav_bios.h"
#include "service/windows/vararozav_error_buffer.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_service_boards.h"
#include "service/windows/vararozav_ss.h"
#include "service/windows/vararozav_zimra.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each test operates the service windows through their own controls: a write on the fake port goes
// into the simulated controller, and its answers come back through the same port. The tests then
// compare what the widgets show with the words the simulator recorded. The base fixture builds
// that loop and clears the process-wide terminal state afterwards; the derived fixtures pick a
// window and script a board's replies. Replies must be scripted before the click that asks for
// them. Two histories are read: the raw requests, which keep growing until cleared, and the served
// commands, which the synchronize helpers empty.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using Words = std::vector<uint32_t>;
using Pair = std::pair<uint8_t, uint8_t>;

// Members are destroyed in reverse order, so the form, declared after the link and the simulator,
// can't outlive either of them even without the explicit reset in the destructor.
struct BoardWindowsTest : ::testing::Test {
    QTemporaryDir dir;
    LinkFixture link;
    BenchSim sim;
    std::unique_ptr<TVArarozav_form> form;
    TVArarozav_ServiceBoards* boards = nullptr;

    BoardWindowsTest()
    {
        // Must be set before the form is built, because the form takes the directory as its
        // constructor argument.
        AppDir = dir.path() + '/';
        // Closes the loop: every chunk the terminal writes is fed to the simulator, which may
        // return none, one or several chunks, each delivered with its own delay. The lambda holds
        // `this`, so it's valid just as long as the fixture.
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
        // Left hidden: its logs then cost nothing to lay out while a window runs.
        form = std::make_unique<TVArarozav_form>(AppDir);
        // A plain pointer looked up from the finished form. The fixture doesn't delete it, and it
        // must not be used once the form has been reset.
        boards = TVArarozav_ServiceBoards::of(form.get());
    }
    ~BoardWindowsTest() override
    {
        // The form goes first, while the globals below still hold their values. They outlive the
        // fixture, so they are put back here: ABusyTerminalRefusesBothButtons, for one, ends with
        // Busy still true, and the next test in the process would start with a terminal that
        // refuses its commands.
        form.reset();
        TerminalContext = {};
        DataSynchronized = false;
        TerminalAbort = 0;
        BiosHooks() = {};
        AppDir.clear();
    }

    // Sets the reply to one command, written as "group,command=words"; a form like "11,3=0/7"
    // makes the board refuse it. A scripted reply stays in force for repeated requests until
    // another script for the same command replaces it, which the loops of 150 clicks rely on.
    void script(const char* text)
    {
        std::string error;
        // A failed ASSERT returns from this helper only; the calling test carries on, so a bad
        // script shows up here first and then as odd expectations later.
        ASSERT_TRUE(ScriptServiceResult(sim.service(), text, &error)) << error;
    }

    // The argument words of every frame of one command, in order.
    std::vector<Words> sent(uint8_t group, uint8_t command) const
    {
        std::vector<Words> out;
        for (const auto& q : sim.requests()) {
            // The length test comes first because the second byte is read right after it. That
            // byte selects the frame size, and requests outside 0x28 to 0x2C are not counted.
            if (q.size() < 2 || q[1] < 0x28 || q[1] > 0x2C)
                continue;
            // The five frame kinds carry 1, 2, 4, 8 or 16 argument words. The words start at byte
            // 2, and the group and command bytes follow them: with 0x2A there are 4 words in bytes
            // 2 to 17, the group in byte 18 and the command in byte 19.
            const size_t n = q[1] == 0x28 ? 1 : q[1] == 0x29 ? 2 : q[1] == 0x2A ? 4 : q[1] == 0x2B ? 8 : 16;
            // A frame shorter than its kind demands is skipped before the bytes behind the words
            // are read.
            if (q.size() < 4 + 4 * n || q[2 + 4 * n] != group || q[3 + 4 * n] != command)
                continue;
            Words w(n);
            // Words are little-endian: bytes 40 1F 00 00 give 0x1F40, or 8000. Each byte is
            // widened before the shift, since a byte of 0x80 or more shifted by 24 wouldn't fit a
            // signed int.
            for (size_t i = 0; i < n; ++i)
                w[i] = uint32_t(q[2 + 4 * i]) | uint32_t(q[3 + 4 * i]) << 8 | uint32_t(q[4 + 4 * i]) << 16 |
                       uint32_t(q[5 + 4 * i]) << 24;
            out.push_back(w);
        }
        return out;
    }
    // The board commands served, synchronization of the terminal left out.
    std::vector<Pair> boardCommands() const
    {
        // Reads the served list, not the raw requests, so clearing that list restarts this history
        // while sent() still sees the older frames. The boards tested here use groups 9, 10, 11
        // and 20.
        std::vector<Pair> out;
        for (const Pair& p : sim.service().served)
            if (p.first >= 9)
                out.push_back(p);
        return out;
    }
    QStringList total() const { return form->MemoTotal->allLines(); }
    // A 32-bit value of a Mode2 buffer at word `i` of a buffer at `address`.
    void putBufferWord(uint32_t address, uint32_t i, int32_t v)
    {
        // One 32-bit value takes two 16-bit memory words, low half first. For i = 3 at 0x1000 the
        // value -400000, 0xFFF9E580, puts 0xE580 at 0x1006 and 0xFFF9 at 0x1007.
        sim.setMemWord(address + 2 * i, uint16_t(uint32_t(v)));
        sim.setMemWord(address + 2 * i + 1, uint16_t(uint32_t(v) >> 16));
    }
};

// ---- error buffer

struct ErrorBufferTest : BoardWindowsTest {
    TVArarozav_ErrorBufferForm& w() { return *boards->ErrorBufferForm; }
    void waiting(std::initializer_list<std::pair<const char*, uint32_t>> messages)
    {
        // Adds behind whatever an earlier load left in the ring, straight into the simulator and
        // without any protocol traffic.
        for (auto [text, count] : messages)
            sim.service().errorRing.waiting.push_back({text, count});
    }
    std::vector<uint32_t> slotsAsked() const
    {
        std::vector<uint32_t> asked;
        // The first argument word of command 11,2 is the slot number, so the list gives the order
        // in which the ring was walked.
        for (const Words& a : sent(11, 2))
            asked.push_back(a[0]);
        return asked;
    }
};

TEST_F(ErrorBufferTest, TheButtonShowsTheWindowWithItsCaption)
{
    form->ErrorBuffer_FormBtn->click();
    EXPECT_TRUE(w().isVisible());
    EXPECT_FALSE(w().isModal());
    EXPECT_EQ(w().windowTitle(), "Буффер ошибок 0");
    // "Memo1" is the log's initial text. A load that fetches messages replaces it, while a load of
    // an empty ring leaves it standing.
    EXPECT_EQ(w().logLines(), QStringList{"Memo1"});
}

TEST_F(ErrorBufferTest, LoadWrapsTheRingFoldsRunsAndEmptiesTheRing)
{
    SimErrorRing& ring = sim.service().errorRing;
    ring.capacity = 32;
    ring.oldest = 30;
    waiting({{"Overheat", 1}, {"Overheat", 1}, {"Overheat", 1}, {"Lost sync", 2}, {"Overheat", 1}});

    w().Command_InfoLoadBtn->click();

    // Slot numbers wrap at the capacity: (30 + i) mod 32 for i = 0 to 4 gives 30, 31, 0, 1, 2.
    EXPECT_EQ(slotsAsked(), (std::vector<uint32_t>{30, 31, 0, 1, 2}));
    // Only neighbours fold: three single "Overheat" entries become 3, but the last one comes after
    // "Lost sync" and so starts a record of its own.
    EXPECT_EQ(w().logLines(),
              (QStringList{"Overheat ( 3 раз ) ", "Lost sync ( 2 раз ) ", "Overheat ( 1 раз ) "}));
    ASSERT_EQ(sent(11, 4).size(), 1u);
    // The clear command carries the number of ring entries fetched, 5, and not the sum of their
    // repeat counts, which would be 6.
    EXPECT_EQ(sent(11, 4)[0][0], 5u);
    EXPECT_TRUE(ring.waiting.empty());
    // The second synchronization shows the emptied ring.
    EXPECT_EQ(sent(11, 1).size(), 2u);
    EXPECT_EQ(w().ProgressBar1->maximum(), 32);
    EXPECT_EQ(w().ProgressBar1->value(), 0);
    EXPECT_TRUE(total().contains("Error buffer: clear ... Ok"));
    EXPECT_FALSE(TerminalContext.Busy);

    // A second load appends; one that clears first starts again.
    waiting({{"Lost sync", 1}});
    w().Command_InfoLoadBtn->click();
    // Three lines plus one: the newest record was "Overheat", so "Lost sync" can't fold into it.
    EXPECT_EQ(w().logLines().size(), 4);
    waiting({{"Lost sync", 1}});
    w().LogMemo_clear_before_load->setChecked(true);
    w().Command_InfoLoadBtn->click();
    // The records are emptied along with the text. Had the earlier "Lost sync" record survived,
    // the new one would have folded into it and shown 2.
    EXPECT_EQ(w().logLines(), QStringList{"Lost sync ( 1 раз ) "});
    EXPECT_EQ(w().records().count(), 1);
}

TEST_F(ErrorBufferTest, AFullCountGoesOnInANewLine)
{
    // The first record has room for one more repeat below the 32-bit limit. Of the 5 that follow,
    // 1 fills it to 4294967295 and the other 4 open a new record, so no repeat is lost to
    // overflow.
    waiting({{"Fault", 0xFFFFFFFFu - 1}, {"Fault", 5}});
    w().Command_InfoLoadBtn->click();
    EXPECT_EQ(w().logLines(), (QStringList{"Fault ( 4294967295 раз ) ", "Fault ( 4 раз ) "}));
    // A full record takes no more: the next one keeps counting.
    waiting({{"Fault", 1}});
    w().Command_InfoLoadBtn->click();
    EXPECT_EQ(w().logLines(), (QStringList{"Fault ( 4294967295 раз ) ", "Fault ( 5 раз ) "}));
}

TEST_F(ErrorBufferTest, AnEmptyRingEndsAfterTheFirstSynchronization)
{
    w().Command_InfoLoadBtn->click();
    // With nothing waiting there is no fetch, no clear and no second synchronization.
    EXPECT_EQ(boardCommands(), (std::vector<Pair>{{11, 1}}));
    EXPECT_EQ(w().logLines(), QStringList{"Memo1"});
}

TEST_F(ErrorBufferTest, ARingNoFetchCanFollowIsRefusedAndNotCleared)
{
    // waiting, oldest, -, capacity, message words
    for (const char* reply : {"11,1=1,0,0,0,16", "11,1=3,0,0,2,16", "11,1=1,0,0,8,600", "11,1=1,0,0,8,0"}) {
        // In turn: a capacity of zero, 3 messages waiting in a ring of 2, a message size of 600
        // words and a message size of zero. Each is refused on the parameters alone.
        SCOPED_TRACE(reply);
        // Emptied for every reply, so the check below sees this load only: the one
        // synchronization, with neither a fetch nor a clear after it.
        sim.service().served.clear();
        script(reply);
        w().Command_InfoLoadBtn->click();
        EXPECT_EQ(boardCommands(), (std::vector<Pair>{{11, 1}}));
        EXPECT_TRUE(total().last().startsWith("Error buffer: wrong ring parameters"));
    }
    // A message that claims more bytes than its slot holds ends the load before it is stored.
    sim.service().scripted.clear();
    // With the scripted replies dropped, the ring parameters come from the simulated ring again.
    // Four 16-bit words hold 8 bytes, and the reply scripted below claims 9.
    sim.service().errorRing.messageWords = 4;
    waiting({{"12345678", 1}});
    script("11,2=9,1,0");
    w().Command_InfoLoadBtn->click();
    // Nothing is stored and no clear is sent, so the message stays on the board for a later load.
    EXPECT_EQ(w().records().count(), 0);
    EXPECT_TRUE(sent(11, 4).empty());
    EXPECT_EQ(sim.service().errorRing.waiting.size(), 1u);
}

TEST_F(ErrorBufferTest, AFailedStepEndsTheLoadAndKeepsWhatCame)
{
    waiting({{"One", 1}, {"Two", 1}});
    // The first message's address is refused.
    script("11,3=0/7");
    w().Command_InfoLoadBtn->click();
    // The load stops at the refused 11,3 of the first message: the second slot is never asked for,
    // and neither the clear nor the closing synchronization goes out. Both messages remain in the
    // ring, and the busy flag is lowered on this path too.
    EXPECT_EQ(sent(11, 2).size(), 1u);
    EXPECT_TRUE(sent(11, 4).empty());
    EXPECT_EQ(sent(11, 1).size(), 1u);
    EXPECT_EQ(sim.service().errorRing.waiting.size(), 2u);
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(ErrorBufferTest, ABusyTerminalRefusesBothButtons)
{
    TerminalContext.Busy = true;
    // Both clicks must be refused before any traffic: each writes one line to the total log, and
    // the board serves nothing.
    w().Command_SynchronizeBtn->click();
    w().Command_InfoLoadBtn->click();
    EXPECT_EQ(total().count("Terminal is Buzy! Try later."), 2);
    EXPECT_TRUE(sim.service().served.empty());
}

TEST(ErrorRecords, OnlyTheNewestRecordFoldsIntoItsPredecessor)
{
    T_info_array a;
    const uint8_t x[] = {'X'}, y[] = {'Y'};
    a.append(1, 1, 0, x);
    a.append(1, 1, 0, y);
    a.append(1, 1, 0, x);
    EXPECT_EQ(a.count(), 3);
    // Same text, different length: not the same message.
    a.append(0, 1, 0, x);
    EXPECT_EQ(a.count(), 4);
    // Neighbouring texts differ, so entries can't fold and each append needs a record of its own.
    // Four records exist already, so the last four calls find the array full and the count stops
    // at the limit.
    for (int i = 0; i < kMaxErrorRecords; ++i)
        a.append(1, 1, 0, i % 2 ? x : y);
    EXPECT_EQ(a.count(), kMaxErrorRecords);
    EXPECT_FALSE(a.append(1, 1, 0, x));
}

// What a plot shows: its x range and how many of a channel's points lie in it.
struct Shown {
    double lo, hi;
    int points;
    // Compares the doubles exactly, which works because the axis limits in these tests are whole
    // numbers.
    bool operator==(const Shown&) const = default;
};
// Lets a failed comparison print the range and the point count instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Shown& s)
{
    return os << s.lo << ".." << s.hi << " with " << s.points << " points";
}
Shown shown(const TiPlot* plot, int channel = 0)
{
    const auto [lo, hi] = plot->xRange();
    // Both ends of the range count. Points outside it stay stored in the plot, so this number can
    // be far below pointCount(): 150 samples on an axis that starts at 80 give 70.
    int n = 0;
    for (int i = 0; i < plot->pointCount(channel); ++i)
        n += plot->point(channel, i).x() >= lo && plot->point(channel, i).x() <= hi;
    return {lo, hi, n};
}

// ---- speed sensor

struct SsTest : BoardWindowsTest {
    TVArarozav_SsForm& w() { return *boards->SsForm; }

    // Descriptors: sync half period 10..40 step 10; tau 10..25 step 5; timeout
    // fixed at 300; filter 2..8 step 2; value bits 10..14, default 12.
    void scriptBoard()
    {
        // The first three words of a timing list work together: for tau, 0x40001 and 0x50000 mean
        // indices 1 to 4 with step 5, so the values run from (1 + 1) * 5 = 10 to (4 + 1) * 5 = 25,
        // and the 1 after them makes the list editable. The timeout has 0 there and default index
        // 2 with step 100, hence (2 + 1) * 100 = 300. The last word packs the bit counts in bytes:
        // 0x0A to 0x0E, default 0x0C.
        script("20,0=0x30000,0xA0000,1,0x40001,0x50000,1,0x30000,0x640002,0,0x30000,0x20000,1,0x10C0E0A");
        // Channel bits, half period, filter, tau, timeout, value bits. The window sends its own
        // parameters in another order, with tau ahead of the filter, so the two lists must not be
        // mixed up.
        script("20,1=5,30,4,15,300,12");
        script("20,5=1");
    }
    void synchronize()
    {
        scriptBoard();
        w().Command_SynchronizeBtn->click();
        ASSERT_TRUE(w().synchronized());
        // Forgets the commands of the synchronization itself, so a test's checks on the served
        // list start from zero.
        sim.service().served.clear();
    }
    static QStringList items(QComboBox* c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
};

TEST_F(SsTest, SynchronizationFillsTheListsFromTheBoardsDescriptors)
{
    form->Ss0_FormBtn->click();
    EXPECT_EQ(w().windowTitle(), "Plane Speed sensor 0");
    EXPECT_TRUE(w().isVisible());
    scriptBoard();
    w().Command_SynchronizeBtn->click();

    ASSERT_TRUE(w().synchronized());
    EXPECT_EQ(items(w().Pause_ns), (QStringList{"10", "20", "30", "40"}));
    EXPECT_EQ(items(w().Tay_ns), (QStringList{"10", "15", "20", "25"}));
    EXPECT_EQ(items(w().Tay_min_ns), items(w().Tay_ns));
    // Not editable: its default alone, and the box disabled.
    EXPECT_EQ(items(w().Timeout_period_ns), QStringList{"300"});
    EXPECT_FALSE(w().Timeout_period_ns->isEnabled());
    EXPECT_EQ(items(w().Value_bits), (QStringList{"10", "11", "12", "13", "14"}));
    EXPECT_EQ(w().Pause_ns->currentText(), "30");
    EXPECT_EQ(w().Filter_ns->currentText(), "4");
    EXPECT_EQ(w().Tay_ns->currentText(), "15");
    EXPECT_EQ(w().Value_bits->currentText(), "12");
    EXPECT_EQ(w().Tay_min_ns->currentText(), "10");
    // One whole sync period, not the tau list's end.
    EXPECT_EQ(w().Tay_max_ns->currentText(), "60");
    // The channel word 5 is binary 101: channels 0 and 2 are in use, channel 1 is not.
    EXPECT_TRUE(w().Channel_useit[0]->active());
    EXPECT_FALSE(w().Channel_useit[1]->active());
    EXPECT_TRUE(w().Channel_useit[2]->active());
    EXPECT_EQ(w().Channel_useit[0]->centerText(), "On");
    // Nothing was sent back while the controls were set, then work enable.
    EXPECT_EQ(boardCommands(), (std::vector<Pair>{{20, 0}, {20, 1}, {20, 5}}));
    // The board number, then 1 to switch the work on. The lamp checked below follows the board's
    // reply.
    EXPECT_EQ(sent(20, 5)[0], (Words{0, 1, 0, 0}));
    EXPECT_TRUE(w().iLed_EnableWork->active());
}

TEST_F(SsTest, ParametersGoOutOnlyOnceSynchronized)
{
    // The signal is emitted directly in place of a mouse click. Before synchronization the lamp
    // still toggles, but no frame leaves the window.
    emit w().Channel_useit[1]->clicked();
    w().Pause_ns->setEditText("20");
    EXPECT_TRUE(sim.service().served.empty());
    EXPECT_TRUE(w().Channel_useit[1]->active());

    synchronize();
    w().Pause_ns->setEditText("20");
    // The board's channel bits replaced the click made before.
    emit w().Channel_useit[1]->clicked();
    const auto frames = sent(20, 2);
    ASSERT_EQ(frames.size(), 2u);
    // Board, channel bits, half period, tau, filter, timeout and value bits; the unused rest of
    // the 16 words is zero. Just the half period differs from what the board reported.
    EXPECT_EQ(frames[0], (Words{0, 5, 20, 15, 4, 300, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Switching channel 1 on turns the bits 5 into 5 | 2 = 7.
    EXPECT_EQ(frames[1][1], 7u);

    // A failed part of a new synchronization leaves the window unsynchronized.
    script("20,1=0/9");
    // The first request succeeds and the second is refused. The earlier synchronized state isn't
    // kept, so the edit below sends nothing and the frame count stays at 2.
    w().Command_SynchronizeBtn->click();
    EXPECT_FALSE(w().synchronized());
    w().Pause_ns->setEditText("40");
    EXPECT_EQ(sent(20, 2).size(), 2u);
}

TEST_F(SsTest, DataShowsLiveValueAndAngleOfTheChannelsInUse)
{
    synchronize();
    // Channel 0: no answer, value 5; channel 1 (not in use): live, value 100.
    script("20,3=0x8005,100,0x0FFF,0x18005");
    w().UpdateStatusBtn->click();
    // Bit 15 of the word marks a sensor that doesn't answer: 0x8005 is value 5 with a red lamp.
    // The value is still shown.
    EXPECT_FALSE(w().Ch_live_iLed[0]->active());
    EXPECT_EQ(w().Ch_live_iLed[0]->currentColor(), QColor(Qt::red));
    EXPECT_EQ(w().Ch_value[0]->text(), "5");
    EXPECT_EQ(w().Ch_angle[0]->text(), "0.44"); // 5 / 4096 × 360
    EXPECT_TRUE(w().Ch_value[0]->isEnabled());
    EXPECT_EQ(w().Ch_value[1]->text(), "100");
    EXPECT_FALSE(w().Ch_value[1]->isEnabled());
    // A channel not in use gets a dark lamp although its word says live; red is kept for a channel
    // in use that doesn't answer.
    EXPECT_FALSE(w().Ch_live_iLed[1]->active());
    EXPECT_EQ(w().Ch_live_iLed[1]->currentColor(), QColor(0, 0x55, 0));
    EXPECT_TRUE(w().Ch_live_iLed[2]->active());
    // 0x0FFF is 4095, so the angle is 4095 / 4096 * 360 = 359.91. The divisor is 2 to the power of
    // the 12 value bits.
    EXPECT_EQ(w().Ch_angle[2]->text(), "359.91");
    // Only the low 16 bits of a word count.
    EXPECT_EQ(w().Ch_value[3]->text(), "5");
}

TEST_F(SsTest, TheTimerRefreshesOnlyWhileItsLampIsLitAndTheTerminalIdle)
{
    emit w().UpdateStatusAuto_iLed->clicked();
    EXPECT_TRUE(w().StatusUpdateAuto_Timer->isActive());
    EXPECT_EQ(w().UpdateStatusAuto_iLed->centerText(), "On");
    TerminalContext.Busy = true;
    // The timer's handler is called by hand, so the test needn't wait for it. Unlike a button, it
    // skips a busy terminal without a line in the log, which would otherwise fill up at every
    // tick.
    w().StatusUpdateAuto_TimerTimer();
    EXPECT_TRUE(sim.service().served.empty());
    EXPECT_FALSE(total().contains("Terminal is Buzy! Try later."));
    TerminalContext.Busy = false;
    w().StatusUpdateAuto_TimerTimer();
    EXPECT_EQ(sent(20, 3).size(), 1u);

    // A refresh that fails with an error stops itself rather than repeat the message.
    w().Value_bits->setEditText("x");
    // The refresh needs the value bits as a number, and "x" fails to convert. That must give one
    // message, stop the timer, darken the lamp and lower the busy flag.
    w().StatusUpdateAuto_TimerTimer();
    EXPECT_FALSE(w().StatusUpdateAuto_Timer->isActive());
    EXPECT_FALSE(w().UpdateStatusAuto_iLed->active());
    EXPECT_EQ(link.dialogs.shown.size(), 1u);
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(SsTest, ATauScanStepsThroughTheRangeAndRestoresTau)
{
    synchronize();
    script("20,3=0x0007");
    w().Tay_min_ns->setEditText("10");
    w().Tay_max_ns->setEditText("20");
    // The click returns when the scan is over, so its results can be checked on the next lines.
    // Events are still handled in between, which is how a second click can get in.
    w().TayTune_Btn->click();
    // 10, 15, 20, then tau back to 15.
    std::vector<uint32_t> taus;
    // Word 3 of a parameter frame is tau.
    for (const Words& a : sent(20, 2))
        taus.push_back(a[3]);
    EXPECT_EQ(taus, (std::vector<uint32_t>{10, 15, 20, 15}));
    // Three steps give three reads but four parameter frames, the fourth being the one that
    // restores tau.
    EXPECT_EQ(sent(20, 3).size(), 3u);
    EXPECT_EQ(w().Tay_ns->currentText(), "15");
    EXPECT_EQ(w().TayTune_Plot->pointCount(0), 3);
    // Channel 0 of the plot shows whether the sensor answered, 10000 for live, and channel 1 the
    // value read. Bit 15 is clear in 0x0007, so the steps count as live with value 7.
    EXPECT_EQ(w().TayTune_Plot->point(0, 1), QPointF(15, 10000));
    EXPECT_EQ(w().TayTune_Plot->point(1, 2), QPointF(20, 7));
    EXPECT_EQ(w().TayTune_Btn->text(), "Запустить сканирование");
    EXPECT_FALSE(w().scanRunning());

    // Min equal to max: one step.
    w().Tay_max_ns->setEditText("10");
    w().TayTune_Btn->click();
    EXPECT_EQ(sent(20, 3).size(), 4u);

    // A second click stops the scan after its step.
    w().Tay_max_ns->setEditText("25");
    // Runs while the scan handles events. The check keeps the click from starting a new scan when
    // none is running.
    link.onPump = [this] {
        if (w().scanRunning())
            w().TayTune_Btn->click();
    };
    w().TayTune_Btn->click();
    // Removed before the clicks below, so that it can't interfere with them.
    link.onPump = nullptr;
    EXPECT_EQ(sent(20, 3).size(), 5u);
    EXPECT_TRUE(w().TayTune_Btn->isEnabled());

    w().Tay_min_ns->setEditText("");
    w().TayTune_Btn->click();
    EXPECT_EQ(link.dialogs.messages().last(),
              "Ошибка в TVArarozav_SsForm.TayTune : Tay_min_ns.Text must be NOT empty");
    // The maximum is still 25, so a minimum of 30 is refused. Neither bad range causes a read: the
    // count stays at 5.
    w().Tay_min_ns->setEditText("30");
    w().TayTune_Btn->click();
    EXPECT_EQ(link.dialogs.messages().last(), "Ошибка в TVArarozav_SsForm.TayTune : max must be >= min");
    EXPECT_EQ(sent(20, 3).size(), 5u);
}

// The scan's points lie inside the axis, which follows a scan that runs past
// its span of 1000 ns.
TEST_F(SsTest, TheScanPlotShowsItsPointsOnATauAxis)
{
    EXPECT_EQ(shown(w().TayTune_Plot), (Shown{0, 1000, 0}));
    synchronize();
    script("20,3=0x0007");
    struct Case {
        const char *min, *max;
        // Tau advances in steps of 5, both ends included: (600 - 50) / 5 + 1 = 111 points and
        // (1200 - 900) / 5 + 1 = 61. In the second case the axis has moved so that 1200 lies at 70
        // % of its span: 1200 - 700 = 500.
        Shown live, value;
    } cases[] = {
        {"50", "600", {0, 1000, 111}, {0, 1000, 111}},
        {"900", "1200", {500, 1500, 61}, {500, 1500, 61}},
        // A new scan starts from the axis' own span again.
        {"20", "40", {0, 1000, 5}, {0, 1000, 5}},
    };
    for (const Case& c : cases) {
        w().Tay_min_ns->setEditText(c.min);
        w().Tay_max_ns->setEditText(c.max);
        w().TayTune_Btn->click();
        EXPECT_EQ(shown(w().TayTune_Plot, 0), c.live) << c.min;
        EXPECT_EQ(shown(w().TayTune_Plot, 1), c.value) << c.min;
    }
    EXPECT_EQ(w().TayTune_Plot->lastPoint(1), QPointF(40, 7));
}

TEST_F(SsTest, AScanBeforeSynchronizationReadsButSendsNoParameters)
{
    // Nothing has filled the boxes without a synchronization, so the numbers are typed in. Equal
    // limits make a scan of one step.
    w().Tay_min_ns->setEditText("100");
    w().Tay_max_ns->setEditText("100");
    w().Tay_ns->setEditText("5");
    w().Value_bits->setEditText("12");
    w().TayTune_Btn->click();
    EXPECT_EQ(sent(20, 3).size(), 1u);
    EXPECT_TRUE(sent(20, 2).empty());
    EXPECT_EQ(w().Tay_ns->currentText(), "5");
}

TEST_F(SsTest, IoConfigurationRunsItsStepsAndLightsItsArrow)
{
    w().iLedArrow_ch0_1_to_ch2_3Click();
    const auto frames = sent(20, 4);
    ASSERT_EQ(frames.size(), 4u);
    // plane, request, rede direction, rede enable, tx source, tx register, tx enable
    EXPECT_EQ(frames[0], (Words{0, 0, 0, 0, 0, 0, 0, 0}));
    // Each frame is built from the board's last reply plus the change of its own step. The
    // simulated board answers zeros here, so a bit set in one step is gone in the next frame.
    EXPECT_EQ(frames[1], (Words{0, 0, 0x0F, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frames[2], (Words{0, 0, 0, 0xFF, 0, 0, 0, 0})); // the reply cleared the directions
    EXPECT_EQ(frames[3], (Words{0, 0, 0, 0, 0xFF, 0, 0x0F, 0}));
    EXPECT_TRUE(w().iLedArrow_ch0_1_to_ch2_3->active());
    EXPECT_FALSE(w().iLedArrow_ch2_3_to_ch0_1->active());

    // A refused step ends the sequence with both arrows dark.
    script("20,4=0/3");
    w().iLedArrow_ch2_3_to_ch0_1Click();
    // Four frames from the first sequence plus the one that was refused; the remaining steps are
    // not sent.
    EXPECT_EQ(sent(20, 4).size(), 5u);
    EXPECT_FALSE(w().iLedArrow_ch0_1_to_ch2_3->active());
    EXPECT_FALSE(w().iLedArrow_ch2_3_to_ch0_1->active());
}

// Each configuration button's steps, as the board receives them (the board
// answers zeros, so every frame holds only that step's own changes).
TEST_F(SsTest, EachIoConfigurationSendsItsStepsThenShowsItsArrow)
{
    using F = TVArarozav_SsForm;
    struct Case {
        const char* name;
        // A member pointer lets one loop run all three handlers on the same window.
        void (F::*click)();
        std::vector<Words>
            frames; // plane, request, rede direction, rede enable, tx source, tx register, tx enable
        bool arrow01to23, arrow23to01;
    };
    // The two arrow cases mirror each other: the direction and tx enable words use the low four
    // bits, 0x0F, one way and the high four, 0xF0, the other. The default sequence has three
    // frames and enables neither.
    const std::vector<Case> cases = {
        {"ch0_1_to_ch2_3",
         &F::iLedArrow_ch0_1_to_ch2_3Click,
         {{0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0x0F, 0, 0, 0, 0, 0},
          {0, 0, 0, 0xFF, 0, 0, 0, 0},
          {0, 0, 0, 0, 0xFF, 0, 0x0F, 0}},
         true,
         false},
        {"ch2_3_to_ch0_1",
         &F::iLedArrow_ch2_3_to_ch0_1Click,
         {{0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0xF0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0xFF, 0, 0, 0, 0},
          {0, 0, 0, 0, 0xFF, 0, 0xF0, 0}},
         false,
         true},
        {"Default",
         &F::TestIO_Default_BtnClick,
         {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0xFF, 0, 0, 0}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An arrow lit before: the sequence decides what shows at its end.
        w().iLedArrow_ch0_1_to_ch2_3->setActive(true);
        w().iLedArrow_ch2_3_to_ch0_1->setActive(true);
        // sent() reads the whole request history, so without this each case would also see the
        // frames of the cases before it.
        sim.clearRequests();
        (w().*c.click)();
        EXPECT_EQ(sent(20, 4), c.frames);
        EXPECT_EQ(w().iLedArrow_ch0_1_to_ch2_3->active(), c.arrow01to23);
        EXPECT_EQ(w().iLedArrow_ch2_3_to_ch0_1->active(), c.arrow23to01);
    }

    // A refused step of the default sequence leaves the arrows as they were.
    w().iLedArrow_ch2_3_to_ch0_1->setActive(true);
    // The arrow sequences end with both arrows dark when a step is refused, while the default one
    // changes them only after its last step succeeds. Its run in the loop left them dark, so one
    // is lit again before this check.
    script("20,4=0/3");
    w().TestIO_Default_BtnClick();
    EXPECT_TRUE(w().iLedArrow_ch2_3_to_ch0_1->active());
}

TEST_F(SsTest, IoLampsFollowTheReplyWithTheirWords)
{
    // Word n has only bit n set, so a reply word applied to the wrong row of lamps would light the
    // wrong lamp. The reply leaves out the board and request words: it starts with the direction
    // word, which is why tx source is its third word.
    script("20,4=1,2,4,8,16,32,64,128");
    emit w().IoLed[TVArarozav_SsForm::TxSorce][3]->clicked();
    ASSERT_EQ(sent(20, 4).size(), 1u);
    // The click went out as bit 3 of the tx source word. The reply has bit 2 there instead, so
    // lamp 3 falls back to "Sync": the board's answer wins over the click.
    EXPECT_EQ(sent(20, 4)[0][4], 1u << 3);
    using F = TVArarozav_SsForm;
    EXPECT_TRUE(w().IoLed[F::RedeReg][0]->active());
    EXPECT_EQ(w().IoLed[F::RedeReg][0]->centerText(), "Out");
    EXPECT_EQ(w().IoLed[F::RedeReg][1]->centerText(), "In");
    EXPECT_EQ(w().IoLed[F::TxSorce][2]->centerText(), "Reg");
    EXPECT_EQ(w().IoLed[F::TxSorce][3]->centerText(), "Sync");
    EXPECT_EQ(w().IoLed[F::RxStatus][7]->centerText(), "1");
    EXPECT_EQ(w().IoLed[F::TxEn][4]->centerText(), "On");
    w().TestIO_update_status_Btn->click();
    // The update button sets the request word to 1; the lamp click before it changed a register
    // word.
    EXPECT_EQ(sent(20, 4)[1][1], 1u);
}

// ---- insulation board

struct ZimraTest : BoardWindowsTest {
    TVArarozav_ZimraForm& w(int i = 0) { return *boards->ZimraForm[size_t(i)]; }
    // Relay 2 on; ADC 0x123456 and -5; times 10, 20, 30; roles reed 1, K1 1,
    // K2 7; R1, R2, U; 0 V min -3, max 9; calibration 2500 mV at 1000;
    // channel 1; Mode1.
    void scriptBoard()
    {
        // The bit words count from zero: relay word 2 is bit 1, the relay labelled 2, and channel
        // word 2 is channel 1. The roles are bytes from the low end: 0x070101 gives the reed relay
        // 1, K1 1 and K2 7, and as there is no box with index 7, K2 appears on no label.
        script("9,3=2,0x123456,0xFFFFFFFB,10,20,30,0x070101,1000,2000,24,0xFFFFFFFD,9,2500,1000,2,1");
        // Lower limit, upper limit and current number of measuring iterations.
        script("9,4=1,8,6");
    }
    void synchronize(int i = 0)
    {
        scriptBoard();
        w(i).Command_Zimra_SynchronizeBtn->click();
        ASSERT_TRUE(w(i).synchronized());
        sim.service().served.clear();
    }
};

TEST_F(ZimraTest, SynchronizationShowsTheBoardAndSendsNothingBack)
{
    form->Zimra1_FormBtn->click();
    EXPECT_EQ(w(1).windowTitle(), "Plane Zimra 1");
    EXPECT_TRUE(w(1).isVisible());
    scriptBoard();
    w(1).Command_Zimra_SynchronizeBtn->click();

    TVArarozav_ZimraForm& z = w(1);
    ASSERT_TRUE(z.synchronized());
    EXPECT_EQ(boardCommands(), (std::vector<Pair>{{9, 3}, {9, 4}}));
    // The second window puts its own board number, 1, in the first argument word.
    EXPECT_EQ(sent(9, 3)[0][0], 1u);
    // Relay 2 on, and the interlock lets only it be switched.
    EXPECT_TRUE(z.Command_Zimra_Rele[1]->isChecked());
    EXPECT_FALSE(z.Command_Zimra_Rele[0]->isEnabled());
    EXPECT_TRUE(z.Command_Zimra_Rele[1]->isEnabled());
    EXPECT_EQ(z.Command_Zimra_Rele[1]->text(), "2, геркон, K1");
    EXPECT_EQ(z.Command_Zimra_Rele[0]->text(), "1");
    // The statistics started from the fields' "0".
    EXPECT_EQ(z.Zimra_Adc_Data[0].hex->text(), "123456");
    EXPECT_EQ(z.Zimra_Adc_Data[0].min->text(), "0");
    EXPECT_EQ(z.Zimra_Adc_Data[0].percent->text(), "0");
    // The sample is 24 bits wide, so -5 is shown as FFFFFB without the upper byte of the 32-bit
    // word.
    EXPECT_EQ(z.Zimra_Adc_Data[1].hex->text(), "FFFFFB");
    EXPECT_EQ(z.Zimra_Adc_Data[1].max->text(), "0");
    EXPECT_EQ(z.Zimra_Adc_Data[1].min->text(), "-5");
    // Maximum 0 and minimum -5 give a difference of 5, which is 100 % of the minimum's size.
    // Channel 0 has a minimum of 0 and shows 0 instead.
    EXPECT_EQ(z.Zimra_Adc_Data[1].percent->text(), "100");
    EXPECT_EQ(z.Zimra_Adc_Data[1].average->text(), "-2"); // -2.5 to the even neighbour
    EXPECT_EQ(z.adcCounter, 1u);
    EXPECT_EQ(z.Value_0_volt_min->text(), "-3");
    EXPECT_EQ(z.Rele_Pause_time_ms->text(), "20");
    EXPECT_FALSE(z.Channel_0_useit->isChecked());
    EXPECT_TRUE(z.Channel_1_useit->isChecked());
    EXPECT_TRUE(z.Mode1_btn->isChecked());
    // Limits 1 and 8: no filter order, the text still the board's.
    EXPECT_EQ(z.Measure_iterations->count(), 0);
    EXPECT_EQ(z.Measure_iterations->currentText(), "6");

    // A mode of 3 keeps the checked button and is stored.
    script("9,3=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3");
    z.Command_Zimra_SynchronizeBtn->click();
    EXPECT_TRUE(z.Mode1_btn->isChecked());
    EXPECT_EQ(z.mode, 3);
    EXPECT_EQ(z.Command_Zimra_Rele[1]->text(), "2"); // roles 0: reed relay, K1, K2 all on box 1
    EXPECT_EQ(z.Command_Zimra_Rele[0]->text(), "1, геркон, K1, K2");
}

TEST_F(ZimraTest, ParametersSendAllSixteenWordsOnlyWhenSynchronized)
{
    w().R1_Om->setText("1500");
    EXPECT_TRUE(sim.service().served.empty());
    synchronize();
    w().Measure_iterations->setEditText("4");
    // The `$` prefix marks a hexadecimal number, so word 7 of the frame is 16.
    w().R1_Om->setText("$10");
    const auto frames = sent(9, 6);
    // One frame for each change after the synchronization; the edit made before it doesn't count.
    ASSERT_EQ(frames.size(), 2u);
    // The first three words are zero and the others repeat the board's values, the negative
    // minimum included. The last word holds the iterations, 4, where the board's own reply has the
    // mode.
    EXPECT_EQ(frames[1],
              (Words{0, 0, 0, 10, 20, 30, 0x070101, 16, 2000, 24, 0xFFFFFFFD, 9, 2500, 1000, 2, 4}));
    EXPECT_TRUE(total().contains("Zimra: paramegers modify ... Ok"));

    // Text that is no number ends the action with the conversion error; the flag is lowered.
    w().R2_Om->setText("12a");
    EXPECT_EQ(sent(9, 6).size(), 2u);
    EXPECT_TRUE(link.dialogs.messages().last().contains("'12a' is not a valid integer value"));
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(ZimraTest, RelaysInterlockAndSwitchOnlyWhenSynchronized)
{
    auto& rele = w().Command_Zimra_Rele;
    // The interlock works on the boxes alone, even without a synchronized board: one relay on
    // disables the other three, and switching it off again frees them all.
    rele[2]->click();
    EXPECT_TRUE(sim.service().served.empty());
    for (int k : {0, 1, 3})
        EXPECT_FALSE(rele[size_t(k)]->isEnabled());
    rele[2]->click();
    for (QCheckBox* b : rele)
        EXPECT_TRUE(b->isEnabled());

    synchronize();
    rele[1]->click(); // off
    for (QCheckBox* b : rele)
        EXPECT_TRUE(b->isEnabled());
    // With the interlock off, several relays may be on together. Turning it on again takes effect
    // at once, although two relays are on by then.
    w().ReleBlocking_is_Off->setChecked(true);
    rele[0]->click();
    rele[3]->click();
    EXPECT_TRUE(rele[2]->isEnabled());
    w().ReleBlocking_is_Off->setChecked(false);
    EXPECT_FALSE(rele[2]->isEnabled());
    // Board, relay index, new state. The synchronization had left relay 2 on, so the first click
    // on it sends a 0.
    EXPECT_EQ(sent(9, 1), (std::vector<Words>{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 3, 1, 0}}));
}

TEST_F(ZimraTest, AdcStatisticsResetAndTheAxisFollows)
{
    w().AcpStatisticClearBtn->click();
    // The limits start at the opposite ends of the signed 24-bit range, so the first sample
    // replaces both the maximum and the minimum.
    EXPECT_EQ(w().Zimra_Adc_Data[0].max->text(), "-8388608");
    EXPECT_EQ(w().Zimra_Adc_Data[0].min->text(), "8388607");
    script("9,5=100,0");
    w().UpdateStatusBtn->click();
    script("9,5=50,0");
    w().UpdateStatusBtn->click();
    const auto& ch0 = w().Zimra_Adc_Data[0];
    EXPECT_EQ(ch0.max->text(), "100");
    EXPECT_EQ(ch0.min->text(), "50");
    EXPECT_EQ(ch0.delta->text(), "50");
    // The difference relative to the minimum: (100 - 50) / 50.
    EXPECT_EQ(ch0.percent->text(), "100");
    EXPECT_EQ(ch0.average->text(), "75");
    // A minimum of 0 gives 0 %, not a division by zero.
    EXPECT_EQ(w().Zimra_Adc_Data[1].percent->text(), "0");
    EXPECT_EQ(w().Plot1->point(0, 1), QPointF(1, 50));
    // Two samples were taken before, so the counter reaches 71 and the axis start moves to 71 - 70
    // = 1.
    for (int i = 0; i < 69; ++i)
        w().UpdateStatusBtn->click();
    EXPECT_EQ(w().adcCounter, 71u);
    EXPECT_DOUBLE_EQ(w().plot1Axis.min, 1.0);
    w().AcpStatisticClearBtn->click();
    EXPECT_EQ(w().adcCounter, 0u);
    EXPECT_EQ(w().Plot1->pointCount(0), 0);
    EXPECT_DOUBLE_EQ(w().plot1Axis.min, 0.0);
}

// Each plot shows its span from 0; once the newest point is past 70 % of
// it the axis follows, so the newest points stay in sight; the reset shows
// the span from 0 again.
TEST_F(ZimraTest, EachPlotShowsItsSpanAndFollowsItsNewestPoints)
{
    EXPECT_EQ(shown(w().Plot1), (Shown{0, 100, 0}));
    EXPECT_EQ(shown(w().Riz_Plot), (Shown{0, 10, 0}));
    EXPECT_EQ(shown(w().Filter_Plot), (Shown{0, 1000, 0}));

    // The second channel's word is -7 in two's complement.
    script("9,5=100,0xFFFFFFF9");
    for (int i = 0; i < 150; ++i)
        w().UpdateStatusBtn->click();
    // Samples 0..149 taken, the axis at 150 - 70.
    EXPECT_EQ(shown(w().Plot1, 0), (Shown{80, 180, 70}));
    EXPECT_EQ(shown(w().Plot1, 1), (Shown{80, 180, 70}));
    EXPECT_EQ(w().Plot1->lastPoint(1), QPointF(149, -7));

    script("9,7=1,2500000");
    for (int i = 0; i < 12; ++i)
        w().Riz_UpdateStatusBtn->click();
    // Twelve samples at 0 to 11 on a span of 10: the axis starts at 12 - 7 = 5 and samples 5 to 11
    // are in sight.
    EXPECT_EQ(shown(w().Riz_Plot), (Shown{5, 15, 7}));

    synchronize();
    // A buffer of 250 rows with 4 words each, so three fetches bring 750 rows. The axis then
    // starts at 750 - 700 = 50 and shows rows 50 to 749.
    script("9,9=250,1000,0,0,0");
    w().Mode2_btn->setChecked(true);
    script("9,10=1,2,0x2000");
    for (int i = 0; i < 3; ++i)
        w().Filter_UpdateStatusBtn->click();
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(shown(w().Filter_Plot, ch), (Shown{50, 1050, 700})) << ch;

    w().AcpStatisticClearBtn->click();
    w().Riz_StatisticClearBtn->click();
    w().Filter_StatisticClearBtn->click();
    EXPECT_EQ(shown(w().Plot1), (Shown{0, 100, 0}));
    EXPECT_EQ(shown(w().Riz_Plot), (Shown{0, 10, 0}));
    EXPECT_EQ(shown(w().Filter_Plot), (Shown{0, 1000, 0}));
}

TEST_F(ZimraTest, ResistanceIsShownOnlyWhenValid)
{
    script("9,7=0,5000000");
    w().Riz_UpdateStatusBtn->click();
    // The read itself succeeds and is logged as Ok, but a first word of 0 marks the value as not
    // valid, so the field and the plot stay as they were.
    EXPECT_TRUE(total().contains("Zimra: acp R_iz read ... Ok"));
    EXPECT_EQ(w().Riz_value_MOm->text(), "0");
    EXPECT_EQ(w().Riz_Plot->pointCount(0), 0);
    script("9,7=1,2500000");
    w().Riz_UpdateStatusBtn->click();
    EXPECT_EQ(w().Riz_value_MOm->text(), "2.5");
    EXPECT_EQ(w().Riz_Plot->point(0, 0), QPointF(0, 2.5));
    // Counts valid values only, so the rejected reading leaves no gap on the plot's axis.
    EXPECT_EQ(w().rizCounter, 1u);
}

TEST_F(ZimraTest, Mode2SynchronizesThePingPongAndFetchesReadyBuffers)
{
    synchronize();
    script("9,9=2,8,0,0,0");
    w().Mode2_btn->setChecked(true);
    // Choosing the mode reads the buffer layout, sends the mode and then synchronizes the whole
    // board again, which is why the window is still synchronized afterwards.
    EXPECT_EQ(boardCommands(), (std::vector<Pair>{{9, 9}, {9, 8}, {9, 3}, {9, 4}}));
    EXPECT_EQ(sent(9, 8)[0], (Words{0, 2}));
    EXPECT_EQ(w().pingPongConfig[1], 8u);
    EXPECT_TRUE(w().synchronized());

    // Handle 7, ready, at 0x1000: two rows of four words.
    script("9,10=7,2,0x1000");
    const int32_t values[] = {1, -2, 300000, -400000, 5, 6, 7, 8};
    for (uint32_t i = 0; i < 8; ++i)
        putBufferWord(0x1000, i, values[i]);
    sim.service().served.clear();
    w().Filter_UpdateStatusBtn->click();
    // The first request asks for a buffer; the second, sent after the memory read, hands handle 7
    // back with the flag word set to 1.
    EXPECT_EQ(sent(9, 10), (std::vector<Words>{{0, 0, 0, 0}, {0, 1, 7, 0}}));
    EXPECT_TRUE(total().contains("Load data from RAM ... Ok!"));
    // Words are stored row by row, so channel c of row r is word 4 * r + c: channel 2 of row 0 is
    // word 2, and channel 3 of row 1 is word 7.
    EXPECT_EQ(w().Filter_Plot->point(2, 0), QPointF(0, 300000));
    EXPECT_EQ(w().Filter_Plot->point(1, 0), QPointF(0, -2));
    EXPECT_EQ(w().Filter_Plot->point(3, 1), QPointF(1, 8));
    // Advances by rows, not by fetches.
    EXPECT_EQ(w().filterCounter, 2u);
    EXPECT_TRUE(w().acknowledge);

    // Not ready: no read, no acknowledge.
    script("9,10=7,1,0x1000");
    const size_t memoryReads = total().count("Load data from RAM ... Ok!");
    w().Filter_UpdateStatusBtn->click();
    // Two requests from the ready buffer plus a single one now, since state 1 is not followed by
    // an acknowledge.
    EXPECT_EQ(sent(9, 10).size(), 3u);
    EXPECT_EQ(sent(9, 10).back()[1], 0u);
    EXPECT_EQ(size_t(total().count("Load data from RAM ... Ok!")), memoryReads);
    EXPECT_EQ(w().filterCounter, 2u);
}

TEST_F(ZimraTest, ABufferLargerThanTheTransferBufferIsCut)
{
    synchronize();
    // 300 rows in 1200 words: the first 1000 words, 250 rows.
    script("9,9=300,1200,0,0,0");
    w().Mode2_btn->setChecked(true);
    script("9,10=1,2,0x2000");
    w().Filter_UpdateStatusBtn->click();
    // 1000 words at 4 to a row make 250 rows; the remaining 200 words are not plotted.
    EXPECT_EQ(w().Filter_Plot->pointCount(0), 250);
    // A shortened buffer is still acknowledged, so the board gets its handle back as usual.
    EXPECT_EQ(sent(9, 10).size(), 2u);
}

TEST_F(ZimraTest, SerialBusRegisters)
{
    w().Command_Zimra_Serial_bus_Write_Reg_address->setText("5");
    w().Command_Zimra_Serial_bus_Write_Value_hex->setText("A0");
    w().Command_Zimra_Serial_bus_WriteBtn->click();
    EXPECT_EQ(sent(10, 1)[0], (Words{0, 5, 0xA0, 0}));
    // The value is cut to its low 16 bits and shown with at least two digits: 0x12345 becomes
    // "2345" and 0x7 becomes "07".
    const std::pair<const char*, const char*> cases[] = {
        {"10,2=0x1234", "1234"}, {"10,2=0x7", "07"}, {"10,2=0x12345", "2345"}};
    for (auto [reply, shown] : cases) {
        script(reply);
        w().Command_Zimra_Serial_bus_ReadBtn->click();
        EXPECT_EQ(w().Command_Zimra_Serial_bus_Read_Value_hex->text(), shown) << reply;
    }
}

TEST_F(ZimraTest, ABusyTerminalRefusesAndTheTimerSkips)
{
    synchronize();
    emit w().Riz_UpdateStatusAuto_iLed->clicked();
    EXPECT_TRUE(w().StatusUpdateAuto_Timer->isActive());
    EXPECT_EQ(w().Riz_UpdateStatusAuto_iLed->centerText(), "Off");
    TerminalContext.Busy = true;
    // The timer skips without a word; the two log lines checked below come from the button and
    // from the mode change.
    w().StatusUpdateAuto_TimerTimer();
    w().UpdateStatusBtn->click();
    w().ModeNone_btn->setChecked(true);
    EXPECT_TRUE(sim.service().served.empty());
    EXPECT_EQ(total().count("Terminal is Buzy! Try later."), 2);
    TerminalContext.Busy = false;
    w().StatusUpdateAuto_TimerTimer();
    // Just the resistance lamp is lit, so the tick asks for the resistance alone and not for the
    // ADC or filter data.
    EXPECT_EQ(boardCommands(), (std::vector<Pair>{{9, 7}}));
    emit w().Riz_UpdateStatusAuto_iLed->clicked();
    // The shared timer stops as the only lit lamp goes dark.
    EXPECT_FALSE(w().StatusUpdateAuto_Timer->isActive());
}

} // namespace
