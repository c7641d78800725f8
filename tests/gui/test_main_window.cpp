// The main window offscreen: settings, expert mode, caption, log, port controls.
#include "fakes/scripted_dialogs.h"
#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "mainwindow/activation_filter.h"
#include "mainwindow/date_trans.h"
#include "mainwindow/main_settings.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <unistd.h>

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// A pseudo-terminal whose slave side the window opens as a COM port.
struct Pty {
    // Stays -1 until a master is opened. posix_openpt also returns -1 on failure, and the
    // destructor skips the close in that case.
    int master = -1;
    QString slave;
    Pty()
    {
        // The order is fixed by POSIX: the slave can be opened only after grantpt and unlockpt
        // have run on the master. O_NOCTTY keeps the terminal from becoming the controlling
        // terminal of the test process. ptsname returns a pointer into static storage, so its text
        // is copied at once; a second Pty would overwrite it.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

struct MainWindowTest : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // Copied while the members are initialised, so it holds the host as it was before
    // ResetLinkState() runs in the constructor body and before a test installs its own clock or
    // pump.
    LinkHost saved = Link();
    std::unique_ptr<TDateTrans> w;

    QString appDir() const { return dir.path() + '/'; }
    QString mainIni() const { return appDir() + "2812.ini"; }

    // Each window adds its caption to the application's name; the temporary
    // folders of later tests are named after it.
    const QString savedTitle = applicationTitle();
    const QString savedAppName = QCoreApplication::applicationName();

    MainWindowTest() { ResetLinkState(); }
    ~MainWindowTest() override
    {
        w.reset();
        setApplicationTitle(savedTitle);
        QCoreApplication::setApplicationName(savedAppName);
        Link() = saved;
        PortListMode = ManualPortMode = SetupApiOk = false;
        InsideE = false;
    }

    void mapPort(int com, const QString& device)
    {
        TIniFile(appDir() + "comports.ini").writeString("Ports", QStringLiteral("COM%1").arg(com), device);
    }
    // A settings file that exists: the window starts from the form's defaults
    // instead of proposing a port of its own.
    void writeMainIni(const QByteArray& content = "[MainForm]\r\n")
    {
        QFile f(mainIni());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TDateTrans& open(const QString& profile = {})
    {
        w = std::make_unique<TDateTrans>(appDir(), profile);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
        return *w;
    }
    void closeWindow()
    {
        EXPECT_TRUE(w->close());
        w.reset();
    }
    int entryFor(int com) const
    {
        for (int i = 0; i < w->cbPort->count(); ++i)
            if (w->cbPort->itemText(i).endsWith(QStringLiteral("(COM%1)").arg(com)))
                return i;
        return -1;
    }
    void choose(int index)
    {
        w->cbPort->setCurrentIndex(index);
        emit w->cbPort->activated(index);
    }
    // The window on COM5, a line nobody answers, with the real clock and
    // window messages running while it waits.
    void openOnSilentLine(const Pty& silent)
    {
        Link().clock = &MonotonicClock::instance();
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
        mapPort(5, silent.slave);
        writeMainIni();
        open();
        choose(entryFor(5));
    }
};

// The form's defaults, as the settings file holds them after a first close.
const std::map<QString, QString>& defaults()
{
    // Each key is a component and a property joined by an underscore. std::map sorts its keys, so
    // this table says nothing about the order in the file; listedKeys() supplies that.
    static const std::map<QString, QString> d = {
        {"rg_select_api_ItemIndex", "1"},
        {"Filename2812_Text", ""},
        {"FilenameXilinx_Text", ""},
        {"AdrLoad_Text", "$a0000"},
        {"AdrOut_Text", "$1000"},
        {"AdrIn_Text", "$1000"},
        {"Start1_Text", "$a0000"},
        {"Length1_Text", "$5E000"},
        {"ByteIn_Text", ""}, // " ": blanks around a value do not survive an ini file
        {"ByteOut_Text", "0301"},
        {"RGBaud_ItemIndex", "3"},
        {"AdrConEdit_Value", "10"},
        {"Filename2812_FileName", ""},
        {"FilenameXilinx_FileName", ""},
        {"Filename2812_InitialDir", ""},
        {"FilenameXilinx_InitialDir", ""},
        {"PageControl1_ActivePage", "TabSheet1"},
        {"RCom_Value", "2"},
        {"DirectoryEdit1_InitialDir", ""},
        {"DirectoryEdit1_Text", "DirectoryEdit1"},
        {"CBLockRS_Checked", "False"},
        {"Filename6713_InitialDir", ""},
        {"Filename6713_Text", ""},
        {"AdrRamEEPROM_Text", "$a0000"},
        {"AdrREprom_Value", "2"},
        {"AdrStartEEPROM_Text", "$0"},
        {"FilenameREprom_Text", ""},
        {"AdrFlash2812_Text", "$110000"},
        {"TimeWait_Value", "10"},
        {"ESizeBlock_Text", "$1000"},
        {"AdrFlashXilinx_Text", "$130000"},
        {"cbPort_Text", ""},
        {"cbXilinxTMS3_Checked", "False"},
        {"cbDisableAutoScan_Checked", "False"},
        {"lbAddCaption_Caption", "Invertor"},
        {"rgBaudCAN_ItemIndex", "3"},
        {"LabelFilterCANID_Caption", "$EEEE01"},
        {"LabelSelectCanPort_Caption", "1"},
        {"cbAddFlashInfoTMS_Checked", "False"},
        {"cbAddFlashInfoXILINX_Checked", "False"},
        {"LRemouteIni_Caption", "LRemouteIni"},
        {"LTestIni_Caption", "LTestIni"},
        {"ESizeBlock2_Text", "$1000"},
        {"LRemouteIni3_Caption", "LTestIni"},
        {"LRemouteIni4_Caption", "LTestIni"},
        {"LRemouteIni5_Caption", "LTestIni"},
    };
    return d;
}

QStringList listedKeys()
{
    // Builds the keys in the order of MainFormStoredProperties(), for example component AdrIn and
    // property Text give "AdrIn_Text". Comparing this list with the section read from disk catches
    // a missing key, an extra one and a changed order alike.
    QStringList keys;
    for (const StoredProperty& p : MainFormStoredProperties())
        keys << QString::fromLatin1(p.component) + '_' + p.property;
    return keys;
}

TEST_F(MainWindowTest, ACloseWritesAllFortySixPropertiesWithTheirDefaultsInOrder)
{
    writeMainIni();
    open();
    closeWindow();
    TIniFile ini(mainIni());
    EXPECT_EQ(ini.readSection("MainForm"), listedKeys());
    // Guards the table in this test: a property added to the form but not to defaults() would
    // otherwise go unchecked by the loop below.
    ASSERT_EQ(defaults().size(), 46u);
    // The fallback "<missing>" tells an absent key from one stored with an empty value, such as
    // cbPort_Text.
    for (const auto& [key, value] : defaults())
        EXPECT_EQ(ini.readString("MainForm", key, "<missing>"), value) << key.toStdString();
    // The window's position goes into the other file.
    TIniFile placement(appDir() + "tarvolin.ini");
    EXPECT_EQ(placement.readSection("MainForm2"),
              (QStringList{"Left", "Top", "Width", "Height", "WindowState"}));
}

TEST_F(MainWindowTest, StoredValuesComeBackAndAreWrittenAgainUnchanged)
{
    // Nearly all values differ from the defaults, so a property that is not restored shows up as
    // its default after the close. The exceptions are cbPort_Text and CBLockRS_Checked.
    const std::map<QString, QString> stored = {
        {"rg_select_api_ItemIndex", "0"},
        {"Filename2812_Text", "/x/fw.bin"},
        {"FilenameXilinx_Text", "/x/fpga.bin"},
        {"AdrLoad_Text", "$200000"},
        {"AdrOut_Text", "$2000"},
        {"AdrIn_Text", "$3000"},
        {"Start1_Text", "$b0000"},
        {"Length1_Text", "$100"},
        {"ByteIn_Text", "1234 5678"},
        {"ByteOut_Text", "ABCD"},
        {"RGBaud_ItemIndex", "5"},
        {"AdrConEdit_Value", "20"},
        {"Filename2812_FileName", "/x/fw.bin"},
        {"FilenameXilinx_FileName", "/x/fpga.bin"},
        {"Filename2812_InitialDir", "/x"},
        {"FilenameXilinx_InitialDir", "/y"},
        {"PageControl1_ActivePage", "TabSheet3"},
        {"RCom_Value", "7"},
        {"DirectoryEdit1_InitialDir", "/z"},
        {"DirectoryEdit1_Text", "/дампы/стенд"},
        {"CBLockRS_Checked", "False"},
        {"Filename6713_InitialDir", "/w"},
        {"Filename6713_Text", "/w/dsp.bin"},
        {"AdrRamEEPROM_Text", "$a1000"},
        {"AdrREprom_Value", "5"},
        {"AdrStartEEPROM_Text", "$10"},
        {"FilenameREprom_Text", "/r/e.bin"},
        {"AdrFlash2812_Text", "$111000"},
        {"TimeWait_Value", "25"},
        {"ESizeBlock_Text", "$800"},
        {"AdrFlashXilinx_Text", "$131000"},
        {"cbPort_Text", ""},
        {"cbXilinxTMS3_Checked", "True"},
        {"cbDisableAutoScan_Checked", "True"},
        {"lbAddCaption_Caption", "Стенд"},
        {"rgBaudCAN_ItemIndex", "1"},
        {"LabelFilterCANID_Caption", "$ABCD00"},
        {"LabelSelectCanPort_Caption", "2"},
        {"cbAddFlashInfoTMS_Checked", "True"},
        {"cbAddFlashInfoXILINX_Checked", "True"},
        {"LRemouteIni_Caption", "remote.ini"},
        {"LTestIni_Caption", "test.ini"},
        {"ESizeBlock2_Text", "$400"},
        {"LRemouteIni3_Caption", "a.ini"},
        {"LRemouteIni4_Caption", "b.ini"},
        {"LRemouteIni5_Caption", "c.ini"},
    };
    {
        // The inner scope ends this object before the next TIniFile opens the same file to change
        // one key.
        TIniFile ini(mainIni());
        for (const auto& [key, value] : stored)
            ini.writeString("MainForm", key, value);
    }
    // A boolean written as 1 reads as checked.
    TIniFile(mainIni()).writeString("MainForm", "cbAddFlashInfoXILINX_Checked", "1");
    open();
    EXPECT_EQ(w->RGBaud->itemIndex(), 5);
    EXPECT_EQ(w->AdrConEdit->value(), 20);
    // The global address follows the restored field, so a restore has to reach AdrCon as well as
    // the widget.
    EXPECT_EQ(AdrCon, 20);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet3);
    EXPECT_EQ(w->DirectoryEdit1->text(), "/дампы/стенд");
    // Each hex digit becomes four bits and a blank, and the blank in the source text adds nothing:
    // "1234 5678" gives 0001 for 1, 0010 for 2 and so on. Likewise "ABCD" starts with 1010 for A
    // and 1011 for B.
    EXPECT_EQ(w->ELBin->text(), "0001 0010 0011 0100 0101 0110 0111 1000 ");
    EXPECT_EQ(w->ESBin->text(), "1010 1011 1100 1101 ");
    EXPECT_TRUE(w->cbAddFlashInfoXILINX->isChecked());
    EXPECT_EQ(w->bbTest->text(), "Тестирование Ver.2\ntest.ini");
    // The baud rate is derived from the restored choice: item 5 of RGBaud stands for 128000, and
    // the port has it without being opened.
    EXPECT_EQ(w->BCommPort1->baudRate(), 128000);
    closeWindow();

    TIniFile ini(mainIni());
    // Two keys are expected to change on the way through. The "1" put in for
    // cbAddFlashInfoXILINX_Checked is written back in the normal form "True", and AdrLoad_Text
    // goes from $200000 to $a0000.
    for (const auto& [key, value] : stored)
        EXPECT_EQ(ini.readString("MainForm", key, "<missing>"),
                  key == "cbAddFlashInfoXILINX_Checked" ? "True"
                  // the board type ("ВК-14" at every start) puts its RAM address back
                  : key == "AdrLoad_Text" ? "$a0000"
                                          : value)
            << key.toStdString();
    // Windows-1251 on disk, as the engineers' existing files are.
    QFile f(mainIni());
    // The file is read as raw bytes because a TIniFile would decode its own encoding and hide a
    // change of it. The five letters of the caption take one byte each here; in UTF-8 they would
    // take ten.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("lbAddCaption_Caption=\xD1\xF2\xE5\xED\xE4"));
}

TEST_F(MainWindowTest, TheFifthClickOnComTogglesExpertModeOnce)
{
    writeMainIni();
    open();
    // Four clicks must leave everything as it was, with no message; the fifth switches the box and
    // reports it.
    for (int i = 0; i < 4; ++i)
        w->RxLabel2Click();
    EXPECT_FALSE(w->cbXilinxTMS3->isChecked());
    EXPECT_TRUE(dialogs.shown.empty());
    w->RxLabel2Click();
    EXPECT_TRUE(w->cbXilinxTMS3->isChecked());
    EXPECT_EQ(dialogs.messages(), QStringList{"SuperUser ON. Please, restart app."});
    // This makes ten clicks in the same window. The second group of five must not switch the box
    // back, so the message count stays at one.
    for (int i = 0; i < 5; ++i)
        w->RxLabel2Click();
    EXPECT_TRUE(w->cbXilinxTMS3->isChecked());
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The new state takes effect only after a restart: the window is still Limited.
    EXPECT_FALSE(w->FullMode);
    closeWindow();
    EXPECT_EQ(TIniFile(mainIni()).readString("MainForm", "cbXilinxTMS3_Checked", ""), "True");

    // A new window takes FullMode from the stored setting and counts its clicks afresh, so five
    // clicks work again. They are real mouse clicks this time, which also covers the way from the
    // label to RxLabel2Click().
    open();
    EXPECT_TRUE(w->FullMode);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(w->RxLabel2, Qt::LeftButton);
    EXPECT_FALSE(w->cbXilinxTMS3->isChecked());
    EXPECT_EQ(dialogs.messages().last(), "SuperUser OFF. Please, restart app.");
    // A restore before the close reads the stored state back.
    w->FormActivate();
    EXPECT_TRUE(w->cbXilinxTMS3->isChecked());
}

TEST_F(MainWindowTest, CaptionIsRebuiltFromItsBaseOnEveryRestore)
{
    TIniFile(mainIni()).writeString("MainForm", "lbAddCaption_Caption", "Стенд 5");
    open();
    // The title is the stored base text, then the fixed part with the version, then the mode. A
    // restore that appended to the present title instead of starting from the base would repeat
    // the later parts, which the two extra FormActivate() calls would reveal.
    const QString limited =
        QStringLiteral("Стенд 5 : Quillon QEV 2021-2023 ::: %1 : Limited").arg(TARVO_TEST_VERSION);
    EXPECT_EQ(w->windowTitle(), limited);
    w->FormActivate();
    w->FormActivate();
    EXPECT_EQ(w->windowTitle(), limited);
    closeWindow();

    TIniFile(mainIni()).writeString("MainForm", "cbXilinxTMS3_Checked", "True");
    open();
    EXPECT_TRUE(w->windowTitle().endsWith(" : Full"));
    EXPECT_EQ(w->windowTitle().count(" : Full"), 1);
}

// The application title (the panels' and message boxes' captions) is the
// window's prefix before the program's name, however many main windows one
// process has made before.
TEST_F(MainWindowTest, EachMainWindowPutsItsPrefixBeforeTheProgramsNameAlone)
{
    setApplicationTitle("Tarvo");
    for (const QString prefix : {"Стенд 5", "Стенд 6", "Стенд 6"}) {
        SCOPED_TRACE(prefix.toStdString());
        TIniFile(mainIni()).writeString("MainForm", "lbAddCaption_Caption", prefix);
        open();
        EXPECT_EQ(applicationTitle(), prefix + " : Tarvo");
        EXPECT_EQ(QCoreApplication::applicationName(), prefix + " : Tarvo");
        EXPECT_TRUE(w->windowTitle().startsWith(prefix + " : Quillon QEV 2021-2023 ::: "));
        w->FormActivate();
        EXPECT_EQ(applicationTitle(), prefix + " : Tarvo");
        closeWindow();
    }
}

TEST_F(MainWindowTest, FullModeShowsAndEnablesTheExpertControls)
{
    writeMainIni();
    open();
    // A lambda rather than a list, because the pointers belong to the window that is open when it
    // is called; the second use below works on a new window.
    auto expert = [&] {
        return std::vector<QWidget*>{w->VArarozav_btn,   w->ControllerFpgaTestIo_Btn,
                                     w->rgBaudCAN,       w->bbsetupcanid,
                                     w->BbSelectCanPort, w->BitBtn28,
                                     w->BitBtn20,        w->bbTestAIN,
                                     w->BitBtn24,        w->BitBtn7,
                                     w->BitBtn9,         w->BitBtn26,
                                     w->bbTestOld,       w->BitBtn30,
                                     w->AdrOut,          w->ByteOut,
                                     w->ESBin,           w->BitBtn3,
                                     w->Start2,          w->AdrStartEEPROM,
                                     w->BitBtn16,        w->SpeedButton2,
                                     w->SpeedButton3};
    };
    // isHidden() is true for a widget that was itself hidden. isVisible() would not do here: a
    // control on a tab page that is not in front is not visible even when it has been shown.
    for (QWidget* c : expert())
        EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
    EXPECT_FALSE(w->AdrLoad->isEnabled());
    EXPECT_FALSE(w->AdrFlash2812->isEnabled());
    // The read half of the word tab and the slot buttons are always there.
    EXPECT_FALSE(w->BitBtn5->isHidden());
    EXPECT_FALSE(w->bbRemoute->isHidden());
    closeWindow();

    // The file is edited after the close because the close writes all the properties and would put
    // "False" over this value.
    TIniFile(mainIni()).writeString("MainForm", "cbXilinxTMS3_Checked", "True");
    open();
    for (QWidget* c : expert())
        EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();
    EXPECT_TRUE(w->AdrLoad->isEnabled());
    EXPECT_TRUE(w->ADRSEEPROM->isEnabled());
    EXPECT_FALSE(w->BitBtn9->isEnabled()); // shown, but with no action
}

TEST_F(MainWindowTest, LogIsClearedPastTwoHundredLinesButKeepsTheOutcomeInProgress)
{
    writeMainIni();
    open();
    LogMemo& log = *w->Memo1;
    // The handle is kept to show that it outlives the clearing. With the 199 lines that follow,
    // the log reaches exactly 200, the most it may hold.
    const LogMemo::LineHandle head = log.addLine("Read data...");
    for (int i = 0; i < 199; ++i)
        log.addLine(QString::number(i));
    EXPECT_EQ(log.lineCount(), 200);
    // The error handler adds a line, and that addition pushes the log over the limit. The new line
    // goes with the rest, hence a count of 0 and not 1.
    emit w->BCommPort1->lineError(TBComPort::Frame);
    EXPECT_EQ(log.lineCount(), 0); // the 201st line cleared it
    log.addLine("after");
    log.appendToLine(head, "Ok.");
    EXPECT_EQ(log.allLines(), (QStringList{"after", "Read data...Ok."}));
    log.appendToLine(head, " more");
    EXPECT_EQ(log.lineText(1), "Read data...Ok. more");

    emit w->BCommPort1->lineError(TBComPort::Overrun);
    EXPECT_EQ(log.lineText(log.lineCount() - 1), "Err!");
}

TEST_F(MainWindowTest, ChoosingAnEntryWhileLockedReopensUnderTheNewNumber)
{
    Pty a, b;
    mapPort(5, a.slave);
    mapPort(6, b.slave);
    writeMainIni();
    open();
    const int e5 = entryFor(5), e6 = entryFor(6);
    ASSERT_GE(e5, 0);
    ASSERT_GE(e6, 0);
    // findText() matches the whole text by default, so it finds the bare "COM5" and not the
    // friendly entry that contains it.
    EXPECT_LT(e5, w->cbPort->findText("COM5")); // the friendly names come before the bare ones

    choose(e5);
    EXPECT_EQ(w->RCom->value(), 5);
    EXPECT_TRUE(w->CBLockRS->isEnabled());
    // Choosing an entry sets the number; ticking the box is what opens the port. The device is
    // compared with the slave path from comports.ini, which shows that the mapping was used.
    w->CBLockRS->setChecked(true);
    ASSERT_TRUE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->device(), a.slave);

