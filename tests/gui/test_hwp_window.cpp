// The Hwp board window and its wizard, offscreen, inside a service main
// window, against the simulated controller on the fake port.
#include "fakes/link_fixture.h"
#include "platform/widgets/log_memo.h"
#include "service/protocol/terminal_context.h"
#include "service/protocol/vararozav_bios.h"
#include "service/windows/hwp_instruments.h"
#include "service/windows/hwp_test_logic.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_test_hwp.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Drives the Hwp board window and its wizard by clicking widgets, then checks both what was sent
// and what is displayed. The fixture feeds bytes written to the fake port into the simulator and
// delivers its answers back, so a click runs the complete exchange. A test scripts the result of a
// group and command, clicks, and compares the order of served commands, the argument words and the
// widgets. Pure word packing and pass rules are tested first, without a window. Records pile up
// between clicks, so tests drop them before an action they want to observe alone.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using Pair = std::pair<uint8_t, uint8_t>;
using Words = std::vector<uint32_t>;

// Two channels per word, low half first.
Words halves(const std::vector<int>& values)
{
    // Rounds up, so three values take two words and the last high half stays zero.
    Words w((values.size() + 1) / 2);
    // The mask keeps a negative value from spilling into the neighbouring half: -500 becomes
    // 0xFE0C.
    for (size_t i = 0; i < values.size(); ++i)
        w[i / 2] |= (uint32_t(values[i]) & 0xFFFFu) << (i % 2 ? 16 : 0);
    return w;
}

// Gives one value to sixteen channels by default; halves(same(1)) is then eight words of
// 0x00010001.
std::vector<int> same(int value, int n = 16)
{
    return std::vector<int>(size_t(n), value);
}

// Maps a service frame code to its number of argument words. The default stands for 0x2C here,
// because argsOf rejects codes outside 0x28 to 0x2C before asking.
int frameWords(uint8_t code)
{
    switch (code) {
    case 0x28:
        return 1;
    case 0x29:
        return 2;
    case 0x2A:
        return 4;
    case 0x2B:
        return 8;
    default:
        return 16;
    }
}

// Holds the fake link, the simulator and the service window for one test. The form owns the board
// window, so w is a plain pointer that is valid only while form lives.
struct HwpWindowTest : ::testing::Test {
    QTemporaryDir dir;
    LinkFixture link;
    BenchSim sim;
    std::unique_ptr<TVArarozav_form> form;
    TVArarozav_HwpTestForm* w = nullptr;

    HwpWindowTest()
    {
        // Hooked up before the form exists, so that the synchronization below already gets
        // answers. Each answer chunk keeps the delay the simulator gave it.
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
        form = std::make_unique<TVArarozav_form>(dir.path() + '/');
        form->show();
        w = form->findChild<TVArarozav_HwpTestForm*>();
        // The terminal itself is synchronized; the tests are about the board.
        EXPECT_TRUE(SynchronizeAll(form.get()));
        // The synchronization leaves its own commands in both records. Dropping them lets a test
        // compare the served list from its first click.
        sim.service().served.clear();
        sim.clearRequests();
        // Every channel measures with the coefficient 1 unless a test says otherwise.
        script(19, 5, halves(same(1)));
    }
    ~HwpWindowTest() override
    {
        // The form goes first, while the port and the simulator it talks through still exist. The
        // globals after it outlive the fixture and would carry a busy or synchronized state into
        // the next test.
        form.reset();
        TerminalContext = {};
        DataSynchronized = false;
        TerminalAbort = 0;
    }

    // Sets the answer for one command. It stays in force for repeated calls until the same pair is
    // scripted again; the tests use a nonzero status, with no words, to make a command fail.
    void script(uint8_t group, uint8_t command, Words words, uint16_t status = 0)
    {
        sim.service().scripted[{group, command}] = SimServiceResult{std::move(words), status};
    }

    // The group 19 commands served, in order.
    std::vector<int> hwpServed() const
    {
        std::vector<int> out;
        for (const Pair& p : sim.service().served)
            if (p.first == 19)
                out.push_back(p.second);
        return out;
    }

