// The service main window, the 96-pin IO window and their launchers on the
// main window, offscreen, against the simulated controller on the fake port.
#include "fakes/link_fixture.h"
#include "link/varvar.h"
#include "mainwindow/date_trans.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "service/model/terminal_project.h"
#include "service/protocol/terminal_context.h"
#include "service/protocol/vararozav_bios.h"
#include "service/windows/vararozav_controller_fpga_test_io.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_tk.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Stays outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches QString's own namespace. A failed comparison then prints the quoted text
// in UTF-8.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using Bytes = std::vector<uint8_t>;
using Pair = std::pair<uint8_t, uint8_t>;

// 180252 is $2C01C, the length the windows show as "$0002C01C" after such a file is chosen or
// loaded.
constexpr size_t kControllerFpgaImage = 180252; // ".bin" of the controller's FPGA
constexpr size_t kBoardFpgaImage = 78756;       // ".rev" of a Tk board's FPGA

// Fills n bytes from a linear congruential sequence that wraps modulo 2^32, taking bits 16 to 23
// of each state. The same seed gives the same bytes on each run; seed 3, for instance, starts with
// 0x53. Different seeds keep the images of different loads apart.
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = uint8_t(seed >> 16);
    }
    return b;
}

// Looks for `part` inside each line, whereas QStringList::contains wants a whole line. Use it
// where a line ends in text that varies; the exact form is needed to tell "Reset Fpga ... " from
// "Reset Fpga ... Ok".
bool contains(const QStringList& lines, const QString& part)
{
    for (const QString& l : lines)
        if (l.contains(part))
            return true;
    return false;
}

// Joins the windows to the simulator: a click writes to the fake port, the simulator answers with
// timed chunks, and the port delivers them on the fixture's clock. Tests then check three sides:
// the widgets, the dialogs recorded by `link`, and the memory, boards and served commands of
// `sim`. A test starts with either open() or openMain(), and sets up boards before the action that
// reads them.
struct ServiceWindowTest : ::testing::Test {
    QTemporaryDir dir;
    LinkFixture link;
    BenchSim sim;
    std::unique_ptr<TDateTrans> main;
    std::unique_ptr<TVArarozav_form> own; // a service window opened without the main window

    ServiceWindowTest()
    {
        // Global, so it must point at this test's own folder before a window is built; the ini
        // files of one test then stay out of the next.
        AppDir = appDir();
        // One write may yield several reply chunks, each with its own delay, so a test can hold
        // back a reply through ArmFault without a change here. The lambda keeps `this`, so port
        // and simulator have to live in the same fixture.
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
    }
    // The windows go first, while the port, the simulator and the folder they work with still
    // exist. The globals are then put back by hand, since tests run in one process would otherwise
    // inherit a synchronized or aborted state.
    ~ServiceWindowTest() override
    {
        own.reset();
        main.reset();
        TerminalContext = {};
        DataSynchronized = false;
        TerminalAbort = 0;
        BiosHooks() = {};
        AppDir.clear();
    }

    // Ends in a slash because file names such as "2812.ini" are appended to it directly.
    QString appDir() const { return dir.path() + '/'; }

    // The QFile closes as the function returns, so the caller gets a path whose data is already
    // written out. A failed open marks the test as failed but still returns the path.
    QString writeFile(const QString& name, const Bytes& data)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
        return path;
    }

    // The new form is built before the assignment frees an earlier one. A test that opens a second
    // terminal therefore calls own.reset() first, so that two are not alive together.
    TVArarozav_form& open()
    {
        own = std::make_unique<TVArarozav_form>(appDir());
        own->show();
        return *own;
    }

    // The main window in Full mode, on the fake port.
    TDateTrans& openMain()
    {
        // The file has to be complete and closed before the window is constructed, since the
        // setting in it decides the mode the window comes up in.
        QFile ini(appDir() + "2812.ini");
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MainForm]\r\ncbXilinxTMS3_Checked=True\r\n");
        ini.close();
        main = std::make_unique<TDateTrans>(appDir());
        main->show();
        // Waits up to 10 s of real time, unlike the delays of the exchanges, which run on the fake
        // clock.
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get(), 10000));
        // Set last, so the fakes are in force whatever the window's construction and showing did
        // to Link().
        Link().port = &link.port;
        Link().ui = &link.ui;
        return *main;
    }

    // Runs `body` inside the modal showing of the service window that "VArarozav" starts.
    void insideVArarozav(const std::function<void(TVArarozav_form&)>& body)
    {
        // The click further down does not return until the modal window closes, so the body has to
        // be queued beforehand as a zero timer that fires in the window's own event loop. Closing
        // the window at the end of the callback lets the click return. An ASSERT that fails in
        // `body` leaves only `body`, so the close still happens. `ran` catches a click that opened
        // nothing.
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            ASSERT_NE(VArarozav_form, nullptr);
            EXPECT_TRUE(VArarozav_form->isModal() || VArarozav_form->isVisible());
            body(*VArarozav_form);
            VArarozav_form->close();
        });
        main->VArarozav_btn->click();
        EXPECT_TRUE(ran);
    }

    // Counts the commands the simulator carried out for this exact group and number. Where earlier
    // steps may have sent the same command, take the count before the action and compare with it
    // after.
    int served(uint8_t group, uint8_t command) const
    {
        int n = 0;
        for (const Pair& p : sim.service().served)
            n += p == Pair{group, command} ? 1 : 0;
        return n;
    }
    int framesWithCode(uint8_t code) const
    {
        int n = 0;
        for (const auto& q : sim.requests())
            n += q.size() > 1 && q[1] == code ? 1 : 0;
        return n;
    }

    // The two logs differ in depth: MemoTotal gets the outcome of a command, such as "Reset Fpga
    // ... Ok", while MemoPartly gets the exchange beneath it, such as "ExtendBiosVar № 7,
    // 3...!!!Error!!!".
    static QStringList total(TVArarozav_form& w) { return w.MemoTotal->allLines(); }
    static QStringList partly(TVArarozav_form& w) { return w.MemoPartly->allLines(); }

    // Runs `during` once, from inside the next exchange's wait.
    void duringNextExchange(std::function<void()> during)
    {
        // Runs while the code under test is waiting for a reply, which is the only moment a test
        // can act in the middle of a command. The hook is cleared before `once` is called, so a
        // wait started from inside it does not run it again.
        link.onPump = [this, during] {
            const std::function<void()> once = during; // the reset below frees this closure
            link.onPump = nullptr;
            once();
        };
    }
};

