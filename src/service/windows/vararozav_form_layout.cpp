// The pages and controls of the service main window.
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/screen_fit.h"
#include "vararozav_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// Builds the window's widget tree: four tabs above a panel with two logs, a progress bar, the
// time-out and the abort button. buildLayout calls the page builders, each of which creates a
// page, stores its controls in the form's public fields and returns the page to be inserted. The
// small helpers below give the controls their object names and the pages a common caption and
// control grid. The fields are null until their builder has run, so code that uses a control must
// run after buildLayout. No signals are connected here, and Qt's parent ownership deletes the
// widgets.
const QString kFilterController = QStringLiteral("hex|*.mcs|bin|*.bin|all|*.*");
// Same layout as the controller filter, captions and patterns alternating between bars, so entries
// must be added in pairs. The board pages also offer *.rev files, which the controller pages do
// not list.
const QString kFilterBoard = QStringLiteral("hex|*.mcs|bin|*.bin|rev|*.rev|all|*.*");

// Returns the widget with its own type, so creating, naming and storing it fit in one expression
// without a cast. The name is converted as Latin-1, so keep it plain ASCII. For controls kept in a
// field the object name repeats the field's name; a rename should change both.
template <class W> W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The push buttons of this window are created through here, because Qt makes push buttons inside a
// QDialog auto-default. One created directly with new could be triggered by Enter while the user
// is typing in a field.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = named(new QPushButton(caption, parent), name);
    // Enter in an edit must not press some button of the window.
    b->setAutoDefault(false);
    return b;
}

// The text is only a starting value; nothing here validates what is typed later, so a reader of
// the field must expect arbitrary input.
QLineEdit* edit(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLineEdit(text, parent), name);
}

TFilenameEdit* fileEdit(QWidget* parent, const char* name, const QString& filter)
{
    auto* e = named(new TFilenameEdit(parent), name);
    e->setFilter(filter);
    return e;
}

QLabel* label(QWidget* parent, const QString& text)
{
    return new QLabel(text, parent);
}

// Creates an empty tab page and appends it, so the order of the calls is the order of the tabs.
// The parent alone does not make a widget a tab; addTab does. The caller still has to give the
// returned page a layout.
QWidget* page(QTabWidget* tabs, const char* name, const QString& caption)
{
    auto* w = named(new QWidget(tabs), name);
    tabs->addTab(w, caption);
    return w;
}

// Rows of "caption: control" in a grid.
QGridLayout* form(QWidget* w)
{
    // Passing the widget installs the grid on it, which a widget allows only once, and is also
    // what lets row() find the parent for its captions. Column 1 takes the spare width, so the
    // controls grow and the captions keep their natural size.
    auto* g = new QGridLayout(w);
    g->setColumnStretch(1, 1);
    return g;
}

// The caption's parent comes from the grid, so g must already be installed on a widget, as form()
// does. Row numbers are given by hand: two calls with the same r on one grid would draw their
// controls over each other.
void row(QGridLayout* g, int r, const QString& caption, QWidget* control)
{
    g->addWidget(label(g->parentWidget(), caption), r, 0);
    g->addWidget(control, r, 1);
}

} // namespace

// Calls the four page builders and then the log panel, and puts both halves in a vertical splitter
// so the user can share the height between tabs and logs. The addTab order fixes the tab indexes:
// controller 0, boards 1, settings 2, windows 3. Code that selects a tab by number would break if
// a page were inserted in between.
void TVArarozav_form::buildLayout()
{
    setWindowTitle(QStringLiteral("VArarozav"));
    auto* column = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->addTab(buildControllerPage(), QStringLiteral("Контроллер"));
    PageControl1->addTab(buildPlanesPage(), QStringLiteral("Tk, In, Out, Adc"));
    PageControl1->addTab(buildTunePage(), QStringLiteral("Настройки"));
    PageControl1->addTab(buildWindowsPage(), QStringLiteral("Дополнительные окна"));

    auto* split = new QSplitter(Qt::Vertical, this);
    // Adding the tab control to the splitter moves it under the splitter, although it was created
    // as a child of the form. The first widget added is the upper pane.
    split->addWidget(PageControl1);
    split->addWidget(buildLogPanel());
    // Stretch factors address panes by index, so they come after both addWidget calls; for an
    // index with no pane yet the call has no effect. The tabs get the larger share when the window
    // grows.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    column->addWidget(split);
    ResizeWithinScreen(this, QSize(900, 720));
}

