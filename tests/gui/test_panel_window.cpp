// The configurable panel offscreen: built from small project files, polled
// against the in-process simulator, its captions and values kept in its files.
#include "fakes/fifo_unblocker.h"
#include "fakes/link_fixture.h"
#include "fakes/scripted_dialogs.h"
#include "link/crc16.h"
#include "link/varvar.h"
#include "platform/ini_file.h"
#include "platform/plain_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "stands/panel/duveda_form2o.h"
#include "tools/benchsim/benchsim.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

using Bytes = std::vector<uint8_t>;

// Joins a panel to the simulator through a scripted serial port, so that a click on the panel
// sends a real request and gets the simulator's reply. A test writes a project file, opens a panel
// on it, operates its controls and then checks the request bytes, the widgets, the log or the
// files left on disk. Bytes written to the port are fed to the simulator, whose chunks are
// delivered back with their delays. The bench must outlive its panels, because their right-button
// hook reads a member of the bench; tests declare it first for that.
struct PanelBench {
    LinkFixture link;
    BenchSim sim;
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    bool loseOnWrite = false;

    PanelBench()
    {
        AppDir = dir.path() + QLatin1Char('/');
        QDir().mkpath(AppDir + "projects_ini");
        // The slot's settings file lies in the current folder.
        QDir::setCurrent(dir.path());
        sim.panel().enabled = true;
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            // With the flag set, the port is lost during the write itself, so the request never
            // reaches the simulator and no reply is queued.
            if (loseOnWrite) {
                link.port.setLost();
                return;
            }
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
    }
    ~PanelBench()
    {
        // The current folder is moved away before the members are destroyed, as `dir` removes its
        // folder then and some systems refuse to remove a folder in use.
        QDir::setCurrent(oldCwd);
        AppDir.clear();
    }

    QString project(const QString& name) const { return AppDir + "projects_ini/" + name; }

