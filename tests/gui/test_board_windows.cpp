// The service terminal's project, bus, memory test and board test windows,
// offscreen, against the simulated controller on the fake port.
#include "fakes/frame_bytes.h"
#include "fakes/link_fixture.h"
#include "link/varvar.h"
#include "platform/widgets/log_memo.h"
#include "service/protocol/terminal_context.h"
#include "service/windows/vararozav_board_support.h"
#include "service/windows/vararozav_board_tests.h"
#include "service/windows/vararozav_board_windows.h"
#include "service/windows/vararozav_controller_memory_test.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_kvo_bus.h"
#include "service/windows/vararozav_project.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// gtest finds a printer by argument-dependent lookup in the namespace of the type. QString is a
// global type, so this overload must stay outside the unnamed namespace below or failure messages
// would not show the text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using Words = std::vector<uint32_t>;

// One decoded service frame. The size of args is a power of two from 1 to 16, so a command with
// fewer words carries extra ones at the end.
struct ServiceFrame {
    uint8_t group = 0, command = 0;
    Words args;
};

// A service frame as the host lays it: code 0x28..0x2C for 1..16 words,
// the words, then group and command.
bool parseServiceFrame(const std::vector<uint8_t>& q, ServiceFrame& out)
{
    // The size is tested first because q[1] is read in the same condition. On any refusal out is
    // left exactly as the caller passed it.
    if (q.size() < 2 || q[1] < 0x28 || q[1] > 0x2C)
        return false;
    // The code is an exponent, not a count: 0x28 gives 1 word, 0x2A gives 4 and 0x2C gives 16.
    const size_t n = size_t(1) << (q[1] - 0x28);
    // Two bytes stand before the words and two after them, so code 0x2A needs 4 + 16 = 20 bytes. A
    // longer chunk is accepted and its tail is ignored.
    if (q.size() < 4 + 4 * n)
        return false;
    // The caller may pass a frame that was filled before, and its old words must not stay in front
    // of the new ones.
    out.args.clear();
    for (size_t i = 0; i < n; ++i)
        out.args.push_back(le32(q.data() + 2 + 4 * i));
    out.group = q[2 + 4 * n];
    out.command = q[3 + 4 * n];
    return true;
}

// A substring match: the part may stand anywhere in a line, so tests can leave out whatever else
// the log puts around it.
bool contains(const QStringList& lines, const QString& part)
{
    for (const QString& l : lines)
        if (l.contains(part))
            return true;
    return false;
}

// The text must match the log letter by letter, spelling included, because several tests compare
// whole lists of lines with it.
const QString kBusy = QStringLiteral("Terminal is Buzy! Try later.");

// The form, the simulator and the fake port form a loop: a click writes a chunk to the port, the
// simulator answers it, and the answer is delivered back through the same port. The form is
// declared after the objects it talks to, and the terminal's state lives in globals, so the
// constructor and destructor also set and reset those.
struct BoardWindowsTest : ::testing::Test {
    QTemporaryDir dir;
    LinkFixture link;
    BenchSim sim;
    std::unique_ptr<TVArarozav_form> form;
    // Not owned: the object is a child of the form and dies with it.
    TVArarozav_BoardWindows* wins = nullptr;
    // Runs before the simulator takes each service frame, so a test can
    // change the controller's answers between the commands of one action.
    std::function<void(const ServiceFrame&)> beforeFrame;

    BoardWindowsTest()
    {
        // The form takes this directory in its constructor, so it has to be set first. It points
        // into the temporary directory, and each test therefore starts with an empty one.
        AppDir = dir.path() + '/';
        // This stands in for the wire. The hook sees the frame before the simulator is fed, so an
        // answer it scripts already applies to that very frame. One write has to hold a whole
        // frame from its first byte, or the parser refuses it and the hook is not called.
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            ServiceFrame f;
            if (beforeFrame && parseServiceFrame(chunk, f))
                beforeFrame(f);
            // One chunk fed in may yield several chunks of answer, each with its own delay.
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
        form = std::make_unique<TVArarozav_form>(AppDir);
        form->show();
        wins = form->findChild<TVArarozav_BoardWindows*>();
        // Most tests start from a terminal already synchronized.
        sim.service().synchronized = true;
        DataSynchronized = true;
    }
    ~BoardWindowsTest() override
    {
        // The form goes first, while the port, the simulator and the globals it uses still exist.
        // The globals are then put back so that the next test in the process does not inherit a
        // raised busy flag or a stale directory.
        form.reset();
        TerminalContext = {};
        DataSynchronized = false;
        AppDir.clear();
    }

    // The text reads "group,command=words/result": "7,9=0xABCD/4" answers (7, 9) with one word and
    // result 4, and "6,2=/5" gives result 5 with no words. An answer stays in force for later
    // frames until it is replaced or erased. ASSERT_TRUE needs a void function, and its failure
    // leaves only this helper, not the calling test.
    void script(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(ScriptServiceResult(sim.service(), text, &error)) << error;
    }