// Builds the "Ram" and "Fpga" sub-pages, each a grid of fields with its buttons underneath. The
// page is kept in TabSheetController as well as returned, and addTab in buildLayout gives it its
// final parent.
QWidget* TVArarozav_form::buildControllerPage()
{
    TabSheetController = named(new QWidget(this), "TabSheetController");
    auto* v = new QVBoxLayout(TabSheetController);
    ControllerPageControl = named(new QTabWidget(TabSheetController), "ControllerPageControl");
    v->addWidget(ControllerPageControl);

    QWidget* ram = page(ControllerPageControl, "TabSheetControllerRam", QStringLiteral("Ram"));
    QGridLayout* g = form(ram);
    Controller_Ram_FileName = fileEdit(ram, "Controller_Ram_FileName", kFilterController);
    Controller_Ram_RamAddress = edit(ram, "Controller_Ram_RamAddress", QStringLiteral("$A0000"));
    Controller_Ram_DataSize = edit(ram, "Controller_Ram_DataSize", QStringLiteral("0"));
    Controller_Ram_LoadToRamBtn = button(ram, "Controller_Ram_LoadToRamBtn", QStringLiteral("Load to RAM"));
    Controller_Ram_DownloadRomRamBtn =
        button(ram, "Controller_Ram_DownloadRomRamBtn", QStringLiteral("Upload from RAM"));
    Controller_Ram_DownloadRomRamBtn->setEnabled(false);
    row(g, 0, QStringLiteral("Файл"), Controller_Ram_FileName);
    row(g, 1, QStringLiteral("Адрес в RAM"), Controller_Ram_RamAddress);
    row(g, 2, QStringLiteral("Размер, байт"), Controller_Ram_DataSize);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Controller_Ram_LoadToRamBtn);
    buttons->addWidget(Controller_Ram_DownloadRomRamBtn);
    buttons->addStretch();
    // The button row starts at column 0 and spans one row and two columns, so it is not squeezed
    // into the caption column. addLayout also hands the parentless box layout over to the grid.
    g->addLayout(buttons, 3, 0, 1, 2);
    // Row 4 is empty and takes the spare height, which keeps the fields and buttons together at
    // the top. A new field moves the button row and this index down by one.
    g->setRowStretch(4, 1);

    QWidget* fpga = page(ControllerPageControl, "TabSheetControllerFpga", QStringLiteral("Fpga"));
    // g is reused for the next page and must be reassigned before the row() calls below; otherwise
    // the FPGA fields would land in the "Ram" grid. Row numbers start again at 0.
    g = form(fpga);
    Controller_Fpga_Info_Ram_FileName =
        fileEdit(fpga, "Controller_Fpga_Info_Ram_FileName", kFilterController);
    Controller_Fpga_Info_Ram_DataSize = edit(fpga, "Controller_Fpga_Info_Ram_DataSize", QStringLiteral("0"));
    Controller_Fpga_Info_Ram_Address =
        edit(fpga, "Controller_Fpga_Info_Ram_Address", QStringLiteral("$A0000"));
    Controller_Fpga_Info_Flash_Offset =
        edit(fpga, "Controller_Fpga_Info_Flash_Offset", QStringLiteral("$A0000"));
    row(g, 0, QStringLiteral("Файл прошивки FPGA"), Controller_Fpga_Info_Ram_FileName);
    row(g, 1, QStringLiteral("Размер, байт"), Controller_Fpga_Info_Ram_DataSize);
    row(g, 2, QStringLiteral("Адрес в RAM"), Controller_Fpga_Info_Ram_Address);
    row(g, 3, QStringLiteral("Адрес в FLASH"), Controller_Fpga_Info_Flash_Offset);
    Controller_Fpga_LoadToRamBtn =
        button(fpga, "Controller_Fpga_LoadToRamBtn", QStringLiteral("Load to RAM"));
    Controller_Fpga_firmware_load_to_FlashBtn =
        button(fpga, "Controller_Fpga_firmware_load_to_FlashBtn", QStringLiteral("Load to FLASH"));
    Controller_Fpga_ResetBtn = button(fpga, "Controller_Fpga_ResetBtn", QStringLiteral("Reset FPGA"));
    Controller_Fpga_Reload_from_RamBtn =
        button(fpga, "Controller_Fpga_Reload_from_RamBtn", QStringLiteral("Reload FPGA from RAM"));
    Controller_Fpga_Reload_from_FlashBtn =
        button(fpga, "Controller_Fpga_Reload_from_FlashBtn", QStringLiteral("Reload FPGA from FLASH"));
    auto* loads = new QHBoxLayout;
    loads->addWidget(Controller_Fpga_LoadToRamBtn);
    loads->addWidget(Controller_Fpga_firmware_load_to_FlashBtn);
    loads->addStretch();
    auto* reloads = new QHBoxLayout;
    reloads->addWidget(Controller_Fpga_ResetBtn);
    reloads->addWidget(Controller_Fpga_Reload_from_RamBtn);
    reloads->addWidget(Controller_Fpga_Reload_from_FlashBtn);
    reloads->addStretch();
    // Fields occupy rows 0 to 3, so the two button rows follow at 4 and 5 and the stretch sits at
    // 6. An extra field shifts all three numbers.
    g->addLayout(loads, 4, 0, 1, 2);
    g->addLayout(reloads, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    return TabSheetController;
}