    void writeProject(const QString& name, const QByteArray& text)
    {
        QFile f(project(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A panel of slot `slot` built from the named project file, shown.
    std::unique_ptr<TDuvedaForm2o> open(const QString& name, int slot = 0)
    {
        auto w = std::make_unique<TDuvedaForm2o>();
        w->MyIniFile = project(name);
        // The file names and the slot number have to be set before MyCreate, which builds the
        // panel from them.
        w->MyValueIniFile = SlotValuesFile(AppDir, name);
        w->SlotIndex = slot;
        w->rightButtonHeld = [this] { return rightHeld; };
        w->MyCreate(nullptr);
        // The simulator must use the same word counts as the panel, or the lengths of request and
        // reply would not agree. They are copied after MyCreate, when the panel holds the counts
        // from its file. With two panels open, the simulator follows the one opened last.
        sim.panel().lights = w->MaxWordsLights;
        sim.panel().analogIn = w->MaxWordsAnalogIN;
        sim.panel().analogOut = w->MaxWordsAnalogOUT;
        sim.panel().checkBoxOut = w->MaxWordsCheckBoxOUT;
        w->show();
        return w;
    }
    bool rightHeld = false;
};

QString lastLog(const TDuvedaForm2o& w)
{
    return w.Memo1->lineText(w.Memo1->lineCount() - 1);
}

} // namespace

TEST(PanelWindow, AnEmptyProjectFileBuildsOneOfEachAndGetsItsSetup)
{
    PanelBench bench;
    bench.writeProject("empty.ini", "");
    auto w = bench.open("empty.ini");

    // One word gives 16 lamps, numbered from 1, so lamp 17 is the first that does not exist. The
    // check boxes below follow the same rule.
    EXPECT_NE(w->lamp(16), nullptr);
    EXPECT_EQ(w->lamp(17), nullptr);
    EXPECT_NE(w->analogInField(1), nullptr);
    EXPECT_EQ(w->analogInField(2), nullptr);
    EXPECT_NE(w->analogOutButton(1), nullptr);
    EXPECT_NE(w->checkBoxOut(16), nullptr);
    EXPECT_EQ(w->checkBoxOut(17), nullptr);
    EXPECT_EQ(w->findChild<TApdStatusLight*>("ApdStatusLight16"), w->lamp(16));
    EXPECT_EQ(w->PageReadINAll->tabText(w->digitalInTabIndex(0)), "Цифровые_1");
    EXPECT_TRUE(w->PageReadINAll->isTabVisible(w->digitalInTabIndex(0)));
    EXPECT_FALSE(w->PageReadINAll->isTabVisible(w->digitalInTabIndex(1)));
    // Tabs for unused words exist but are hidden, so the count and the indexes of the tabs do not
    // depend on the project file.
    EXPECT_EQ(w->PageReadINAll->count(), 68);
    EXPECT_EQ(w->PageReadINAll->tabText(66), "CAN Осциллограф");
    EXPECT_EQ(w->PageAnalogOutAll->tabText(0), "А_Out_1");

    TIniFile ini(bench.project("empty.ini"));
    // Opening the panel wrote the missing set-up keys into the empty file, and the file then
    // agrees with the panel, so no rebuild is asked for.
    EXPECT_EQ(ini.readSection("SETUP").size(), kPanelSetupCount);
    EXPECT_FALSE(w->CheckUpdateSetupForm());

    // Every caption is "-": the spare output boxes are hidden until "Edit" is on.
    EXPECT_EQ(w->lampLabel(1)->text(), "-");
    EXPECT_TRUE(w->checkBoxOut(1)->isHidden());
    w->vrEditRight->setChecked(true);
    EXPECT_FALSE(w->checkBoxOut(1)->isHidden());
    w->vrEditRight->setChecked(false);
    EXPECT_TRUE(w->checkBoxOut(1)->isHidden());

    ini.writeInteger("SETUP", "CountDigitalINHeight", 20);
    EXPECT_TRUE(w->CheckUpdateSetupForm());
}

TEST(PanelWindow, CaptionsMarkersAndBrokenKeys)
{
    PanelBench bench;
    // The text starts with a UTF-8 byte order mark, which must not hide the first section: lamp 32
    // exists below only if MaxWordsLights=2 was read. The other values are a non-number, negatives
    // and a zero, to show that the panel is still built.
    bench.writeProject(
        "p.ini", "\xEF\xBB\xBF[SETUP]\r\nMaxWordsLights=2\r\nMaxWordsAnalogIN=abc\r\nMaxWordsAnalogOUT=-4\r\n"
                 "MaxWordsCheckBoxOUT=2\r\nCountDigitalINHeight=0\r\nCountDigitalOutBox=-1\r\n"
                 "[LABEL_LIGHT_CAP]\r\nLabelLight3_Caption=Pump_new_panel\r\nLabelLight2_Caption=-x\r\n"
                 "LabelLight4_Caption=--spare\r\nLabelLight20_Caption=<b>&Fan</b>\r\n"
                 "[CHECK_BOX_OUT]\r\nCheckBoxOUT5_PanelCaption=Насос\r\nCheckBoxOUT1_Caption=Go\r\n");
    auto w = bench.open("p.ini", 1);

    EXPECT_EQ(w->MaxWordsAnalogIN, 1); // not a number: the default
    // The negative count -4 gives no analog outputs at all, whereas the text "abc" above falls
    // back to the default of 1.
    EXPECT_EQ(w->analogOutField(1), nullptr);
    EXPECT_EQ(w->lamp(32)->objectName(), "ApdStatusLight32");
    EXPECT_TRUE(w->PageReadINAll->isTabVisible(w->digitalInTabIndex(1)));
    // The caption of lamp 3 ends in "_new_panel", which starts a new group: lamps 3 and 4 share a
    // parent that lamp 2 does not have.
    EXPECT_EQ(w->lamp(3)->parentWidget(), w->lamp(4)->parentWidget());
    EXPECT_NE(w->lamp(2)->parentWidget(), w->lamp(3)->parentWidget());
    EXPECT_EQ(w->PageControlCheckBoxs->tabText(4), "Насос");
    // Slot 1 has no CAN tabs.
    EXPECT_FALSE(w->PageSetup->isTabVisible(w->PageSetup->indexOf(w->tsCAN)));

    EXPECT_EQ(w->lampLabel(20)->text(), "<b>&Fan</b>");
    // Captions come from a file that users edit, so tags and ampersands must appear as typed and
    // not be rendered as markup.
    EXPECT_EQ(w->lampLabel(20)->textFormat(), Qt::PlainText);
    // The tooltip is the caption followed by two numbers. 20 is the lamp's number, and 3 matches
    // its bit in the second word, where lamp 17 is bit 0.
    EXPECT_EQ(w->lamp(20)->toolTip(), "<b>&Fan</b>_3_20");
    // The leading dashes choose the unlit colour: "-x" on lamp 2 leaves it white, "--spare" on
    // lamp 4 makes it grey.
    EXPECT_EQ(w->lamp(2)->notLitColor(), QColor(Qt::white));
    EXPECT_EQ(w->lamp(4)->notLitColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(w->checkBoxOut(1)->isHidden());
    EXPECT_TRUE(w->checkBoxOut(2)->isHidden());

    // Handlers given controls without numbers, or of another panel, do nothing.
    QObject stranger;
    stranger.setObjectName("EditAnalogOUTx");
    w->bbOkAnalogOUTChange(&stranger);
    w->bbOkAnalogOUTClick(&stranger);
    w->bbOkAnalogOUTChange(nullptr);
    QCheckBox foreign;
    foreign.setObjectName("cbOUT1");
    // The name carries a valid number, so the output word stays 0 only because the box does not
    // belong to this panel.
    w->cbCheckOUTClick(&foreign);
    EXPECT_EQ(w->values.DigitalOutWords[0], 0u);
}

TEST(PanelWindow, FullStartSendsTheOutputsAndShowsTheReply)
{
    PanelBench bench;
    bench.writeProject("p.ini", "[SETUP]\r\nMaxWordsAnalogIN=2\r\n");
    auto w = bench.open("p.ini");
    AdrCon = 5;
    w->analogOutField(1)->setValue(1000.5);
    EXPECT_TRUE(w->analogOutButton(1)->isEnabled()); // edited, not applied
    // An edit alone does not reach the output values; the field's button applies it and then
    // disables itself.
    EXPECT_EQ(w->values.AnalogOutValues[1], 0);
    w->analogOutButton(1)->click();
    EXPECT_FALSE(w->analogOutButton(1)->isEnabled());
    w->checkBoxOut(1)->setChecked(true);
    w->checkBoxOut(16)->setChecked(true);
    EXPECT_EQ(w->values.AnalogOutValues[1], 1000.5); // the field's real, as it goes out rounded

    w->BitBtn12->click();

    ASSERT_EQ(bench.sim.requests().size(), 1u);
    // The request is the address 5, then 0x41 ('A') for slot 0, then the words with the low byte
    // first. 1000.5 is rounded to 1000 = 0x03E8 and gives E8 03; boxes 1 and 16 set bits 0 and 15,
    // so 0x8001 gives 01 80. The CRC covers these six bytes and also goes low byte first.
    Bytes want{0x05, 0x41, 0xE8, 0x03, 0x01, 0x80};
    const uint16_t crc = CalcCrc16(want.data(), want.size());
    want.push_back(uint8_t(crc));
    want.push_back(uint8_t(crc >> 8));
    EXPECT_EQ(bench.sim.requests().back(), want);
    EXPECT_EQ(lastLog(*w), "Read...Ok.");
    EXPECT_EQ(w->goodCount(), 1);
    EXPECT_EQ(w->LabelCount1->text(), "1");
    EXPECT_TRUE(w->LightRS->lit());
    // The simulator echoes the outputs: analog 1 and digital word 0.
    EXPECT_EQ(w->analogInField(1)->value(), 1000);
    EXPECT_EQ(w->values.DigitalInWords[0], 0x8001u);
    // A newly set bit does not light the lamp at once: the first reply only turns its unlit colour
    // cyan, and the second reply with the same bit lights it.
    EXPECT_FALSE(w->lamp(1)->lit());
    EXPECT_EQ(w->lamp(1)->notLitColor(), QColor(Qt::cyan));
    w->BitBtn12->click();
    EXPECT_TRUE(w->lamp(1)->lit());
    EXPECT_FALSE(w->lamp(2)->lit());
    // Each of the two replies added one point, so the last one has x = 2 and the echoed value 1000
    // as y.
    EXPECT_EQ(w->iPlot1->pointCount(2), 2);
    EXPECT_EQ(w->iPlot1->lastPoint(2), QPointF(2, 1000));

    // A reply word 0xFFFE shows -2.
    bench.sim.panel().analogInWords = {0xFFFE, 3};
    // Input words are read as signed 16-bit numbers: 0xFFFE is 65534, and 65534 - 65536 = -2.
    w->BitBtn12->click();
    EXPECT_EQ(w->analogInField(1)->value(), -2);

    // "AutoOK": an edit goes out at the next request, the button stays off.
    w->cbAutoOK->setChecked(true);
    w->analogOutField(1)->setValue(77);
    EXPECT_FALSE(w->analogOutButton(1)->isEnabled());
    w->BitBtn12->click();
    // Byte 2 is the low byte of the first analog word, after address and command; 77 fits in it
    // whole.
    EXPECT_EQ(bench.sim.requests().back()[2], 77);

    // Slots other than 0 send 'B'.
    auto w2 = bench.open("p.ini", 3);
    w2->BitBtn12->click();
    EXPECT_EQ(bench.sim.requests().back()[1], 'B');
}

TEST(PanelWindow, FailuresCountAndALostPortStopsTheCycle)
{
    PanelBench bench;
    bench.writeProject("p.ini", "");
    auto w = bench.open("p.ini");
    w->BitBtn12->click();
    ASSERT_EQ(w->goodCount(), 1);
    const double v = w->analogInField(1)->value();

    std::string err;
    // The fault is armed for one request only, so the first exchange after it times out and later
    // ones would be answered again.
    ASSERT_TRUE(ArmFault(bench.sim.faults(), "silent,count=1", &err)) << err;
    w->vrRS323->click();
    EXPECT_TRUE(w->Timer1->isActive());
    w->BitBtn12->click();
    EXPECT_EQ(lastLog(*w), "Read...!!! Error !!!");
    EXPECT_EQ(w->failCount(), 1);
    EXPECT_EQ(w->LabelCount2->text(), "1");
    // A time-out and a lost port are treated differently: the first is only counted and the cycle
    // runs on, the second switches the cycle off.
    EXPECT_TRUE(w->vrRS323->isChecked()); // a time-out does not stop the cycle

    bench.loseOnWrite = true;
    w->BitBtn12->click();
    // The lost port leaves two log lines, the failed read and then the closed port, so the read
    // error is the last but one.
    EXPECT_EQ(w->Memo1->lineText(w->Memo1->lineCount() - 2), "Read...!!! Error !!!");
    EXPECT_EQ(lastLog(*w), "!!! RS port closed !!!");
    EXPECT_FALSE(w->vrRS323->isChecked());
    EXPECT_FALSE(w->Timer1->isActive());
    // Failed exchanges must not touch the shown inputs, which keep the values of the last good
    // reply.
    EXPECT_EQ(w->analogInField(1)->value(), v);
    EXPECT_EQ(w->goodCount(), 1);
}

TEST(PanelWindow, ValuesAndCaptionsAreKeptInTheirFiles)
{
    PanelBench bench;
    bench.writeProject("P.ini", "[LABEL_ANALOG_OUT]\r\nLabelAnalogOUT1_Caption=Speed\r\n");
    {
        auto w = bench.open("P.ini");
        // The value is never applied with the button, yet closing saves what the field shows, and
        // on reopening it counts as applied.
        w->analogOutField(1)->setValue(100); // not applied
        bench.link.dialogs.texts.push_back("Pump");
        w->EditLabelNameDblClick(w->lampLabel(3));
        EXPECT_EQ(w->lampLabel(3)->text(), "Pump");

        // Right button held: the box gets a caption, its state and bit stay.
        // Spare boxes are captioned with "Edit" on.
        w->vrEditRight->setChecked(true);
        bench.rightHeld = true;
        bench.link.dialogs.texts.push_back("Valve");
        // click() toggles a check box before its handler runs, so with the right button held the
        // handler has to undo the toggle and leave the output word alone.
        w->checkBoxOut(2)->click();
        EXPECT_FALSE(w->checkBoxOut(2)->isChecked());
        EXPECT_EQ(w->checkBoxOut(2)->text(), "Valve");
        EXPECT_EQ(w->values.DigitalOutWords[0], 0u);
        bench.rightHeld = false;
        w->checkBoxOut(2)->click();
        // Box n stands for bit n - 1, so box 2 alone gives the word 2.
        EXPECT_EQ(w->values.DigitalOutWords[0], 2u);

        // Closing writes the values and captions. The project and values files are read only after
        // this block, when the panel is gone.
        w->done(0);
    }
    TIniFile project(bench.project("P.ini"));
    EXPECT_EQ(project.readString("LABEL_LIGHT_CAP", "LabelLight3_Caption", ""), "Pump");
    EXPECT_EQ(project.readString("CHECK_BOX_OUT", "CheckBoxOUT2_Caption", ""), "Valve");
    TIniFile values(AppDir + "P_values.ini");
    EXPECT_EQ(values.readFloat("VALUE_ANALOG_OUT", "AnalogOUT1_Value", 0), 100);
    EXPECT_EQ(values.readInteger("CHECK_BOX_OUT_CHECKED", "CheckBoxOUT2_Checked", 0), 1);
    // The slot's settings go to the current folder, which the bench has set to its temporary
    // folder.
    EXPECT_TRUE(QFile::exists(bench.dir.filePath("remoute2.ini")));

    auto again = bench.open("P.ini");
    EXPECT_EQ(again->analogOutField(1)->value(), 100);
    EXPECT_EQ(again->values.AnalogOutValues[1], 100);
    EXPECT_TRUE(again->checkBoxOut(2)->isChecked());
    EXPECT_EQ(again->values.DigitalOutWords[0], 2u);
    EXPECT_EQ(again->analogOutLabel(1)->text(), "Speed");
}

// Values restored from the values file go out as their nearest integers,
// halves to even, and the file keeps the reals when nobody changed them.
TEST(PanelWindow, RestoredValuesGoOutRoundedHalvesToEvenAndStayInTheFile)
{
    PanelBench bench;
    bench.writeProject("P.ini", "[SETUP]\r\nMaxWordsAnalogOUT=4\r\n");
    // Each value lies exactly halfway between two integers, so rounding halves up or away from
    // zero would give other words than the ones expected below.
    const char* const stored[] = {"1000.5", "1001.5", "2.5", "-2.5"};
    {
        TIniFile values(AppDir + "P_values.ini");
        for (int n = 1; n <= 4; ++n)
            values.writeString("VALUE_ANALOG_OUT", QStringLiteral("AnalogOUT%1_Value").arg(n), stored[n - 1]);
    }
    {
        auto w = bench.open("P.ini");
        AdrCon = 5;
        EXPECT_EQ(w->analogOutField(1)->text(), "1000");
        EXPECT_FALSE(w->analogOutButton(1)->isEnabled()); // applied as restored
        w->BitBtn12->click();
        ASSERT_EQ(bench.sim.requests().size(), 1u);
        const Bytes& req = bench.sim.requests().back();
        // Four words follow address and command, low byte first: 1000.5 becomes 1000 (0x03E8),
        // 1001.5 becomes 1002 (0x03EA), 2.5 becomes 2 and -2.5 becomes -2 (0xFFFE).
        EXPECT_EQ(Bytes(req.begin() + 2, req.begin() + 10),
                  (Bytes{0xE8, 0x03, 0xEA, 0x03, 0x02, 0x00, 0xFE, 0xFF}));
        w->done(0);
    }
    TIniFile values(AppDir + "P_values.ini");
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(values.readString("VALUE_ANALOG_OUT", QStringLiteral("AnalogOUT%1_Value").arg(n), ""),
                  stored[n - 1]);
}

TEST(PanelWindow, RecolouringALampIsWrittenAtClose)
{
    PanelBench bench;
    bench.writeProject("p.ini", "");
    auto w = bench.open("p.ini");
    w->LabelLight1Click(w->lampLabel(5)); // without the right button: nothing
    EXPECT_FALSE(w->settingsChanged());
    bench.rightHeld = true;
    // Each pump of the scripted link moves its clock on by 60, so time passes while the handler
    // runs. The hook is removed straight after the call.
    bench.link.onPump = [&] { bench.link.clock.advance(60); };
    w->LabelLight1Click(w->lampLabel(5));
    bench.link.onPump = nullptr;
    EXPECT_TRUE(w->settingsChanged());
    EXPECT_FALSE(w->lamp(5)->lit());
    EXPECT_EQ(w->lamp(5)->litColor(), QColor(0, 128, 0));
    w->done(0);
    // The colour is stored as one integer with red in the low byte and green in the next: green
    // 128 gives 128 * 256 = 32768. It is written when the panel closes.
    EXPECT_EQ(TIniFile(bench.project("p.ini")).readInteger("LABEL_LIGHT_COLOR", "LabelLight5_LitColor", 0),
              32768);
}

TEST(PanelWindow, LayoutEditorSavesLimitedValues)
{
    PanelBench bench;
    bench.writeProject("p.ini", "");
    auto w = bench.open("p.ini");
    w->setupField(psMaxWordsCheckBoxOUT)->setValue(500);
    w->setupField(psAnalogINRow)->setValue(7);
    w->bbUpdateForm->click();
    EXPECT_EQ(bench.link.dialogs.count("Данные сохранены. Для применения изменений переоткройте форму."), 1);
    TIniFile ini(bench.project("p.ini"));
    // The value 500 is cut to the limit of 32 before it is saved, while 7 is within its range and
    // is saved as it is.
    EXPECT_EQ(ini.readInteger("SETUP", "MaxWordsCheckBoxOUT", 0), 32);
    EXPECT_EQ(ini.readInteger("SETUP", "CountAnalogINRow", 0), 7);
    EXPECT_TRUE(w->CheckUpdateSetupForm());
    // Saving changes only the file. The open panel keeps its single word of 16 boxes, so it now
    // differs from the file and the check above reports it.
    EXPECT_EQ(w->checkBoxOut(17), nullptr); // the panel on screen stays as built
}

TEST(PanelWindow, OscilloscopeChannelTableFiles)
{
    PanelBench bench;
    ScriptedDialogs dialogs;
    bench.writeProject("p.ini", "");
    // A semicolon table with a bad coefficient in row 3 and a short row 4.
    const QString file = AppDir + "ch.csv";
    const QByteArray text = EncodeOscilTableFile("Каналы;Имя;Q(iQMath);Норм.Коэф.\r\n"
                                                 "Ch_1;U;Q15;2,5\r\n"
                                                 "Ch_2;I;Q31;1.0\r\n"
                                                 "Ch_3;P;Q3;x\r\n"
                                                 "Ch_4;W\r\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    auto w = bench.open("p.ini");
    QTest::qWait(20);
    EXPECT_FALSE(w->bbSaveOscilConfig->isEnabled()); // no file named yet
    ASSERT_EQ(w->GridSetupOscilCh->rowCount(), 33);

    dialogs.texts.push_back(file);
    w->bbOpenOscilConfig->click();
    EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), file);
    EXPECT_TRUE(w->bbSaveOscilConfig->isEnabled());
    EXPECT_EQ(w->DirectoryEdit10->text(), AppDir);
    ASSERT_EQ(w->GridSetupOscilCh->rowCount(), 5);
    // The bad cell is shown and stops the reading: the rows before it take
    // their new values, the others keep theirs.
    w->bbApplyCoef->click();
    ASSERT_FALSE(dialogs.messages().isEmpty());
    EXPECT_EQ(dialogs.messages().back(),
              "Таблица каналов: строка 3, столбец 3: Cell does not contain a float value");
    ASSERT_EQ(w->oscilChannels().size(), 32u);
    EXPECT_EQ(w->oscilChannels()[0].q, 15);
    EXPECT_EQ(w->oscilChannels()[0].k, 2.5);
    EXPECT_EQ(w->oscilChannels()[1].q, 31);
    EXPECT_EQ(w->oscilChannels()[2].name, "Канал_3");
    EXPECT_EQ(w->oscilChannels()[2].q, 0);
    EXPECT_EQ(w->cbOscilCh->count(), 2);
    EXPECT_EQ(w->cbOscilCh->item(1)->text(), "I");
    // An activation reloads the file and shows the same error, then goes on.
    const size_t shown = dialogs.messages().size();
    w->FormActivate();
    ASSERT_EQ(size_t(dialogs.messages().size()), shown + 1);
    EXPECT_TRUE(dialogs.messages().back().contains("строка 3, столбец 3"));
    EXPECT_EQ(w->cbOscilCh->count(), 2);
    w->GridSetupOscilCh->item(3, 3)->setText("0.5");
    w->bbApplyCoef->click();
    EXPECT_EQ(dialogs.messages().back(),
              "Таблица каналов: строка 4, столбец 2: '' is not a valid integer value");
    EXPECT_EQ(w->oscilChannels()[2].k, 0.5);

    // Saved back with its own separator, the short row with four fields.
    w->GridSetupOscilCh->item(3, 3)->setText("x");
    w->bbSaveOscilConfig->click();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), text.left(text.size() - 2) + ";;\r\n");
    }
    // The coefficient cells edit with a number editor.
    {
        QAbstractItemDelegate* delegate = w->GridSetupOscilCh->itemDelegate();
        QStyleOptionViewItem option;
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(w->GridSetupOscilCh, option, w->GridSetupOscilCh->model()->index(1, 3)));
        auto* edit = qobject_cast<QLineEdit*>(editor.get());
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->validator(), nullptr);
        struct Typed {
            QString text;
            QValidator::State state;
        } typed[] = {{"2,5", QValidator::Acceptable},  {"-1.5E-3", QValidator::Acceptable},
                     {"1e", QValidator::Intermediate}, {"-", QValidator::Intermediate},
                     {"abc", QValidator::Invalid},     {"1.0x", QValidator::Invalid}};
        for (Typed& t : typed) {
            int pos = 0;
            EXPECT_EQ(edit->validator()->validate(t.text, pos), t.state) << t.text.toStdString();
        }
    }
    // A write that fails says why, naming the file (a folder stands in the way).
    QDir().mkpath(AppDir + "taken.csv");
    w->LabelCurrentFileSetuoOscil->setText(AppDir + "taken.csv");
    w->bbSaveOscilConfig->click();
    ASSERT_FALSE(dialogs.messages().isEmpty());
    EXPECT_TRUE(dialogs.messages().back().contains("taken.csv")) << dialogs.messages().back().toStdString();
    EXPECT_TRUE(QFileInfo(AppDir + "taken.csv").isDir());

    // "Новый..." forgets the file; "Сохранить" then turns itself off.
    w->bbNewOscilConfig->click();
    EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), "");
    EXPECT_EQ(w->GridSetupOscilCh->rowCount(), 33);
    w->bbSaveOscilConfig->click();
    EXPECT_FALSE(w->bbSaveOscilConfig->isEnabled());
}