    // Rebuilt from the simulator's record at each call. Requests that are not service frames are
    // skipped, so the lists compared in the tests hold service commands alone.
    std::vector<ServiceFrame> frames() const
    {
        std::vector<ServiceFrame> out;
        for (const auto& q : sim.requests()) {
            ServiceFrame f;
            if (parseServiceFrame(q, f))
                out.push_back(f);
        }
        return out;
    }
    // (group, command) of every service frame sent since the last clear.
    std::vector<std::pair<int, int>> sent() const
    {
        std::vector<std::pair<int, int>> out;
        for (const ServiceFrame& f : frames())
            out.emplace_back(f.group, f.command);
        return out;
    }
    // The first `n` argument words of the last frame of (group, command).
    Words argsOf(uint8_t group, uint8_t command, size_t n) const
    {
        // frames() returns by value, so the list has to be kept in a variable while the iterators
        // walk it.
        const auto all = frames();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->group == group && it->command == command)
                return Words(it->args.begin(),
                             it->args.begin() + std::ptrdiff_t(std::min(n, it->args.size())));
        return {};
    }
    // Starts a new observation: the sent frames and the log are emptied. Scripted answers and
    // recorded dialogs stay, so tests clear those separately where it matters.
    void clear()
    {
        sim.clearRequests();
        form->MemoTotal->clearLines();
    }
    // The log without the empty line the busy text's own line break leaves.
    QStringList total() const
    {
        QStringList lines = form->MemoTotal->allLines();
        lines.removeAll(QString());
        return lines;
    }
};

// ---- project window

TEST_F(BoardWindowsTest, ProjectReadShowsTheMaskAndInitSendsTheChosenPlanesThenStart)
{
    TVArarozav_ProjectForm& p = *wins->ProjectForm;
    EXPECT_EQ(p.windowTitle(), "Project");
    EXPECT_TRUE(p.Command_Project_OnInit_ReloadControllerFpga->isChecked());
    EXPECT_TRUE(p.Command_Project_OnInit_ReloadRemotePlane->isChecked());
    // This box is checked but cannot be changed by the user, so the remote plane reload stays
    // chosen for an init.
    EXPECT_FALSE(p.Command_Project_OnInit_ReloadRemotePlane->isEnabled());
    auto* ss1 = p.findChild<QCheckBox*>("useit_Ss1");
    ASSERT_NE(ss1, nullptr);
    EXPECT_FALSE(ss1->isEnabled());
    EXPECT_EQ(ss1->text(), "ss1");

    // Bits 29..31 are no planes; every box, the disabled ones too, shows its bit.
    sim.service().boardMask = 0xFFFFFFFF;
    clear();
    p.SyncronizeBtn->click();
    for (QCheckBox* b : p.useit)
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    // 0x1FFFFFFF is bits 0 to 28. Although the controller reported all 32 bits, the mask built
    // back from the boxes has lost the top three.
    EXPECT_EQ(p.useMask(), 0x1FFFFFFFu);
    EXPECT_TRUE(contains(total(), "Read Project parameters ... Ok"));

    // A zero mask has to uncheck the boxes as well; otherwise planes from the previous read would
    // remain in the next init.
    sim.service().boardMask = 0;
    p.SyncronizeBtn->click();
    EXPECT_EQ(p.useMask(), 0u);

    // The boxes are found by object name, the one way in which the window exposes a single plane
    // here.
    p.findChild<QCheckBox*>("useit_Tk0")->setChecked(true);
    p.findChild<QCheckBox*>("useit_Zimra1")->setChecked(true);
    clear();
    p.Command_Project_Init_Btn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{6, 2}, {6, 3}}));
    // The mask 0x04000001 has bits 0 and 26 set, one for each of the two boxes just checked.
    EXPECT_EQ(argsOf(6, 2, 2), (Words{3, 0x04000001}));
    EXPECT_TRUE(contains(total(), "Project Init ... Ok"));
    EXPECT_TRUE(contains(total(), "Project Start ... Ok"));

    // A failed init starts nothing.
    script("6,2=/5");
    clear();
    p.Command_Project_Init_Btn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{6, 2}}));
    // A failure must lower the busy flag too, or every later command would be refused as busy.
    EXPECT_FALSE(TerminalContext.Busy);

    clear();
    // The failing answer for (6, 2) is still scripted, but the reload sends (6, 7) and is not
    // touched by it.
    p.Command_Project_RemotePlane_Reload_Btn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{6, 7}}));
    EXPECT_TRUE(contains(total(), "Remote plane Reload ... Ok"));
}

TEST_F(BoardWindowsTest, ProjectReadNeedsNoSynchronizedDataButInitAndReloadDo)
{
    TVArarozav_ProjectForm& p = *wins->ProjectForm;
    form->Tune_SynchronizeDataAuto->setChecked(false);
    DataSynchronized = false;
    sim.service().synchronized = false;
    // Bit 27 belongs to the ss0 box, so a checked box proves that the read went through although
    // neither side is synchronized.
    sim.service().boardMask = 1u << 27;
    clear();
    p.SyncronizeBtn->click();
    EXPECT_TRUE(p.findChild<QCheckBox*>("useit_Ss0")->isChecked());

    clear();
    p.Command_Project_Init_Btn->click();
    p.Command_Project_RemotePlane_Reload_Btn->click();
    EXPECT_TRUE(sent().empty());
    // One refusal line for each of the two clicks, and no frame from either.
    EXPECT_EQ(total().filter("Error! Data NOT Synchronized").size(), 2);
}

