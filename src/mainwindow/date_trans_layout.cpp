// The window's controls, built in code: every component keeps the name the
// handlers and the settings file know it by.
#include "date_trans.h"

#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/screen_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace
{

// Returns the pointer with its concrete type, so a widget can be created, named and stored in its
// member in one expression. The name is the key that DateTransHost::find searches for, and the
// comparison is case-sensitive.
template <class W> W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Like the other helpers here, it creates the widget without a parent; adding it to a page's grid
// hands ownership to that page.
QLineEdit* edit(const char* name, const QString& text, int minWidth = 90)
{
    auto* e = named(new QLineEdit(text), name);
    e->setMinimumWidth(minWidth);
    return e;
}

QPushButton* button(const char* name, const QString& caption)
{
    auto* b = named(new QPushButton(caption), name);
    // Push buttons inside a dialog are auto-default, which lets Enter click them; this switches
    // that off wherever the button ends up.
    b->setAutoDefault(false);
    return b;
}

// Without a name the label cannot be looked up, which suits captions that stay fixed. Labels that
// must be hidden or rewritten by name need the second argument.
QLabel* label(const QString& text, const char* name = nullptr)
{
    auto* l = new QLabel(text);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

QCheckBox* check(const char* name, const QString& caption)
{
    return named(new QCheckBox(caption), name);
}

TFilenameEdit* fileEdit(const char* name, const QString& filter)
{
    auto* f = named(new TFilenameEdit, name);
    f->setFilter(filter);
    f->setMinimumWidth(320);
    return f;
}

// The page has no parent until addTab takes it over.
QWidget* page(const char* name)
{
    return named(new QWidget, name);
}

// A grid that keeps its rows at the top of the page.
QGridLayout* topGrid(QWidget* page)
{
    // Passing the page installs the grid as its layout, so widgets added to the grid become
    // children of the page.
    auto* g = new QGridLayout(page);
    g->setContentsMargins(8, 8, 8, 8);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    return g;
}

// Call this after all rows are filled, because rowCount() is taken at that moment. The first row
// past the content gets the spare height: with rows 0 and 1 in use, row 2 stretches. The columns
// argument is likewise the index of the first unused column, so a page using columns 0 to 6 passes
// 7.
void finish(QGridLayout* g, int columns)
{
    g->setRowStretch(g->rowCount(), 1);
    g->setColumnStretch(columns, 1);
}

} // namespace

// Creates the widgets and fills the window's member pointers; it connects no signals. Code that
// uses those pointers has to run after it. A second call would build a new set and leave the
// members pointing at that one.
void TDateTrans::buildLayout()
{
    setWindowTitle(QStringLiteral("Quillon QEV 2021-2023"));

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    PageControl1 = named(new QTabWidget, "PageControl1");
    TabSheet1 = buildWordTab();
    TabSheet2 = buildReadDataTab();
    TabSheet3 = buildLoadFlashTab();
    TabSheet4 = buildTestingTab();
    TabSheet5 = buildCommandsTab();
    TabSheet6 = buildRemoteEepromTab();
    TabSheet7 = buildTestTab();
    PageControl1->addTab(TabSheet1, QStringLiteral("Работа с байтом"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Прочитать данные"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Загрузка/Прошивка"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Тестирование"));
    PageControl1->addTab(TabSheet5, QStringLiteral("Команды"));
    PageControl1->addTab(TabSheet6, QStringLiteral("Remote EEPROM"));
    PageControl1->addTab(TabSheet7, QStringLiteral("Test"));
    // Only the tab is hidden. The page and its Filename6713 field still exist and can be found by
    // name. The index is looked up from the page, so reordering the tabs does not hide the wrong
    // one.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet7), false);
    PageControl1->setCurrentWidget(TabSheet1);

    Memo1 = named(new LogMemo, "Memo1");
    Memo1->setMinimumHeight(120);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(PageControl1);
    split->addWidget(Memo1);
    // Extra height goes to the log, while the tabs keep their size when the window grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Stops the user from dragging either pane down to nothing.
    split->setChildrenCollapsible(false);
    split->setSizes({270, 400});

    // The stretch of 1 gives the splitter the spare height, so the bottom panel and the strip stay
    // as low as their contents allow.
    column->addWidget(split, 1);
    column->addWidget(buildBottomPanel());
    column->addWidget(buildStrip());
    // From here on the controls are descendants of the window, which owns them. Before this call a
    // name search from the window would not reach them.
    setCentralWidget(central);
    ResizeWithinScreen(this, QSize(1180, 760));
}

// Row 0 holds the fields for reading and row 1 the same set for writing, column by column, so a
// control added to one row should keep the other aligned.
QWidget* TDateTrans::buildWordTab()
{
    QWidget* p = page("TabSheet1");
    QGridLayout* g = topGrid(p);
    AdrIn = edit("AdrIn", QStringLiteral("$1000"));
    // The field starts with one space rather than empty, so an isEmpty() test on it is false until
    // the text is replaced.
    ByteIn = edit("ByteIn", QStringLiteral(" "));
    ELBin = edit("ELBin", QString(), 340);
    // Read-only blocks typing, but setText from code still works, so the field can serve as an
    // output.
    ELBin->setReadOnly(true);
    BitBtn5 = button("BitBtn5", QStringLiteral("Прочитать"));
    g->addWidget(label(QStringLiteral("Адрес")), 0, 0);
    g->addWidget(AdrIn, 0, 1);
    g->addWidget(label(QStringLiteral("Байт (hex)")), 0, 2);
    g->addWidget(ByteIn, 0, 3);
    g->addWidget(label(QStringLiteral("Байт (bin)")), 0, 4);
    g->addWidget(ELBin, 0, 5);
    g->addWidget(BitBtn5, 0, 6);

    // The captions in this row have names, unlike those in row 0, so code can hide or reword them
    // together with their fields.
    Label9 = label(QStringLiteral("Адрес"), "Label9");
    AdrOut = edit("AdrOut", QStringLiteral("$1000"));
    Label10 = label(QStringLiteral("Байт (hex)"), "Label10");
    ByteOut = edit("ByteOut", QStringLiteral("0301"));
    Label17 = label(QStringLiteral("Байт (bin)"), "Label17");
    ESBin = edit("ESBin", QString(), 340);
    ESBin->setReadOnly(true);
    BitBtn3 = button("BitBtn3", QStringLiteral("Записать"));
    g->addWidget(Label9, 1, 0);
    g->addWidget(AdrOut, 1, 1);
    g->addWidget(Label10, 1, 2);
    g->addWidget(ByteOut, 1, 3);
    g->addWidget(Label17, 1, 4);
    g->addWidget(ESBin, 1, 5);
    g->addWidget(BitBtn3, 1, 6);
    finish(g, 7);
    return p;
}

QWidget* TDateTrans::buildReadDataTab()
{
    QWidget* p = page("TabSheet2");
    QGridLayout* g = topGrid(p);
    // Numbers are held as text with a $ prefix. Read as hexadecimal, these defaults cover $a0000
    // up to, but not including, $FE000, and $5E000 splits into 94 blocks of $1000.
    Start1 = edit("Start1", QStringLiteral("$a0000"));
    Length1 = edit("Length1", QStringLiteral("$5E000"));
    ESizeBlock = edit("ESizeBlock", QStringLiteral("$1000"));
    DirectoryEdit1 = named(new TDirectoryEdit, "DirectoryEdit1");
    // This puts the component's own name into the field, so reading it returns "DirectoryEdit1"
    // until another value is set.
    DirectoryEdit1->setText(QStringLiteral("DirectoryEdit1"));
    DirectoryEdit1->setMinimumWidth(320);
    GetDBut = button("GetDBut", QStringLiteral("Прочитать RAM"));
    Label13 = label(QStringLiteral("Начало SEEPROM"), "Label13");
    Start2 = edit("Start2", QStringLiteral("0"));
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Прочитать SEEPROM"));
    SpeedButton3 = button("SpeedButton3", QStringLiteral("Прочитать Remote SEEPROM"));

    g->addWidget(label(QStringLiteral("Начало RAM")), 0, 0);
    g->addWidget(Start1, 0, 1);
    g->addWidget(label(QStringLiteral("Длина")), 0, 2);
    g->addWidget(Length1, 0, 3);
    g->addWidget(label(QStringLiteral("Размер блока")), 0, 4);
    g->addWidget(ESizeBlock, 0, 5);
    g->addWidget(label(QStringLiteral("Куда")), 1, 0);
    // Spans columns 1 to 5, lining up with the fields of the row above and leaving column 6 to the
    // button.
    g->addWidget(DirectoryEdit1, 1, 1, 1, 5);
    g->addWidget(GetDBut, 0, 6);
    g->addWidget(Label13, 2, 0);
    g->addWidget(Start2, 2, 1);
    g->addWidget(SpeedButton2, 2, 2, 1, 2);
    g->addWidget(SpeedButton3, 2, 4, 1, 2);
    finish(g, 7);
    return p;
}

QWidget* TDateTrans::buildLoadFlashTab()
{
    QWidget* p = page("TabSheet3");
    QGridLayout* g = topGrid(p);
    // The string is a run of caption and pattern pairs separated by bars. Both image fields share
    // it so that they offer the same file types.
    const QString images = QStringLiteral("Bin|*.bin|Hex|*.hex|All|*.*");
    Filename2812 = fileEdit("Filename2812", images);
    FilenameXilinx = fileEdit("FilenameXilinx", images);
    BitBtn12 = button("BitBtn12", QStringLiteral("LoadTMStoRAM"));
    BitBtn14 = button("BitBtn14", QStringLiteral("LoadXilinxToRAM"));
    g->addWidget(label(QStringLiteral("Путь к файлу TMS2812/TMS335")), 0, 0);
    g->addWidget(Filename2812, 0, 1, 1, 4);
    g->addWidget(BitBtn12, 0, 5);
    g->addWidget(label(QStringLiteral("Путь к файлу Xilinx ВК14")), 1, 0);
    g->addWidget(FilenameXilinx, 1, 1, 1, 4);
    g->addWidget(BitBtn14, 1, 5);

    FlashTMSAdr = named(new TRadioGroup(QString(), {QStringLiteral("ВК-14"), QStringLiteral("ВК-27")}, 2),
                        "FlashTMSAdr");
    // Index 0 is "ВК-14". The SEEPROM controls hidden at the end of this method match that choice,
    // so a different default needs a different set of hidden controls.
    FlashTMSAdr->setItemIndex(0);
    AdrLoad = edit("AdrLoad", QStringLiteral("$a0000"));
    LengthLoad = edit("LengthLoad", QString());
    LengthLoad->setReadOnly(true);
    ESizeBlock2 = edit("ESizeBlock2", QStringLiteral("$1000"));
    // The group takes column 0 of rows 2 and 3, which is why the fields beside it start at column
    // 1.
    g->addWidget(FlashTMSAdr, 2, 0, 2, 1);
    g->addWidget(label(QStringLiteral("АDRLoad ($a0000 или $200000)")), 2, 1);
    g->addWidget(AdrLoad, 2, 2);
    g->addWidget(label(QStringLiteral("LengthLoad")), 2, 3);
    g->addWidget(LengthLoad, 2, 4);
    g->addWidget(label(QStringLiteral("Размер блока")), 3, 3);
    g->addWidget(ESizeBlock2, 3, 4);

    Label3 = label(QStringLiteral("АDRFlash2812"), "Label3");
    AdrFlash2812 = edit("AdrFlash2812", QStringLiteral("$110000"));
    BitBtn13 = button("BitBtn13", QStringLiteral("Flash\nTMS2812"));
    bbVerifyTMS = button("bbVerifyTMS", QStringLiteral("Verify\nTMS2812"));
    cbAddFlashInfoTMS = check("cbAddFlashInfoTMS", QStringLiteral("+ проверка"));
    g->addWidget(Label3, 4, 1);
    g->addWidget(AdrFlash2812, 4, 2);
    g->addWidget(BitBtn13, 4, 3);
    g->addWidget(bbVerifyTMS, 4, 4);
    g->addWidget(cbAddFlashInfoTMS, 4, 5);

    AdrFlashXilinx = edit("AdrFlashXilinx", QStringLiteral("$130000"));
    BitBtn15 = button("BitBtn15", QStringLiteral("Flash\nXilinx"));
    bbVerifyXilinx = button("bbVerifyXilinx", QStringLiteral("Verify\nXilinx"));
    cbAddFlashInfoXILINX = check("cbAddFlashInfoXILINX", QStringLiteral("+ проверка"));
    g->addWidget(label(QStringLiteral("АDRFlashXilinx")), 5, 1);
    g->addWidget(AdrFlashXilinx, 5, 2);
    g->addWidget(BitBtn15, 5, 3);
    g->addWidget(bbVerifyXilinx, 5, 4);
    g->addWidget(cbAddFlashInfoXILINX, 5, 5);

    // This label has a name so that it can be shown and hidden along with the field and button it
    // belongs to.
    Label8 = label(QStringLiteral("АDRSEEPROM"), "Label8");
    ADRSEEPROM = edit("ADRSEEPROM", QStringLiteral("$0"));
    BitBtn17 = button("BitBtn17", QStringLiteral("to SEEPROM ВК27"));
    BitBtn16 = button("BitBtn16", QStringLiteral("StartTMS2812"));
    BitBtn11 = button("BitBtn11", QStringLiteral("LoadBootRS"));
    g->addWidget(Label8, 6, 1);
    g->addWidget(ADRSEEPROM, 6, 2);
    g->addWidget(BitBtn17, 6, 3);
    g->addWidget(BitBtn16, 6, 4);
    g->addWidget(BitBtn11, 6, 5);
    // The board type "ВК-14" shows the flash controls and hides the SEEPROM ones.
    Label8->hide();
    // A hidden widget keeps its place in the grid but takes no space. The other rows still hold
    // these columns open, so the two remaining buttons in row 6 stay in columns 4 and 5.
    ADRSEEPROM->hide();
    BitBtn17->hide();
    finish(g, 6);
    return p;
}

QWidget* TDateTrans::buildTestingTab()
{
    QWidget* p = page("TabSheet4");
    QGridLayout* g = topGrid(p);
    bbTestAIN = button("bbTestAIN", QStringLiteral("Test AIN"));
    bbTestOld = button("bbTestOld", QStringLiteral("Тестирование Ver.1"));
    BitBtn28 = button("BitBtn28", QStringLiteral("Дистанционное RS232 (ver2)"));
    BitBtn30 = button("BitBtn30", QStringLiteral("Проверка АПС"));
    BitBtn20 = button("BitBtn20", QStringLiteral("Options 84637"));
    BitBtn24 = button("BitBtn24", QStringLiteral("MODBUS Emul Old Ver"));
    VArarozav_btn = button("VArarozav_btn", QStringLiteral("VArarozav"));
    ControllerFpgaTestIo_Btn =
        button("ControllerFpgaTestIo_Btn", QStringLiteral("Controller.fpga Test 96-pin"));
    QPushButton* launchers[] = {bbTestAIN, bbTestOld, BitBtn28,      BitBtn30,
                                BitBtn20,  BitBtn24,  VArarozav_btn, ControllerFpgaTestIo_Btn};
    for (int i = 0; i < int(std::size(launchers)); ++i)
        g->addWidget(launchers[i], i % 4, i / 4);

    bbRemoute = button("bbRemoute", QStringLiteral("Дистанционное RS232/CAN\nLRemouteIni"));
    bbTest = button("bbTest", QStringLiteral("Тестирование Ver.2\nLTestIni"));
    bbRemoute3 = button("bbRemoute3", QStringLiteral("Тестирование\nLTestIni"));
    bbRemoute4 = button("bbRemoute4", QStringLiteral("Тестирование\nLTestIni"));
    bbRemoute5 = button("bbRemoute5", QStringLiteral("Тестирование\nLTestIni"));
    bbSetupIni1 = button("bbSetupIni1", QStringLiteral("Setup\n*.ini"));
    bbSetupINI2 = button("bbSetupINI2", QStringLiteral("Setup\n*.ini"));
    bbSetupIni3 = button("bbSetupIni3", QStringLiteral("Setup\n*.ini"));
    bbSetupIni4 = button("bbSetupIni4", QStringLiteral("Setup\n*.ini"));
    bbSetupIni5 = button("bbSetupIni5", QStringLiteral("Setup\n*.ini"));
    LRemouteIni = label(QStringLiteral("LRemouteIni"), "LRemouteIni");
    LTestIni = label(QStringLiteral("LTestIni"), "LTestIni");
    LRemouteIni3 = label(QStringLiteral("LTestIni"), "LRemouteIni3");
    LRemouteIni4 = label(QStringLiteral("LTestIni"), "LRemouteIni4");
    LRemouteIni5 = label(QStringLiteral("LTestIni"), "LRemouteIni5");
    QPushButton* opens[] = {bbRemoute, bbTest, bbRemoute3, bbRemoute4, bbRemoute5};
    QPushButton* setups[] = {bbSetupIni1, bbSetupINI2, bbSetupIni3, bbSetupIni4, bbSetupIni5};
    QLabel* slotLabels[] = {LRemouteIni, LTestIni, LRemouteIni3, LRemouteIni4, LRemouteIni5};
    for (int i = 0; i < 5; ++i) {
        opens[i]->setMinimumWidth(190);
        g->addWidget(opens[i], 5, i);
        g->addWidget(setups[i], 6, i);
        // The slot's file name, kept for the settings; the button shows it.
        slotLabels[i]->hide();
        g->addWidget(slotLabels[i], 7, i);
    }
    g->addItem(new QSpacerItem(1, 10), 4, 0);
    finish(g, 5);
    return p;
}

QWidget* TDateTrans::buildCommandsTab()
{
    QWidget* p = page("TabSheet5");
    QGridLayout* g = topGrid(p);
    BitBtn7 = button("BitBtn7", QStringLiteral("Reload Xilinx from Flash"));
    BitBtn8 = button("BitBtn8", QStringLiteral("Reload 6713 from Flash"));
    BitBtn10 = button("BitBtn10", QStringLiteral("Reload Xilinx from RAM"));
    BitBtn9 = button("BitBtn9", QStringLiteral("Reload 6713 from RAM"));
    // Starts greyed out and ignores clicks until some code enables it.
    BitBtn9->setEnabled(false);
    BitBtn19 = button("BitBtn19", QStringLiteral("Сброс переферии SRES"));
    BitBtn26 = button("BitBtn26", QStringLiteral("Reset 2812 from InternalFlash"));
    g->addWidget(BitBtn7, 0, 0);
    g->addWidget(BitBtn8, 0, 1);
    g->addWidget(BitBtn10, 1, 0);
    g->addWidget(BitBtn9, 1, 1);
    g->addWidget(BitBtn19, 2, 0);
    g->addWidget(BitBtn26, 2, 1);
    finish(g, 2);
    return p;
}

QWidget* TDateTrans::buildRemoteEepromTab()
{
    QWidget* p = page("TabSheet6");
    QGridLayout* g = topGrid(p);
    FilenameREprom = fileEdit("FilenameREprom", QStringLiteral("Bin|*.bin|All|*.*"));
    BitBtn18 = button("BitBtn18", QStringLiteral("LoadToRAM"));
    // The path field covers columns 0 to 5, so the button sits in column 6 and finish gets 7 as
    // the first free column.
    g->addWidget(FilenameREprom, 0, 0, 1, 6);
    g->addWidget(BitBtn18, 0, 6);

    AdrRamEEPROM = edit("AdrRamEEPROM", QStringLiteral("$a0000"));
    Label15 = label(QStringLiteral("Адрес EEPROM"), "Label15");
    AdrStartEEPROM = edit("AdrStartEEPROM", QStringLiteral("$0"));
    LengthLoadREprom = edit("LengthLoadREprom", QString());
    // Code fills this field; the user can select and copy the value but not edit it.
    LengthLoadREprom->setReadOnly(true);
    AdrREprom = named(new TRxSpinEdit(0, 15, 2), "AdrREprom");
    g->addWidget(label(QStringLiteral("Адрес в RAM")), 1, 0);
    g->addWidget(AdrRamEEPROM, 1, 1);
    g->addWidget(Label15, 1, 2);
    g->addWidget(AdrStartEEPROM, 1, 3);
    g->addWidget(label(QStringLiteral("Длина")), 1, 4);
    g->addWidget(LengthLoadREprom, 1, 5);
    g->addWidget(label(QStringLiteral("Адрес устройства")), 2, 0);
    g->addWidget(AdrREprom, 2, 1);

    cbJMP1 = check("cbJMP1", QStringLiteral("JMP1 On"));
    cbJMP2 = check("cbJMP2", QStringLiteral("JMP2 On"));
    cbJMP3 = check("cbJMP3", QStringLiteral("JMP3 On"));
    cbJMP4 = check("cbJMP4", QStringLiteral("JMP4 On"));
    g->addWidget(cbJMP1, 2, 2);
    g->addWidget(cbJMP2, 2, 3);
    g->addWidget(cbJMP3, 2, 4);
    g->addWidget(cbJMP4, 2, 5);

    BitBtn21 = button("BitBtn21", QStringLiteral("FlashToEEpromSP2\nSpartan2"));
    BitBtn21->setToolTip(QStringLiteral("Прошить Spartan2"));
    BitBtn29 = button("BitBtn29", QStringLiteral("FlashToEEpromSP6\nSpartan6"));
    BitBtn29->setToolTip(QStringLiteral("Прошить Spartan6"));
    bbVerifySP2 = button("bbVerifySP2", QStringLiteral("Verify\nSpartan2"));
    g->addWidget(BitBtn21, 3, 1);
    g->addWidget(BitBtn29, 3, 2);
    g->addWidget(bbVerifySP2, 3, 3);
    finish(g, 7);
    return p;
}

// This page sits behind the tab that buildLayout hides, so its path field is reached by name and
// not by the user.
QWidget* TDateTrans::buildTestTab()
{
    QWidget* p = page("TabSheet7");
    QGridLayout* g = topGrid(p);
    Filename6713 = fileEdit("Filename6713", QStringLiteral("Bin|*.bin|All|*.*"));
    g->addWidget(label(QStringLiteral("6713")), 0, 0);
    g->addWidget(Filename6713, 0, 1);
    finish(g, 2);
    return p;
}

// The panel is two rows high. Tall items such as the exit button and the baud groups span both
// rows, while smaller controls are stacked in pairs. It sets its own column stretch and doesn't
// use finish, since a stretching extra row would make the panel taller.
QWidget* TDateTrans::buildBottomPanel()
{
    auto* panel = named(new QFrame, "Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    auto* g = new QGridLayout(panel);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);

    SpeedButton1 = button("SpeedButton1", QStringLiteral("&Выход"));
    SpeedButton1->setMinimumHeight(44);
    g->addWidget(SpeedButton1, 0, 0, 2, 1);

    RxLabel2 = named(new TRxLabel(QStringLiteral("Com:")), "RxLabel2");
    cbPort = named(new QComboBox, "cbPort");
    // With a fixed list the port is picked by index or by findItem, and the user can't type a
    // name.
    cbPort->setEditable(false);
    cbPort->setMinimumWidth(230);
    // The width follows the minimum length of 26 characters set below, not the longest entry, so a
    // long port description cannot widen the whole panel.
    cbPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbPort->setMinimumContentsLength(26);
    bRescanComPorts = named(new QToolButton, "bRescanComPorts");
    bRescanComPorts->setText(QStringLiteral("R"));
    bRescanComPorts->setToolTip(QStringLiteral("Rescan COM Ports"));
    RCom = named(new TRxSpinEdit(1, 99, 2), "RCom");
    // Disabled for the user only; code can still change the number with setValue.
    RCom->setEnabled(false);
    RCom->setMinimumWidth(60);
    CBLockRS = check("CBLockRS", QStringLiteral("LockRS"));
    cbDisableAutoScan = check("cbDisableAutoScan", QStringLiteral("ВыклАвтопоискRS"));
    // The row has no parent yet. Its widgets become children of the panel when addLayout puts the
    // row into the grid.
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(4);
    portRow->addWidget(RxLabel2);
    portRow->addWidget(cbPort, 1);
    portRow->addWidget(bRescanComPorts);
    auto* portRow2 = new QHBoxLayout;
    portRow2->setSpacing(8);
    portRow2->addWidget(RCom);
    portRow2->addWidget(CBLockRS);
    portRow2->addWidget(cbDisableAutoScan);
    portRow2->addStretch(1);
    g->addLayout(portRow, 0, 1);
    g->addLayout(portRow2, 1, 1);

    RGBaud = named(new TRadioGroup(QStringLiteral("BaudRS"),
                                   {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                                    QStringLiteral("57600"), QStringLiteral("115200"),
                                    QStringLiteral("128000"), QStringLiteral("256000")},
                                   4),
                   "RGBaud");
    // Indexes count from 0, so 3 selects "57600". Inserting a rate ahead of it would shift both
    // this default and any index stored elsewhere.
    RGBaud->setItemIndex(3);
    g->addWidget(RGBaud, 0, 2, 2, 1);

    rg_select_api =
        named(new TRadioGroup(QStringLiteral("Api"), {QStringLiteral("APro"), QStringLiteral("BComm")}),
              "rg_select_api");
    // Index 1 is "BComm". The group is hidden next, so the choice changes only through code.
    rg_select_api->setItemIndex(1);
    rg_select_api->hide();

    AdrConEdit = named(new TRxSpinEdit(0, 255, 10), "AdrConEdit");
    TimeWait = named(new TRxSpinEdit(0, 10000, 10), "TimeWait");
    g->addWidget(label(QStringLiteral("Adr:")), 0, 3);
    g->addWidget(AdrConEdit, 0, 4);
    g->addWidget(label(QStringLiteral("TWait")), 1, 3);
    g->addWidget(TimeWait, 1, 4);

    rgBaudCAN = named(new TRadioGroup(QStringLiteral("BaudCAN"),
                                      {QStringLiteral("100k"), QStringLiteral("125k"), QStringLiteral("250k"),
                                       QStringLiteral("500k"), QStringLiteral("1000k")},
                                      3),
                      "rgBaudCAN");
    // Index 3 selects "500k".
    rgBaudCAN->setItemIndex(3);
    g->addWidget(rgBaudCAN, 0, 5, 2, 1);

    bbsetupcanid = button("bbsetupcanid", QStringLiteral("Setup ID CAN"));
    bbsetupcanid->setToolTip(QStringLiteral("Настроить адрес ящика CAN"));
    BbSelectCanPort = button("BbSelectCanPort", QStringLiteral("Select Port CAN"));
    BbSelectCanPort->setToolTip(QStringLiteral("Выбор порта CAN"));
    g->addWidget(bbsetupcanid, 0, 6);
    g->addWidget(BbSelectCanPort, 1, 6);

    Button1 = button("Button1", QStringLiteral("Update from WWW"));
    Button1->setMinimumHeight(44);
    g->addWidget(Button1, 0, 7, 2, 1);

    // Kept for the settings only.
    cbXilinxTMS3 = check("cbXilinxTMS3", QStringLiteral("cbXilinxTMS3"));
    cbXilinxTMS3->hide();
    // This label and the two after it act as named text storage: their strings can be read and
    // written through the usual text calls although nothing shows on screen.
    lbAddCaption = label(QStringLiteral("Invertor"), "lbAddCaption");
    lbAddCaption->hide();
    LabelFilterCANID = label(QStringLiteral("$EEEE01"), "LabelFilterCANID");
    LabelFilterCANID->hide();
    LabelSelectCanPort = label(QStringLiteral("1"), "LabelSelectCanPort");
    LabelSelectCanPort->hide();
    // These widgets are in no layout, so nothing else would give them a parent. Without setParent
    // they would not be found by name or deleted with the window. The list type is spelled out
    // because the pointers have different classes and could not be deduced as one type.
    for (QWidget* w : std::initializer_list<QWidget*>{rg_select_api, cbXilinxTMS3, lbAddCaption,
                                                      LabelFilterCANID, LabelSelectCanPort})
        w->setParent(panel);
    // Column 8 is the first one past Button1 and takes the spare width, which keeps the controls
    // packed to the left.
    g->setColumnStretch(8, 1);
    return panel;
}

// Builds the lowest row of the window. The progress bar has the only stretch, so it fills whatever
// width the buttons leave.
QWidget* TDateTrans::buildStrip()
{
    auto* strip = named(new QWidget, "Panel2");
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(6);
    SpeedButton9 = button("SpeedButton9", QStringLiteral("Прочитать"));
    // The ampersand makes the next letter the button's Alt shortcut on platforms that support
    // mnemonics.
    SpeedButton8 = button("SpeedButton8", QStringLiteral("&Записать"));
    AbortKey = named(new QToolButton, "AbortKey");
    AbortKey->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    AbortKey->setText(QStringLiteral("Abort"));
    // A tool button with an icon shows just the icon by default, so the caption needs this style
    // to appear.
    AbortKey->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // While hidden the button takes no room; when it is shown, the progress bar shrinks to make
    // space for it.
    AbortKey->hide();
    PBRs = named(new QProgressBar, "PBRs");
    // Progress is counted in thousandths, so half done is 500, and callers must scale their own
    // totals to this range.
    PBRs->setRange(0, 1000);
    PBRs->setValue(0);
    PBRs->setTextVisible(false);
    PBRs->setMaximumHeight(16);
    row->addWidget(SpeedButton9);
    row->addWidget(SpeedButton8);
    row->addWidget(AbortKey);
    row->addWidget(PBRs, 1);
    return strip;
}