// Builds the remote board page: the choice of board type and index on top, the synchronization and
// supply buttons below it, then the "Fpga" and "Rom" tabs. The selectors stand outside the tab
// control, so they stay visible whichever of its tabs is open.
QWidget* TVArarozav_form::buildPlanesPage()
{
    TabSheetPlanes = named(new QWidget(this), "TabSheetPlanes");
    auto* v = new QVBoxLayout(TabSheetPlanes);

    auto* top = new QHBoxLayout;
    // Radio buttons with the same parent exclude one another. Separate group boxes for type and
    // index therefore give two independent choices; under one parent, picking index 2 would clear
    // the chosen type.
    auto* types =
        named(new QGroupBox(QStringLiteral("выбор типа платы"), TabSheetPlanes), "Page2_PlaneTypeGroup");
    auto* typeRow = new QHBoxLayout(types);
    // Creates one board type button inside the group, in call order. It starts disabled and
    // nothing in this builder enables it, so the user cannot pick a type until other code allows
    // it. Captions pass through Latin-1 and must stay ASCII.
    auto typeButton = [&](const char* name, const char* caption) {
        auto* b = named(new QRadioButton(QLatin1String(caption), types), name);
        b->setEnabled(false);
        typeRow->addWidget(b);
        return b;
    };
    Page2_PlaneType_is_Tk_RadioButton = typeButton("Page2_PlaneType_is_Tk_RadioButton", "tk");
    Page2_PlaneType_is_In_RadioButton = typeButton("Page2_PlaneType_is_In_RadioButton", "in");
    Page2_PlaneType_is_Out_RadioButton = typeButton("Page2_PlaneType_is_Out_RadioButton", "out");
    Page2_PlaneType_is_Adc_RadioButton = typeButton("Page2_PlaneType_is_Adc_RadioButton", "adc");
    Page2_PlaneType_is_Ss_RadioButton = typeButton("Page2_PlaneType_is_Ss_RadioButton", "ss");
    auto* indexes =
        named(new QGroupBox(QStringLiteral("выбор индекса платы"), TabSheetPlanes), "Page2_PlaneIndexGroup");
    auto* indexRow = new QHBoxLayout(indexes);
    // The bound must match the four elements of Page2_PlaneIndex. Element i holds the button
    // captioned i, so i = 2 gives caption "2" and the name "Page2_PlaneIndex_is_2_RadioButton". A
    // position in the array can thus be used directly as the board index.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QString::number(i), indexes);
        b->setObjectName(QStringLiteral("Page2_PlaneIndex_is_%1_RadioButton").arg(i));
        b->setEnabled(false);
        indexRow->addWidget(b);
        Page2_PlaneIndex[size_t(i)] = b;
    }
    CheckBox1 = named(new QCheckBox(QStringLiteral("Enable All"), TabSheetPlanes), "CheckBox1");
    top->addWidget(types);
    top->addWidget(indexes);
    top->addWidget(CheckBox1);
    top->addStretch();
    v->addLayout(top);

    auto* actions = new QHBoxLayout;
    BitBtn1 = button(TabSheetPlanes, "BitBtn1", QStringLiteral("Синхронизировать"));
    Kvo_Power5V_OnBtn = button(TabSheetPlanes, "Kvo_Power5V_OnBtn", QStringLiteral("Power +5V On"));
    Kvo_Power5V_OffBtn = button(TabSheetPlanes, "Kvo_Power5V_OffBtn", QStringLiteral("Power +5V Off"));
    actions->addWidget(BitBtn1);
    actions->addWidget(Kvo_Power5V_OnBtn);
    actions->addWidget(Kvo_Power5V_OffBtn);
    actions->addStretch();
    v->addLayout(actions);

    PlanesPageControl = named(new QTabWidget(TabSheetPlanes), "PlanesPageControl");
    // The stretch of 1 gives the spare height to the tabs; the selector and action rows above keep
    // their natural height.
    v->addWidget(PlanesPageControl, 1);

    QWidget* fpga = page(PlanesPageControl, "TabSheetKvoFpga", QStringLiteral("Fpga"));
    QGridLayout* g = form(fpga);
    KvoFpga_Info_Ram_FileName = fileEdit(fpga, "KvoFpga_Info_Ram_FileName", kFilterBoard);
    KvoFpga_Info_Ram_DataSize = edit(fpga, "KvoFpga_Info_Ram_DataSize", QStringLiteral("0"));
    KvoFpga_Info_Ram_Address = edit(fpga, "KvoFpga_Info_Ram_Address", QStringLiteral("$A0000"));
    row(g, 0, QStringLiteral("Файл прошивки FPGA"), KvoFpga_Info_Ram_FileName);
    row(g, 1, QStringLiteral("Размер, байт"), KvoFpga_Info_Ram_DataSize);
    row(g, 2, QStringLiteral("Адрес в RAM"), KvoFpga_Info_Ram_Address);
    Kvo_Fpga_LoadToRamBtn = button(fpga, "Kvo_Fpga_LoadToRamBtn", QStringLiteral("Load to RAM"));
    KvoFpga_ProgramFpgaBtn = button(fpga, "KvoFpga_ProgramFpgaBtn", QStringLiteral("Program FPGA"));
    KvoFpga_ResetFpgaBtn = button(fpga, "KvoFpga_ResetFpgaBtn", QStringLiteral("Reset FPGA"));
    KvoFpga_ReloadFpgaFromSpiFlashBtn =
        button(fpga, "KvoFpga_ReloadFpgaFromSpiFlashBtn", QStringLiteral("Reload FPGA from SPI FLASH"));
    auto* fpgaButtons = new QHBoxLayout;
    // The braces copy the pointer values at this moment, so the buttons must have been created
    // above. A field listed before its button exists would be passed on as null. The order in the
    // list is the order on screen.
    for (QPushButton* b : {Kvo_Fpga_LoadToRamBtn, KvoFpga_ProgramFpgaBtn, KvoFpga_ResetFpgaBtn,
                           KvoFpga_ReloadFpgaFromSpiFlashBtn})
        fpgaButtons->addWidget(b);
    fpgaButtons->addStretch();
    g->addLayout(fpgaButtons, 3, 0, 1, 2);
    g->setRowStretch(4, 1);

    QWidget* rom = page(PlanesPageControl, "TabSheetKvoRom", QStringLiteral("Rom"));
    auto* romColumn = new QVBoxLayout(rom);
    KvoRomPageControl = named(new QTabWidget(rom), "KvoRomPageControl");
    romColumn->addWidget(KvoRomPageControl);

    QWidget* rw = page(KvoRomPageControl, "TabSheetKvoRomReadWrite", QStringLiteral("Чтение/Запись"));
    g = form(rw);
    KvoRom_Info_Ram_FileName = fileEdit(rw, "KvoRom_Info_Ram_FileName", kFilterBoard);
    KvoRom_Info_Ram_DataSize = edit(rw, "KvoRom_Info_Ram_DataSize", QStringLiteral("0"));
    KvoRom_Info_Ram_Address = edit(rw, "KvoRom_Info_Ram_Address", QStringLiteral("$A0000"));
    KvoRom_Rom_Offset = edit(rw, "KvoRom_Rom_Offset", QStringLiteral("$0"));
    // Disabling only blocks the user; code can still change the text with setText. The offset
    // therefore stays "$0" unless the program sets another.
    KvoRom_Rom_Offset->setEnabled(false);
    row(g, 0, QStringLiteral("Файл образа ПЗУ"), KvoRom_Info_Ram_FileName);
    row(g, 1, QStringLiteral("Размер, байт"), KvoRom_Info_Ram_DataSize);
    row(g, 2, QStringLiteral("Адрес в RAM"), KvoRom_Info_Ram_Address);
    row(g, 3, QStringLiteral("Смещение в ПЗУ"), KvoRom_Rom_Offset);
    Kvo_Rom_LoadToRamBtn = button(rw, "Kvo_Rom_LoadToRamBtn", QStringLiteral("Load to RAM"));
    KvoRom_WriteToRomBtn = button(rw, "KvoRom_WriteToRomBtn", QStringLiteral("Write to Rom"));
    KvoRom_VerifyRomBtn = button(rw, "KvoRom_VerifyRomBtn", QStringLiteral("Verify Rom"));
    KvoRom_ReadFromRomBtn = button(rw, "KvoRom_ReadFromRomBtn", QStringLiteral("Read from Rom"));
    KvoRom_TestRomBtn = button(rw, "KvoRom_TestRomBtn", QStringLiteral("Test Rom"));
    auto* romButtons = new QHBoxLayout;
    for (QPushButton* b : {Kvo_Rom_LoadToRamBtn, KvoRom_WriteToRomBtn, KvoRom_VerifyRomBtn,
                           KvoRom_ReadFromRomBtn, KvoRom_TestRomBtn})
        romButtons->addWidget(b);
    romButtons->addStretch();
    g->addLayout(romButtons, 4, 0, 1, 2);
    g->setRowStretch(5, 1);

    QWidget* info = page(KvoRomPageControl, "TabSheetKvoRomStamp", QStringLiteral("Информация о плате"));
    auto* infoRow = new QHBoxLayout(info);
    // The stamp fields get a widget of their own because the page's layout is the horizontal
    // infoRow, which sets fields, board kinds and hint side by side. form() could not install a
    // second layout on the page itself.
    auto* fields = new QWidget(info);
    g = form(fields);
    KvoRom_StampPlanePcbType = edit(fields, "KvoRom_StampPlanePcbType", QStringLiteral("0"));
    KvoRom_StampPlanePcbVersion = edit(fields, "KvoRom_StampPlanePcbVersion", QStringLiteral("0"));
    KvoRom_StampPlanePcbRevision = edit(fields, "KvoRom_StampPlanePcbRevision", QStringLiteral("0"));
    KvoRom_StampSerialNumber = edit(fields, "KvoRom_StampSerialNumber", QStringLiteral("0"));
    KvoRom_StampReserv = edit(fields, "KvoRom_StampReserv", QStringLiteral("0"));
    row(g, 0, QStringLiteral("Тип платы"), KvoRom_StampPlanePcbType);
    row(g, 1, QStringLiteral("Версия"), KvoRom_StampPlanePcbVersion);
    row(g, 2, QStringLiteral("Ревизия"), KvoRom_StampPlanePcbRevision);
    row(g, 3, QStringLiteral("Серийный номер"), KvoRom_StampSerialNumber);
    row(g, 4, QStringLiteral("Резерв"), KvoRom_StampReserv);
    KvoRom_WriteStampBtn = button(fields, "KvoRom_WriteStampBtn", QStringLiteral("Write Stamp"));
    KvoRom_ReadStampBtn = button(fields, "KvoRom_ReadStampBtn", QStringLiteral("Read Stamp"));
    auto* stampButtons = new QHBoxLayout;
    stampButtons->addWidget(KvoRom_WriteStampBtn);
    stampButtons->addWidget(KvoRom_ReadStampBtn);
    stampButtons->addStretch();
    g->addLayout(stampButtons, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    infoRow->addWidget(fields, 1);

    // Another group box of its own, so these five buttons exclude one another without touching
    // other radio buttons. Unlike the board type buttons above, they start enabled, and none is
    // checked here.
    auto* kinds = named(new QGroupBox(QStringLiteral("тип платы"), info), "KvoRom_StampTypeGroup");
    auto* kindColumn = new QVBoxLayout(kinds);
    auto kind = [&](const char* name, const char* caption) {
        auto* b = named(new QRadioButton(QLatin1String(caption), kinds), name);
        kindColumn->addWidget(b);
        return b;
    };
    KvoRom_StampType_KvoTk_RadioButton = kind("KvoRom_StampType_KvoTk_RadioButton", "kvo tk");
    KvoRom_StampType_KvoIn_RadioButton = kind("KvoRom_StampType_KvoIn_RadioButton", "kvo in");
    KvoRom_StampType_KvoOut_RadioButton = kind("KvoRom_StampType_KvoOut_RadioButton", "kvo out");
    KvoRom_StampType_Adc_RadioButton = kind("KvoRom_StampType_Adc_RadioButton", "adc");
    KvoRom_StampType_Unknown_RadioButton = kind("KvoRom_StampType_Unknown_RadioButton", "unknown");
    kindColumn->addStretch();
    infoRow->addWidget(kinds);
    // A hint for filling in the stamp by hand: the two numbers after each name are the version and
    // the revision. Slow and fast "kvo in" boards share version 1 and differ only in the revision,
    // 1 against 2.
    KvoRom_StampHint = named(new QLabel(QStringLiteral("тип, версия, ревизия:\n"
                                                       "kvo tk        1  1\n"
                                                       "kvo in slow   1  1\n"
                                                       "kvo in fast   1  2\n"
                                                       "kvo out       1  1\n"
                                                       "adc           1  1"),
                                        info),
                             "KvoRom_StampHint");
    KvoRom_StampHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The columns of the hint are lined up with spaces, which works only in a fixed-width font.
    KvoRom_StampHint->setStyleSheet(QStringLiteral("font-family: monospace"));
    infoRow->addWidget(KvoRom_StampHint);
    return TabSheetPlanes;
}