// ---- the service window from the main window

TEST_F(ServiceWindowTest, VArarozavShowsAFreshTerminalModallyAndFreesIt)
{
    openMain();
    TVArarozav_form* first = nullptr;
    insideVArarozav([&](TVArarozav_form& w) {
        first = &w;
        EXPECT_TRUE(w.isModal());
        EXPECT_EQ(w.windowTitle(), "VArarozav");
        EXPECT_EQ(w.PageControl1->currentIndex(), 0);
        EXPECT_EQ(TerminalContext.Form, &w);
        EXPECT_NE(TerminalProject, nullptr);
        // Leaves the window on another page and synchronized, so that state carried over into the
        // second showing would be noticed.
        w.PageControl1->setCurrentIndex(2);
        w.BitBtn1->click();
        EXPECT_TRUE(DataSynchronized);
    });
    // Checked straight after the click returns, without handling more events: by then the form,
    // its model and the context's pointer to it must already be gone.
    EXPECT_EQ(VArarozav_form, nullptr);
    EXPECT_EQ(TerminalProject, nullptr);
    EXPECT_EQ(TerminalContext.Form, nullptr);

    // The next one starts unsynchronized, on its first page.
    insideVArarozav([&](TVArarozav_form& w) {
        EXPECT_FALSE(DataSynchronized);
        EXPECT_EQ(w.PageControl1->currentIndex(), 0);
        EXPECT_EQ(w.plane_info.type, -1);
    });
}

TEST_F(ServiceWindowTest, FourEmptyTkWindowsLiveWithTheTerminalAndTk0ShowsTheFirst)
{
    // Declared outside the block so it outlives the terminal. A QPointer turns null when its
    // object is destroyed, which is how the last loop sees that the Tk windows went with their
    // terminal.
    QList<QPointer<TVArarozav_TkForm>> tk;
    {
        TVArarozav_form& w = open();
        for (TVArarozav_TkForm* f : w.TkForms) {
            ASSERT_NE(f, nullptr);
            EXPECT_FALSE(f->isVisible());
            EXPECT_EQ(f->windowTitle(), "Plane Tk ...");
            EXPECT_EQ(f->PageControl1->count(), 0);
            EXPECT_TRUE(f->isWindow());
            tk << f;
        }
        ASSERT_NE(w.Tk0_FormBtn, nullptr);
        EXPECT_EQ(w.Tk0_FormBtn->text(), "Tk0");
        w.Tk0_FormBtn->click();
        EXPECT_TRUE(tk[0]->isVisible());
        EXPECT_EQ(tk[0]->windowTitle(), "Plane Tk 0");
        // Manhattan length is the sum of the horizontal and vertical offsets, so both together may
        // be at most 10 pixels from the screen's centre.
        EXPECT_LE(
            (tk[0]->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center())
                .manhattanLength(),
            10); // the frame of the platform aside
        // The launcher must touch its own window only: the other three stay hidden and keep the
        // title without a number.
        for (int i = 1; i < 4; ++i) {
            EXPECT_FALSE(tk[i]->isVisible());
            EXPECT_EQ(tk[i]->windowTitle(), "Plane Tk ...");
        }
        own.reset();
    }
    for (const auto& f : tk)
        EXPECT_TRUE(f.isNull());
}