TEST(PanelWindow, FileDialogsOfThePanel)
{
    PanelBench bench;
    ScriptedDialogs dialogs;
    bench.writeProject("p.ini", "");
    auto w = bench.open("p.ini");
    QTest::qWait(20);
    auto expectSaveDataDialog = [&](const QString& folder, const QString& prefix) {
        ASSERT_FALSE(dialogs.fileRequests.empty());
        const FileDialogRequest r = dialogs.fileRequests.back();
        EXPECT_EQ(r.filter, "Txt|*.txt|Csv|*.csv|All|*.*");
        EXPECT_EQ(r.filterIndex, 2); // Csv, the kind of the proposed name
        EXPECT_EQ(r.defaultExt, "txt");
        EXPECT_TRUE(r.fileName.startsWith(folder + prefix + "20")) << r.fileName.toStdString();
        EXPECT_TRUE(r.fileName.endsWith(".csv")) << r.fileName.toStdString();
    };

    // The channel table: names typed without an extension get the dialog's default one.
    dialogs.texts.push_back(AppDir + "setup");
    w->bbSaveOscilConfigAs->click();
    expectSaveDataDialog(AppDir, "oscil_setup_");
    EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), AppDir + "setup.txt");
    EXPECT_TRUE(QFile::exists(AppDir + "setup.txt"));
    ASSERT_TRUE(QFile::copy(AppDir + "setup.txt", AppDir + "table.csv"));
    dialogs.texts.push_back(AppDir + "table");
    w->bbOpenOscilConfig->click();
    {
        const FileDialogRequest r = dialogs.fileRequests.back();
        EXPECT_EQ(r.fileName, AppDir);
        EXPECT_EQ(r.filter, "Csv|*.csv|Txt|*.txt|All|*.*");
        EXPECT_EQ(r.filterIndex, 1);
        EXPECT_EQ(r.defaultExt, "csv");
    }
    EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), AppDir + "table.csv");

    // "Save data..." of both plots start in the program's folder now.
    const QString folder = QDir(AppDir).absolutePath() + '/';
    dialogs.texts.push_back(AppDir + "trend");
    w->BitBtn3->click();
    expectSaveDataDialog(folder, "");
    EXPECT_TRUE(QFile::exists(AppDir + "trend.txt"));
    dialogs.texts.push_back(AppDir + "oscil.data");
    w->BitBtn1->click();
    expectSaveDataDialog(folder, "oscil_");
    EXPECT_TRUE(QFile::exists(AppDir + "oscil.data")); // a name with its own extension stays
    EXPECT_EQ(dialogs.fileRequests.size(), 4u);

    // A table whose name Windows-1251 cannot hold is found again after a restart.
    const QString odd = AppDir + QString::fromUtf8("Настройка ñ.csv");
    dialogs.texts.push_back(odd);
    w->GridSetupOscilCh->item(2, 1)->setText("Ток");
    w->bbSaveOscilConfigAs->click();
    w->done(0);
    w.reset();
    auto again = bench.open("p.ini");
    QTest::qWait(20);
    EXPECT_EQ(again->LabelCurrentFileSetuoOscil->text(), odd);
    EXPECT_TRUE(again->bbSaveOscilConfig->isEnabled());
    EXPECT_EQ(again->GridSetupOscilCh->item(2, 1)->text(), "Ток");
}

