// The service terminal's windows opened from the main window, on the real
// serial port against the simulated controller on a pseudo-terminal.
#include "fakes/scripted_dialogs.h"
#include "fakes/sim_process.h"
#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "service/protocol/terminal_context.h"
#include "service/windows/vararozav_board_windows.h"
#include "service/windows/vararozav_controller_fpga_test_io.h"
#include "service/windows/vararozav_controller_memory_test.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_service_boards.h"
#include "service/windows/vararozav_ss.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

struct ServiceOnSim : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    LinkHost saved = Link();
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TDateTrans> w;

    ServiceOnSim()
    {
        ResetLinkState();
        Link().clock = &MonotonicClock::instance();
        Link().pump = [] { QCoreApplication::processEvents(); };
    }
    ~ServiceOnSim() override
    {
        w.reset();
        sim.reset();
        Link() = saved;
        PortListMode = ManualPortMode = SetupApiOk = false;
        TerminalContext = {};
    }

    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = dir.path() + '/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // The simulator as COM5, the main window in Full mode on that port.
    void start(QStringList simOptions)
    {
        simOptions << "--com-ini" << dir.path() + "/comports.ini"
                   << "--com"
                   << "5";
        sim = std::make_unique<SimProcess>(simOptions);
        ASSERT_TRUE(sim->ok()) << sim->error().toStdString();
        QFile ini(dir.path() + "/2812.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MainForm]\r\ncbXilinxTMS3_Checked=True\r\n");
        ini.close();
        w = std::make_unique<TDateTrans>(dir.path() + '/');
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
        int entry = -1;
        for (int i = 0; i < w->cbPort->count(); ++i)
            if (w->cbPort->itemText(i).endsWith("(COM5)"))
                entry = i;
        ASSERT_GE(entry, 0);
        w->cbPort->setCurrentIndex(entry);
        emit w->cbPort->activated(entry);
    }
};

TEST_F(ServiceOnSim, TheTestIoWindowFindsTheFaultsOfTheBoard)
{
    // A board whose tk(10) touches tk(2) and whose sdi(3) is open.
    std::vector<uint8_t> image = SimIoTest::HealthyImage();
    SimIoTest::SetSample(image, 10, 9 + 2 * 2, true);
    SimIoTest::SetSample(image, 43, 9 + 2 * 43, false);
    const QString imagePath = writeFile(
        "result.img", QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    QByteArray testImage(180252, '\0');
    for (qsizetype i = 0; i < testImage.size(); ++i)
        testImage[i] = char(i * 7 + 3);
    const QString testPath = writeFile("test io.bin", testImage);
    start({"--io-image", imagePath});

    w->ControllerFpgaTestIo_Btn->click();
    ASSERT_NE(VArarozav_form, nullptr);
    TVArarozav_ControllerFpgaTestIOForm* io = VArarozav_form->ControllerFpgaTestIOForm;
    io->ControllerFpgaTestIO_FileName->setText(testPath);
    io->TestBtn->click();
    const QStringList expected = {
        "тест вернул код 0",
        "test 1: Ошибка на линии tk(10): кз на линию tk(2) !",
        "test 1: Ошибка на линии sdi(3): обрыв !",
    };
    EXPECT_EQ(io->Report->toPlainText().split('\n'), expected);
    EXPECT_EQ(io->cell(2, 14), "_  _  _  _  _  1  _  _  ");

    // The test image stayed in the FPGA's flash: a second run finds it there.
    io->TestBtn->click();
    EXPECT_TRUE(VArarozav_form->MemoTotal->allLines().contains("Load data to Flash: Ok( crc is equal )"));
    EXPECT_EQ(io->Report->toPlainText().split('\n'), expected);
    io->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(VArarozav_form, nullptr);
}

TEST_F(ServiceOnSim, TheServiceWindowSynchronizesAndReadsAStamp)
{
    start({"--service-result", "1,6=0x00030103,123456,9", "--rom-protocol", "1,0=2"});
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        TVArarozav_form& f = *VArarozav_form;
        f.BitBtn1->click();
        EXPECT_TRUE(DataSynchronized);
        f.Page2_PlaneType_is_Tk_RadioButton->click();
        f.Page2_PlaneIndex[0]->click();
        EXPECT_EQ(f.kvo_rom_protocol_type, 2);
        f.KvoRom_ReadStampBtn->click();
        EXPECT_EQ(f.KvoRom_StampPlanePcbType->text(), "3");
        EXPECT_EQ(f.KvoRom_StampPlanePcbRevision->text(), "3");
        EXPECT_EQ(f.KvoRom_StampSerialNumber->text(), "123456");
        EXPECT_TRUE(f.KvoRom_StampType_KvoOut_RadioButton->isChecked());
        f.close();
    });
    w->VArarozav_btn->click();
    EXPECT_TRUE(ran);
    EXPECT_EQ(VArarozav_form, nullptr);
    // The frames went out as the service protocol has them: "Read Stamp from Rom"
    // (two words out, three back) is a four-word frame '*' with board type 1, index 0.
    bool stampFrame = false;
    for (const QString& r : sim->requests())
        stampFrame = stampFrame || QString(r).remove(' ').toUpper().mid(2).startsWith(
                                       "2A01000000000000000000000000000000010601"
                                       "00");
    EXPECT_TRUE(stampFrame) << sim->requests().join('\n').toStdString();
}

