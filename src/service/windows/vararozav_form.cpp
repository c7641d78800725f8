/*
 * Turns clicks and file choices in the main service window into controller commands and puts the
 * replies back into its edits, radio buttons and log. The constructor builds the widgets, wraps
 * the logs and progress bar for the command layer, connects the signals and then sets the global
 * terminal state and model. Commands pass through action(), which keeps a second one out while one
 * runs. A synchronization rewrites board_mask and clears the chosen board; a type click then
 * offers the indexes the mask allows, and an index click reads the ROM protocol that loading a
 * board file depends on.
 */
#include "vararozav_form.h"

#include "link/crc_exchange.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/str_to_int.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/screen_fit.h"
#include "service/model/terminal_project.h"
#include "service/protocol/vararozav_bios.h"
#include "service/protocol/xbasic_functions.h"
#include "vararozav_board_windows.h"
#include "vararozav_controller_fpga_test_io.h"
#include "vararozav_service_boards.h"
#include "vararozav_test_hwp.h"
#include "vararozav_tk.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>

// Set by the constructor to the newest window; a window that is destroyed clears it only if it
// still points to itself.
TVArarozav_form* VArarozav_form = nullptr;

namespace
{

// Always eight digits, zero-padded: 0x1A2B gives "$00001A2B".
QString hex8(uint32_t v)
{
    return QStringLiteral("$") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// "file name": the edit's text without any double quote.
QString fileNameOf(const TFilenameEdit* e)
{
    return e->text().remove(QLatin1Char('"'));
}

// Unchecks a set of auto-exclusive radio buttons, which they cannot do themselves.
void uncheckAll(const QList<QRadioButton*>& buttons)
{
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so exclusivity is
    // lifted for the moment and then put back as it was. Each button that was checked still emits
    // toggled(false), which the handlers of this window ignore.
    for (QRadioButton* b : buttons) {
        const bool was = b->autoExclusive();
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(was);
    }
}

bool anyBit(uint32_t mask, int from, int to)
{
    // Both ends are included: with from 8 and to 10, a mask of 0x400 (bit 10) gives true and 0x800
    // (bit 11) gives false.
    for (int k = from; k <= to; ++k)
        if (GetBit(uint32_t(k), mask))
            return true;
    return false;
}

// The type edit shows this as -1; KvoRom_WriteStampBtnClick sends it as the byte 0xFF.
constexpr int32_t kStampTypeUnknown = -1;

} // namespace

// ---- the log and progress bar as the command layer sees them

class TVArarozav_form::MemoSink : public ServiceMemo
{
  public:
    // The memo is borrowed, not owned: it must exist before the sink is made, hence buildLayout()
    // first in the form's constructor.
    explicit MemoSink(LogMemo* memo) : memo_(memo) {}
    LineHandle addLine(const QString& text) override { return memo_->addLine(text); }
    void appendToLine(LineHandle line, const QString& text) override { memo_->appendToLine(line, text); }
    void appendToLast(const QString& text) override { memo_->appendToLast(text); }

  private:
    LogMemo* memo_;
};

// Forwards progress to a bar it does not own.
class TVArarozav_form::ProgressBarSink : public ProgressSink
{
  public:
    explicit ProgressBarSink(QProgressBar* bar) : bar_(bar) {}
    // A QProgressBar with the range 0 to 0 shows an endless busy animation, so a maximum of zero
    // or less becomes 1.
    void setProgressMax(int max) override { bar_->setRange(0, max > 0 ? max : 1); }
    void setProgressPos(int pos) override { bar_->setValue(pos); }