TEST_F(BoardWindowsTest, ProjectButtonShowsTheWindowModallyAndRenamesIt)
{
    bool wasModal = false;
    // A modal window holds the click in its own event loop until it is closed, so the check must
    // be queued beforehand. The zero timer fires inside that loop, notes the state and closes the
    // window; without the close the click would never return.
    QTimer::singleShot(0, [&] {
        wasModal = wins->ProjectForm->isModal() && wins->ProjectForm->isVisible();
        wins->ProjectForm->close();
    });
    form->Project_FormBtn->click();
    EXPECT_TRUE(wasModal);
    // The title was "Project" before the window was first opened through the button; opening it
    // gives the Russian one.
    EXPECT_EQ(wins->ProjectForm->windowTitle(), "Проект");

    // No timer is queued for these three. Each click has to return by itself with its window open,
    // so a window made modal by mistake would hang the test here.
    form->TestTk_Btn->click();
    EXPECT_TRUE(wins->TkTestForm->isVisible());
    form->ControllerMemoryTest_FormBtn->click();
    EXPECT_TRUE(wins->ControllerMemoryTestForm->isVisible());
    form->KvoFpgaParallellBus_FormBtn->click();
    EXPECT_TRUE(wins->KvoFpgaParallelBusForm->isVisible());
}

// ---- the bus windows

TEST_F(BoardWindowsTest, RegisterWindowsWriteAndReadOneRegister)
{
    // Both windows share one class and differ only in the pair of command numbers and the caption,
    // so one body covers them.
    struct Case {
        TSerialBusRegisterForm* w;
        uint8_t write, read;
        const char* caption;
    };
    for (const Case& c : {Case{wins->KvoFpgaSerialBusForm, 8, 9, "Kvo.fpga serial bus"},
                          Case{wins->KvoSp6CpldSerialBusForm, 10, 11, "KvoSp6.cpld serial bus"}}) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.w->windowTitle(), c.caption);
        EXPECT_TRUE(c.w->ReadValueHex->text().isEmpty());
        clear();
        c.w->WriteBtn->click();
        // The first word is the plane address, then come the register and the value, all taken
        // from what the window's fields hold at the start.
        EXPECT_EQ(argsOf(7, c.write, 3), (Words{0, 0x1008, 0x301}));
        EXPECT_TRUE(total().last().endsWith(" ... Ok"));

        c.w->PlaneAddress->setText("3");
        // The field shows the low 16 bits as four hex digits: 0x12345 loses its top digit and
        // becomes 2345, while 7 is filled up to 0007.
        for (const auto& [value, shown] : {std::pair{"0x12345", "2345"}, std::pair{"7", "0007"}}) {
            script("7," + std::to_string(c.read) + "=" + value);
            c.w->ReadBtn->click();
            EXPECT_EQ(c.w->ReadValueHex->text(), shown);
        }
        // The read uses a register address of its own, 0x1022, not the 0x1008 of the write. The 3
        // is the plane address typed above.
        EXPECT_EQ(argsOf(7, c.read, 2), (Words{3, 0x1022}));

        // A failed read leaves the field as it was.
        script("7," + std::to_string(c.read) + "=0xABCD/4");
        c.w->ReadBtn->click();
        EXPECT_EQ(c.w->ReadValueHex->text(), "0007");

        // The value is hexadecimal already: a "$" of the user's makes two.
        c.w->WriteValueHex->setText("$0301");
        clear();
        // Dialogs are not emptied by clear(), and the second window in the loop would otherwise
        // still see the message of the first.
        link.dialogs.shown.clear();
        c.w->WriteBtn->click();
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(link.dialogs.messages(), QStringList{"'$$0301' is not a valid integer value"});
        // The bad text is met after the command has begun, so the flag must be lowered on the way
        // out of the conversion error as well.
        EXPECT_FALSE(TerminalContext.Busy);

        // Raising the flag by hand plays a command of another window in progress. It is lowered
        // right after the click so that the next window starts free.
        TerminalContext.Busy = true;
        clear();
        c.w->ReadBtn->click();
        TerminalContext.Busy = false;
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(total(), QStringList{kBusy});
    }
}