// Builds the settings page: synchronization on top, then tabs for program paths, controller memory
// values and debug switches. The controller tab holds a further level of tabs, so its page gets a
// plain column layout instead of a form() grid.
QWidget* TVArarozav_form::buildTunePage()
{
    TabSheetTune = named(new QWidget(this), "TabSheetTune");
    auto* v = new QVBoxLayout(TabSheetTune);
    auto* top = new QHBoxLayout;
    Parameters_UpdateBtn = button(TabSheetTune, "Parameters_UpdateBtn", QStringLiteral("Синхронизировать"));
    Tune_SynchronizeDataAuto =
        named(new QCheckBox(QStringLiteral("синхронизировать данные  автоматически"), TabSheetTune),
              "Tune_SynchronizeDataAuto");
    // Starts checked, while the three debug switches further down keep QCheckBox's default and
    // start unchecked.
    Tune_SynchronizeDataAuto->setChecked(true);
    top->addWidget(Parameters_UpdateBtn);
    top->addWidget(Tune_SynchronizeDataAuto);
    top->addStretch();
    v->addLayout(top);

    TunePageControl = named(new QTabWidget(TabSheetTune), "TunePageControl");
    v->addWidget(TunePageControl, 1);

    QWidget* program = page(TunePageControl, "TabSheetTuneProgramm", QStringLiteral("Программа"));
    QGridLayout* g = form(program);
    Tune_Programm_Path_to_Hex2Bin =
        fileEdit(program, "Tune_Programm_Path_to_Hex2Bin", QStringLiteral("Exe|*.exe|All|*.*"));
    Tune_Programm_Path_to_Temp = named(new TDirectoryEdit(program), "Tune_Programm_Path_to_Temp");
    row(g, 0, QStringLiteral("Путь к hex2bin.exe"), Tune_Programm_Path_to_Hex2Bin);
    row(g, 1, QStringLiteral("Путь к temp"), Tune_Programm_Path_to_Temp);
    g->setRowStretch(2, 1);

    QWidget* controller = page(TunePageControl, "TabSheetTuneController", QStringLiteral("Контроллер"));
    auto* cv = new QVBoxLayout(controller);
    TuneControllerPageControl = named(new QTabWidget(controller), "TuneControllerPageControl");
    cv->addWidget(TuneControllerPageControl);
    // For values the user may see but not type over; the program can still set them. It needs no
    // capture, since edit() is a function of this file and not a local variable.
    auto disabledEdit = [](QWidget* parent, const char* name, const char* text) {
        QLineEdit* e = edit(parent, name, QLatin1String(text));
        e->setEnabled(false);
        return e;
    };
    QWidget* ram = page(TuneControllerPageControl, "TabSheetTuneControllerRam", QStringLiteral("Ram"));
    g = form(ram);
    Tune_Controller_Ram_firmware_offset = disabledEdit(ram, "Tune_Controller_Ram_firmware_offset", "$A0000");
    Tune_Controller_Ram_firmware_size = disabledEdit(ram, "Tune_Controller_Ram_firmware_size", "0");
    row(g, 0, QStringLiteral("Адрес в RAM для загрузки/выгрузки данных"),
        Tune_Controller_Ram_firmware_offset);
    row(g, 1, QStringLiteral("Максимальный размер, байт"), Tune_Controller_Ram_firmware_size);
    g->setRowStretch(2, 1);
    QWidget* flash = page(TuneControllerPageControl, "TabSheetTuneControllerFlash", QStringLiteral("Flash"));
    g = form(flash);
    Tune_Controller_Flash_fpga_firmware_offset =
        disabledEdit(flash, "Tune_Controller_Flash_fpga_firmware_offset", "$A0000");
    row(g, 0, QStringLiteral("Адрес в FLASH для хранения прошивки для FPGA"),
        Tune_Controller_Flash_fpga_firmware_offset);
    g->setRowStretch(1, 1);
    QWidget* fpga = page(TuneControllerPageControl, "TabSheetTuneControllerFpga", QStringLiteral("Fpga"));
    g = form(fpga);
    Tune_Controller_Flash_fpga_firmware_size =
        disabledEdit(fpga, "Tune_Controller_Flash_fpga_firmware_size", "$A0000");
    row(g, 0, QStringLiteral("Размер прошивки для FPGA, байт"), Tune_Controller_Flash_fpga_firmware_size);
    g->setRowStretch(1, 1);

    QWidget* debug = page(TunePageControl, "TabSheetTuneDebug", QStringLiteral("Отладка"));
    auto* dv = new QVBoxLayout(debug);
    Tune_Debug_Use_estop0 =
        named(new QCheckBox(QStringLiteral("Остановка по ошибка"), debug), "Tune_Debug_Use_estop0");
    Tune_Debug_Use_assert = named(new QCheckBox(QStringLiteral("Записывать ошибку в буффер ошибок"), debug),
                                  "Tune_Debug_Use_assert");
    Tune_Debug_Continue_on_error =
        named(new QCheckBox(QStringLiteral("Продолжить выплонение программы после ошибки"), debug),
              "Tune_Debug_Continue_on_error");
    dv->addWidget(Tune_Debug_Use_estop0);
    dv->addWidget(Tune_Debug_Use_assert);
    dv->addWidget(Tune_Debug_Continue_on_error);
    dv->addStretch();
    return TabSheetTune;
}