  private:
    QProgressBar* bar_;
};

// FormStorage1 starts without an ini file name; FormCreate supplies it once appDir_ is known.
// appDir_ either stays empty or ends in a slash, so a file name can be appended directly: "C:/app"
// becomes "C:/app/".
TVArarozav_form::TVArarozav_form(const QString& appDir, QWidget* parent)
    : QDialog(parent), FormStorage1(this, QString(), QStringLiteral("VArarozav_form")),
      appDir_(appDir.isEmpty() || appDir.endsWith('/') ? appDir : appDir + '/')
{
    setObjectName(QStringLiteral("VArarozav_form"));
    VArarozav_form = this;
    // The order matters: the sinks take the widgets' pointers and wireHandlers() connects to the
    // widgets, so the layout has to be there first. FormCreate() comes last because it connects
    // further buttons and writes to edits.
    buildLayout();
    totalSink_ = std::make_unique<MemoSink>(MemoTotal);
    partlySink_ = std::make_unique<MemoSink>(MemoPartly);
    progressSink_ = std::make_unique<ProgressBarSink>(Progress);
    setupStorage();
    wireHandlers();
    FormCreate();
}

// The globals are let go here, before the members are destroyed, so TerminalProject never points
// to a model that project_ has already deleted.
TVArarozav_form::~TVArarozav_form()
{
    // A terminal started while this one was on its way out keeps its own state.
    if (TerminalProject == project_.get())
        TerminalProject = nullptr;
    // The synchronized flag is dropped together with the context, as it describes the session of
    // this window only.
    if (TerminalContext.Form == this) {
        TerminalContext = {};
        DataSynchronized = false;
    }
    if (VArarozav_form == this)
        VArarozav_form = nullptr;
}

void TVArarozav_form::setupStorage()
{
    // Each entry names a component and the property of it to keep. FormShow restores them and
    // done() saves them, so a setting that should survive a restart has to be added here.
    for (const char* component :
         {"Controller_Fpga_Info_Ram_FileName", "Controller_Ram_FileName", "KvoFpga_Info_Ram_FileName",
          "KvoRom_Info_Ram_FileName", "Tune_Programm_Path_to_Hex2Bin"})
        FormStorage1.addProperty(QLatin1String(component), QStringLiteral("Text"));
    FormStorage1.addProperty(QStringLiteral("Tune_Programm_TimeWait"), QStringLiteral("Value"));
    FormStorage1.addProperty(QStringLiteral("Tune_Programm_Path_to_Temp"), QStringLiteral("Text"));
}

// Puts the global session state back to its start: not busy, not synchronized, no abort, no board.
// The child windows are constructed before project_ exists, so their constructors cannot count on
// TerminalProject being this window's model.
void TVArarozav_form::FormCreate()
{
    TerminalContext = {false, this};
    DataSynchronized = false;
    TerminalAbort = 0;
    // -1 in both fields stands for no choice; boardWords() would send it as 0xFFFFFFFF.
    plane_info = {-1, -1};
    // Nothing is selected yet, so no board has told its ROM protocol.
    kvo_rom_protocol_type = kRomProtocolNotRead;
    KvoRom_Info_Ram_FileName->setEnabled(false);
    ControllerFpgaTestIOForm =
        new TVArarozav_ControllerFpgaTestIOForm(appDir_ + QStringLiteral("VArarozav.ini"), this);
    for (TVArarozav_TkForm*& tk : TkForms)
        tk = new TVArarozav_TkForm(this);
    // The Tk window is the context object of the connection, so Qt drops the connection when that
    // window is destroyed and the captured pointer is not used afterwards.
    connect(Tk0_FormBtn, &QPushButton::clicked, TkForms[0], [tk = TkForms[0]] {
        tk->setWindowTitle(QStringLiteral("Plane Tk 0"));
        tk->show();
        tk->raise();
        tk->activateWindow();
    });
    new TVArarozav_ServiceBoards(
        this);                         // insulation, speed-sensor and error-buffer windows, and their buttons
    new TVArarozav_BoardWindows(this); // project, bus, memory and board test windows, and their buttons
    auto* hwpTest = new TVArarozav_HwpTestForm(this, this);
    connect(TestHwp_Btn, &QPushButton::clicked, hwpTest, [hwpTest] {
        hwpTest->show();
        hwpTest->raise();
        hwpTest->activateWindow();
    });
    project_ = std::make_unique<T_Project>();
    TerminalProject = project_.get();
    if (Tune_Programm_Path_to_Temp->text().isEmpty())
        Tune_Programm_Path_to_Temp->setText(QDir::currentPath() + QStringLiteral("/temp/"));
    // Only names the file. The stored values are read by FormStorage1.restore() in FormShow, which
    // comes after the default path above has been set.
    FormStorage1.setIniFileName(appDir_ + QStringLiteral("VArarozav.ini"));
}

void TVArarozav_form::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show event comes from the window system, such as when a minimized window is
    // brought back. Skipping it keeps the window where the user put it and the fields as they were
    // edited; a show() by the program does centre and restore again.
    if (!e->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TVArarozav_form::FormShow()
{
    CentreOnScreen(this);
    FormStorage1.restore();
}

void TVArarozav_form::keyPressEvent(QKeyEvent* e)
{
    // The window closes by its close button only, not by Escape in some edit.
    if (e->key() == Qt::Key_Escape) {
        // Accepting the event ends the key here. QDialog would answer Escape with reject(), which
        // leads to done() and closes the window.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Either flag alone counts as a running exchange; done() refuses to close while this is true.
bool TVArarozav_form::InUse()
{
    return TerminalContext.Busy || InsideE;
}

QString TVArarozav_form::CloseRefusedText()
{
    return QStringLiteral("Идёт обмен с контроллером: окно нельзя закрыть, пока он не закончится. "
                          "Команду можно прервать кнопкой \"Abort\"; чтение и запись памяти "
                          "идут до конца.");
}

// accept(), reject() and the title bar's close button all end up here in QDialog, so this one
// check covers every one of these ways to close.
void TVArarozav_form::done(int r)
{
    // Closing would free the model and the logs under the running exchange.
    if (InUse()) {
        dialogs().message(CloseRefusedText());
        return;
    }
    // Saved only once closing is certain, and before QDialog::done() hides the window and reports
    // the result.
    RunGuarded([this] { FormStorage1.save(); });
    QDialog::done(r);
}

// ---- ServiceTerminalForm

ServiceMemo* TVArarozav_form::memoTotal()
{
    // The form keeps ownership of its sinks; a caller may use the pointer only as long as this
    // window lives.
    return totalSink_.get();
}
ServiceMemo* TVArarozav_form::memoPartly()
{
    return partlySink_.get();
}
ProgressSink* TVArarozav_form::progress()
{
    return progressSink_.get();
}
double TVArarozav_form::timeWaitValue()
{
    // This and the getters below read the widget at the moment of the call, so a changed setting
    // counts from the next time it is asked for.
    return Tune_Programm_TimeWait->value();
}
bool TVArarozav_form::synchronizeDataAuto()
{
    return Tune_SynchronizeDataAuto->isChecked();
}
bool TVArarozav_form::useEstop0()
{
    return Tune_Debug_Use_estop0->isChecked();
}
bool TVArarozav_form::useAssert()
{
    return Tune_Debug_Use_assert->isChecked();
}
bool TVArarozav_form::continueOnError()
{
    return Tune_Debug_Continue_on_error->isChecked();
}
void TVArarozav_form::setAbortButtonEnabled(bool on)
{
    Tune_Programm_AbortBtn->setEnabled(on);
}

// `words` must hold at least eight entries, since index 7 is read here. The four edits filled
// below also serve as a store: projectParametersRead() copies two of them on, so this has to run
// first in a synchronization.
void TVArarozav_form::controllerParametersRead(const uint32_t* words)
{
    if (TerminalProject)
        TerminalProject->controller->memory->SetControllerParameters(words);
    Tune_Controller_Ram_firmware_offset->setText(hex8(words[2]));
    Tune_Controller_Ram_firmware_size->setText(hex8(words[3]));
    Tune_Controller_Flash_fpga_firmware_offset->setText(hex8(words[6]));
    Tune_Controller_Flash_fpga_firmware_size->setText(hex8(words[7]));
}

// Takes over a new board mask and drops the board choice, because the old one may name a board
// that the new mask no longer has. Type and index buttons are unchecked and disabled first, then
// types with a board in the mask are enabled. For 0x00010101 (bits 0, 8 and 16) these are Tk, In
// and Adc, while Out and Ss stay disabled.
void TVArarozav_form::projectParametersRead(const uint32_t* words)
{
    board_mask = words[0];
    // One RAM offset serves all four load addresses, so an address typed in by hand is replaced at
    // each call.
    const QString ramOffset = Tune_Controller_Ram_firmware_offset->text();
    for (QLineEdit* e : {Controller_Ram_RamAddress, Controller_Fpga_Info_Ram_Address,
                         KvoFpga_Info_Ram_Address, KvoRom_Info_Ram_Address})
        e->setText(ramOffset);
    Controller_Fpga_Info_Flash_Offset->setText(Tune_Controller_Flash_fpga_firmware_offset->text());

    const QList<QRadioButton*> types = typeButtons();
    uncheckAll(types);
    for (QRadioButton* b : types)
        b->setEnabled(false);
    // The index buttons are cleared through setIndexButtons(), which keeps their toggled handlers
    // quiet. They stay disabled until PlaneTypeClick() enables those of one type.
    setIndexButtons(-1);
    for (QRadioButton* b : Page2_PlaneIndex)
        b->setEnabled(false);
    plane_info.index = -1;
    forgetRomProtocol();
    Page2_PlaneType_is_Tk_RadioButton->setEnabled(anyBit(board_mask, 0, 3));
    Page2_PlaneType_is_In_RadioButton->setEnabled(anyBit(board_mask, 8, 10));
    Page2_PlaneType_is_Out_RadioButton->setEnabled(anyBit(board_mask, 12, 14));
    Page2_PlaneType_is_Adc_RadioButton->setEnabled(anyBit(board_mask, 16, 17));
    Page2_PlaneType_is_Ss_RadioButton->setEnabled(anyBit(board_mask, 27, 28));
}

// ---- wiring

void TVArarozav_form::wireHandlers()
{
    // Drops the signal's bool argument and adds no guard of its own: handlers that send commands
    // bring theirs through action().
    auto click = [this](QPushButton* b, void (TVArarozav_form::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    connect(Tune_Programm_AbortBtn, &QPushButton::clicked, this, [this] { Tune_Programm_AbortBtnClick(); });

    connect(Controller_Ram_FileName, &TFilenameEdit::fileChosen, this,
            [this](const QString& n) { RunGuarded([&] { Controller_Ram_FileNameAfterDialog(n); }); });
    click(Controller_Ram_LoadToRamBtn, &TVArarozav_form::Controller_Ram_LoadToRamBtnClick);
    connect(Controller_Fpga_Info_Ram_FileName, &TFilenameEdit::fileChosen, this, [this](const QString& n) {
        RunGuarded([&] { Controller_Fpga_Info_Ram_FileNameAfterDialog(n); });
    });
    click(Controller_Fpga_LoadToRamBtn, &TVArarozav_form::Controller_Fpga_LoadToRamBtnClick);
    click(Controller_Fpga_firmware_load_to_FlashBtn,
          &TVArarozav_form::Controller_Fpga_firmware_load_to_FlashBtnClick);
    click(Controller_Fpga_ResetBtn, &TVArarozav_form::Controller_Fpga_ResetBtnClick);
    click(Controller_Fpga_Reload_from_RamBtn, &TVArarozav_form::Controller_Fpga_Reload_from_RamBtnClick);
    click(Controller_Fpga_Reload_from_FlashBtn, &TVArarozav_form::Controller_Fpga_Reload_from_FlashBtnClick);

    // Checking a button from the program acts as a click on it, as the
    // "Enable All" box relies on; unchecking does nothing.
    const std::pair<QRadioButton*, int32_t> types[] = {
        {Page2_PlaneType_is_Tk_RadioButton, kPlaneTk},
        {Page2_PlaneType_is_In_RadioButton, kPlaneIn},
        {Page2_PlaneType_is_Out_RadioButton, kPlaneOut},
        {Page2_PlaneType_is_Adc_RadioButton, kPlaneAdc},
        {Page2_PlaneType_is_Ss_RadioButton, kPlaneSpeedSensor},
    };
    for (const auto& [b, type] : types)
        connect(b, &QRadioButton::toggled, this, [this, type](bool on) {
            if (on)
                RunGuarded([&] { PlaneTypeClick(type); });
        });
    // Page2_PlaneIndex must hold at least four buttons by now.
    for (int i = 0; i < 4; ++i)
        connect(Page2_PlaneIndex[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // indexReverting_ is set while the program itself moves the selection; without this
            // test such a change would start another protocol read. No RunGuarded is needed here,
            // as PlaneIndexClick() has its own.
            if (on && !indexReverting_)
                PlaneIndexClick(i);
        });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { RunGuarded([this] { CheckBox1Click(); }); });
    click(BitBtn1, &TVArarozav_form::BitBtn1Click);
    click(Kvo_Power5V_OnBtn, &TVArarozav_form::Kvo_Power5V_OnBtnClick);
    click(Kvo_Power5V_OffBtn, &TVArarozav_form::Kvo_Power5V_OffBtnClick);

    connect(KvoFpga_Info_Ram_FileName, &TFilenameEdit::fileChosen, this,
            [this](const QString& n) { RunGuarded([&] { KvoFpga_Info_Ram_FileNameAfterDialog(n); }); });
    click(Kvo_Fpga_LoadToRamBtn, &TVArarozav_form::Kvo_Fpga_LoadToRamBtnClick);
    click(KvoFpga_ProgramFpgaBtn, &TVArarozav_form::KvoFpga_ProgramFpgaBtnClick);
    click(KvoFpga_ResetFpgaBtn, &TVArarozav_form::KvoFpga_ResetFpgaBtnClick);
    click(KvoFpga_ReloadFpgaFromSpiFlashBtn, &TVArarozav_form::KvoFpga_ReloadFpgaFromSpiFlashBtnClick);

    // The size preview reads the whole file: it runs when the name is
    // committed, not on every key typed into it.
    connect(KvoRom_Info_Ram_FileName->edit(), &QLineEdit::editingFinished, this,
            [this] { RunGuarded([this] { KvoRom_Info_Ram_FileNameChange(); }); });
    connect(KvoRom_Info_Ram_FileName, &TFilenameEdit::fileChosen, this,
            [this](const QString& n) { RunGuarded([&] { KvoRom_Info_Ram_FileNameAfterDialog(n); }); });
    click(Kvo_Rom_LoadToRamBtn, &TVArarozav_form::Kvo_Rom_LoadToRamBtnClick);
    click(KvoRom_WriteToRomBtn, &TVArarozav_form::KvoRom_WriteToRomBtnClick);
    click(KvoRom_VerifyRomBtn, &TVArarozav_form::KvoRom_VerifyRomBtnClick);
    click(KvoRom_ReadFromRomBtn, &TVArarozav_form::KvoRom_ReadFromRomBtnClick);
    click(KvoRom_TestRomBtn, &TVArarozav_form::KvoRom_TestRomBtnClick);
    // These numbers are the type byte of the stamp. KvoRom_ReadStampBtnClick picks its button by
    // position, so its list must keep the same order.
    const std::pair<QRadioButton*, int32_t> stampTypes[] = {
        {KvoRom_StampType_KvoTk_RadioButton, 1},
        {KvoRom_StampType_KvoIn_RadioButton, 2},
        {KvoRom_StampType_KvoOut_RadioButton, 3},
        {KvoRom_StampType_Adc_RadioButton, 4},
        {KvoRom_StampType_Unknown_RadioButton, kStampTypeUnknown},
    };
    for (const auto& [b, type] : stampTypes)
        connect(b, &QRadioButton::toggled, this, [this, type](bool on) {
            if (on)
                KvoRom_StampTypeClick(type);
        });
    click(KvoRom_WriteStampBtn, &TVArarozav_form::KvoRom_WriteStampBtnClick);
    click(KvoRom_ReadStampBtn, &TVArarozav_form::KvoRom_ReadStampBtnClick);

    click(Parameters_UpdateBtn, &TVArarozav_form::Parameters_UpdateBtnClick);
    const std::pair<QCheckBox*, uint8_t> debug[] = {
        {Tune_Debug_Use_estop0, 4}, {Tune_Debug_Use_assert, 5}, {Tune_Debug_Continue_on_error, 6}};
    // clicked, unlike toggled, is emitted for the user's clicks but not for setChecked(), so
    // setting a box from the program sends no command.
    for (const auto& [box, command] : debug)
        connect(box, &QCheckBox::clicked, this, [this, command](bool on) { Tune_DebugClick(command, on); });

    click(ControllerFpgaTestIo_Btn, &TVArarozav_form::ControllerFpgaTestIo_BtnClick);
    // The board and test windows come with their own windows; their buttons
    // are in place and open nothing yet.
}

// Common frame of the command handlers, with the busy rule inside the guard. The body may not run
// at all when another action is busy, so a caller that has to know must note it inside the body,
// as PlaneIndexClick() does.
void TVArarozav_form::action(const std::function<void()>& body)
{
    RunGuarded([&] { RunUnderBusyRule(body); });
}

// Board commands start with type and index, followed by the command's own words:
// boardWords({address, length}) gives type, index, address, length.
std::vector<uint32_t> TVArarozav_form::boardWords(std::initializer_list<uint32_t> more) const
{
    std::vector<uint32_t> words{uint32_t(plane_info.type), uint32_t(plane_info.index)};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The order counts: CheckBox1Click() checks these in turn and the last one stays selected.
QList<QRadioButton*> TVArarozav_form::typeButtons() const
{
    return {Page2_PlaneType_is_Tk_RadioButton, Page2_PlaneType_is_In_RadioButton,
            Page2_PlaneType_is_Out_RadioButton, Page2_PlaneType_is_Adc_RadioButton,
            Page2_PlaneType_is_Ss_RadioButton};
}

// Has to follow every change of the chosen board, or a protocol read for the previous board would
// decide the kind of file for the new one.
void TVArarozav_form::forgetRomProtocol()
{
    kvo_rom_protocol_type = kRomProtocolNotRead;
    KvoRom_Info_Ram_FileName->setEnabled(false);
}

// Shows a choice without acting on it: 0 to 3 checks that button, another value such as -1 leaves
// all unchecked. toggled is emitted inside setChecked(), so the flag need only be up for the
// length of these calls. plane_info is not touched; the caller sets it.
void TVArarozav_form::setIndexButtons(int checkedIndex)
{
    indexReverting_ = true;
    uncheckAll({Page2_PlaneIndex.begin(), Page2_PlaneIndex.end()});
    if (checkedIndex >= 0 && checkedIndex < 4)
        Page2_PlaneIndex[size_t(checkedIndex)]->setChecked(true);
    indexReverting_ = false;
}

// firmwareType is meaningful only when this returns true. The "not read" marker is tested before
// the cast to uint8_t, after which it would pass for a protocol number.
bool TVArarozav_form::boardFirmwareType(int32_t& firmwareType)
{
    // A type read for another board would pick the wrong kind of file.
    if (kvo_rom_protocol_type == kRomProtocolNotRead) {
        dialogs().message(QStringLiteral("Ошибка: тип протокола ПЗУ платы не прочитан! "
                                         "Выберите тип и индекс платы."));
        return false;
    }
    return FirmwareTypeOfRomProtocol(uint8_t(kvo_rom_protocol_type), firmwareType);
}

// ---- the log panel

void TVArarozav_form::Tune_Programm_AbortBtnClick()
{
    // Only raises a flag and does not go through action(): the busy rule would refuse it just when
    // it is wanted, while a command is running.
    TerminalAbort = -1;
}

// ---- "Контроллер"

// A chosen file's size goes to its size field, its size and CRC to the log.
void TVArarozav_form::showSizeAndCrc(const QString& name, const PlaneInfo& board, int32_t firmwareType,
                                     QLineEdit* sizeField)
{
    // The copy is needed because QString::remove() changes the string in place and `name` is
    // const. Results come back through the two callbacks, the size to the given field and the
    // report lines to MemoTotal.
    ShowFirmwareSizeAndCrc(
        QString(name).remove(QLatin1Char('"')), board, firmwareType,
        [sizeField](const QString& t) { sizeField->setText(t); },
        [this](const QString& t) { MemoTotal->addLine(t); });
}

// A board's file is judged only once the board's ROM protocol tells its kind.
void TVArarozav_form::showBoardSizeAndCrc(const QString& name, QLineEdit* sizeField)
{
    // Silent, unlike boardFirmwareType(): picking a file before a board is no error yet. The
    // message comes from loadBoardFile() if the file is then loaded without a board.
    if (kvo_rom_protocol_type == kRomProtocolNotRead)
        return;
    int32_t firmwareType = 0;
    if (!FirmwareTypeOfRomProtocol(uint8_t(kvo_rom_protocol_type), firmwareType))
        return;
    showSizeAndCrc(name, plane_info, firmwareType, sizeField);
}

void TVArarozav_form::Controller_Ram_FileNameAfterDialog(const QString& name)
{
    showSizeAndCrc(name, PlaneInfo{kPlaneController, 0}, 4, Controller_Ram_DataSize);
}

void TVArarozav_form::Controller_Ram_LoadToRamBtnClick()
{
    action([this] {
        // File and address are taken before CommandEmpty(). Should a synchronization rewrite the
        // address edit on the way, the load still uses what stood there at the click.
        const QString file = fileNameOf(Controller_Ram_FileName);
        const uint32_t address = StrToWord(Controller_Ram_RamAddress->text());
        if (!CommandEmpty(this))
            return;
        TerminalProject->controller->ram->LoadFile(file, address);
    });
}

void TVArarozav_form::Controller_Fpga_Info_Ram_FileNameAfterDialog(const QString& name)
{
    // Board and firmware type must match those in Controller_Fpga_LoadToRamBtnClick, so that the
    // preview judges the file as the load does.
    showSizeAndCrc(name, PlaneInfo{kPlaneController, 0}, 4, Controller_Fpga_Info_Ram_DataSize);
}

void TVArarozav_form::Controller_Fpga_LoadToRamBtnClick()
{
    action([this] {
        const QString file = fileNameOf(Controller_Fpga_Info_Ram_FileName);
        if (!CommandEmpty(this))
            return;
        TerminalProject->controller->ram->LoadFirmwareFile(file, PlaneInfo{kPlaneController, 0}, 4);
    });
}

void TVArarozav_form::Controller_Fpga_firmware_load_to_FlashBtnClick()
{
    action([this] {
        TerminalProject->controller->fpga->LoadFirmwareToFlash(fileNameOf(Controller_Fpga_Info_Ram_FileName));
    });
}

void TVArarozav_form::Controller_Fpga_ResetBtnClick()
{
    // Nothing is captured because the model is reached through the global TerminalProject, which
    // FormCreate() has set before a button can be clicked.
    action([] { TerminalProject->controller->fpga->Reset(); });
}

void TVArarozav_form::Controller_Fpga_Reload_from_RamBtnClick()
{
    action([] { TerminalProject->controller->fpga->ReloadFromRam(); });
}

void TVArarozav_form::Controller_Fpga_Reload_from_FlashBtnClick()
{
    action([] { TerminalProject->controller->fpga->ReloadFromFlash(); });
}

// ---- "Tk, In, Out, Adc": the board

void TVArarozav_form::PlaneTypeClick(int32_t type)
{
    plane_info.type = type;
    // The old index belongs to the previous type, so buttons, index and protocol are cleared
    // before the new type's indexes are offered.
    setIndexButtons(-1);
    for (QRadioButton* b : Page2_PlaneIndex)
        b->setEnabled(false);
    plane_info.index = -1;
    forgetRomProtocol();
    // `first` is the type's lowest bit in board_mask and `count` its number of indexes, at most
    // the four buttons there are. An unknown type keeps count 0 and leaves all of them disabled.
    int first = 0, count = 0;
    switch (type) {
    case kPlaneTk:
        first = 0, count = 4;
        break;
    case kPlaneIn:
        first = 8, count = 3;
        break;
    case kPlaneOut:
        first = 12, count = 3;
        break;
    case kPlaneAdc:
        first = 16, count = 2;
        break;
    case kPlaneSpeedSensor:
        first = 27, count = 1;
        break;
    default:
        break;
    }
    // Index i maps to bit first + i. For In with mask 0x500 (bits 8 and 10), buttons 0 and 2 are
    // enabled, button 1 is disabled for want of bit 9, and button 3 stays disabled because count
    // is 3.
    for (int i = 0; i < count; ++i)
        Page2_PlaneIndex[size_t(i)]->setEnabled(GetBit(uint32_t(first + i), board_mask) != 0);
}

// Selects a board and reads its ROM protocol with command 7 of group 1. The radio button has
// already changed on screen when this runs, so each outcome other than success has to bring
// buttons and plane_info back into agreement.
void TVArarozav_form::PlaneIndexClick(int32_t index)
{
    // Kept for a refused click: with index 0 chosen and 2 clicked during another action, button 0
    // is checked again and plane_info.index is still 0.
    const int32_t before = plane_info.index;
    bool ran = false;
    RunGuarded([&] {
        RunUnderBusyRule([&] {
            ran = true;
            // Must be set before boardWords() is called below, which takes the index from
            // plane_info.
            plane_info.index = index;
            forgetRomProtocol();
            // A copy to compare with, because the command can change plane_info through
            // projectParametersRead() before it returns.
            const PlaneInfo asked = plane_info;
            uint32_t protocol = 0;
            const bool ok = RunServiceCommand(
                this, 1, 7, boardWords(), [&protocol](const T_ExtendBiosVar& r) { protocol = r.data_in[0]; });
            // A synchronization on the way may have cleared the selection:
            // then the answer belongs to no board that is still chosen.
            const bool stillChosen = plane_info.type == asked.type && plane_info.index == asked.index;
            // Three outcomes: an answer for the board still chosen is stored and opens the ROM
            // file edit; an answer for a board no longer chosen is dropped, leaving the cleared
            // selection alone; a failed read clears the choice, so that no board stays selected
            // with its protocol unknown.
            if (ok && stillChosen) {
                kvo_rom_protocol_type = uint8_t(protocol);
                KvoRom_Info_Ram_FileName->setEnabled(true);
            } else if (!ok) {
                setIndexButtons(-1);
                plane_info.index = -1;
                forgetRomProtocol();
            }
        });
    });
    // Refused while another action runs: the choice did not happen.
    if (!ran)
        setIndexButtons(before);
}

void TVArarozav_form::CheckBox1Click()
{
    // Unchecking takes nothing back; the next projectParametersRead() replaces the mask and
    // disables the types it lacks.
    if (!CheckBox1->isChecked())
        return;
    const QList<QRadioButton*> types = typeButtons();
    for (QRadioButton* b : types)
        b->setEnabled(true);
    // Each button that becomes checked emits toggled and so runs PlaneTypeClick(). The types
    // therefore have to be enabled or not independently of this loop, and the selection ends on
    // the last of typeButtons(), Ss.
    for (QRadioButton* b : types)
        b->setChecked(true);
    // The bits are added to those the controller reported, in the positions PlaneTypeClick() uses:
    // 0 to 3 for Tk, 8 to 10 for In, 12 to 14 for Out, 16 and 17 for Adc. An empty mask becomes
    // 0x0003770F.
    for (int k : {0, 1, 2, 3, 8, 9, 10, 12, 13, 14, 16, 17})
        board_mask |= 1u << k;
}

void TVArarozav_form::BitBtn1Click()
{
    // When this reaches projectParametersRead(), the chosen board is cleared and has to be picked
    // again.
    action([this] { SynchronizeAll(this); });
}

void TVArarozav_form::Parameters_UpdateBtnClick()
{
    BitBtn1Click();
}

void TVArarozav_form::Kvo_Power5V_OnBtnClick()
{
    // Sent without board words, as is the off command, so the selected board plays no part.
    action([this] { RunServiceCommand(this, 4, 1); });
}

void TVArarozav_form::Kvo_Power5V_OffBtnClick()
{
    action([this] { RunServiceCommand(this, 4, 2); });
}

// ---- the board's FPGA

void TVArarozav_form::KvoFpga_Info_Ram_FileNameAfterDialog(const QString& name)
{
    showBoardSizeAndCrc(name, KvoFpga_Info_Ram_DataSize);
}

void TVArarozav_form::loadBoardFile(TFilenameEdit* edit)
{
    action([this, edit] {
        const QString file = fileNameOf(edit);
        // Taken before CommandEmpty(), since a synchronization there would clear the index in
        // plane_info. The type check also comes first, so a missing board is reported without any
        // exchange.
        const PlaneInfo board = plane_info;
        int32_t firmwareType = 0;
        if (!boardFirmwareType(firmwareType))
            return;
        if (!CommandEmpty(this))
            return;
        TerminalProject->controller->ram->LoadFirmwareFile(file, board, firmwareType);
    });
}

void TVArarozav_form::Kvo_Fpga_LoadToRamBtnClick()
{
    loadBoardFile(KvoFpga_Info_Ram_FileName);
}

void TVArarozav_form::KvoFpga_ProgramFpgaBtnClick()
{
    action([this] {
        // Address and length come from the edits, not from the file last loaded: a size field
        // changed since then changes what is programmed. The words are complete before the command
        // starts, so a synchronization on the way does not alter them.
        const uint32_t address = StrToWord(KvoFpga_Info_Ram_Address->text());
        const uint32_t length = StrToWord(KvoFpga_Info_Ram_DataSize->text());
        RunServiceCommand(this, 3, 1, boardWords({address, length}));
    });
}

void TVArarozav_form::KvoFpga_ResetFpgaBtnClick()
{
    action([this] { RunServiceCommand(this, 3, 3, boardWords()); });
}

void TVArarozav_form::KvoFpga_ReloadFpgaFromSpiFlashBtnClick()
{
    action([this] { RunServiceCommand(this, 3, 2, boardWords()); });
}

// ---- the board's ROM

void TVArarozav_form::KvoRom_Info_Ram_FileNameChange()
{
    const QString text = KvoRom_Info_Ram_FileName->text();
    // editingFinished also comes when the edit merely loses focus. The remembered text keeps the
    // same file from being read again each time.
    if (text == kvoRomPreviewed_)
        return;
    kvoRomPreviewed_ = text;
    ShowFirmwareSize(fileNameOf(KvoRom_Info_Ram_FileName), plane_info, 4,
                     [this](const QString& t) { KvoRom_Info_Ram_DataSize->setText(t); });
}

void TVArarozav_form::KvoRom_Info_Ram_FileNameAfterDialog(const QString& name)
{
    // Marks the chosen name as previewed; otherwise the next editingFinished would overwrite the
    // size found here with one worked out for type 4.
    kvoRomPreviewed_ = KvoRom_Info_Ram_FileName->text();
    showBoardSizeAndCrc(name, KvoRom_Info_Ram_DataSize);
}

void TVArarozav_form::Kvo_Rom_LoadToRamBtnClick()
{
    loadBoardFile(KvoRom_Info_Ram_FileName);
}

namespace
{
// Write, read and verify take the same five words.
std::vector<uint32_t> romWords(const TVArarozav_form& w)
{
    // The order is type, index, ROM offset, RAM address, length. The length is the size field for
    // reading too, so it must be filled in even when no file is involved.
    return {uint32_t(w.plane_info.type), uint32_t(w.plane_info.index), StrToWord(w.KvoRom_Rom_Offset->text()),
            StrToWord(w.KvoRom_Info_Ram_Address->text()), StrToWord(w.KvoRom_Info_Ram_DataSize->text())};
}
} // namespace

void TVArarozav_form::KvoRom_WriteToRomBtnClick()
{
    action([this] { RunServiceCommand(this, 1, 1, romWords(*this)); });
}

void TVArarozav_form::KvoRom_VerifyRomBtnClick()
{
    action([this] { RunServiceCommand(this, 1, 3, romWords(*this)); });
}

void TVArarozav_form::KvoRom_ReadFromRomBtnClick()
{
    action([this] { RunServiceCommand(this, 1, 2, romWords(*this)); });
}

void TVArarozav_form::KvoRom_TestRomBtnClick()
{
    action([this] { RunServiceCommand(this, 1, 4, boardWords()); });
}

// ---- the board's stamp

void TVArarozav_form::KvoRom_StampTypeClick(int32_t type)
{
    // The edit is what KvoRom_WriteStampBtnClick reads; the radio buttons only fill it in, so
    // another number can still be typed.
    KvoRom_StampPlanePcbType->setText(QString::number(type));
}

void TVArarozav_form::KvoRom_WriteStampBtnClick()
{
    action([this] {
        // Kept in 64 bits until the range checks are done: cut to a byte at once, 256 would turn
        // into 0 and pass.
        const int64_t type = StrToInt(KvoRom_StampPlanePcbType->text());
        const int64_t version = StrToInt(KvoRom_StampPlanePcbVersion->text());
        const int64_t revision = StrToInt(KvoRom_StampPlanePcbRevision->text());
        const uint32_t serial = StrToWord(KvoRom_StampSerialNumber->text());
        const uint32_t reserve = StrToWord(KvoRom_StampReserv->text());
        // Each goes into one byte of the stamp: a value that does not fit
        // would end up in the ROM as another one.
        if (type != kStampTypeUnknown && (type < 0 || type > 255)) {
            dialogs().message(QStringLiteral("Ошибка: тип платы должен быть от 0 до 255 или -1 (unknown)!"));
            return;
        }
        if (version < 0 || version > 255) {
            dialogs().message(QStringLiteral("Ошибка: версия платы должна быть от 0 до 255!"));
            return;
        }
        if (revision < 0 || revision > 255) {
            dialogs().message(QStringLiteral("Ошибка: ревизия платы должна быть от 0 до 255!"));
            return;
        }
        // Type goes into byte 0, version into byte 1, revision into byte 2, and byte 3 stays 0:
        // type 2, version 1, revision 3 give 0x00030102. An unknown type and a typed 255 both end
        // up as 0xFF.
        const uint32_t stamp = ByteToByte0(uint8_t(type == kStampTypeUnknown ? 0xFF : type)) |
                               ByteToByte1(uint8_t(version)) | ByteToByte2(uint8_t(revision));
        RunServiceCommand(this, 1, 5, boardWords({stamp, serial, reserve}));
    });
}

void TVArarozav_form::KvoRom_ReadStampBtnClick()
{
    action([this] {
        // The reply has the layout that the write command sends: the packed stamp, then the serial
        // number, then the reserve word. The fields are filled from inside the reply callback.
        RunServiceCommand(this, 1, 6, boardWords(), [this](const T_ExtendBiosVar& r) {
            const uint32_t stamp = r.data_in[0];
            const uint32_t type = GetByte(0, stamp);
            KvoRom_StampPlanePcbType->setText(QString::number(type));
            KvoRom_StampPlanePcbVersion->setText(QString::number(GetByte(1, stamp)));
            KvoRom_StampPlanePcbRevision->setText(QString::number(GetByte(2, stamp)));
            KvoRom_StampSerialNumber->setText(QString::number(r.data_in[1]));
            KvoRom_StampReserv->setText(QString::number(r.data_in[2]));
            // Indexed by type - 1, so type 3 checks the Out button; the range test keeps 0 and
            // values above 4 from reaching past the array.
            QRadioButton* const kinds[] = {
                KvoRom_StampType_KvoTk_RadioButton, KvoRom_StampType_KvoIn_RadioButton,
                KvoRom_StampType_KvoOut_RadioButton, KvoRom_StampType_Adc_RadioButton};
            (type >= 1 && type <= 4 ? kinds[type - 1] : KvoRom_StampType_Unknown_RadioButton)
                ->setChecked(true);
        });
    });
}

// ---- "Настройки"

void TVArarozav_form::Tune_DebugClick(uint8_t command, bool on)
{
    // The command number picks the option and its single argument word is 1 for on, 0 for off.
    action([this, command, on] { RunServiceCommand(this, 6, command, {on ? 1u : 0u}); });
}

// ---- "Дополнительные окна"

void TVArarozav_form::ControllerFpgaTestIo_BtnClick()
{
    // show() does nothing for a window that is already visible, so raise() and activateWindow()
    // bring it out from behind others.
    ControllerFpgaTestIOForm->show();
    ControllerFpgaTestIOForm->raise();
    ControllerFpgaTestIOForm->activateWindow();
}