TEST_F(BoardWindowsTest, ParallelBusSwitchAndSynchronize)
{
    TVArarozav_KvoFpgaParallelBusForm& w = *wins->KvoFpgaParallelBusForm;
    clear();
    // The box starts unchecked: the first click checks it and sends (7, 5), the second unchecks it
    // and sends (7, 6).
    w.Tune_ParallelBus_EnableDisable->click();
    w.Tune_ParallelBus_EnableDisable->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{7, 5}, {7, 6}}));
    EXPECT_TRUE(contains(total(), "Parallel bus work Enable ... Ok"));

    // A failed switch leaves the box as the user left it.
    script("7,5=/9");
    w.Tune_ParallelBus_EnableDisable->click();
    EXPECT_TRUE(w.Tune_ParallelBus_EnableDisable->isChecked());
    // Without this the next enable would still be answered with result 9.
    sim.service().scripted.clear();
    // Setting the box from code runs its handler too, so the clear() further down is needed to
    // drop the traffic of this line.
    w.Tune_ParallelBus_EnableDisable->setChecked(false);

    // The controller reports the bus on: the box follows, and its own
    // handler meets the synchronization's busy flag and sends nothing.
    script("7,7=0xFFFFFFF1");
    clear();
    w.Command_SynchronizeBtn->click();
    EXPECT_TRUE(w.Tune_ParallelBus_EnableDisable->isChecked());
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{7, 7}}));
    // The order tells the sequence inside: the Ok line is logged first, then the box is set while
    // the busy flag is still up, and the handler of the box adds the busy line.
    EXPECT_EQ(total(), (QStringList{"Parallel bus Synchronize ... Ok", kBusy}));

    // Already in the reported state: nothing more.
    clear();
    w.Command_SynchronizeBtn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{7, 7}}));
    // Setting a checked box to checked emits no change signal, so its handler does not run and the
    // busy line is absent.
    EXPECT_EQ(total(), QStringList{"Parallel bus Synchronize ... Ok"});
}

// ---- controller memory test

struct MemoryTest : BoardWindowsTest {
    // Base classes are constructed before members, so wins is already set when this reference is
    // bound.
    TVArarozav_ControllerMemoryTestForm& w = *wins->ControllerMemoryTestForm;
    using Panel = TVArarozav_ControllerMemoryTestForm::ZonePanel;