// The channel table is read only from a plain file of a sane size. A FIFO
// named in the slot's settings held the activation (and the whole program)
// for ever, a runaway file took the memory; each is a load that fails: the
// table is made anew and the name forgotten, at the activation without a
// message, through "Открыть..." with one that names the file.
TEST(PanelWindow, AChannelTableThatIsNoPlainFileIsAFailedLoad)
{
    PanelBench bench;
    ScriptedDialogs dialogs;
    bench.writeProject("p.ini", "");
    const QString good = AppDir + "good.csv";
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeOscilTableFile("Каналы,Имя,Q(iQMath),Норм.Коэф.\r\nCh_1,U,Q15,2.0\r\n"));
    }
    const QString fifo = AppDir + "fifo.csv";
    FifoUnblocker unblocker(fifo);
    ASSERT_TRUE(unblocker.made());
    const QString huge = AppDir + "huge.csv";
    {
        QFile f(huge); // sparse: no room taken
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxTextFileBytes + 1));
    }

    struct Case {
        QString name;
        bool loads;
    } cases[] = {{good, true}, {fifo, false}, {huge, false}, {AppDir, false}};
    for (const Case& c : cases) {
        TIniFile(SlotSettingsFile(0)).writeString("SetupForm", "LabelCurrentFileSetuoOscil_Caption", c.name);
        auto w = bench.open("p.ini");
        QTest::qWait(20);
        EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text(), c.loads ? c.name : QString())
            << c.name.toStdString();
        EXPECT_EQ(w->GridSetupOscilCh->rowCount(), c.loads ? 2 : 33) << c.name.toStdString();
        EXPECT_EQ(w->bbSaveOscilConfig->isEnabled(), c.loads) << c.name.toStdString();
        EXPECT_EQ(w->cbOscilCh->count(), c.loads ? 1 : 32) << c.name.toStdString();
        EXPECT_TRUE(dialogs.messages().isEmpty()) << c.name.toStdString();
        w->done(0);
    }

    // "Открыть..." refuses them with a message; the table on screen and its
    // name stay as they were.
    TIniFile(SlotSettingsFile(0)).writeString("SetupForm", "LabelCurrentFileSetuoOscil_Caption", good);
    auto w = bench.open("p.ini");
    QTest::qWait(20);
    ASSERT_EQ(w->LabelCurrentFileSetuoOscil->text(), good);
    for (const QString& name : {fifo, huge}) {
        dialogs.texts.push_back(name);
        w->bbOpenOscilConfig->click();
        ASSERT_EQ(dialogs.shown.size(), 2u) << dialogs.messages().join(" | ").toStdString();
        EXPECT_EQ(dialogs.shown.back().kind, "message");
        EXPECT_TRUE(dialogs.shown.back().text.startsWith("Cannot open file \"" + name + "\". "))
            << dialogs.shown.back().text.toStdString();
        dialogs.shown.clear();
        EXPECT_EQ(w->LabelCurrentFileSetuoOscil->text().toStdString(), good.toStdString());
        EXPECT_EQ(w->GridSetupOscilCh->rowCount(), 2);
    }
}