    // The argument words of every service frame of (group, command), in order.
    std::vector<Words> argsOf(uint8_t group, uint8_t command) const
    {
        // Works from the raw request bytes rather than the served list, since that list holds only
        // group and command.
        std::vector<Words> out;
        for (const auto& q : sim.requests()) {
            // The length test has to come first, as q[1] is read right after it.
            if (q.size() < 2 || q[1] < 0x28 || q[1] > 0x2C)
                continue;
            const int n = frameWords(q[1]);
            // The arguments start at byte 2, and group and command follow them. With one word the
            // group is byte 6, the command byte 7, and the frame has at least 9 bytes.
            if (q.size() < size_t(5 + 4 * n) || q[size_t(2 + 4 * n)] != group ||
                q[size_t(3 + 4 * n)] != command)
                continue;
            // The words start at zero, which the OR below relies on while it joins four bytes per
            // word, lowest byte first.
            Words a(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                for (int b = 0; b < 4; ++b)
                    a[size_t(i)] |= uint32_t(q[size_t(2 + 4 * i + b)]) << (8 * b);
            out.push_back(a);
        }
        return out;
    }

    // Clears the served list and the raw requests together, so hwpServed and argsOf speak of the
    // same span. Scripted answers stay in place.
    void forget()
    {
        sim.service().served.clear();
        sim.clearRequests();
    }

    QStringList master() const { return w->Master_memo->allLines(); }
    QStringList total() const { return form->MemoTotal->allLines(); }
};

// ---- the words and the judgements

TEST(HwpLogic, Test1WordsAndLevelWordsAsTheBoardTakesThem)
{
    // The first flag is bit 1 (7 against 5) and the second is bit 2 (5 against 1), while bit 0 is
    // set in all three words. The channel goes into the high half, where 0x13 is cut to 3.
    EXPECT_EQ(hwp::test1ModeWord(true, true, 2), 0x00020007u);
    EXPECT_EQ(hwp::test1ModeWord(false, true, 2), 0x00020005u);
    EXPECT_EQ(hwp::test1ModeWord(false, false, 0x13), 0x00030001u); // only the low four bits of the channel
    // The deviation is the high half and the voltage the low half: 150 is 0x0096 and -1000 is
    // 0xFC18.
    EXPECT_EQ(hwp::test1VoltageWord(0, 150), 0x00960000u);
    EXPECT_EQ(hwp::test1VoltageWord(-1000, 150), 0x0096FC18u);
    EXPECT_EQ(hwp::test1VoltageWord(2.5, 3.5), 0x00040002u); // halves to even

    // Each channel gets its own level, so a shifted or swapped channel changes the expected words.
    std::array<double, 16> lower{}, upper{};
    for (int i = 0; i < 16; ++i) {
        lower[size_t(i)] = -100 - i;
        upper[size_t(i)] = 200 + i;
    }
    // Lower levels are packed from in2 on, fourteen values in words 0 to 6. Sixteen upper levels
    // follow in words 7 to 14.
    const auto words = hwp::levelsSetupWords(lower, upper);
    EXPECT_EQ(words[0], uint32_t(uint16_t(-102)) | uint32_t(uint16_t(-103)) << 16); // in2, in3
    EXPECT_EQ(words[6], uint32_t(uint16_t(-114)) | uint32_t(uint16_t(-115)) << 16); // in14, in15
    EXPECT_EQ(words[7], 200u | 201u << 16);                                         // upper in0, in1
    EXPECT_EQ(words[14], 214u | 215u << 16);

    // One word holds two channels: the low half 0xFFFF reads as -1, and the high half 0x8000 reads
    // as -32768 signed or 32768 unsigned.
    const uint32_t result[] = {0x8000FFFFu};
    EXPECT_EQ(hwp::channelSigned(result, 0), -1);
    EXPECT_EQ(hwp::channelSigned(result, 1), -32768);
    EXPECT_EQ(hwp::channelHalf(result, 1), 32768);
}

// For in0 and in1 a bound counts only when it is itself above zero; the other inputs must lie
// within V - D to V + D, ends included.
TEST(HwpLogic, VoltageBoundsOfTheFirstTwoInputsApplyOnlyAboveZero)
{
    struct Case {
        int channel;
        double value, v, d;
        bool pass;
    };
    // With V = 0 and D = 150 the lower bound -150 is dropped for in1, so -3000 passes, while in2
    // fails at -151. With V = 1000 the bounds 850 and 1150 are both positive and bind in0 and in1
    // too.
    const Case cases[] = {
        // V = -1000, D = 150: in0 and in1 pass whatever they show.
        {0, 5000, -1000, 150, true},
        {1, -5000, -1000, 150, true},
        {2, -1150, -1000, 150, true},
        {2, -850, -1000, 150, true},
        {2, -849, -1000, 150, false},
        {15, -1151, -1000, 150, false},
        // V = 0, D = 150: in0 and in1 pass up to 150, negative ones too.
        {0, 150, 0, 150, true},
        {0, 151, 0, 150, false},
        {1, -3000, 0, 150, true},
        {2, -150, 0, 150, true},
        {2, -151, 0, 150, false},
        {3, 151, 0, 150, false},
        // V = 1000: both bounds above zero hold for in0 and in1 as well.
        {0, 849, 1000, 150, false},
        {1, 1151, 1000, 150, false},
        {1, 1000, 1000, 150, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hwp::voltagePasses(c.channel, c.value, c.v, c.d), c.pass)
            << "in" << c.channel << " value " << c.value << " V " << c.v << " D " << c.d;
}

// ---- the window

TEST_F(HwpWindowTest, TheServiceWindowOpensItAndTheIndexNamesTheBoard)
{
    // An assertion, because the lines below dereference w.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Plane Hwp ...");
    // The board window is created together with the service window and stays hidden until its
    // button is clicked.
    EXPECT_FALSE(w->isVisible());
    form->TestHwp_Btn->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Test1_GroupBox->isHidden());
    EXPECT_TRUE(w->AnalogSorce->isHidden());
    EXPECT_FALSE(w->DelayMinus[1]->isEnabled());
    EXPECT_TRUE(w->LevelMinimum[0]->isHidden());

    w->PlaneIndex[1]->click();
    EXPECT_EQ(w->windowTitle(), "Plane Hwp1");
    EXPECT_EQ(w->board_index, 1);
}

// Row r of every panel lies level with its name and with row r of the other
// panels, whatever the number of header lines over each panel's columns.
TEST_F(HwpWindowTest, EveryChannelsControlsSitLevelWithItsNameAcrossThePanels)
{
    form->TestHwp_Btn->click();
    // Checking the box brings up controls that start hidden, so the rows are measured with them
    // shown.
    w->AnalogSorce_is_equal->click();
    // Lets pending layout work run before positions are read.
    QCoreApplication::processEvents();
    // The panels have different parents, so centres are converted to the coordinates of w before
    // they are compared.
    auto centreY = [this](const QWidget* c) { return c->mapTo(w, c->rect().center()).y(); };
    for (int i = 0; i < TVArarozav_HwpTestForm::kChannels; ++i) {
        const size_t k = size_t(i);
        for (QWidget* c : std::initializer_list<QWidget*>{
                 w->VoltageDisplay[k], w->Coefficient[k], w->DelayPlus[k], w->DelayMinus[k],
                 w->DelayMinimum[k], w->DelayMaximum[k], w->LevelMinimum[k], w->LevelMaximum[k],
                 w->LevelMinimumError[k], w->LevelMaximumError[k]}) {
            // Some inputs have no control in a panel, such as the hidden lower level of in0, and a
            // hidden widget has no meaningful place.
            if (!c->isVisible())
                continue;
            const QLabel* name = nullptr;
            // Only direct children of the control's own parent are searched, so a label of the
            // same text in another panel cannot match. The comparison is on the full text, which
            // keeps in1 apart from in10.
            for (const QLabel* l : c->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (l->text() == QStringLiteral("in%1").arg(i))
                    name = l;
            ASSERT_NE(name, nullptr) << c->objectName().toStdString();
            EXPECT_LT(name->x(), c->x()) << c->objectName().toStdString();
            // The label may be off by up to 3 pixels, as it differs in height from the boxes; rows
            // across panels may differ by 1.
            EXPECT_NEAR(centreY(c), centreY(name), 3) << c->objectName().toStdString();
            EXPECT_NEAR(centreY(c), centreY(w->VoltageDisplay[k]), 1) << c->objectName().toStdString();
        }
    }
}

TEST_F(HwpWindowTest, VoltagesOfAnUnsynchronizedBoardLoadItFirstAndAreChecked)
{
    // Raw readings are multiplied by the channel's coefficient before display: in5 shows -500 * 3
    // = -1500, in9 shows -700 * 2 = -1400 and in0 shows 7 * 2 = 14.
    std::vector<int> raw = same(-500);
    raw[0] = 7; // in0 and in1 have no negative supply
    raw[1] = 9;
    raw[9] = -700;
    script(19, 1, halves(raw));
    std::vector<int> coef = same(2);
    coef[5] = 3;
    script(19, 5, halves(coef));

    w->VoltageIn_UpdateStatusBtn->click();
    // Commands 3, 4 and 5 load the board; 10 and 1 are the measurement, as the second update at
    // the end confirms.
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4, 5, 10, 1}));
    // No index was chosen: the index word is all ones.
    ASSERT_EQ(argsOf(19, 10).size(), 1u);
    EXPECT_EQ(argsOf(19, 10)[0][0], 0xFFFFFFFFu);
    EXPECT_TRUE(w->synchronized);
    EXPECT_DOUBLE_EQ(w->VoltageDisplay[0]->value(), 14);
    EXPECT_DOUBLE_EQ(w->VoltageDisplay[5]->value(), -1500);
    EXPECT_DOUBLE_EQ(w->VoltageDisplay[9]->value(), -1400);
    EXPECT_TRUE(total().contains("Test hwp: measure voltage ... Ok"));
    EXPECT_TRUE(total().contains("Test hwp: read status 1 ... Ok"));

    // Checking the box judges what is shown: -1000 ± 150.
    w->AnalogSorce_is_equal->setChecked(true);
    // The board window is not shown in this test, so isVisible would be false either way; isHidden
    // tells the widget's own state.
    EXPECT_FALSE(w->Test1_GroupBox->isHidden());
    w->AnalogSorce->setValue(-1000);
    // The range is now -1450 to -550, so -1500 fails and -1400 passes. in0 shows 14 and passes
    // because both bounds lie below zero. The colours follow the edits without a new measurement.
    w->AnalogInputs_deviation_max->setValue(450);
    EXPECT_EQ(w->VoltageDisplay[0]->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(w->VoltageDisplay[5]->backgroundColor(), QColor(Qt::red));   // -1500
    EXPECT_EQ(w->VoltageDisplay[9]->backgroundColor(), QColor(Qt::black)); // -1400
    EXPECT_FALSE(w->VoltageCheck());
    // Unchecked, every input passes and the next check clears the marks.
    w->AnalogSorce_is_equal->setChecked(false);
    EXPECT_TRUE(w->AnalogSorce->isHidden());
    EXPECT_TRUE(w->VoltageCheck());
    EXPECT_EQ(w->VoltageDisplay[5]->backgroundColor(), QColor(Qt::black));

    // Synchronized now: a second update measures only.
    forget();
    w->VoltageIn_UpdateStatusBtn->click();
    EXPECT_EQ(hwpServed(), (std::vector<int>{10, 1}));
}

