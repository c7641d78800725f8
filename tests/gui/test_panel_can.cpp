// The panel's CAN cycle over a scripted adapter library: opening and its
// failures, the send period, input groups shown on the panel, the serial
// exchange excluding decoding, and failed sends.
#include "link/slcan.h"
#include "link/tools_can.h"
#include "link/varvar.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/lamp.h"
#include "stands/panel/duveda_form2o.h"
#include "stands/panel/panel_layout.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class ScriptedSlCan : public SlCanLibrary
{
  public:
    int32_t count = 1;
    uint8_t txStatus = 0;
    bool writeOk = true;
    std::vector<TSlCanEvent> pending; // handed out by the next read
    std::vector<std::vector<TSlCanMessage>> sends;

    bool load() override { return true; }
    void free() override {}
    int32_t deviceCount() override { return count; }
    int32_t device(int32_t index) override { return index < count ? 7 : -1; }
    bool deviceOpen(int32_t) override { return true; }
    bool deviceSetBitRate(int32_t, const TSlCanBitRate&) override { return true; }
    bool deviceSetEventLevel(int32_t, uint8_t) override { return true; }
    bool deviceSetMode(int32_t, uint8_t) override { return true; }
    bool deviceSetTXTimeOut(int32_t, uint32_t) override { return true; }
    bool deviceWriteMessages(int32_t, const TSlCanMessage* m, uint32_t n, uint8_t& status) override
    {
        sends.emplace_back(m, m + n);
        status = txStatus;
        return writeOk;
    }
    bool deviceReadEvents(int32_t, uint32_t, TSlCanEvent* out, uint32_t max, uint32_t& read) override
    {
        read = uint32_t(std::min<size_t>(pending.size(), max));
        std::copy_n(pending.begin(), read, out);
        pending.clear();
        return true;
    }
    bool deviceClose(int32_t) override { return true; }

    void arrive(uint32_t id, std::initializer_list<uint8_t> d)
    {
        TSlCanEvent e;
        e.TimeStampLo = uint32_t(pending.size() * 10);
        e.Msg.Info = kSlCanInfoExtended;
        e.Msg.ID = id;
        e.Msg.DataCount = 8;
        std::copy(d.begin(), d.end(), e.Msg.Data);
        pending.push_back(e);
    }
};

struct CanBench {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    ScriptedSlCan lib;
    std::unique_ptr<TDuvedaForm2o> w;

    CanBench()
    {
        ResetCanState();
        SetSlCanLibrary(&lib);
        LoadCanLib();
        AppDir = dir.path() + QLatin1Char('/');
        QDir::setCurrent(dir.path());
        QFile f(AppDir + "p.ini");
        // One lamp word and one analog input: one input frame is a group.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SETUP]\r\nMaxWordsLights=1\r\nMaxWordsAnalogIN=1\r\nMaxWordsAnalogOUT=4\r\n"
                "MaxWordsCheckBoxOUT=1\r\n");
        f.close();
        w = std::make_unique<TDuvedaForm2o>();
        w->MyIniFile = AppDir + "p.ini";
        w->MyValueIniFile = AppDir + "p_values.ini";
        w->canFilterText = [] { return QStringLiteral("$EEEE01"); };
        w->canPortText = [] { return QStringLiteral("1"); };
        w->canBaudItem = [] { return 3; };
        w->MyCreate(nullptr);
        w->show();
    }
    ~CanBench()
    {
        w.reset();
        SetSlCanLibrary(nullptr);
        ResetCanState();
        QDir::setCurrent(oldCwd);
        AppDir.clear();
    }
    void click(QPushButton* b) { b->click(); }
    void cycle() { w->TimerCanTimer(); }
};

} // namespace

