// The panel's CAN oscilloscope over the "virtualcan" bus, with the
// simulated equipment as a second client of the bus: control frames, the
// waveform it records drawn raw and scaled, "Save data..." and the stored
// settings.
#include "fakes/scripted_dialogs.h"
#include "link/slcan.h"
#include "link/tools_can.h"
#include "link/varvar.h"
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/plot.h"
#include "stands/panel/duveda_form2o.h"
#include "tools/benchsim/benchsim_can.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Runs the panel's oscilloscope over Qt's virtualcan bus against simulated equipment, either a
// second client in the same process or the separate simulator program. Control frames travel from
// the panel to the equipment, which records a waveform and streams samples back; the panel
// collects a buffer and draws it. In the fixture tests the panel's timer is stopped and each cycle
// is called by hand, so frame counts are exact. The CAN plugin, AppDir and the current directory
// are process-wide and are put back after each test.
constexpr uint32_t kBase = 0xEEEE01;
// An id other than the equipment's, used just to prove that frames cross the bus before a test
// begins.
constexpr uint32_t kSyncId = 0x1FFFFFF0;

// The equipment: a bus client that answers through the simulator's core
// and streams its samples as the simulator does.
struct Equipment {
    std::unique_ptr<QCanBusDevice> dev;
    SimCanDevice sim{kBase};
    QTimer stream;
    std::vector<SimCanFrame> control; // control frames seen, in order

    // Asks for the connection, then waits up to 50 * 100 ms = 5 s for it, as connectDevice() may
    // return while the state is still connecting. The state is tested before each wait, so a
    // connection that is already up costs no time. False means that the equipment is not on the
    // bus.
    bool connect()
    {
        dev.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0")));
        if (!dev || !dev->connectDevice())
            return false;
        QSignalSpy up(dev.get(), &QCanBusDevice::stateChanged);
        for (int i = 0; i < 50 && dev->state() != QCanBusDevice::ConnectedState; ++i)
            up.wait(100);
        if (dev->state() != QCanBusDevice::ConnectedState)
            return false;
        QObject::connect(dev.get(), &QCanBusDevice::framesReceived, dev.get(), [this] {
            // One signal can stand for several frames, so the queue is emptied. Frames other than
            // 8 bytes long are dropped, as the copy below reads exactly 8.
            while (dev->framesAvailable() > 0) {
                const QCanBusFrame q = dev->readFrame();
                const QByteArray p = q.payload();
                if (p.size() != 8)
                    continue;
                SimCanFrame f;
                f.id = q.frameId();
                for (int i = 0; i < 8; ++i)
                    f.data[i] = uint8_t(p.at(i));
                if (f.id == kBase + 16)
                    control.push_back(f);
                for (const SimCanFrame& a : sim.receive(f))
                    send(a);
            }
        });
        // The device is the context object of both connections, so destroying it in TearDown ends
        // them, even while the timer goes on ticking.
        QObject::connect(&stream, &QTimer::timeout, dev.get(), [this] {
            for (const SimCanFrame& f : sim.nextSamples(100))
                send(f);
        });
        stream.start(20);
        return true;
    }
    void send(const SimCanFrame& f)
    {
        QCanBusFrame q(f.id, QByteArray(reinterpret_cast<const char*>(f.data), 8));
        // Ids such as 0xEEEE01 need more than the 11 bits (up to 0x7FF) of a standard frame.
        q.setExtendedFrameFormat(true);
        dev->writeFrame(q);
    }
};