    // Zones 5, 6, 7; each zone's timings are its number times 10 plus 1..6.
    void scriptZones()
    {
        // The five words are the zone, its first and last address, then the lowest start and the
        // highest end allowed for a test.
        script("14,1=5,0x80000,0xBFFFF,0x80100,0xBFF00");
        script("14,2=6,0x300000,0x3FFFFF,0x300000,0x3FFFFF");
        script("14,3=7,0x100,0x1FF,0x110,0x1F0");
        // The three zones ask for their timings with the same command (14, 4), so one fixed script
        // could not tell them apart. The hook looks at the zone in the first word and sets the
        // answer just before the simulator uses it.
        beforeFrame = [this](const ServiceFrame& f) {
            if (f.group == 14 && f.command == 4) {
                const uint32_t z = f.args[0];
                // Zone 5 gets 51 to 55 and then -5, sent as 0xFFFFFFFB. The negative last value
                // checks that timings are shown as signed numbers.
                sim.service().scripted[{14, 4}] = {
                    {z * 10 + 1, z * 10 + 2, z * 10 + 3, z * 10 + 4, z * 10 + 5, uint32_t(-int32_t(z))}};
            }
        };
    }
    // Flattens a panel into 14 texts. Tests rely on the positions: 0 is the zone, 1 to 6 are
    // addresses, 7 is the test size and 8 to 13 are the timings.
    static QStringList shown(const Panel& p)
    {
        QStringList out{p.time_zone->text(),
                        p.start_address->text(),
                        p.end_address->text(),
                        p.minimum_start_address_for_test->text(),
                        p.maximum_end_address_for_test->text(),
                        p.test_start_address->text(),
                        p.test_end_address->text(),
                        p.test_size->text()};
        for (QLineEdit* e : p.timing)
            out << e->text();
        return out;
    }
    // What a panel shows before any synchronization: fourteen zeros in the order of shown(). The
    // number of test passes is not among them, as it starts at 1.
    static const QStringList& untouched()
    {
        static const QStringList s{"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
        return s;
    }
};

TEST_F(MemoryTest, SynchronizeFillsTheThreePanels)
{
    EXPECT_EQ(w.windowTitle(), "Controller Memory Test");
    EXPECT_EQ(shown(w.Ram), untouched());
    EXPECT_EQ(w.Ram.test_times->text(), "1");
    // The panels differ in what the user enters: on FLASH the size is typed and the end is fixed,
    // on RAM the end counts and the size is derived.
    EXPECT_TRUE(w.Flash.test_end_address->isReadOnly());
    EXPECT_FALSE(w.Flash.test_size->isReadOnly());
    EXPECT_TRUE(w.Ram.test_size->isReadOnly());

    scriptZones();
    clear();
    w.Command_SynchronizeBtn->click();
    // Each zone is finished, bounds then timings, before the next one is begun. That order decides
    // what is left on screen when a later step fails.
    EXPECT_EQ(sent(),
              (std::vector<std::pair<int, int>>{{14, 1}, {14, 4}, {14, 2}, {14, 4}, {14, 3}, {14, 4}}));
    // The test range starts out as the widest one allowed, and its size counts both ends: 0xBFF00
    // - 0x80100 + 1 = 0x3FE01.
    EXPECT_EQ(shown(w.Ram), (QStringList{"5", "$00080000", "$000BFFFF", "$00080100", "$000BFF00", "$00080100",
                                         "$000BFF00", "$0003FE01", "51", "52", "53", "54", "55", "-5"}));
    // Here the sum is 0x1F0 - 0x110 + 1 = 0xE1.
    EXPECT_EQ(shown(w.Fpga)[7], "$000000E1");
    EXPECT_EQ(w.Flash.timing[0]->text(), "61");
    EXPECT_EQ(argsOf(14, 4, 1), Words{7});
    EXPECT_TRUE(contains(total(), "Controller memory: synchoronize Flash ... Ok"));
}

TEST_F(MemoryTest, ASynchronizationStopsAtItsFirstFailure)
{
    scriptZones();
    // This replaces the good RAM answer scripted a moment before. The other zones would answer,
    // yet they must not be asked.
    script("14,1=/7");
    clear();
    w.Command_SynchronizeBtn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{14, 1}}));
    for (const Panel* p : {&w.Ram, &w.Flash, &w.Fpga})
        EXPECT_EQ(shown(*p), untouched());

    // FLASH's timing read fails: RAM and the FLASH bounds stay, the rest untouched.
    scriptZones();
    // A copy, because beforeFrame itself is replaced next. The new hook lets the copy set the
    // normal answer and then overrides it for zone 6 alone with no words and result 7.
    auto zones = beforeFrame;
    beforeFrame = [&](const ServiceFrame& f) {
        zones(f);
        if (f.group == 14 && f.command == 4 && f.args[0] == 6)
            sim.service().scripted[{14, 4}] = {{}, 7};
    };
    clear();
    w.Command_SynchronizeBtn->click();
    // The sequence ends with the failed (14, 4) of FLASH, and (14, 3) is never sent.
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{14, 1}, {14, 4}, {14, 2}, {14, 4}}));
    EXPECT_EQ(shown(w.Ram)[13], "-5");
    const QStringList flash = shown(w.Flash);
    // The bounds were accepted before the timings failed, so the size is worked out as well:
    // 0x3FFFFF - 0x300000 + 1 = 0x100000.
    EXPECT_EQ(flash.mid(0, 8), (QStringList{"6", "$00300000", "$003FFFFF", "$00300000", "$003FFFFF",
                                            "$00300000", "$003FFFFF", "$00100000"}));
    EXPECT_EQ(flash.mid(8), untouched().mid(8));
    EXPECT_EQ(shown(w.Fpga), untouched());
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(MemoryTest, TheSizeFollowsTheTestRangeIn32Bits)
{
    struct Case {
        const char* start;
        const char* end;
        const char* size;
    };
    // The size is end - start + 1, cut to 32 bits. An end just below the start gives 0, one
    // address lower gives $FFFFFFFF, and the full range of 2^32 addresses wraps to 0.
    for (const Case& c : {Case{"$100", "$1FF", "$00000100"}, Case{"$101", "$100", "$00000000"},
                          Case{"$102", "$100", "$FFFFFFFF"}, Case{"0", "$FFFFFFFF", "$00000000"}}) {
        // The end is set first, so the size is checked only once both fields hold the values of
        // the case.
        w.Ram.test_end_address->setText(c.end);
        w.Ram.test_start_address->setText(c.start);
        EXPECT_EQ(w.Ram.test_size->text(), c.size) << c.start << ".." << c.end;
    }

    // On FLASH the size is typed, but a new start recomputes it from the end.
    w.Flash.test_end_address->setText("$3FFFFF");
    w.Flash.test_size->setText("$10");
    // The typed size $10 is overwritten: 0x3FFFFF - 0x3FFF00 + 1 = 0x100.
    w.Flash.test_start_address->setText("$3FFF00");
    EXPECT_EQ(w.Flash.test_size->text(), "$00000100");

    // Half a number: the conversion error is shown, the size stays.
    link.dialogs.shown.clear();
    // A lone "$" is what a user has after the first key of a hex number, so every edit reaches the
    // conversion and may raise the message.
    w.Flash.test_start_address->setText("$");
    EXPECT_EQ(w.Flash.test_size->text(), "$00000100");
    EXPECT_EQ(link.dialogs.messages(), QStringList{"'$' is not a valid integer value"});
}