TEST_F(HwpWindowTest, LevelsAreSentOnlyWhenChangedAndNeverTheMissingLowerOnes)
{
    // The first sixteen entries are lower levels and the rest upper ones, matching the order in
    // which command 4 returns them.
    std::vector<int> levels(32);
    for (int i = 0; i < 16; ++i) {
        levels[size_t(i)] = -(100 + i);   // lower
        levels[size_t(16 + i)] = 300 + i; // upper
    }
    Words l = halves(std::vector<int>(levels.begin(), levels.begin() + 16));
    Words u = halves(std::vector<int>(levels.begin() + 16, levels.end()));
    l.insert(l.end(), u.begin(), u.end());
    script(19, 4, l);
    // The first word carries lower level errors in its low half and upper ones in its high half,
    // so bits 3 and 31 mean lower in3 and upper in15. The second word drives the total lamp.
    script(19, 12, {(1u << 3) | (1u << (16 + 15)), 1});

    w->LevelError_UpdateStatusBtn->click();
    // The first load counts as a change, so the levels go out with 13 before 12 reads the errors.
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4, 5, 13, 12}));
    EXPECT_DOUBLE_EQ(w->LevelMinimum[0]->value(), -100); // loaded into the hidden box
    const std::vector<Words> setup = argsOf(19, 13);
    ASSERT_EQ(setup.size(), 1u);
    // Word 0 of the frame precedes the levels, so each index is one higher than in
    // levelsSetupWords.
    EXPECT_EQ(setup[0][1], uint32_t(uint16_t(-102)) | uint32_t(uint16_t(-103)) << 16);
    EXPECT_EQ(setup[0][8], 300u | 301u << 16);
    EXPECT_EQ(setup[0][15], 314u | 315u << 16);
    // in0 would take the low half of a word, so looking for -100 in the low halves is enough.
    for (uint32_t word : setup[0])
        EXPECT_NE(word & 0xFFFF, uint32_t(uint16_t(-100))) << "the lower level of in0 went out";
    EXPECT_TRUE(w->LevelMinimumError[3]->active());
    EXPECT_FALSE(w->LevelMinimumError[4]->active());
    EXPECT_TRUE(w->LevelMaximumError[15]->active());
    EXPECT_TRUE(w->iLedRectangle17->active());

    // Nothing changed: the error status alone.
    forget();
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_EQ(hwpServed(), (std::vector<int>{12}));

    // A synchronization that loads other levels is a change; one that loads the same is not.
    w->SyncBtn->click();
    // Removes the synchronization's own commands, leaving only what the next click sends.
    forget();
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_EQ(hwpServed(), (std::vector<int>{12}));
    // Entry 20 is the upper level of in4. The upper words begin at word 8 of the answer, hence the
    // copy offset below.
    levels[20] = 999;
    u = halves(std::vector<int>(levels.begin() + 16, levels.end()));
    std::copy(u.begin(), u.end(), l.begin() + 8);
    script(19, 4, l);
    w->SyncBtn->click();
    forget();
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_EQ(hwpServed(), (std::vector<int>{13, 12}));

    // "Установить" copies into all sixteen and is a change even with the same value.
    w->iAnalogOutput34->setValue(250);
    w->Level_all_maximum_setup_Btn->click();
    EXPECT_DOUBLE_EQ(w->LevelMaximum[0]->value(), 250);
    EXPECT_DOUBLE_EQ(w->LevelMaximum[15]->value(), 250);
    forget();
    w->LevelError_UpdateStatusBtn->click();
    ASSERT_EQ(argsOf(19, 13).size(), 1u);
    EXPECT_EQ(argsOf(19, 13)[0][8], 250u | 250u << 16);
    // The setup just sent has cleared the change, so the flag can only come from this second click
    // with 250 again.
    w->Level_all_maximum_setup_Btn->click();
    EXPECT_TRUE(w->levels_changed);
}