TEST(PanelCan, OpenSetsFilterAndRunsTheCycleOrFallsBack)
{
    CanBench b;
    b.click(b.w->vrOpenCAN);
    EXPECT_TRUE(CanPortOpen);
    EXPECT_EQ(CanFilterId, 0xEEEE01u);
    EXPECT_TRUE(b.w->TimerCan->isActive());
    EXPECT_EQ(b.w->apdstslghtCANRecive->notLitColor(), QColor(Qt::gray));
    b.click(b.w->vrOpenCAN); // off closes the adapter
    EXPECT_FALSE(CanPortOpen);
    EXPECT_FALSE(b.w->TimerCan->isActive());
    EXPECT_EQ(b.w->apdstslghtCANSend->notLitColor(), QColor(Qt::white));

    // No adapter: "CANCmd" tries to open, and both buttons go back off.
    b.lib.count = 0;
    b.click(b.w->vrEnableCAN);
    EXPECT_FALSE(CanPortOpen);
    EXPECT_FALSE(b.w->vrEnableCAN->isChecked());
    EXPECT_FALSE(b.w->vrOpenCAN->isChecked());
    EXPECT_FALSE(b.w->TimerCan->isActive());
}

TEST(PanelCan, OutputFramesGoOutEveryEleventhCycleWhileCanCmdIsOn)
{
    CanBench b;
    b.w->rxUpdateCmd->setValue(100); // no control frames in this test's cycles
    b.w->vrRS323->click();
    ASSERT_TRUE(b.w->vrRS323->isChecked());
    b.click(b.w->vrEnableCAN); // opens the adapter and switches the serial exchange off
    ASSERT_TRUE(CanPortOpen);
    EXPECT_FALSE(b.w->vrRS323->isChecked());
    b.w->values.AnalogOutValues[1] = 1;
    b.w->values.DigitalOutWords[0] = 0x8001;
    for (int i = 0; i < 10; ++i)
        b.cycle();
    EXPECT_TRUE(b.lib.sends.empty());
    EXPECT_FALSE(b.w->apdstslghtCANSend->lit());
    b.cycle();
    ASSERT_EQ(b.lib.sends.size(), 1u);
    ASSERT_EQ(b.lib.sends[0].size(), 3u); // two analog frames, one digital
    EXPECT_EQ(uint32_t(b.lib.sends[0][0].ID), 0xEEEE12u);
    EXPECT_EQ(b.lib.sends[0][0].Data[7], 1);
    EXPECT_EQ(b.lib.sends[0][2].Data[5], 6);
    EXPECT_EQ(b.lib.sends[0][2].Data[6], 0x80);
    EXPECT_TRUE(b.w->apdstslghtCANSend->lit());
    EXPECT_EQ(b.w->LabelCountSendTerminalCAN->text(), "1 / 0");

    // A refused send: red lamp, the failed count, the cycle goes on.
    b.lib.txStatus = kSlCanTxBusOff;
    for (int i = 0; i < 11; ++i)
        b.cycle();
    EXPECT_EQ(b.lib.sends.size(), 2u);
    EXPECT_EQ(b.w->LabelCountErrCANTransmited->text(), "1 / 0");
    EXPECT_EQ(b.w->apdstslghtCANSend->litColor(), QColor(Qt::red));
    EXPECT_TRUE(b.w->apdstslghtCANSend->lit());
    EXPECT_TRUE(b.w->TimerCan->isActive());

    // The library refuses the send (the bus is gone): failed, whatever status it left.
    b.lib.txStatus = 0;
    b.lib.writeOk = false;
    for (int i = 0; i < 11; ++i)
        b.cycle();
    EXPECT_EQ(b.lib.sends.size(), 3u);
    EXPECT_EQ(b.w->LabelCanStatusSend->text(), "  Transmit error");
    EXPECT_EQ(b.w->LabelCountSendTerminalCAN->text(), "1 / 0");
    EXPECT_EQ(b.w->LabelCountErrCANTransmited->text(), "2 / 0");
    EXPECT_EQ(b.w->apdstslghtCANSend->litColor(), QColor(Qt::red));
    b.lib.writeOk = true;

    // "CANCmd" off: nothing more goes out.
    b.click(b.w->vrEnableCAN);
    for (int i = 0; i < 30; ++i)
        b.cycle();
    EXPECT_EQ(b.lib.sends.size(), 3u);

    // "RS232" on switches "CANCmd" off.
    b.click(b.w->vrEnableCAN);
    EXPECT_TRUE(b.w->vrEnableCAN->isChecked());
    b.w->vrRS323->click();
    EXPECT_FALSE(b.w->vrEnableCAN->isChecked());
    b.w->vrRS323->click();
}