TEST_F(ServiceWindowTest, SynchronizeSelectABoardReadAStampFlashTheFpga)
{
    openMain();
    // The board key is {type, index}, here Tk 0. In the stamp the low byte is the type, the next
    // the version and the third the revision, so 0x00020101 reads as 1, 1 and 2.
    sim.service().boards[{1, 0}].stamp = 0x00020101; // kvo tk, version 1, revision 2
    // Above 2147483647, so a serial number shown as a signed integer would come out negative and
    // fail the check below.
    sim.service().boards[{1, 0}].serial = 4000000000u;
    sim.service().boards[{1, 0}].reserve = 7;
    const Bytes image = pattern(kControllerFpgaImage, 3);
    const QString imagePath = writeFile("controller fpga.bin", image);

    insideVArarozav([&](TVArarozav_form& w) {
        // Before the synchronization no board can be chosen.
        for (QRadioButton* b : {w.Page2_PlaneType_is_Tk_RadioButton, w.Page2_PlaneType_is_Ss_RadioButton})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(w.KvoRom_Info_Ram_FileName->isEnabled());

        w.BitBtn1->click();
        EXPECT_TRUE(DataSynchronized);
        // These fields hold what the synchronization brought. The same addresses return later in
        // the tests: $000A0000 for board images in RAM and $003A0000 for the controller's FPGA
        // image in flash.
        EXPECT_EQ(w.Tune_Controller_Ram_firmware_offset->text(), "$000A0000");
        EXPECT_EQ(w.Tune_Controller_Flash_fpga_firmware_size->text(), "$00020000");
        EXPECT_EQ(w.KvoRom_Info_Ram_Address->text(), "$000A0000");
        EXPECT_EQ(w.Controller_Fpga_Info_Flash_Offset->text(), "$003A0000");
        for (QRadioButton* b : {w.Page2_PlaneType_is_Tk_RadioButton, w.Page2_PlaneType_is_In_RadioButton,
                                w.Page2_PlaneType_is_Out_RadioButton, w.Page2_PlaneType_is_Adc_RadioButton,
                                w.Page2_PlaneType_is_Ss_RadioButton})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

        w.Page2_PlaneType_is_Tk_RadioButton->click();
        EXPECT_EQ(w.plane_info.type, 1);
        // Choosing a type only opens the index buttons. The index stays at -1 until one of them is
        // clicked.
        EXPECT_EQ(w.plane_info.index, -1);
        EXPECT_TRUE(w.Page2_PlaneIndex[0]->isEnabled());
        EXPECT_FALSE(w.Page2_PlaneIndex[1]->isEnabled()); // only Tk 0 is present
        w.Page2_PlaneIndex[0]->click();
        EXPECT_EQ(w.plane_info.index, 0);
        // The index click also reads the board's ROM protocol, and the ROM file name becomes
        // usable only once that is known.
        EXPECT_EQ(w.kvo_rom_protocol_type, 0);
        EXPECT_TRUE(w.KvoRom_Info_Ram_FileName->isEnabled());

        w.KvoRom_ReadStampBtn->click();
        EXPECT_EQ(w.KvoRom_StampPlanePcbType->text(), "1");
        EXPECT_EQ(w.KvoRom_StampPlanePcbVersion->text(), "1");
        EXPECT_EQ(w.KvoRom_StampPlanePcbRevision->text(), "2");
        EXPECT_EQ(w.KvoRom_StampSerialNumber->text(), "4000000000");
        EXPECT_EQ(w.KvoRom_StampReserv->text(), "7");
        EXPECT_TRUE(w.KvoRom_StampType_KvoTk_RadioButton->isChecked());
        EXPECT_TRUE(contains(total(w), "Read Stamp from Rom ... Ok"));

        // The name as a user pastes it, quoted; the load takes it without the quotes.
        w.Controller_Fpga_Info_Ram_FileName->setText('"' + imagePath + '"');
        w.Controller_Fpga_firmware_load_to_FlashBtn->click();
        EXPECT_TRUE(contains(total(w), "Load data to Flash: Ok "));
        // Compares the whole image at the flash offset shown above, so a lost, shifted or repeated
        // block would be caught.
        EXPECT_EQ(sim.memBytes(0x3A0000, image.size()), image);
        EXPECT_EQ(served(14, 8), 1);
        // The main window shows the length of the memory write.
        EXPECT_EQ(main->LengthLoad->text(), "$0002C01C");
        w.Controller_Fpga_Reload_from_FlashBtn->click();
        EXPECT_EQ(served(7, 2), 1);
    });
}

TEST_F(ServiceWindowTest, AbortEndsACommandAsATimeOut)
{
    TVArarozav_form& w = open();
    w.BitBtn1->click();
    ASSERT_TRUE(DataSynchronized);
    // Abort is usable only while a command runs. It is off here, on inside the wait, and off again
    // after the command has ended.
    EXPECT_FALSE(w.Tune_Programm_AbortBtn->isEnabled());

    // The reply would come after 30 s, well inside the 40 s time-out.
    ArmFault(sim.faults(), "firstByteDelayMs=30000,count=1");
    bool wasEnabled = false;
    duringNextExchange([&] {
        wasEnabled = w.Tune_Programm_AbortBtn->isEnabled();
        w.Tune_Programm_AbortBtn->click();
    });
    // Time is read from the fake clock, so the 30 s delay costs no real waiting. A difference
    // under 30000 proves that the click returned before the reply was due.
    const int64_t start = link.clock.nowMs();
    w.Controller_Fpga_ResetBtn->click();
    EXPECT_TRUE(wasEnabled);
    EXPECT_LT(link.clock.nowMs() - start, 30000);
    EXPECT_TRUE(partly(w).contains("ExtendBiosVar № 7, 3...!!!Error!!!"));
    // Matches the whole line: the command's text is there without the "Ok" that a finished reset
    // adds.
    EXPECT_TRUE(total(w).contains("Reset Fpga ... "));
    EXPECT_FALSE(w.Tune_Programm_AbortBtn->isEnabled());
    // The abort flag must be back at zero, or the next command would start out already aborted.
    EXPECT_EQ(TerminalAbort, 0);

    // The late reply drains away; the next command goes through.
    link.clock.advance(31000);
    // The clock has moved 31 s, past the 30 s at which the delayed reply was due. Those old bytes
    // must not be taken for the answer to this reset.
    w.Controller_Fpga_ResetBtn->click();
    EXPECT_TRUE(total(w).contains("Reset Fpga ... Ok"));
}