TEST_F(HwpWindowTest, LevelBoxesGoOutRoundedHalvesToEven)
{
    w->LevelError_UpdateStatusBtn->click(); // the board is synchronized first
    // Rounding halves upward would send 1001 for 1000.5, and rounding away from zero would send -3
    // for -2.5; the pairs tell these rules from halves to even.
    const struct {
        double value;
        uint16_t sent;
    } cases[] = {{2.5, 2}, {3.5, 4}, {1000.5, 1000}, {1001.5, 1002}, {-2.5, uint16_t(-2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        w->iAnalogOutput33->setValue(c.value);
        w->Level_all_minimum_setup_Btn->click();
        w->iAnalogOutput34->setValue(c.value);
        w->Level_all_maximum_setup_Btn->click();
        // The box keeps its fraction; only the word that is sent is rounded.
        EXPECT_DOUBLE_EQ(w->LevelMinimum[2]->value(), c.value);
        forget();
        w->LevelError_UpdateStatusBtn->click();
        const std::vector<Words> setup = argsOf(19, 13);
        ASSERT_EQ(setup.size(), 1u);
        // The buttons fill all channels alike, so both halves of a level word are equal.
        const uint32_t pair = uint32_t(c.sent) | uint32_t(c.sent) << 16;
        EXPECT_EQ(setup[0][1], pair);  // lower levels of in2, in3
        EXPECT_EQ(setup[0][15], pair); // upper levels of in14, in15
    }
}

TEST_F(HwpWindowTest, Test1SendsItsWordsThenChecksTheDelays)
{
    w->PlaneIndex[0]->click();
    // Minimums come first and maximums second, giving every delay the range 10 to 50.
    std::vector<int> range(32);
    for (int i = 0; i < 16; ++i) {
        range[size_t(i)] = 10;      // minimum
        range[size_t(16 + i)] = 50; // maximum
    }
    script(19, 3, halves(range));
    // Plus delays fill the first sixteen entries and minus delays the next sixteen. 51 and 9 each
    // miss the range by one.
    std::vector<int> delays(32, 30);
    delays[4] = 51;       // plus of in4 above its maximum
    delays[16 + 7] = 9;   // minus of in7 below its minimum
    delays[16 + 0] = 999; // minus of in0 does not exist
    script(19, 2, halves(delays));
    script(19, 1, halves(same(0)));

    w->AnalogSorce_is_equal->setChecked(true);
    w->AnalogSorce->setValue(-1000);
    w->AnalogInputs_deviation_max->setValue(150);
    w->Test_individual_error->setChecked(false);
    w->Fast_mode->setChecked(true);
    w->Test1Btn->click();

    // After the load, 11 runs the test, 1 reads the voltages and 2 the delays. The voltage failure
    // marked below does not keep the delays from being read.
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4, 5, 11, 1, 2}));
    ASSERT_EQ(argsOf(19, 11).size(), 1u);
    // Word 0 is the board index chosen above. With individual errors off and fast mode on, the
    // mode word has bit 2 set and bit 1 clear.
    EXPECT_EQ(argsOf(19, 11)[0][0], 0u);
    EXPECT_EQ(argsOf(19, 11)[0][1], 0x00020005u);
    EXPECT_EQ(argsOf(19, 11)[0][2], 0x0096FC18u);
    EXPECT_EQ(w->VoltageDisplay[2]->backgroundColor(), QColor(Qt::red)); // 0 is not near -1000
    EXPECT_EQ(w->DelayPlus[4]->color(), QColor(Qt::red));
    EXPECT_EQ(w->DelayMinus[7]->color(), QColor(Qt::red));
    EXPECT_EQ(w->DelayPlus[5]->color(), hwp::AnalogOutput::windowColor());
    EXPECT_EQ(w->DelayMinus[0]->color(), hwp::AnalogOutput::windowColor());
    EXPECT_FALSE(w->DelayCheck());

    // A wider range typed into a box judges again at once.
    w->DelayMaximum[4]->setValue(60);
    EXPECT_EQ(w->DelayPlus[4]->color(), hwp::AnalogOutput::windowColor());

    // A channel that is no number stops before anything is sent.
    forget();
    w->Test1_take_voltage_on_channel->setText("x2");
    w->Test1Btn->click();
    EXPECT_TRUE(hwpServed().empty());
    // The operator gets one dialog, and the terminal must not be left busy by the early stop.
    EXPECT_EQ(link.dialogs.shown.size(), 1u);
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(HwpWindowTest, FailedCommandsClearWhatTheyWouldHaveFilled)
{
    script(19, 1, halves(same(100)));
    w->VoltageIn_UpdateStatusBtn->click();
    ASSERT_DOUBLE_EQ(w->VoltageDisplay[3]->value(), 100);
    // Typed in by hand to show which failures reach the delay boxes.
    w->DelayPlus[3]->setValue(44);

    script(19, 1, {}, 7);
    w->VoltageIn_UpdateStatusBtn->click();
    EXPECT_DOUBLE_EQ(w->VoltageDisplay[3]->value(), 0);
    // A failed measurement clears the voltages alone.
    EXPECT_DOUBLE_EQ(w->DelayPlus[3]->value(), 44);

    // A failed test 1 clears the delays as well, and reads nothing after it.
    script(19, 1, halves(same(100)));
    w->VoltageIn_UpdateStatusBtn->click();
    script(19, 11, {}, 7);
    forget();
    w->Test1Btn->click();
    // The board is already synchronized, so 11 is the only command; its failure ends the action
    // before 1 and 2.
    EXPECT_EQ(hwpServed(), (std::vector<int>{11}));
    EXPECT_DOUBLE_EQ(w->VoltageDisplay[3]->value(), 0);
    EXPECT_DOUBLE_EQ(w->DelayPlus[3]->value(), 0);

    // The error lamps go dark, the total lamp keeps its state.
    script(19, 12, {0xFFFFFFFFu, 1});
    w->LevelError_UpdateStatusBtn->click();
    ASSERT_TRUE(w->LevelMaximumError[2]->active());
    script(19, 12, {}, 7);
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_FALSE(w->LevelMaximumError[2]->active());
    EXPECT_FALSE(w->LevelMinimumError[5]->active());
    EXPECT_TRUE(w->iLedRectangle17->active());

    // A failed levels setup is sent again next time.
    w->Level_all_minimum_setup_Btn->click();
    script(19, 13, {}, 7);
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_TRUE(w->levels_changed);
    // An empty answer with status 0 is a success, so the repeated setup can go through.
    script(19, 13, {});
    forget();
    w->LevelError_UpdateStatusBtn->click();
    EXPECT_EQ(hwpServed(), (std::vector<int>{13, 12}));

    // A failed synchronization leaves the board unsynchronized and stops the action.
    script(19, 4, {}, 7);
    w->SyncBtn->click();
    EXPECT_FALSE(w->synchronized);
    forget();
    w->VoltageIn_UpdateStatusBtn->click();
    // The voltage button tries the load again, fails at 4 and never reaches 5 or the measurement.
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4}));
}