TEST_F(MemoryTest, ZoneActionsSendTheirPanelsWords)
{
    scriptZones();
    w.Command_SynchronizeBtn->click();
    w.Fpga.test_times->setText("3");
    w.Fpga.test_start_address->setText("$180");

    clear();
    w.Fpga.TestBnt->click();
    // The words are zone, start, size and number of passes. The size follows the start typed
    // above: 0x1F0 - 0x180 + 1 = 0x71.
    EXPECT_EQ(argsOf(14, 6, 4), (Words{7, 0x180, 0x71, 3}));
    EXPECT_EQ(total(), QStringList{"Controller memory: test zone 7 ... Ok"});

    script("14,7=1,2,3,4,5,0xFFFFFFFE");
    clear();
    w.Fpga.TuneTimingBnt->click();
    // Tuning sends the same four words as the test and gets six timings back, the last one again
    // read as signed.
    EXPECT_EQ(argsOf(14, 7, 4), (Words{7, 0x180, 0x71, 3}));
    EXPECT_EQ(w.Fpga.timing[5]->text(), "-2");
    EXPECT_EQ(total(), QStringList{"Controller memory: tune timing for zone 7 ... Ok"});

    // A failed tune leaves the timings as they were.
    script("14,7=9,9,9,9,9,9/3");
    w.Fpga.TuneTimingBnt->click();
    EXPECT_EQ(w.Fpga.timing[0]->text(), "1");

    w.Ram.timing[1]->setText("$20");
    w.Ram.timing[5]->setText("-1");
    clear();
    w.Ram.WriteTimingBnt->click();
    // The zone comes first, then the six timings. Hex and negative texts are both taken: $20 goes
    // out as 0x20 and -1 as 0xFFFFFFFF.
    EXPECT_EQ(argsOf(14, 5, 7), (Words{5, 51, 0x20, 53, 54, 55, 0xFFFFFFFF}));
    EXPECT_EQ(total(), QStringList{"Controller memory: write timing for zone 5 ... Ok"});

    // Text that is no number: the message, nothing sent, the flag down.
    w.Ram.timing[2]->setText("fast");
    clear();
    w.Ram.WriteTimingBnt->click();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(TerminalContext.Busy);
    EXPECT_EQ(link.dialogs.messages().last(), "'fast' is not a valid integer value");

    TerminalContext.Busy = true;
    clear();
    for (QPushButton* b :
         {w.Command_SynchronizeBtn, w.Flash.TestBnt, w.Flash.TuneTimingBnt, w.Fpga.WriteTimingBnt})
        b->click();
    TerminalContext.Busy = false;
    EXPECT_TRUE(sent().empty());
    // One busy line for each of the four buttons, which between them cover synchronize, test, tune
    // and write.
    EXPECT_EQ(total(), QStringList(4, kBusy));
}

// ---- board test windows

struct BoardTest : BoardWindowsTest {
    // Keeps the order of the lamps, so position i in the result is lamp i.
    static std::vector<bool> lit(const std::vector<TiLedRectangle*>& leds)
    {
        std::vector<bool> out;
        for (const TiLedRectangle* l : leds)
            out.push_back(l->active());
        return out;
    }
    // Some windows hold their lamps in a fixed array, others in a vector; this overload lets both
    // be compared in the same way.
    template <size_t N> static std::vector<bool> lit(const std::array<TiLedRectangle*, N>& leds)
    {
        return lit(std::vector<TiLedRectangle*>(leds.begin(), leds.end()));
    }
    // Bit i becomes position i: bits(0xF0, 8) is four times false and then four times true.
    static std::vector<bool> bits(uint32_t litMask, int n)
    {
        std::vector<bool> out;
        for (int i = 0; i < n; ++i)
            out.push_back((litMask >> i & 1u) != 0);
        return out;
    }
};

TEST_F(BoardTest, TkStatusLightsTheLampsOfZeroBits)
{
    TVArarozav_TkTestForm& tk = *wins->TkTestForm;
    EXPECT_EQ(tk.windowTitle(), "Plane Tk ...");
    EXPECT_EQ(tk.Page2_PlaneIndex.size(), 4u);

    // No index chosen yet: the index word is all ones.
    clear();
    tk.UpdateStatusButton->click();
    // An unset index of -1 goes out as 0xFFFFFFFF. The command is sent all the same and is not
    // held back for want of a choice.
    EXPECT_EQ(argsOf(15, 2, 1), Words{0xFFFFFFFF});

    tk.Page2_PlaneIndex[2]->click();
    EXPECT_EQ(tk.windowTitle(), "Plane Tk2");
    // inputs ak4..ak7 lit, outputs tk0..tk3 dark, a word not shown, power off.
    script("15,2=0x0F,0xF0,0,0x04");
    clear();
    tk.UpdateStatusButton->click();
    EXPECT_EQ(argsOf(15, 2, 1), Words{2});
    // The first word 0x0F has zeros in bits 4 to 7, and a zero bit lights its lamp, hence the mask
    // 0xF0.
    EXPECT_EQ(lit(tk.InputLeds), bits(0xF0, 8));
    // The second word 0xF0 has its zeros in bits 0 to 3, so those four output lamps are lit.
    EXPECT_EQ(lit(tk.OutputLeds), bits(0x0F, 8));
    EXPECT_TRUE(tk.SwitchLed->active());
    EXPECT_FALSE(tk.PowerLed->active());
    // The caption names what a click would do: a lit output offers "Off", a dark one "On".
    EXPECT_EQ(tk.OutputLeds[0]->centerText(), "Off");
    EXPECT_EQ(tk.OutputLeds[7]->centerText(), "On");
    EXPECT_EQ(total(), QStringList{"Test tk: read status ... Ok"});

    // A failed read clears everything it showed.
    script("15,2=0,0,0,0/6");
    tk.UpdateStatusButton->click();
    EXPECT_EQ(lit(tk.OutputLeds), bits(0, 8));
    EXPECT_EQ(lit(tk.InputLeds), bits(0, 8));
    EXPECT_FALSE(tk.SwitchLed->active());
    EXPECT_EQ(tk.OutputLeds[0]->centerText(), "On");
}