// The board windows' own commands on the line: the speed sensor's IO default
// sequence (a log line of the table) and the memory test of a zone (a log line
// of the window's own), each frame as the controller has always received it.
TEST_F(ServiceOnSim, BoardWindowsSendTheirFramesAndLogTheirLines)
{
    start({"--service-result", "14,1=5,0x80000,0xBFFFF,0x80100,0xBFF00", "--service-result",
           "20,4=0x0F,0,0,0,0,0,0,0"});
    bool ran = false;
    QStringList total;
    QTimer::singleShot(0, [&] {
        ran = true;
        TVArarozav_form& f = *VArarozav_form;
        f.Ss0_FormBtn->click();
        TVArarozav_SsForm& ss = *TVArarozav_ServiceBoards::of(&f)->SsForm;
        ss.TestIO_Default_Btn->click();
        EXPECT_FALSE(ss.iLedArrow_ch0_1_to_ch2_3->active());
        f.ControllerMemoryTest_FormBtn->click();
        TVArarozav_ControllerMemoryTestForm& memory =
            *f.findChild<TVArarozav_BoardWindows*>()->ControllerMemoryTestForm;
        memory.Command_SynchronizeBtn->click();
        memory.Ram.test_times->setText("2");
        memory.Ram.TestBnt->click();
        total = f.MemoTotal->allLines();
        f.close();
    });
    w->VArarozav_btn->click();
    ASSERT_TRUE(ran);
    QStringList boardLines;
    for (const QString& l : total)
        if (l.startsWith("Ss:") || l.startsWith("Controller memory: test"))
            boardLines << l;
    EXPECT_EQ(boardLines, (QStringList{"Ss: testIO update ... Ok", "Ss: testIO update ... Ok",
                                       "Ss: testIO update ... Ok", "Controller memory: test zone 5 ... Ok"}));

    // Station 10; frame of eight words (plane, request, five masks, one unused),
    // then group 20 and command 4; the zone test in a frame of four.
    QStringList frames;
    for (const QString& r : sim->requests()) {
        const QString hex = QString(r).remove(' ').toUpper();
        if (hex.mid(68, 4) == "1404" || hex.mid(36, 4) == "0E06")
            frames << hex;
    }
    const QString zero = "00000000";
    EXPECT_EQ(frames,
              (QStringList{
                  "0A2B" + zero.repeated(8) + "14040100A401",
                  "0A2B" + zero.repeated(8) + "14040100A401",
                  "0A2B" + zero + zero + "0F000000" + zero + "FF000000" + zero.repeated(3) + "14040100BF1A",
                  "0A2A0500000000010800"
                  "01FE0300"
                  "02000000"
                  "0E060100A0A6",
              }));
}

} // namespace

// The controller's adapter unplugged while a service command waits for its
// reply: told once, as the main window's transactions tell it, and the port
// is let go.
TEST_F(ServiceOnSim, ADeviceLostDuringACommandIsToldOnceAndLockRSGoesOff)
{
    start({"--silent"});
    w->CBLockRS->setChecked(true);
    ASSERT_TRUE(w->BCommPort1->isOpen());
    bool ran = false;
    QStringList partly, total;
    QTimer::singleShot(0, [&] {
        ran = true;
        TVArarozav_form& f = *VArarozav_form;
        QTimer::singleShot(300, [&] { sim->kill(); });
        f.BitBtn1->click(); // "Read Controller parameters" first; 40 s for its reply
        partly = f.MemoPartly->allLines();
        total = f.MemoTotal->allLines();
        f.close();
    });
    w->VArarozav_btn->click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(dialogs.messages(), QStringList{"Ошибка работы с COM портом! Устройство потеряно!"});
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_FALSE(w->BCommPort1->isOpen());
    EXPECT_TRUE(partly.contains("ExtendBiosVar № 5, 1...!!!Error!!!")) << partly.join('|').toStdString();
    // The command failed: nothing was appended to its line.
    EXPECT_EQ(total.filter("Read Controller parameters"), QStringList{"Read Controller parameters ... "});
    EXPECT_FALSE(InsideE);
}