class PanelOscilE2e : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCanState();
        SetSlCanPlugin(QStringLiteral("virtualcan"));
        LoadCanLib();
        ASSERT_TRUE(CanLibLoaded);
        AppDir = dir.path() + QLatin1Char('/');
        // The panel keeps remoute2.ini in the current directory, so the test moves there to leave
        // other settings alone.
        QDir::setCurrent(dir.path());
        QFile f(AppDir + "p.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SETUP]\r\nMaxWordsLights=1\r\nMaxWordsAnalogIN=1\r\n");
        f.close();
        ASSERT_TRUE(equipment.connect());
    }
    void TearDown() override
    {
        // From the user of the bus down: window, port, library, then the far client. The directory
        // is left before dir, a member, removes it.
        w.reset();
        CloseCanPort();
        FreeCanLib();
        equipment.dev.reset();
        ResetCanState();
        SetSlCanPlugin(QStringLiteral("socketcan"));
        QDir::setCurrent(oldCwd);
        AppDir.clear();
    }

    // Creates a panel on filter $EEEE01, the equipment's base id. The file names and the three
    // hooks are set before MyCreate(), so they are in place when it runs. A second call after
    // w.reset() gives a fresh window on the same files, which is how the settings test reopens it.
    TDuvedaForm2o& openPanel()
    {
        w = std::make_unique<TDuvedaForm2o>();
        w->MyIniFile = AppDir + "p.ini";
        w->MyValueIniFile = AppDir + "p_values.ini";
        w->canFilterText = [] { return QStringLiteral("$EEEE01"); };
        w->canPortText = [] { return QStringLiteral("1"); };
        w->canBaudItem = [] { return 3; };
        w->MyCreate(nullptr);
        w->show();
        QTest::qWait(20); // the activation
        return *w;
    }

    // Opens the adapter and makes sure both ends are on the bus; the cycle
    // is then run by the test, one call per cycle.
    void openAdapter()
    {
        w->vrOpenCAN->click();
        ASSERT_TRUE(CanPortOpen);
        w->TimerCan->stop();
        // The filter is lifted so that the sync frame, whose id is not the equipment's, can get
        // through; it is set to kBase again once one has been seen.
        SetCanFilter(0);
        bool seen = false;
        // A frame sent before the clients know each other can be lost, so it is repeated up to 50
        // times until one arrives.
        for (int i = 0; i < 50 && !seen; ++i) {
            QCanBusFrame f(kSyncId, QByteArray(8, 0));
            f.setExtendedFrameFormat(true);
            equipment.dev->writeFrame(f);
            const int k = ReadCanFrames(100);
            for (int j = 0; j < k; ++j)
                seen = seen || CanRxFrames[j].ID == kSyncId;
        }
        ASSERT_TRUE(seen);
        SetCanFilter(kBase);
    }

    // Runs one timer cycle by hand. The stop afterwards keeps the timer off should the handler
    // have started it again.
    void cycle()
    {
        w->TimerCanTimer();
        w->TimerCan->stop();
    }

    // Cycles until the panel has drawn `redraws` buffers, within a bound.
    bool cycleUntilDrawn(int redraws)
    {
        // The argument is compared with a running total, so callers after the first buffer pass
        // oscilRedraws() + 1. The bound of 80 cycles keeps a dead bus from hanging the test.
        for (int i = 0; i < 80 && w->oscilRedraws() < redraws; ++i)
            cycle();
        return w->oscilRedraws() >= redraws;
    }

    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    ScriptedDialogs dialogs;
    Equipment equipment;
    std::unique_ptr<TDuvedaForm2o> w;
};

} // namespace