TEST_F(HwpWindowTest, WhileBusyButtonsOnlyLogAndTicksAreSkipped)
{
    // The lamp switches the timer, and its text names what the next click will do, so it reads Off
    // while running.
    w->VoltageIn_UpdateStatusAuto_iLed->click();
    EXPECT_TRUE(w->VoltageIn_UpdateStatusAuto_iLed->active());
    EXPECT_TRUE(w->VoltageIn_StatusUpdateAuto_Timer->isActive());
    EXPECT_EQ(w->VoltageIn_UpdateStatusAuto_iLed->text(), "Off");

    // Set by hand to imitate another action in progress.
    TerminalContext.Busy = true;
    // The handlers are called directly, so the test does not wait for the timers to fire.
    w->VoltageIn_StatusUpdateAuto_TimerTimer();
    w->LevelError_StatusUpdateAuto_TimerTimer();
    // Counted after the ticks, so the difference of two belongs to the two buttons.
    const int before = int(total().count("Terminal is Buzy! Try later."));
    w->SyncBtn->click();
    w->Test1Btn->click();
    EXPECT_TRUE(hwpServed().empty());
    EXPECT_EQ(int(total().count("Terminal is Buzy! Try later.")), before + 2);
    TerminalContext.Busy = false;

    // Once the terminal is free, a tick does the same work as the button, including the load of an
    // unsynchronized board.
    w->VoltageIn_StatusUpdateAuto_TimerTimer();
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4, 5, 10, 1}));
    EXPECT_FALSE(TerminalContext.Busy);

    w->VoltageIn_UpdateStatusAuto_iLed->click();
    EXPECT_FALSE(w->VoltageIn_StatusUpdateAuto_Timer->isActive());
    EXPECT_EQ(w->VoltageIn_UpdateStatusAuto_iLed->text(), "On");
}