    // With the box ticked, a new choice has to close the first terminal and open the second
    // without the tick being lost.
    choose(e6);
    EXPECT_TRUE(w->CBLockRS->isChecked());
    ASSERT_TRUE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->device(), b.slave);
    EXPECT_EQ(w->RCom->value(), 6);

    // The bare name chooses the same port.
    choose(w->cbPort->findText("COM5"));
    EXPECT_EQ(w->BCommPort1->device(), a.slave);

    // An entry without a number is no port: "LockRS" goes off and cannot be ticked.
    w->cbPort->addItem("Some device");
    choose(w->cbPort->count() - 1);
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_FALSE(w->CBLockRS->isEnabled());
    EXPECT_FALSE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->device(), "");
    EXPECT_EQ(w->RCom->value(), 5); // keeps the last real number
}

TEST_F(MainWindowTest, ManualNumberChangeUnchecksLockRSAndLockRSOpensIt)
{
    Pty a, b;
    mapPort(5, a.slave);
    mapPort(6, b.slave);
    writeMainIni();
    open();
    choose(entryFor(5));
    w->CBLockRS->setChecked(true);
    ASSERT_TRUE(w->BCommPort1->isOpen());

    // Ticking this box turns on the manual mode: the number field becomes editable and
    // ManualPortMode is set.
    w->cbDisableAutoScan->setChecked(true);
    EXPECT_TRUE(w->RCom->isEnabled());
    EXPECT_TRUE(ManualPortMode);
    // The open port belongs to the old number, so the change closes it and takes the tick away.
    // The new number is already set on the port, ready for the next tick.
    w->RCom->setValue(6);
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_FALSE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->portNumber(), 6);

    w->CBLockRS->setChecked(true); // the typed number, not the list's entry
    ASSERT_TRUE(w->BCommPort1->isOpen());
    EXPECT_EQ(w->BCommPort1->device(), b.slave);

    // A number nobody answers under: "LockRS" unchecks itself without a message.
    w->RCom->setValue(42);
    w->CBLockRS->setChecked(true);
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainWindowTest, RescanRebuildsTheSameList)
{
    Pty a;
    mapPort(5, a.slave);
    writeMainIni();
    open();
    QStringList first;
    for (int i = 0; i < w->cbPort->count(); ++i)
        first << w->cbPort->itemText(i);
    // Makes sure the comparison below is not between two empty lists. The rescan runs twice so
    // that a list which is added to instead of rebuilt would show doubled entries.
    ASSERT_TRUE(first.contains("COM5"));
    w->bRescanComPortsClick();
    w->bRescanComPortsClick();
    QStringList again;
    for (int i = 0; i < w->cbPort->count(); ++i)
        again << w->cbPort->itemText(i);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(PortListMode);
    EXPECT_FALSE(ManualPortMode);
    EXPECT_TRUE(SetupApiOk);
}