TEST_F(PanelOscilE2e, ControlFramesGoOutEveryUPlusOneCycles)
{
    openPanel();
    w->rxUpdateCmd->setValue(3);
    w->rxCountOscilCh->setValue(2);
    w->rxOscilStep->setValue(5);
    w->VrZaprosOtvet->setChecked(true);
    w->vrStopOscilPwm->setChecked(true);
    openAdapter();
    std::vector<size_t> seenAfter;
    for (int i = 0; i < 12; ++i) {
        cycle();
        // Lets the event loop deliver the frames to the equipment before they are counted.
        QTest::qWait(30);
        seenAfter.push_back(equipment.control.size());
    }
    // Two frames at the 4th, 8th and 12th cycle, whether "CANCmd" is on or not.
    EXPECT_EQ(seenAfter, (std::vector<size_t>{0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6}));
    ASSERT_EQ(equipment.control.size(), 6u);
    // High byte first: 01 F4 is 500 points, and 0x12 is 2 + 16, that is bits 1 and 4. In the
    // second frame the last pair, 00 05, is the step set above.
    auto bytes = [](const SimCanFrame& f) { return std::vector<uint8_t>(f.data, f.data + 8); };
    // Request mode and stop on PWM (bits 1 and 4); a request is pending
    // only after a buffer, so bit 2 is clear; 2 channels of 500 points.
    EXPECT_EQ(bytes(equipment.control[0]),
              (std::vector<uint8_t>{0x00, 0x02, 0x01, 0xF4, 0xE0, 0x00, 0x00, 0x12}));
    EXPECT_EQ(bytes(equipment.control[1]), (std::vector<uint8_t>{0, 0, 0, 0, 0xE0, 0x03, 0x00, 0x05}));
    EXPECT_EQ(w->LabelCountSendTerminalCAN->text(), "0 / 3");
    EXPECT_EQ(w->LabelCountErrCANTransmited->text(), "0 / 0");
}

TEST_F(PanelOscilE2e, TheRecordedWaveformIsWhatThePlotHoldsRawAndScaled)
{
    openPanel();
    w->rxUpdateCmd->setValue(1);
    w->rxCountOscilCh->setValue(2);
    w->rxOscilPeriod->setValue(50);
    w->VrEnableOscil->setChecked(true);
    openAdapter();
    ASSERT_TRUE(cycleUntilDrawn(1));
    EXPECT_EQ(equipment.sim.channels(), 2);
    EXPECT_EQ(equipment.sim.points(), 50);
    ASSERT_EQ(w->iPlot2->pointCount(0), 50);
    ASSERT_EQ(w->iPlot2->pointCount(1), 50);
    EXPECT_EQ(w->iPlot2->pointCount(2), 0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(w->iPlot2->point(0, i), QPointF(i, SimCanDevice::waveform(0, i, 50))) << i;
        EXPECT_EQ(w->iPlot2->point(1, i), QPointF(i, SimCanDevice::waveform(1, i, 50))) << i;
    }
    EXPECT_TRUE(w->iPlot2->channelVisible(0));
    EXPECT_TRUE(w->iPlot2->channelVisible(1));
    EXPECT_FALSE(w->iPlot2->channelVisible(2));
    EXPECT_EQ(w->iPlot2->channelTitle(1), "Канал_2");
    EXPECT_EQ(w->LabelErrorOscilBuf->text(), "0");

    // With OSCIL_SCREENSHOT set to a file name, the tab is brought to the front and redrawn once
    // more before the picture is saved; otherwise this is skipped.
    if (const QByteArray shot = qgetenv("OSCIL_SCREENSHOT"); !shot.isEmpty()) {
        w->resize(1366, 768);
        w->PageReadINAll->setCurrentWidget(w->tsOscil);
        QTest::qWait(50);
        cycleUntilDrawn(w->oscilRedraws() + 1);
        QTest::qWait(50);
        w->grab().save(QString::fromLocal8Bit(shot));
    }

    // Channel 1 as Q14 times 2, channel 2 as Q0 times -0.5.
    w->GridSetupOscilCh->item(1, 1)->setText("U");
    w->GridSetupOscilCh->item(1, 2)->setText("Q14");
    w->GridSetupOscilCh->item(1, 3)->setText("2,0");
    w->GridSetupOscilCh->item(2, 3)->setText("-0.5");
    w->bbApplyCoef->click();
    w->vrRealOscil->setChecked(true);
    // A further buffer is awaited, so the points checked were drawn with the new settings.
    ASSERT_TRUE(cycleUntilDrawn(w->oscilRedraws() + 1));
    EXPECT_EQ(w->iPlot2->channelTitle(0), "U");
    for (int i = 0; i < 50; ++i) {
        // Q14 divides by 2^14 = 16384: a sample of 16000 times 2 gives 1.953125. Q0 divides by 1,
        // so -16000 times -0.5 gives 8000.
        EXPECT_DOUBLE_EQ(w->iPlot2->point(0, i).y(), SimCanDevice::waveform(0, i, 50) * 2.0 / 16384) << i;
        EXPECT_DOUBLE_EQ(w->iPlot2->point(1, i).y(), SimCanDevice::waveform(1, i, 50) * -0.5) << i;
    }
}