// Builds the launcher buttons from a table, so a new launcher needs a field in the class and one
// line here. Connecting the button is separate work, since nothing is wired in this builder.
QWidget* TVArarozav_form::buildWindowsPage()
{
    TabSheetWindows = named(new QWidget(this), "TabSheetWindows");
    auto* g = new QGridLayout(TabSheetWindows);
    struct Launcher {
        // The address of the form's pointer field, through which the loop stores the new button.
        // The table being const does not prevent this: the entry is constant, the field it points
        // to is not.
        QPushButton** field;
        const char* name;
        // Read as UTF-8 in the loop, since one caption is Cyrillic; the Latin-1 conversion used
        // for the names would garble it.
        const char* caption;
    };
    const Launcher launchers[] = {
        {&Zimra0_FormBtn, "Zimra0_FormBtn", "Zimra0"},
        {&Zimra1_FormBtn, "Zimra1_FormBtn", "Zimra1"},
        {&ErrorBuffer_FormBtn, "ErrorBuffer_FormBtn", "Буффер Ошибок"},
        {&Project_FormBtn, "Project_FormBtn", "Project"},
        {&KvoFpgaSerialBus_FormBtn, "KvoFpgaSerialBus_FormBtn", "Kvo.fpga Seria bus"},
        {&KvoSp6CpldSerialBus_FormBtn, "KvoSp6CpldSerialBus_FormBtn", "KvoSp6.cpld Seria bus"},
        {&KvoFpgaParallellBus_FormBtn, "KvoFpgaParallellBus_FormBtn", "Kvo.fpga Parallel bus"},
        {&ControllerMemoryTest_FormBtn, "ControllerMemoryTest_FormBtn", "Controller Memory Test"},
        {&ControllerFpgaTestIo_Btn, "ControllerFpgaTestIo_Btn", "Controller.fpga Test 96-pin"},
        {&TestTk_Btn, "TestTk_Btn", "Test Tk"},
        {&TestOut_Btn, "TestOut_Btn", "Test Out"},
        {&TestIn_Btn, "TestIn_Btn", "Test In"},
        {&TestAdc_Btn, "TestAdc_Btn", "Test Adc"},
        {&TestHwp_Btn, "TestHwp_Btn", "Test Hwp"},
        {&Ss0_FormBtn, "Ss0_FormBtn", "SpeedSensor0"},
        {&Tk0_FormBtn, "Tk0_FormBtn", "Tk0"},
    };
    // Buttons fill the grid column by column, five to a column: the row is i % 5 and the column i
    // / 5. Entry 7, "Controller Memory Test", goes to row 2 of column 1, and the last of the 16,
    // entry 15, to row 0 of column 3. Reordering the table moves the buttons on screen.
    int i = 0;
    for (const Launcher& l : launchers) {
        *l.field = button(TabSheetWindows, l.name, QString::fromUtf8(l.caption));
        g->addWidget(*l.field, i % 5, i / 5);
        ++i;
    }
    // Row 5 and column 4 lie just outside the used cells and absorb the spare space, keeping the
    // buttons together at the top left. That holds for up to 20 launchers; a 21st would land in
    // column 4 and stretch with it.
    g->setRowStretch(5, 1);
    g->setColumnStretch(4, 1);
    return TabSheetWindows;
}