TEST_F(BoardTest, ClickingAnOutputSwitchesItAndReadsTheRealState)
{
    TVArarozav_TkTestForm& tk = *wins->TkTestForm;
    tk.show();
    tk.Page2_PlaneIndex[1]->click();
    script("15,2=0,0xFE,0,0"); // only tk0 lit
    tk.UpdateStatusButton->click();

    // A lit output is switched off (level 1), a dark one on (level 0).
    clear();
    QTest::mouseClick(tk.OutputLeds[0], Qt::LeftButton);
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{15, 1}, {15, 2}}));
    // The words are plane, output and level: plane 1, tk0, level 1 for off.
    EXPECT_EQ(argsOf(15, 1, 3), (Words{1, 0, 1}));
    clear();
    // The scripted status still says that only tk0 is lit. The lamps follow the status read after
    // each switch and not the click itself, so tk5 is still dark here and is switched on.
    QTest::mouseClick(tk.OutputLeds[5], Qt::LeftButton);
    EXPECT_EQ(argsOf(15, 1, 3), (Words{1, 5, 0}));
    EXPECT_EQ(total(), (QStringList{"Test tk: tk_out set ... Ok", "Test tk: read status ... Ok"}));

    // A failed switch reads nothing and clears the lamps.
    script("15,1=/4");
    clear();
    QTest::mouseClick(tk.OutputLeds[0], Qt::LeftButton);
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{15, 1}}));
    EXPECT_EQ(lit(tk.OutputLeds), bits(0, 8));

    // "Default" darkens the outputs even while busy, and only logs then.
    sim.service().scripted.erase({15, 1});
    tk.UpdateStatusButton->click();
    TerminalContext.Busy = true;
    clear();
    tk.DefaultBtn->click();
    TerminalContext.Busy = false;
    EXPECT_EQ(lit(tk.OutputLeds), bits(0, 8));
    EXPECT_EQ(tk.OutputLeds[0]->centerText(), "On");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(total(), QStringList{kBusy});

    clear();
    tk.DefaultBtn->click();
    // When the terminal is free "Default" sends the words that switch tk0 off and then reads the
    // status. The script still reports tk0 as lit, so its lamp comes back on.
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{15, 1}, {15, 2}}));
    EXPECT_EQ(argsOf(15, 1, 3), (Words{1, 0, 1}));
    EXPECT_TRUE(tk.OutputLeds[0]->active());
}

TEST_F(BoardTest, TheCycleWalksTheChannelsAndWaitsWhileBusy)
{
    TVArarozav_OutTestForm& out = *wins->OutTestForm;
    EXPECT_EQ(out.TestCycleTimer->interval(), 2000);
    // The handler takes seconds and sets milliseconds, rounded and never below 10: 0.009 would be
    // 9 and is raised to 10, 0.0115 is 11.5 and becomes 12.
    for (const auto& [position, ms] : {std::pair{0.0, 10}, std::pair{0.009, 10}, std::pair{2.5, 2500},
                                       std::pair{0.0115, 12}, std::pair{4.0, 4000}}) {
        out.TestCycle_iKnobPositionChange(position);
        EXPECT_EQ(out.TestCycleTimer->interval(), ms) << position;
    }
    // The dial itself counts in milliseconds, so its value has to be converted to seconds on the
    // way to the handler.
    out.TestCycle_iKnob->setValue(1500);
    EXPECT_EQ(out.TestCycleTimer->interval(), 1500);

    out.show();
    QTest::mouseClick(out.TestCycle_iLed_Status, Qt::LeftButton);
    EXPECT_TRUE(out.TestCycleTimer->isActive());
    EXPECT_EQ(out.TestCycle_iLed_Status->centerText(), "Off");
    // A real tick during the test would add frames and move the channel, and the counts below
    // would then depend on timing.
    out.TestCycleTimer->stop(); // ticks are driven by hand below

    // Another window's command runs: the tick neither sends nor advances.
    TerminalContext.Busy = true;
    clear();
    out.TestCycleTimerTimer();
    TerminalContext.Busy = false;
    EXPECT_EQ(out.cycleChannel(), 0);
    EXPECT_TRUE(sent().empty());
    // Unlike a click, a skipped tick leaves no busy line; otherwise a running cycle would flood
    // the log during a long command.
    EXPECT_TRUE(total().isEmpty());

    for (int i = 0; i < 16; ++i)
        out.TestCycleTimerTimer();
    // Sixteen ticks from channel 0 go once round and wrap back to it.
    EXPECT_EQ(out.cycleChannel(), 0);
    Words channels;
    for (const ServiceFrame& f : frames())
        if (f.group == 16 && f.command == 1)
            channels.push_back(f.args[1]);
    EXPECT_EQ(channels, (Words{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    QTest::mouseClick(out.TestCycle_iLed_Status, Qt::LeftButton);
    // The timer was already stopped by hand, yet this click switches the cycle off instead of
    // starting it again. The on state is thus kept apart from the timer's own.
    EXPECT_FALSE(out.TestCycleTimer->isActive());
    EXPECT_EQ(out.TestCycle_iLed_Status->centerText(), "On");
}

TEST_F(BoardTest, AutomaticRefreshRepeatsTheReadWhenTheTerminalIsFree)
{
    TVArarozav_InTestForm& in = *wins->InTestForm;
    in.show();
    EXPECT_FALSE(in.StatusUpdateAuto_Timer->isActive());
    QTest::mouseClick(in.UpdateStatusAuto_iLed, Qt::LeftButton);
    EXPECT_TRUE(in.StatusUpdateAuto_Timer->isActive());
    EXPECT_EQ(in.StatusUpdateAuto_Timer->interval(), 500);
    EXPECT_EQ(in.UpdateStatusAuto_iLed->centerText(), "Off");
    // Stopped so that the ticks come only from the direct calls below.
    in.StatusUpdateAuto_Timer->stop();

    clear();
    in.StatusUpdateAuto_TimerTimer();
    // A tick does the full sequence of the update button: (17, 1) first, then the read (17, 2).
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{17, 1}, {17, 2}}));
    TerminalContext.Busy = true;
    clear();
    in.StatusUpdateAuto_TimerTimer();
    TerminalContext.Busy = false;
    EXPECT_TRUE(sent().empty());
    // As with the cycle, a tick that meets a busy terminal is dropped without a log line.
    EXPECT_TRUE(total().isEmpty());
}