TEST_F(ServiceWindowTest, ASecondActionWhileOneRunsIsRefused)
{
    TVArarozav_form& w = open();
    w.BitBtn1->click();
    // The count before the refused click, so the comparison does not depend on what the
    // synchronization sent.
    const int powerBefore = served(4, 1);

    // A button, an index click and a close while a command is on its way.
    ArmFault(sim.faults(), "firstByteDelayMs=1000,count=1");
    // Gives the board a type but no index, so an accepted index click would show up as
    // plane_info.index changing from -1 to 0.
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    // All three actions arrive inside the wait for the delayed reply. They must be turned away
    // without disturbing the reset, which still ends in "Ok" below.
    duringNextExchange([&] {
        w.Kvo_Power5V_OnBtn->click();
        w.Page2_PlaneIndex[0]->click();
        w.close();
    });
    w.KvoFpga_ResetFpgaBtn->click();

    EXPECT_TRUE(total(w).contains("Terminal is Buzy! Try later."));
    EXPECT_EQ(served(4, 1), powerBefore);
    // The refused index click is undone: no board was chosen, none was asked.
    EXPECT_FALSE(w.Page2_PlaneIndex[0]->isChecked());
    EXPECT_EQ(w.plane_info.index, -1);
    EXPECT_EQ(served(1, 7), 0);
    // The window stayed, and said why.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(link.dialogs.messages().contains(TVArarozav_form::CloseRefusedText()));
    EXPECT_TRUE(total(w).contains("Reset Fpga ... Ok"));

    // Once idle it closes.
    w.close();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ServiceWindowTest, EnableAllWorksWithoutAController)
{
    TVArarozav_form& w = open();
    w.CheckBox1->click();
    for (QRadioButton* b : {w.Page2_PlaneType_is_Tk_RadioButton, w.Page2_PlaneType_is_In_RadioButton,
                            w.Page2_PlaneType_is_Out_RadioButton, w.Page2_PlaneType_is_Adc_RadioButton,
                            w.Page2_PlaneType_is_Ss_RadioButton})
        EXPECT_TRUE(b->isEnabled());
    // Each type was clicked in turn; the last one chosen is the speed sensor.
    EXPECT_TRUE(w.Page2_PlaneType_is_Ss_RadioButton->isChecked());
    EXPECT_EQ(w.plane_info.type, 10);
    // Enabling the buttons works on the window alone: five types were clicked and the simulator
    // served no command.
    EXPECT_TRUE(sim.service().served.empty());

    w.Page2_PlaneType_is_In_RadioButton->click();
    // Enable all still respects the type: In offers indexes 0 to 2, so the fourth button stays
    // off.
    EXPECT_TRUE(w.Page2_PlaneIndex[2]->isEnabled());
    EXPECT_FALSE(w.Page2_PlaneIndex[3]->isEnabled());
    // A command sent before an index is chosen carries index -1.
    w.KvoFpga_ResetFpgaBtn->click();
    // A reference into the simulator's list of requests, so it is read before anything else is
    // sent.
    const auto& req = sim.requests().back();
    // Bytes 6 to 9 are read below, so a shorter frame has to stop the test here.
    ASSERT_GE(req.size(), 10u);
    EXPECT_EQ(req[2], 2); // type In
    // The index travels as four bytes. For -1 each of them is 0xFF, so this check does not depend
    // on their order.
    const std::vector<uint8_t> index(req.begin() + 6, req.begin() + 10);
    const std::vector<uint8_t> minusOne(4, 0xFF);
    EXPECT_EQ(index, minusOne);
}

TEST_F(ServiceWindowTest, ChoosingAnotherBoardForgetsTheRomProtocolOfTheLast)
{
    // The two boards get different protocols, so a value left over from Tk 0 cannot pass for the
    // one of In 0.
    sim.service().boards[{1, 0}].romProtocol = 2;
    sim.service().boards[{2, 0}].romProtocol = 0;
    const Bytes rev = pattern(kBoardFpgaImage, 5);
    const QString revPath = writeFile("tk fpga.rev", rev);
    TVArarozav_form& w = open();
    w.BitBtn1->click();

    w.Page2_PlaneType_is_Tk_RadioButton->click();
    w.Page2_PlaneIndex[0]->click();
    EXPECT_EQ(w.kvo_rom_protocol_type, 2);

    // Another type: nothing is known about the board until its index is chosen.
    w.Page2_PlaneType_is_In_RadioButton->click();
    EXPECT_EQ(w.kvo_rom_protocol_type, kRomProtocolNotRead);
    EXPECT_FALSE(w.KvoRom_Info_Ram_FileName->isEnabled());
    w.KvoFpga_Info_Ram_FileName->setText(revPath);
    // An unchanged number of frames shows that the load was refused before anything went to the
    // controller, not after a failed exchange.
    const size_t framesBefore = sim.requests().size();
    w.Kvo_Fpga_LoadToRamBtn->click();
    EXPECT_EQ(sim.requests().size(), framesBefore);
    // Guards the back() on the next line, which is undefined for an empty list.
    ASSERT_FALSE(link.dialogs.shown.empty());
    EXPECT_TRUE(link.dialogs.shown.back().text.contains("не прочитан"));

    // In 0 answers protocol 0: its FPGA image is a ".rev" of 78756 bytes, loaded with the quotes dropped.
    w.Page2_PlaneIndex[0]->click();
    EXPECT_EQ(w.kvo_rom_protocol_type, 0);
    w.KvoFpga_Info_Ram_FileName->setText('"' + revPath + '"');
    w.Kvo_Fpga_LoadToRamBtn->click();
    EXPECT_EQ(sim.memBytes(0xA0000, rev.size()), rev);

    // A protocol the terminal does not know stops the load with its message.
    sim.service().boards[{2, 0}].romProtocol = 3;
    // Going to another type and back drops the chosen board, so the next click on index 0 reads
    // its protocol afresh and gets the 3 just set.
    w.Page2_PlaneType_is_Out_RadioButton->click();
    w.Page2_PlaneType_is_In_RadioButton->click();
    w.Page2_PlaneIndex[0]->click();
    const size_t before = sim.requests().size();
    w.Kvo_Rom_LoadToRamBtn->click();
    EXPECT_EQ(sim.requests().size(), before);
    EXPECT_EQ(link.dialogs.shown.back().text, "Ошибка: неправильный kvo_rom_protocol_type!");
}