TEST_F(MainWindowTest, AFirstStartChoosesTheMappedPort)
{
    Pty a;
    mapPort(3, a.slave);
    // Without a settings file the window proposes a port by itself. COM3 is the one mapped here,
    // so list, number field and port must agree on 3, and "LockRS" can be ticked.
    open(); // no settings file yet
    EXPECT_EQ(w->RCom->value(), 3);
    EXPECT_EQ(GetPortNumber(w->cbPort->currentText()), 3);
    EXPECT_TRUE(w->CBLockRS->isEnabled());
    EXPECT_EQ(w->BCommPort1->portNumber(), 3);
}

TEST_F(MainWindowTest, SettingsFollowTheProfileAndRefuseFolderParts)
{
    // The profile name goes into both file names, and the files without a profile must not appear
    // beside them.
    open("lab2");
    closeWindow();
    EXPECT_TRUE(QFile::exists(appDir() + "2812_lab2.ini"));
    EXPECT_TRUE(QFile::exists(appDir() + "tarvolin_lab2.ini"));
    EXPECT_FALSE(QFile::exists(mainIni()));

    open("x y"); // used as given, blank and all
    closeWindow();
    EXPECT_TRUE(QFile::exists(appDir() + "2812_x y.ini"));

    // A name leading out of the folder: said so, and no settings file is read or written.
    open("../x");
    // The dialogs are collected over all the windows of the test, so a count of one also shows
    // that the two earlier profiles raised no message.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.messages().value(0).contains("../x"));
    closeWindow();
    EXPECT_FALSE(QFile::exists(mainIni()));
    EXPECT_FALSE(QFile::exists(appDir() + "tarvolin.ini"));
}