TEST_F(BoardTest, InBoardZeroReadsItsFirstEightInputsActiveHigh)
{
    TVArarozav_InTestForm& in = *wins->InTestForm;
    struct Case {
        int index;
        const char* word;
        uint32_t litMask;
    };
    // Normally a zero bit lights a lamp, but on board 0 inputs 0 to 7 are lit by ones. With 0xFF
    // board 0 lights all 16, its low half by ones and its high half by zeros; board 1 lights only
    // the high half, 0xFF00.
    for (const Case& c :
         {Case{0, "0xFF", 0xFFFF}, Case{0, "0", 0xFF00}, Case{1, "0xFF", 0xFF00}, Case{1, "0", 0xFFFF}}) {
        in.Page2_PlaneIndex[size_t(c.index)]->click();
        script(std::string("17,2=") + c.word + ",0x08");
        clear();
        in.UpdateStatusButton->click();
        EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{17, 1}, {17, 2}}));
        EXPECT_EQ(lit(in.In_iLed), bits(c.litMask, 16)) << c.index << " " << c.word;
        // The second word is 0x08 in every case; with it the power lamp is lit and the switch lamp
        // dark.
        EXPECT_FALSE(in.Switch_iLed->active());
        EXPECT_TRUE(in.Power_iLed->active());
    }
    EXPECT_EQ(in.windowTitle(), "Plane In1");

    // "Default" reads without preparing.
    clear();
    in.DefaultBtn->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{17, 2}}));

    // The read would still succeed, but the failed first step already clears the inputs and the
    // power lamp.
    script("17,1=/3");
    in.UpdateStatusButton->click();
    EXPECT_EQ(lit(in.In_iLed), bits(0, 16));
    EXPECT_FALSE(in.Power_iLed->active());
}

TEST_F(BoardTest, AdcShowsRawCountsAndClearsThemWhenPartTwoFails)
{
    TVArarozav_AdcTestForm& adc = *wins->AdcTestForm;
    EXPECT_NE(adc.findChild<QPushButton*>("Default_Btn"), nullptr);
    EXPECT_NE(adc.findChild<QPushButton*>("UpdateStatusBtn"), nullptr);
    adc.Page2_PlaneIndex[1]->click();
    // Each word holds two channels, the lower half first: 0xFFFF0001 is 1 for channel 0 and 65535
    // for channel 1. The eighth word 0x00020003 gives 3 to channel 14 and 2 to channel 15.
    script("18,1=0xFFFF0001,0,0,0,0,0,0,0x00020003");
    clear();
    adc.UpdateStatusButton->click();
    EXPECT_EQ(sent(), (std::vector<std::pair<int, int>>{{18, 1}, {18, 2}}));
    EXPECT_EQ(argsOf(18, 2, 1), Words{1});
    EXPECT_EQ(adc.iAnalogDisplay[0]->text(), "1.000");
    // The half word is taken as unsigned, so 0xFFFF shows as 65535 and not as -1.
    EXPECT_EQ(adc.iAnalogDisplay[1]->text(), "65535.000");
    EXPECT_EQ(adc.iAnalogDisplay[14]->text(), "3.000");
    EXPECT_EQ(adc.iAnalogDisplay[15]->text(), "2.000");

    // The first command still answers with good counts. They must not stay on screen as if the
    // whole read had worked, so all 16 displays go to zero.
    script("18,2=/8");
    adc.UpdateStatusButton->click();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(adc.displayValue(i), 0.0) << i;
    EXPECT_EQ(adc.iAnalogDisplay[1]->text(), "0.000");
}

} // namespace