TEST_F(PanelOscilE2e, SaveDataWritesEveryChannelWithChannel0sX)
{
    openPanel();
    w->rxUpdateCmd->setValue(1);
    w->rxCountOscilCh->setValue(2);
    w->rxOscilPeriod->setValue(4);
    w->VrEnableOscil->setChecked(true);
    openAdapter();
    ASSERT_TRUE(cycleUntilDrawn(1));
    w->vrStopRedraw->setChecked(true); // the plot stays as it is while saving

    const QString file = AppDir + "o.csv";
    dialogs.texts.push_back(file);
    w->BitBtn1->click();
    QString expect = "Канал_1(X)";
    for (int c = 1; c <= 32; ++c)
        expect += QStringLiteral(";Канал_%1(Y)").arg(c);
    expect += "\r\n";
    // Sine: 0, 16000, 0, -16000; ramp: -16000 + 32000 i / 3.
    const char* lines[] = {"0;0;-16000", "1;16000;-5334", "2;0;5333", "3;-16000;16000"};
    // Each line holds X and two Y values; 30 semicolons add the empty cells of channels 3 to 32.
    // The ramp is rounded down: -5333.33 gives -5334, 5333.33 gives 5333.
    for (const char* l : lines)
        expect += QLatin1String(l) + QString(30, ';') + "\r\n";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), EncodeOscilTableFile(expect));
}

TEST_F(PanelOscilE2e, StoredSettingsSurviveACloseAndReopen)
{
    openPanel();
    const QString table = AppDir + "channels.csv";
    dialogs.texts.push_back(table);
    // Row 3 is channel 3, which oscilChannels() later returns at index 2.
    w->GridSetupOscilCh->item(3, 1)->setText("Ток");
    w->bbSaveOscilConfigAs->click();
    ASSERT_TRUE(QFile::exists(table));
    for (QPushButton* b :
         {w->VrZaprosOtvet, w->VrEnableOscil, w->vrRealOscil, w->vrStopOscilPwm, w->vrStopOscilError})
        b->setChecked(true);
    w->rxOscilStep->setValue(7);
    w->rxOscilPeriod->setValue(300);
    w->rxCountOscilCh->setValue(5);
    w->rxUpdateCmd->setValue(9); // not stored
    w->PageControl3->setCurrentWidget(w->tsOscilChannels);
    w->close();

    const TIniFile ini(QDir::current().filePath("remoute2.ini"));
    for (const char* key : {"VrZaprosOtvet_Active", "VrEnableOscil_Active", "vrRealOscil_Active",
                            "vrStopOscilPwm_Active", "vrStopOscilError_Active"})
        EXPECT_EQ(ini.readString("SetupForm", key, ""), "True") << key;
    EXPECT_EQ(ini.readString("SetupForm", "rxOscilStep_Value", ""), "7");
    EXPECT_EQ(ini.readString("SetupForm", "rxOscilPeriod_Value", ""), "300");
    EXPECT_EQ(ini.readString("SetupForm", "rxCountOscilCh_Value", ""), "5");
    EXPECT_EQ(ini.readString("SetupForm", "LabelCurrentFileSetuoOscil_Caption", ""), table);
    EXPECT_EQ(ini.readString("SetupForm", "PageControl3_ActivePage", ""), "tsOscilChannels");
    EXPECT_FALSE(ini.valueExists("SetupForm", "rxUpdateCmd_Value"));

    // Gone before openPanel() builds the next one; its assignment alone would destroy the old
    // window after creating the new.
    w.reset();
    openPanel();
    for (QPushButton* b :
         {w->VrZaprosOtvet, w->VrEnableOscil, w->vrRealOscil, w->vrStopOscilPwm, w->vrStopOscilError})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_EQ(w->rxOscilStep->value(), 7);
    EXPECT_EQ(w->rxOscilPeriod->value(), 300);
    EXPECT_EQ(w->rxCountOscilCh->value(), 5);
    // 25 is what a new window starts with, as the 9 was not stored.
    EXPECT_EQ(w->rxUpdateCmd->value(), 25);
    EXPECT_EQ(w->PageControl3->currentWidget(), w->tsOscilChannels);
    EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), table);
    // The table comes back from its file at the activation.
    EXPECT_EQ(w->GridSetupOscilCh->item(3, 1)->text(), "Ток");
    EXPECT_EQ(w->oscilChannels().at(2).name, "Ток");
    EXPECT_TRUE(w->bbSaveOscilConfig->isEnabled());
    EXPECT_EQ(w->oscil().channels(), 5);
    EXPECT_EQ(w->oscil().points(), 300);
}