TEST_F(MainWindowTest, NothingRestoresDuringAnExchangeAndTheCloseWaitsForIt)
{
    Pty a;
    mapPort(5, a.slave);
    writeMainIni();
    open();
    choose(entryFor(5));
    w->AdrIn->setText("$4000");

    TIniFile(mainIni()).writeString("MainForm", "AdrIn_Text", "$1000");
    InsideE = true;
    w->FormActivate();
    EXPECT_EQ(w->AdrIn->text(), "$4000"); // no restore
    w->BitBtn5->click();                  // the read button waits for nothing and ticks nothing
    EXPECT_FALSE(w->CBLockRS->isChecked());
    EXPECT_EQ(w->Memo1->lineCount(), 0);

    // The close waits for the exchange: it asks it to abort and closes once it has ended.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(AbortFlag);
    EXPECT_TRUE(w->isVisible());
    InsideE = false;
    AbortFlag = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
}

// What the user does to the port controls while an exchange waits for its
// reply shows at once, touches the port only when the exchange has ended, and
// is then carried out by the control's own handler, the last change winning.
TEST_F(MainWindowTest, PortControlsChangedDuringAnExchangeActWhenItEnds)
{
    Pty a, b;
    mapPort(5, a.slave);
    mapPort(6, b.slave);
    writeMainIni();
    Link().pump = [] { QCoreApplication::processEvents(); };

    struct Case {
        const char* name;
        bool manual; // "ВыклАвтопоискRS" ticked: RCom chooses the port
        std::function<void(MainWindowTest&)> duringWait;
        QString device; // the port's device afterwards, empty: closed
        int rateItem;   // "BaudRS" item in force afterwards
    };
    const std::vector<Case> cases = {
        {"list entry", false, [](MainWindowTest& t) { t.choose(t.entryFor(6)); }, b.slave, 3},
        {"list entry, then back: the last wins", false,
         [](MainWindowTest& t) {
             t.choose(t.entryFor(6));
             t.choose(t.entryFor(5));
         },
         a.slave, 3},
        {"LockRS unticked", false,
         [](MainWindowTest& t) { QTest::mouseClick(t.w->CBLockRS, Qt::LeftButton); }, QString(), 3},
        {"rate", false, [](MainWindowTest& t) { t.w->RGBaud->setItemIndex(4); }, a.slave, 4},
        // RComChange unticks "LockRS": the port is then closed, under the new number.
        {"manual number", true, [](MainWindowTest& t) { t.w->RCom->setValue(6); }, QString(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        choose(entryFor(5));
        w->RGBaud->setItemIndex(3);
        w->cbDisableAutoScan->setChecked(c.manual);
        w->CBLockRS->setChecked(true);
        ASSERT_TRUE(w->BCommPort1->isOpen());
        {
            InsideEGuard exchange;
            ASSERT_TRUE(exchange.acquire());
            bool ran = false;
            QTimer::singleShot(0, w.get(), [&] {
                c.duringWait(*this);
                ran = true;
            });
            PumpMessages();
            ASSERT_TRUE(ran);
            // The exchange still runs on the port it began on, at its rate.
            EXPECT_TRUE(w->BCommPort1->isOpen());
            EXPECT_EQ(w->BCommPort1->device(), a.slave);
            EXPECT_EQ(w->BCommPort1->baudRate(), BaudRateOfItem(3));
        }
        EXPECT_EQ(w->BCommPort1->isOpen() ? w->BCommPort1->device() : QString(), c.device);
        EXPECT_EQ(w->BCommPort1->baudRate(), BaudRateOfItem(c.rateItem));
        if (c.manual) {
            EXPECT_EQ(w->BCommPort1->portNumber(), 6);
        }
        EXPECT_EQ(w->CBLockRS->isChecked(), !c.device.isEmpty());
        closeWindow();
    }
}

TEST_F(MainWindowTest, WordTabTextsAndAddress)
{
    writeMainIni();
    open();
    EXPECT_EQ(AdrCon, 10); // follows "Adr:" from the start
    w->ByteOut->setText("0301");
    w->ByteOut->setText("12 34");
    EXPECT_EQ(w->ESBin->text(), "0001 0010 0011 0100 ");
    w->ByteOut->setText("");
    EXPECT_EQ(w->ESBin->text(), "0001 0010 0011 0100 "); // an empty value keeps the last pattern
    // E is the one hex digit in "Error", so it alone gives a group of bits, 1110 for 14; the other
    // letters are skipped.
    w->ByteIn->setText("Error");
    EXPECT_EQ(w->ELBin->text(), "1110 ");

    w->AdrConEdit->setValue(37);
    EXPECT_EQ(AdrCon, 37);
    // Zeroed by hand, so that the 37 below can only come from the change of TimeWait.
    AdrCon = 0;
    w->TimeWait->setValue(12);
    EXPECT_EQ(AdrCon, 37); // "TWait" copies the address too

    // A text that is no 32-bit number is refused before anything is sent.
    w->AdrIn->setText("$123456789");
    w->BitBtn5->click();
    EXPECT_EQ(dialogs.messages(), QStringList{"'$123456789' is not a valid integer value"});
    EXPECT_FALSE(InsideE);
    EXPECT_FALSE(w->Memo1->allLines().contains("Read data..."));
}

// The activation rule on its own: which focus changes count.
TEST(ActivationRule, OnlyFirstShowingAndReturnsFromNonModalWindowsCount)
{
    // The windows are never shown; focusChanged() is called directly with the window that gets the
    // focus, so the result depends on the order of calls. What counts is the last window of ours
    // that had the focus before the main one: a plain window makes the return count, a modal one
    // or a popup does not.
    QWindow main, other, modal, popup;
    modal.setModality(Qt::ApplicationModal);
    popup.setFlags(Qt::Popup);
    ActivationFilter f([&] { return &main; }, nullptr);
    EXPECT_FALSE(f.focusChanged(&modal)); // a message box before the window was shown
    EXPECT_TRUE(f.focusChanged(&main));   // the first showing
    EXPECT_FALSE(f.focusChanged(&main));
    EXPECT_FALSE(f.focusChanged(&other));
    EXPECT_TRUE(f.focusChanged(&main)); // back from a non-modal window of ours
    EXPECT_FALSE(f.focusChanged(&modal));
    EXPECT_FALSE(f.focusChanged(&main)); // a modal window closed
    EXPECT_FALSE(f.focusChanged(&popup));
    EXPECT_FALSE(f.focusChanged(&main)); // a drop-down list closed
    EXPECT_FALSE(f.focusChanged(nullptr));
    EXPECT_FALSE(f.focusChanged(&main)); // back from another application
    // Null means that another application has the focus, and it does not wipe out the memory of
    // the window before it. So other, null, main counts, while main, null, main above did not.
    f.focusChanged(&other);
    f.focusChanged(nullptr);
    EXPECT_TRUE(f.focusChanged(&main)); // from our other window, by way of another application
}

TEST_F(MainWindowTest, SwitchingBackFromAnotherWindowRestoresButAModalOneDoesNot)
{
    writeMainIni("[MainForm]\r\nAdrIn_Text=$1000\r\n");
    open();
    // The edit is not saved, so the field shows whether a restore took place: $1000 after one,
    // $4000 without.
    w->AdrIn->setText("$4000");
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    // Activation is asynchronous. Each change is awaited before the next is asked for, or the
    // window might never see the focus leave and come back.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 10000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
    EXPECT_EQ(w->AdrIn->text(), "$1000");

    w->AdrIn->setText("$4000");
    QDialog modal(w.get());
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&modal, 10000));
    modal.close();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 10000));
    EXPECT_EQ(w->AdrIn->text(), "$4000");
}

} // namespace