// ---- the wizard

TEST_F(HwpWindowTest, TheWizardRunsThreeStagesToTheEnd)
{
    w->LevelError_UpdateStatusAuto_iLed->click();
    ASSERT_TRUE(w->LevelError_StatusUpdateAuto_Timer->isActive());

    w->Master_StartNextBtn->click();
    // Starting the wizard switches off the automatic update, whose commands would otherwise mix
    // with the stages.
    EXPECT_FALSE(w->LevelError_StatusUpdateAuto_Timer->isActive());
    // The first click only prepares the boxes and prompts for 0 millivolts; measuring begins with
    // the next one.
    EXPECT_EQ(w->master_step, 1);
    EXPECT_EQ(w->Master_StartNextBtn->text(), "Next ->");
    EXPECT_TRUE(w->Master_StopBtn->isEnabled());
    EXPECT_TRUE(w->AnalogSorce_is_equal->isChecked());
    EXPECT_TRUE(w->Test_individual_error->isChecked());
    EXPECT_EQ(
        master(),
        QStringList{"Подайте на все аналоговые входы напряжение 0 миливольт и нажмите кнопку \"Next ->"});

    const int stage[] = {0, 1000, -1000};
    for (int s = 0; s < 3; ++s) {
        // Readings 20 above the stage voltage lie well inside the deviation of 150. In the last
        // stage in0 and in1 pass in any case, as both bounds are negative.
        script(19, 1, halves(same(stage[s] + 20)));
        forget();
        w->Master_StartNextBtn->click();
        const std::vector<Words> t1 = argsOf(19, 11);
        ASSERT_EQ(t1.size(), 1u) << "stage " << s + 1;
        // Bit 1 of the mode word is set in the zero stage only.
        EXPECT_EQ(t1[0][1], s == 0 ? 0x00020007u : 0x00020005u);
        EXPECT_EQ(t1[0][2], (uint32_t(uint16_t(stage[s])) | 150u << 16));
    }
    // Records are dropped before each click, so this is the last stage alone: the voltages are
    // measured and checked with 10 and 1 before test 1 runs with 11, 1 and 2.
    EXPECT_EQ(hwpServed(), (std::vector<int>{10, 1, 11, 1, 2}));
    const QStringList lines = master();
    EXPECT_EQ(lines.back(), "Тестирование завершено.");
    EXPECT_TRUE(lines.contains("Измерение напряжения ... "));
    EXPECT_TRUE(lines.contains("   проверка  ...  Ok!"));
    EXPECT_TRUE(lines.contains("   проверка задержек ...  Ok!"));
    EXPECT_TRUE(lines.contains(
        "Подайте на все аналоговые входы напряжение -1000 миливольт и нажмите кнопку \"Next ->"));
    // Finishing returns the wizard to its starting state, ready for another run.
    EXPECT_EQ(w->master_step, 0);
    EXPECT_EQ(w->Master_StartNextBtn->text(), "Start");
    EXPECT_TRUE(w->Master_StartNextBtn->isEnabled());
    EXPECT_FALSE(w->Master_StopBtn->isEnabled());
}