// Builds the lower pane of the splitter. It lies outside the tabs, so the logs, the progress, the
// time-out and the abort button stay in reach whichever tab is open.
QWidget* TVArarozav_form::buildLogPanel()
{
    auto* panel = new QWidget(this);
    auto* v = new QVBoxLayout(panel);
    // Drops the panel's own margins, since the form's outer layout already leaves a border; the
    // logs then line up with the tabs above.
    v->setContentsMargins(0, 0, 0, 0);
    auto* memos = new QSplitter(Qt::Horizontal, panel);
    MemoTotal = named(new LogMemo(memos), "MemoTotal");
    MemoPartly = named(new LogMemo(memos), "MemoPartly");
    // addWidget on a widget already in the splitter moves it to the end, so these two calls settle
    // the order: the total log on the left, the partial one on the right. The stretch factors
    // below rely on that order.
    memos->addWidget(MemoTotal);
    memos->addWidget(MemoPartly);
    memos->setStretchFactor(0, 3);
    memos->setStretchFactor(1, 2);
    v->addWidget(memos, 1);

    Progress = named(new QProgressBar(panel), "Progress");
    // Progress must be reported on a scale of 0 to 100, as QProgressBar ignores values outside its
    // range. Setting 0 explicitly takes the new bar out of its reset state, so it starts as an
    // empty bar with a valid value.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    v->addWidget(Progress);

    auto* bottom = new QHBoxLayout;
    Tune_Programm_TimeWait = named(new TRxSpinEdit(1, 1000, 40, 0, panel), "Tune_Programm_TimeWait");
    Tune_Programm_AbortBtn = button(panel, "Tune_Programm_AbortBtn", QStringLiteral("Abort"));
    // Starts disabled, as no command is running when the window is built.
    Tune_Programm_AbortBtn->setEnabled(false);
    bottom->addWidget(label(panel, QStringLiteral("Таймаут, сек.")));
    bottom->addWidget(Tune_Programm_TimeWait);
    bottom->addStretch();
    bottom->addWidget(Tune_Programm_AbortBtn);
    v->addLayout(bottom);
    return panel;
}