TEST_F(ServiceWindowTest, StampValuesAreCheckedBeforeTheyAreWritten)
{
    // `stamp` matters only when `sent` is true; refused rows leave it at 0.
    struct Case {
        const char *type, *version, *revision;
        bool sent;
        uint32_t stamp;
    };
    // The stamp is type + version * 256 + revision * 65536, so "$04", "1", "1" gives 0x00010104.
    // Type may run from -1 to 255, with -1 stored as 0xFF, while version and revision may run from
    // 0 to 255. Refused rows sit just outside a limit: 256 and -2 for the type, 256 for the
    // version, -1 for the revision.
    const Case cases[] = {
        {"1", "1", "2", true, 0x00020101},
        {"-1", "0", "0", true, 0x000000FF},
        {"255", "255", "255", true, 0x00FFFFFF},
        {"$04", "1", "1", true, 0x00010104},
        {"256", "1", "1", false, 0},
        {"-2", "1", "1", false, 0},
        {"1", "256", "1", false, 0},
        {"1", "1", "-1", false, 0},
    };
    TVArarozav_form& w = open();
    w.BitBtn1->click();
    w.CheckBox1->click();
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    w.Page2_PlaneIndex[0]->click();
    for (const Case& c : cases) {
        // Set anew for each row as a mark of "not written". The rows that are sent have a zero top
        // byte, so none of them can produce this value by itself.
        sim.service().boards[{1, 0}].stamp = 0xDEADBEEF;
        w.KvoRom_StampPlanePcbType->setText(c.type);
        w.KvoRom_StampPlanePcbVersion->setText(c.version);
        w.KvoRom_StampPlanePcbRevision->setText(c.revision);
        // Serial and reserve take the full 32 bits in either notation: "$FFFFFFFF" and "-1" both
        // end up as 0xFFFFFFFF.
        w.KvoRom_StampSerialNumber->setText("$FFFFFFFF");
        w.KvoRom_StampReserv->setText("-1");
        const size_t messages = link.dialogs.shown.size();
        w.KvoRom_WriteStampBtn->click();
        const SimBoard& b = sim.service().boards[{1, 0}];
        if (c.sent) {
            EXPECT_EQ(b.stamp, c.stamp) << c.type << " " << c.version << " " << c.revision;
            EXPECT_EQ(b.serial, 0xFFFFFFFFu);
            EXPECT_EQ(b.reserve, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(b.stamp, 0xDEADBEEFu) << c.type << " " << c.version << " " << c.revision;
            // Exactly one message for each refused stamp, even where the other two values are in
            // range.
            EXPECT_EQ(link.dialogs.shown.size(), messages + 1);
        }
    }
    // A stamp of another type reads back as "unknown".
    sim.service().boards[{1, 0}].stamp = 0x00010107;
    // The low byte of the stamp is now 7, which the window does not know as a board type; the type
    // field then shows -1 and not the 7 that was read.
    w.KvoRom_ReadStampBtn->click();
    EXPECT_TRUE(w.KvoRom_StampType_Unknown_RadioButton->isChecked());
    EXPECT_EQ(w.KvoRom_StampPlanePcbType->text(), "-1");
    // Text that is no number raises the conversion error; nothing is sent.
    w.KvoRom_StampPlanePcbVersion->setText("x1");
    const int writes = served(1, 5);
    w.KvoRom_WriteStampBtn->click();
    EXPECT_EQ(served(1, 5), writes);
    EXPECT_EQ(link.dialogs.shown.back().text, "'x1' is not a valid integer value");
    // The conversion error leaves the command early, yet the busy mark has to be released, or
    // later commands would be refused as if one were still running.
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST_F(ServiceWindowTest, RomCommandsSwitchesAndSettings)
{
    TVArarozav_form& w = open();
    w.BitBtn1->click();
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    w.Page2_PlaneIndex[0]->click();
    // Placed straight into the simulated RAM, so the ROM write is tested without a file load
    // before it.
    const Bytes romImage = pattern(64, 9);
    sim.storeMemBytes(0xA0000, romImage.data(), romImage.size());
    // Limits the write to the 64 bytes of the pattern; the board's ROM is then compared as a
    // whole, length included.
    w.KvoRom_Info_Ram_DataSize->setText("64");
    w.KvoRom_WriteToRomBtn->click();
    // The extra parentheses keep the comma in {1, 0} from splitting the macro's arguments.
    EXPECT_EQ((sim.service().boards[{1, 0}].rom), romImage);
    w.KvoRom_VerifyRomBtn->click();
    EXPECT_TRUE(total(w).contains("Verify Rom ... Ok"));
    w.KvoRom_TestRomBtn->click();
    EXPECT_EQ(served(1, 4), 1);
    w.Kvo_Power5V_OnBtn->click();
    w.Kvo_Power5V_OffBtn->click();
    EXPECT_EQ(served(4, 1), 1);
    EXPECT_EQ(served(4, 2), 1);

    w.Tune_Debug_Use_estop0->click();
    EXPECT_EQ(sim.service().estop0, 1u);
    // The switch sends a command at each click: the first turns it on and the second off again,
    // hence the final 0. The estop0 switch above is clicked once and stays at 1.
    w.Tune_Debug_Continue_on_error->click();
    w.Tune_Debug_Continue_on_error->click();
    EXPECT_EQ(served(6, 6), 3); // the synchronization's and the two clicks
    EXPECT_EQ(sim.service().continueOnError, 0u);

    // Settings go to "VArarozav.ini" when the window closes and come back when it shows.
    w.Tune_Programm_TimeWait->setValue(77);
    w.Controller_Ram_FileName->setText("C:/x/ram.bin");
    w.close();
    // The first form must be gone before the next is opened, so the values below can only have
    // come from the file.
    own.reset();
    TVArarozav_form& again = open();
    EXPECT_EQ(again.Tune_Programm_TimeWait->value(), 77);
    EXPECT_EQ(again.Controller_Ram_FileName->text(), "C:/x/ram.bin");
    EXPECT_FALSE(again.Tune_Programm_Path_to_Temp->text().isEmpty());
}

TEST_F(ServiceWindowTest, TheRomFilePreviewRunsWhenTheNameIsCommitted)
{
    TVArarozav_form& w = open();
    w.CheckBox1->click();
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    // Enabled by hand because no board has been read in this test, and a disabled field would take
    // no keys.
    w.KvoRom_Info_Ram_FileName->setEnabled(true);
    QLineEdit* e = w.KvoRom_Info_Ram_FileName->edit();
    e->setFocus();
    QTest::keyClicks(e, "/no/such/file.rev");
    // Typing alone must not start the preview, or each half-typed name would raise a message.
    EXPECT_TRUE(link.dialogs.shown.empty());
    QTest::keyClick(e, Qt::Key_Return);
    // Compares the whole list, so a second message would fail as well as a missing one.
    EXPECT_EQ(link.dialogs.messages(), QStringList{"Файл не существует"});
    // Committing the same name again reads nothing again.
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(link.dialogs.shown.size(), 1u);

    // A file chosen in the dialog gets the preview with its CRC.
    const QString bin = writeFile("ram image.bin", pattern(kControllerFpgaImage, 1));
    // Queues the answer that the fake file dialog gives when browse() asks for a name.
    link.dialogs.texts.push_back(bin);
    w.Controller_Ram_FileName->browse();
    EXPECT_EQ(w.Controller_Ram_DataSize->text(), "$0002C01C");
    EXPECT_TRUE(contains(total(w), "compute crc:  file = " + bin +
                                       ", type CrcType_is_16b,  crc_in = FFFA, crc_out = "));
}

// A file chosen for the controller is always judged; one for a board only
// once the board's ROM protocol tells what kind of file it takes.
TEST_F(ServiceWindowTest, AChosenFileIsJudgedForItsControllerOrBoard)
{
    TVArarozav_form& w = open();
    // Only the type is chosen. The protocol is set directly in the loop below, so no board has to
    // answer.
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    struct Case {
        TFilenameEdit* edit;
        QLineEdit* size;
        bool board;
    };
    const Case cases[] = {
        {w.Controller_Ram_FileName, w.Controller_Ram_DataSize, false},
        {w.Controller_Fpga_Info_Ram_FileName, w.Controller_Fpga_Info_Ram_DataSize, false},
        {w.KvoFpga_Info_Ram_FileName, w.KvoFpga_Info_Ram_DataSize, true},
        {w.KvoRom_Info_Ram_FileName, w.KvoRom_Info_Ram_DataSize, true},
    };
    const QString bin = writeFile("image.bin", pattern(kControllerFpgaImage, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        // Here -1 is just the loop's mark for "not read"; the field itself gets the named
        // constant.
        for (int protocol : {-1, 0}) {
            if (protocol < 0)
                w.kvo_rom_protocol_type = kRomProtocolNotRead;
            else
                w.kvo_rom_protocol_type = protocol;
            // A text no file size can produce, so any judgement of the file shows as a change.
            c.size->setText("untouched");
            const qsizetype lines = total(w).size();
            // Emits the signal a chosen file causes, which leaves the dialog out of the test.
            emit c.edit->fileChosen(bin);
            // Controller files are judged in both rounds, board files only with protocol 0. For
            // the board fields this gives false and then true.
            const bool judged = !c.board || protocol >= 0;
            EXPECT_EQ(c.size->text() != "untouched", judged);
            // The log tells the two kinds apart: a judged controller file adds lines to it, while
            // a judged board file changes only its size field.
            EXPECT_EQ(total(w).size() > lines, judged && !c.board);
        }
    }
}

// ---- the 96-pin IO window

struct IoImage {
    std::vector<uint8_t> bytes = SimIoTest::HealthyImage();
    void pairs(int line, bool contr, bool kvo)
    {
        for (int l = 0; l < SimIoTest::kLines; ++l) {
            SimIoTest::SetSample(bytes, line, 9 + 2 * l, contr);
            SimIoTest::SetSample(bytes, line, 10 + 2 * l, kvo);
        }
    }
};

// A board with a short between tk(10) and tk(2), an open sdi(3), a
// level fault and a short to ground on p(5) that ends the line test.
std::vector<uint8_t> faultyImage()
{
    IoImage img;
    SimIoTest::SetSample(img.bytes, 10, 9 + 2 * 2, true);
    SimIoTest::SetSample(img.bytes, 43, 9 + 2 * 43, false);
    SimIoTest::SetSample(img.bytes, 20, 163, true);
    // High in the pairs of all driven lines, which the report gives as a short to Gnd and not as
    // shorts to single lines.
    img.pairs(61, true, true);
    return img.bytes;
}

TEST_F(ServiceWindowTest, TheTestIoWindowRunsTheTestAndShowsItsResult)
{
    openMain();
    const Bytes testImage = pattern(kControllerFpgaImage, 11);
    const QString testPath = writeFile("test io.bin", testImage);
    sim.service().ioTest.image = faultyImage();

    main->ControllerFpgaTestIo_Btn->click();
    ASSERT_NE(VArarozav_form, nullptr);
    TVArarozav_ControllerFpgaTestIOForm* io = VArarozav_form->ControllerFpgaTestIOForm;
    // The launcher needs the terminal behind the IO window but shows only the latter, so the
    // terminal exists and stays hidden.
    EXPECT_TRUE(io->isVisible());
    EXPECT_FALSE(VArarozav_form->isVisible());
    EXPECT_EQ(io->Report->toPlainText(), "Report");
    // cell() takes the column first and counts the headings as column 0 and row 0. With them the
    // grid is 11 by 166, which leaves 165 samples of 10 planes.
    EXPECT_EQ(io->MemoryLog->rowCount() + 1, 166);
    EXPECT_EQ(io->MemoryLog->columnCount() + 1, 11);
    EXPECT_EQ(io->cell(1, 0), "buf1, TK(7:0)");
    EXPECT_EQ(io->cell(10, 0), "ER0 & SCLK");
    EXPECT_EQ(io->cell(0, 1), "kvo Off, buffers Off, на входах contr 0 ?");
    EXPECT_FALSE(io->ControllerFpga_FileName->isEnabled());

    io->ControllerFpgaTestIO_FileName->setText('"' + testPath + '"');
    io->TestBtn->click();

    const QStringList report = io->Report->toPlainText().split('\n');
    // The report follows the tests, and within test 1 the line numbers 10, 43 and 61. Comparing
    // the whole list also proves that no healthy line is blamed.
    const QStringList expected = {
        "тест вернул код 0",
        "test 1: Ошибка на линии tk(10): кз на линию tk(2) !",
        "test 1: Ошибка на линии sdi(3): обрыв !",
        "test 1: Ошибка на линии p(5): кз на Gnd!",
        "test 5.1: Ошибка на линии ds(4)!",
    };
    EXPECT_EQ(report, expected);
    // The test image stays in the FPGA's flash.
    EXPECT_EQ(sim.memBytes(0x3A0000, testImage.size()), testImage);
    EXPECT_EQ(served(7, 2), 1);
    EXPECT_EQ(sim.service().ioTest.runs, 1);

    // Sample 0 of plane 0 is bits 7..0 of lines 7..0, zeros shown as "_".
    EXPECT_EQ(io->cell(1, 1), "_  _  _  _  _  _  _  _  ");
    // Row 10 + 2n is line n's "kvo -> contr" sample while line 0 was driven: sample 9.
    EXPECT_EQ(io->cell(0, 10), "тест 1 на линии tk(0), kvo -> contr");
    EXPECT_EQ(io->cell(0, 157), "тест 1 на линии er(0), kvo -> kvo");
    EXPECT_EQ(io->cell(0, 165), "тест 5.2: \"___/```тута```\\___\", contr -> kvo");
    EXPECT_EQ(io->cell(1, 10), "_  _  _  _  _  _  _  1  ");
    // tk(10) is plane 1, bit 2: high while tk(2) was driven (sample 13, row 14) and in its own pair.
    EXPECT_EQ(io->cell(2, 14), "_  _  _  _  _  1  _  _  ");

    // A new test starts from an empty grid and report.
    sim.service().ioTest.runCode = 0xFFFF;
    io->TestBtn->click();
    EXPECT_EQ(io->Report->toPlainText(), "тест вернул код 65535\nОшибка установки связи с платой kvo!");
    // Without a result the sample cells are emptied, but the headings stay, as the next check
    // shows.
    EXPECT_EQ(io->cell(1, 10), "");
    EXPECT_EQ(io->cell(0, 10), "тест 1 на линии tk(0), kvo -> contr");
}

TEST_F(ServiceWindowTest, TheTerminalLivesWhileTheTestIoWindowIsOpen)
{
    openMain();
    const QString testPath = writeFile("test.bin", pattern(kControllerFpgaImage, 2));
    main->ControllerFpgaTestIo_Btn->click();
    // Turns null if the terminal is destroyed, where a plain pointer would dangle and prove
    // nothing.
    QPointer<TVArarozav_form> terminal = VArarozav_form;
    ASSERT_TRUE(terminal);
    TVArarozav_ControllerFpgaTestIOForm* io = terminal->ControllerFpgaTestIOForm;
    io->ControllerFpgaTestIO_FileName->setText(testPath);

    // "VArarozav" meanwhile shows that same terminal and leaves it alive.
    insideVArarozav([&](TVArarozav_form& w) { EXPECT_EQ(&w, terminal.data()); });
    // Carries out any deletion that is still pending. Without this a terminal already marked for
    // deletion would look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(VArarozav_form, terminal.data());
    EXPECT_TRUE(io->isVisible());

    // It cannot close while its test talks to the controller.
    ArmFault(sim.faults(), "firstByteDelayMs=500,count=1");
    // The close comes while the test waits for the reply delayed by 500 ms. It must be refused,
    // and the test must still run to its end with code 0.
    duringNextExchange([&] { io->close(); });
    io->TestBtn->click();
    EXPECT_TRUE(io->isVisible());
    EXPECT_TRUE(link.dialogs.messages().contains(TVArarozav_form::CloseRefusedText()));
    EXPECT_TRUE(io->Report->toPlainText().startsWith("тест вернул код 0"));

    // Closing it frees the terminal and its model.
    io->close();
    // The terminal is released by a deferred delete, so the event has to be delivered before the
    // pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(terminal);
    EXPECT_EQ(VArarozav_form, nullptr);
    EXPECT_EQ(TerminalProject, nullptr);

    // The next launch starts a fresh terminal.
    main->ControllerFpgaTestIo_Btn->click();
    ASSERT_NE(VArarozav_form, nullptr);
    EXPECT_FALSE(DataSynchronized);
    EXPECT_TRUE(VArarozav_form->ControllerFpgaTestIOForm->isVisible());
    // Its file name came back from "VArarozav.ini".
    EXPECT_EQ(VArarozav_form->ControllerFpgaTestIOForm->ControllerFpgaTestIO_FileName->text(), testPath);
}

// ---- the other launchers of the main window

TEST_F(ServiceWindowTest, ResetFromInternalFlashCallsServiceFunction9)
{
    openMain();
    // The button is tested in Full mode, which openMain() selects through the ini file.
    ASSERT_TRUE(main->FullMode);
    // The first byte may take up to 10 seconds.
    ArmFault(sim.faults(), "firstByteDelayMs=9000,count=1");
    // The reply starts after 9 s of fake time, just inside the 10 s limit; a shorter time-out
    // would end the call in an error.
    main->BitBtn26->click();
    ASSERT_FALSE(sim.bios().calls.empty());
    EXPECT_EQ(sim.bios().calls.back().func, 9);
    EXPECT_EQ(sim.bios().calls.back().value, 0);
    EXPECT_TRUE(main->Memo1->allLines().contains("ExtendBios № 9...Ok."));
}

TEST_F(ServiceWindowTest, CanSettingsKeepWhatWasTyped)
{
    openMain();
    // The answers are used up in this order, one for each dialog. A null QString is a cancelled
    // dialog, which must leave the old value in place.
    link.dialogs.texts = {"$ABCDEF", QString(), "not a number"};
    main->bbsetupcanid->click();
    EXPECT_EQ(main->LabelFilterCANID->text(), "$ABCDEF");
    // A recorded dialog reads as title, bar and prompt.
    EXPECT_EQ(link.dialogs.shown.back().text, "Настройка CAN|Базовый ящик (пример: $EEEE01)");
    main->BbSelectCanPort->click(); // cancelled
    EXPECT_EQ(main->LabelSelectCanPort->text(), "1");
    EXPECT_EQ(link.dialogs.shown.back().text, "Настройка CAN|Номер порта CAN (пример: 1)");
    main->BbSelectCanPort->click();
    // The text is taken over as typed, with no check that it is a number.
    EXPECT_EQ(main->LabelSelectCanPort->text(), "not a number");
    EXPECT_EQ(main->bbsetupcanid->toolTip(), "Настроить адрес ящика CAN");
    EXPECT_EQ(main->BbSelectCanPort->toolTip(), "Выбор порта CAN");
}

// ---- pictures of every page, for a look by eye (SHOTS_DIR=<folder>)

TEST_F(ServiceWindowTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("SHOTS_DIR");
    // Skipped in ordinary runs; the pictures are for a person to look at, and the checks only ask
    // that they could be saved.
    if (shots.isEmpty())
        GTEST_SKIP() << "SHOTS_DIR not set";
    QDir().mkpath(shots);
    sim.service().boards[{1, 0}].stamp = 0x00020101;
    sim.service().ioTest.image = faultyImage();
    TVArarozav_form& w = open();
    w.resize(1000, 760);
    w.BitBtn1->click();
    w.Page2_PlaneType_is_Tk_RadioButton->click();
    w.Page2_PlaneIndex[0]->click();
    w.KvoRom_ReadStampBtn->click();
    // `page` selects the outer tab, `sub` the tab inside it and `subsub` the one inside the ROM
    // page. A value of -1 leaves that level alone.
    struct Shot {
        int page, sub, subsub;
        const char* name;
    };
    const Shot pages[] = {
        {0, 0, -1, "service_controller_ram"}, {0, 1, -1, "service_controller_fpga"},
        {1, 0, -1, "service_boards_fpga"},    {1, 1, 0, "service_boards_rom"},
        {1, 1, 1, "service_boards_stamp"},    {2, 0, -1, "service_tune_program"},
        {2, 1, 0, "service_tune_controller"}, {2, 2, -1, "service_tune_debug"},
        {3, -1, -1, "service_windows"},
    };
    for (const Shot& s : pages) {
        w.PageControl1->setCurrentIndex(s.page);
        // Pages 0 to 2 each have their own inner tabs. The fourth page has none, hence the null
        // pointer that is checked before use.
        QTabWidget* sub = s.page == 0   ? w.ControllerPageControl
                          : s.page == 1 ? w.PlanesPageControl
                          : s.page == 2 ? w.TunePageControl
                                        : nullptr;
        if (sub && s.sub >= 0)
            sub->setCurrentIndex(s.sub);
        if (s.page == 1 && s.subsub >= 0)
            w.KvoRomPageControl->setCurrentIndex(s.subsub);
        // Lets the layout and painting of the newly selected page happen before it is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().save(shots + '/' + s.name + ".png"));
    }
    TVArarozav_ControllerFpgaTestIOForm* io = w.ControllerFpgaTestIOForm;
    io->ControllerFpgaTestIO_FileName->setText(writeFile("test.bin", pattern(kControllerFpgaImage, 4)));
    w.ControllerFpgaTestIo_Btn->click();
    io->resize(1500, 850);
    io->TestBtn->click();
    // The first picture shows the grid from around row 8, where the driven pairs begin at row 10;
    // the second shows the last rows with the level tests.
    io->MemoryLog->scrollToItem(io->MemoryLog->item(8, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(io->grab().save(shots + "/test_io_96pin.png"));
    io->MemoryLog->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_TRUE(io->grab().save(shots + "/test_io_96pin_levels.png"));
    io->close();
}

} // namespace