TEST_F(HwpWindowTest, TheWizardStopsOnABusyTerminalAndOnAFailedCheck)
{
    TerminalContext.Busy = true;
    w->Master_StartNextBtn->click();
    EXPECT_EQ(master(), QStringList{"Терминал занят. Повторите позже."});
    // A refused start must leave the step and the buttons as they were.
    EXPECT_EQ(w->master_step, 0);
    EXPECT_EQ(w->Master_StartNextBtn->text(), "Start");
    EXPECT_FALSE(w->Master_StopBtn->isEnabled());
    TerminalContext.Busy = false;

    w->Master_StartNextBtn->click();
    ASSERT_EQ(w->master_step, 1);
    std::vector<int> raw = same(0);
    // One above the upper bound of 0 + 150, on a single input.
    raw[6] = 151;
    script(19, 1, halves(raw));
    forget();
    w->Master_StartNextBtn->click();
    // The board is loaded and measured, but the failed check ends the wizard before command 11 is
    // sent.
    EXPECT_EQ(hwpServed(), (std::vector<int>{3, 4, 5, 10, 1}));
    EXPECT_EQ(master().back(), "   проверка  ...  Ошибка !!!");
    EXPECT_EQ(w->master_step, 0);
    EXPECT_EQ(w->Master_StartNextBtn->text(), "Start");
    EXPECT_TRUE(w->Master_StartNextBtn->isEnabled());
    EXPECT_FALSE(TerminalContext.Busy);

    // A failed command ends the stage on its own line; the window clears its displays.
    w->Master_StartNextBtn->click();
    // The voltages pass this time, so the stage gets as far as reading the delays, where command 2
    // fails.
    script(19, 1, halves(same(0)));
    script(19, 2, {}, 7);
    w->Master_StartNextBtn->click();
    EXPECT_EQ(master().back(), "   загрузка результатов ...  Ошибка !!!");
    EXPECT_EQ(w->master_step, 0);
    EXPECT_DOUBLE_EQ(w->DelayPlus[0]->value(), 0);
}

} // namespace