// A read that waits can be aborted from the window, and the button is gone
// again once the read has ended.
TEST_F(MainWindowTest, AbortKeyShowsWhileAReadWaitsAndEndsIt)
{
    Pty silent;
    openOnSilentLine(silent);
    w->TimeWait->setValue(100); // 5.5 s for the first byte
    w->AdrIn->setText("$1000");
    bool shownDuringWait = false;
    QTimer::singleShot(300, w.get(), [&] {
        shownDuringWait = w->AbortKey->isVisible();
        if (shownDuringWait)
            QTest::mouseClick(w->AbortKey, Qt::LeftButton);
    });
    QElapsedTimer t;
    t.start();
    w->BitBtn5->click();
    EXPECT_TRUE(shownDuringWait);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(w->AbortKey->isVisible());
    EXPECT_EQ(w->ByteIn->text(), "Error");
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->AbortKey->isVisible());
}

// The user's Abort during a dump: the log says how much of the file was
// read, so a short dump never passes for a whole one, and no box repeats
// what the user asked for.
TEST_F(MainWindowTest, AnAbortedDumpIsLoggedAsShortWithoutABox)
{
    Pty silent;
    openOnSilentLine(silent);
    w->Length1->setText("$2000");
    w->ESizeBlock->setText("$1000");
    const QString dump = appDir() + "dump.bin";
    dialogs.texts.push_back(dump);
    // Clicked as soon as the first block's wait shows it.
    QTimer abort;
    abort.setInterval(10);
    QObject::connect(&abort, &QTimer::timeout, w.get(), [&] {
        if (!w->AbortKey->isVisible())
            return;
        abort.stop();
        QTest::mouseClick(w->AbortKey, Qt::LeftButton);
    });
    abort.start();
    w->GetDBut->click();
    abort.stop();

    const QStringList log = w->Memo1->allLines();
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log.mid(log.size() - 4),
              (QStringList{"Read memory : 0A0000 - 0A07FF...", "1 Error TimeOut", "Aborting!",
                           "!!! Файл " + dump + " неполный: прочитано 0 из 8192 байт! Error !!!"}));
    ASSERT_EQ(dialogs.shown.size(), 1u) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(dialogs.shown[0].kind, "save");
    EXPECT_TRUE(QFileInfo::exists(dump));
    EXPECT_EQ(QFileInfo(dump).size(), 0);
    EXPECT_FALSE(InsideE);
}