// The simulator that ./run --sim starts plays the equipment: the panel's
// control frames start its recording, and its sine and ramp are drawn.
TEST(PanelOscilSimulator, TheSimulatedEquipmentsWaveformIsDrawn)
{
    QTemporaryDir dir;
    const QString oldCwd = QDir::currentPath();
    AppDir = dir.path() + QLatin1Char('/');
    QDir::setCurrent(dir.path());
    QFile project(AppDir + "p.ini");
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.close();
    ResetCanState();
    SetSlCanPlugin(QStringLiteral("virtualcan"));
    LoadCanLib();
    // A destructor does the clean-up, so it also runs when an ASSERT returns early. Declared after
    // dir and before sim and the window, it acts once both are gone and while the directory still
    // exists.
    struct Restore {
        QString cwd;
        ~Restore()
        {
            CloseCanPort();
            FreeCanLib();
            ResetCanState();
            SetSlCanPlugin(QStringLiteral("socketcan"));
            QDir::setCurrent(cwd);
            AppDir.clear();
        }
    } restore{oldCwd};

    QProcess sim;
    sim.start(QStringLiteral(BENCHSIM_CAN), {QStringLiteral("--rate"), QStringLiteral("100")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000)); // its one line: on the bus
    {
        TDuvedaForm2o w;
        w.MyIniFile = AppDir + "p.ini";
        w.MyValueIniFile = AppDir + "p_values.ini";
        w.canFilterText = [] { return QStringLiteral("$EEEE01"); };
        w.canPortText = [] { return QStringLiteral("1"); };
        w.canBaudItem = [] { return 3; };
        w.MyCreate(nullptr);
        w.show();
        QTest::qWait(20);
        w.rxUpdateCmd->setValue(1);
        w.rxCountOscilCh->setValue(2);
        w.rxOscilPeriod->setValue(60);
        w.VrEnableOscil->setChecked(true);
        w.vrOpenCAN->click();
        ASSERT_TRUE(CanPortOpen);
        // The panel's own cycle, until a buffer is drawn (the bus server
        // learns the clients' channels a moment after they connect, so the
        // first control frames may be lost).
        for (int i = 0; i < 200 && w.oscilRedraws() < 1; ++i)
            QTest::qWait(50);
        ASSERT_GE(w.oscilRedraws(), 1);
        ASSERT_EQ(w.iPlot2->pointCount(0), 60);
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(w.iPlot2->point(0, i).y(), SimCanDevice::waveform(0, i, 60)) << i;
            EXPECT_EQ(w.iPlot2->point(1, i).y(), SimCanDevice::waveform(1, i, 60)) << i;
        }
        w.close();
    }
    // terminate() only asks the process to end; exit code 0 shows that it closed down by itself
    // within 5 s.
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
}