TEST(PanelCan, InputFramesUpdateTheDisplayUnlessTheSerialExchangeIsOn)
{
    CanBench b;
    b.click(b.w->vrOpenCAN);
    ASSERT_TRUE(CanPortOpen);
    // Word 0: lamp word; word 1: analog input -2; word 2 past the inputs.
    b.lib.arrive(0xEEEE02, {0xFF, 0xFE, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x01});
    b.lib.arrive(0xEEEE01, {0, 0, 0, 0, 0, 0, 0, 0}); // samples: not input words
    b.cycle();
    EXPECT_EQ(b.w->values.DigitalInWords[0], 1u);
    EXPECT_EQ(b.w->values.AnalogInValues[0], -2);
    EXPECT_EQ(b.w->canCounts().complete, 1);
    EXPECT_EQ(b.w->goodCount(), 1);
    EXPECT_EQ(b.w->labelSizeCanBuf->text(), "2");
    EXPECT_EQ(b.w->LabelCountCANRecive->text(), "1");
    EXPECT_TRUE(b.w->apdstslghtCANRecive->lit());

    // "RS232" on: read and counted, not decoded.
    b.w->vrRS323->click();
    b.lib.arrive(0xEEEE02, {0x00, 0x07, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00});
    b.cycle();
    b.w->vrRS323->click();
    EXPECT_EQ(b.w->values.AnalogInValues[0], -2);
    EXPECT_EQ(b.w->canCounts().reads, 2);
    EXPECT_EQ(b.w->canCounts().complete, 1);

    // Eleven empty reads put the receive lamp out on the twelfth.
    for (int i = 0; i < 11; ++i)
        b.cycle();
    EXPECT_TRUE(b.w->apdstslghtCANRecive->lit());
    b.cycle();
    EXPECT_FALSE(b.w->apdstslghtCANRecive->lit());

    b.w->Button3->click();
    EXPECT_EQ(b.w->canCounts().complete, 0);
    EXPECT_EQ(b.w->canCounts().reads, 0);
}

TEST(PanelCan, ABadSendPeriodStopsTheCycle)
{
    CanBench b;
    b.click(b.w->vrOpenCAN);
    b.w->LabelRefreshCanCMDSend->setText("x");
    EXPECT_THROW(b.cycle(), std::exception);
    EXPECT_FALSE(b.w->TimerCan->isActive());
}

TEST(PanelCan, ControlFramesGoOutEveryUPlusOneCyclesAndYieldToOutputFrames)
{
    CanBench b;
    b.w->rxCountOscilCh->setValue(4);
    b.w->rxOscilStep->setValue(3);
    b.w->VrEnableOscil->setChecked(true);
    b.w->vrStopOscilError->setChecked(true);
    b.click(b.w->vrOpenCAN); // "CANCmd" off: only control frames
    ASSERT_TRUE(CanPortOpen);
    std::vector<int> at; // cycles that sent, and what
    auto run = [&](int cycles) {
        for (int i = 1; i <= cycles; ++i) {
            const size_t before = b.lib.sends.size();
            b.cycle();
            if (b.lib.sends.size() > before)
                at.push_back(b.lib.sends.back()[0].ID == 0xEEEE11u ? i : -i);
        }
    };
    run(60);
    EXPECT_EQ(at, (std::vector<int>{26, 52}));
    ASSERT_EQ(b.lib.sends[0].size(), 2u);
    const TSlCanMessage& f0 = b.lib.sends[0][0];
    const TSlCanMessage& f1 = b.lib.sends[0][1];
    EXPECT_EQ(std::vector<uint8_t>(f0.Data, f0.Data + 8),
              (std::vector<uint8_t>{0x00, 0x04, 0x01, 0xF4, 0xE0, 0x00, 0x00, 0x09}));
    EXPECT_EQ(std::vector<uint8_t>(f1.Data, f1.Data + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0xE0, 0x03, 0x00, 0x03}));
    EXPECT_EQ(b.w->LabelCountSendTerminalCAN->text(), "0 / 2");

    // With "CANCmd" on, output frames every 11th cycle; a control frame due
    // in the same cycle follows one cycle later.
    b.lib.sends.clear();
    at.clear();
    b.click(b.w->vrEnableCAN);
    run(66);
    // The control tick runs on from the first run (8 cycles since 52): due at 18,
    // then at 44, which sends output frames, so at 45.
    EXPECT_EQ(at, (std::vector<int>{-11, 18, -22, -33, -44, 45, -55, -66}));
}