TEST(PanelWindow, DesignedWidthsWhereTheWindowLeavesRoom)
{
    PanelBench bench;
    bench.writeProject("p.ini", "");
    auto w = bench.open("p.ini");
    w->resize(1366, 740);
    QTest::qWait(20);
    int rDO = 0;
    // The loop ends at the first number without a box. QRect::right() is x + width - 1, hence the
    // 1 added to get the edge itself.
    for (int n = 1; w->checkBoxOut(n); ++n)
        rDO = std::max(rDO, w->checkBoxOut(n)->geometry().right() + 1);
    EXPECT_EQ(w->PanelCheckBoxOut->width(), rDO + 30);
    // The widths follow from the right edge of the output boxes. If rDO were 160 in a window 1366
    // wide, the box panel would be 190, the big left panel 1366 - 200 = 1166, the small one 966
    // and the graph 946.
    EXPECT_EQ(w->PanelLeftBig->width(), w->width() - (rDO + 40));
    EXPECT_EQ(w->PanelLeftSmall->width(), w->PanelLeftBig->width() - 200);
    EXPECT_EQ(w->PanelGraph->width(), w->PanelLeftBig->width() - 220);
    EXPECT_EQ(w->PageReadINAll->width(), w->PanelLeftSmall->width() - w->PanelAnalog->width() - 20);
    EXPECT_EQ(w->PageReadINAll->x(), w->PanelAnalog->width() + 10);
    // The first output check box of a column sits 10 px from the top.
    EXPECT_EQ(w->checkBoxOut(1)->y(), 10);
    // Boxes are 17 px apart with an extra 10 px after the eighth: box 9 sits at 10 + 8 * 17 + 10 =
    // 156.
    EXPECT_EQ(w->checkBoxOut(9)->y(), 17 * 8 + 10 + 10);
}
