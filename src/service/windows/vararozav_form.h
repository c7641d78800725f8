#pragma once
// The service terminal's main window: it owns the terminal's shared state
// (TerminalContext, DataSynchronized, TerminalAbort, the selected remote
// board, the controller model TerminalProject), hosts the logs, the progress
// bar and the time-out every service command uses, and offers the
// controller's RAM, FPGA and flash actions, the remote board's FPGA, ROM,
// stamp and supply, the synchronization, the debug switches and the
// launchers of the terminal's other windows.
#include "platform/widgets/form_storage.h"
#include "service/model/firmware_files.h"
#include "service/protocol/terminal_context.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class LogMemo;
class TDirectoryEdit;
class TFilenameEdit;
class TRxSpinEdit;
class TVArarozav_ControllerFpgaTestIOForm;
class TVArarozav_TkForm;
class T_Project;

// kvo_rom_protocol_type before the selected board has answered "Get rom protocol type".
constexpr int kRomProtocolNotRead = -1;

class TVArarozav_form : public QDialog, public ServiceTerminalForm
{
    Q_OBJECT
  public:
    // appDir: the folder of "VArarozav.ini", ending with '/'.
    explicit TVArarozav_form(const QString& appDir, QWidget* parent = nullptr);
    ~TVArarozav_form() override;

    // ---- ServiceTerminalForm
    ServiceMemo* memoTotal() override;
    ServiceMemo* memoPartly() override;
    ProgressSink* progress() override;
    double timeWaitValue() override;
    bool synchronizeDataAuto() override;
    bool useEstop0() override;
    bool useAssert() override;
    bool continueOnError() override;
    void setAbortButtonEnabled(bool on) override;
    void controllerParametersRead(const uint32_t* words) override;
    void projectParametersRead(const uint32_t* words) override;

    // A service command or memory transfer is running: the window must stay.
    static bool InUse();
    // The text that says why a window of the terminal cannot close now.
    static QString CloseRefusedText();

    PlaneInfo plane_info;
    // The ROM protocol type of the selected board, or kRomProtocolNotRead.
    int kvo_rom_protocol_type = kRomProtocolNotRead;
    // Bit k: remote board k of "Read Project parameters" is present.
    uint32_t board_mask = 0;

    // ---- handlers, by the names engineers know them
    void FormCreate();
    void FormShow();
    void Tune_Programm_AbortBtnClick();
    void Controller_Ram_FileNameAfterDialog(const QString& name);
    void Controller_Ram_LoadToRamBtnClick();
    void Controller_Fpga_Info_Ram_FileNameAfterDialog(const QString& name);
    void Controller_Fpga_LoadToRamBtnClick();
    void Controller_Fpga_firmware_load_to_FlashBtnClick();
    void Controller_Fpga_ResetBtnClick();
    void Controller_Fpga_Reload_from_RamBtnClick();
    void Controller_Fpga_Reload_from_FlashBtnClick();
    void PlaneTypeClick(int32_t type);
    void PlaneIndexClick(int32_t index);
    void CheckBox1Click();
    void BitBtn1Click();
    void Kvo_Power5V_OnBtnClick();
    void Kvo_Power5V_OffBtnClick();
    void KvoFpga_Info_Ram_FileNameAfterDialog(const QString& name);
    void Kvo_Fpga_LoadToRamBtnClick();
    void KvoFpga_ProgramFpgaBtnClick();
    void KvoFpga_ResetFpgaBtnClick();
    void KvoFpga_ReloadFpgaFromSpiFlashBtnClick();
    void KvoRom_Info_Ram_FileNameChange();
    void KvoRom_Info_Ram_FileNameAfterDialog(const QString& name);
    void Kvo_Rom_LoadToRamBtnClick();
    void KvoRom_WriteToRomBtnClick();
    void KvoRom_VerifyRomBtnClick();
    void KvoRom_ReadFromRomBtnClick();
    void KvoRom_TestRomBtnClick();
    void KvoRom_StampTypeClick(int32_t type);
    void KvoRom_WriteStampBtnClick();
    void KvoRom_ReadStampBtnClick();
    void Parameters_UpdateBtnClick();
    void Tune_DebugClick(uint8_t command, bool on);
    void ControllerFpgaTestIo_BtnClick();

    // ---- components
    TFormStorage FormStorage1;
    TVArarozav_ControllerFpgaTestIOForm* ControllerFpgaTestIOForm = nullptr;
    TVArarozav_TkForm* TkForms[4] = {};

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetController = nullptr; // "Контроллер"
    QWidget* TabSheetPlanes = nullptr;     // "Tk, In, Out, Adc"
    QWidget* TabSheetTune = nullptr;       // "Настройки"
    QWidget* TabSheetWindows = nullptr;    // "Дополнительные окна"
    QTabWidget* ControllerPageControl = nullptr;
    QTabWidget* PlanesPageControl = nullptr;
    QTabWidget* KvoRomPageControl = nullptr;
    QTabWidget* TunePageControl = nullptr;
    QTabWidget* TuneControllerPageControl = nullptr;

    LogMemo* MemoTotal = nullptr;
    LogMemo* MemoPartly = nullptr;
    QProgressBar* Progress = nullptr;
    TRxSpinEdit* Tune_Programm_TimeWait = nullptr;
    QPushButton* Tune_Programm_AbortBtn = nullptr;

    // "Контроллер" / "Ram"
    TFilenameEdit* Controller_Ram_FileName = nullptr;
    QLineEdit* Controller_Ram_RamAddress = nullptr;
    QLineEdit* Controller_Ram_DataSize = nullptr;
    QPushButton* Controller_Ram_LoadToRamBtn = nullptr;
    QPushButton* Controller_Ram_DownloadRomRamBtn = nullptr;
    // "Контроллер" / "Fpga"
    TFilenameEdit* Controller_Fpga_Info_Ram_FileName = nullptr;
    QLineEdit* Controller_Fpga_Info_Ram_DataSize = nullptr;
    QLineEdit* Controller_Fpga_Info_Ram_Address = nullptr;
    QLineEdit* Controller_Fpga_Info_Flash_Offset = nullptr;
    QPushButton* Controller_Fpga_LoadToRamBtn = nullptr;
    QPushButton* Controller_Fpga_firmware_load_to_FlashBtn = nullptr;
    QPushButton* Controller_Fpga_ResetBtn = nullptr;
    QPushButton* Controller_Fpga_Reload_from_RamBtn = nullptr;
    QPushButton* Controller_Fpga_Reload_from_FlashBtn = nullptr;

    // "Tk, In, Out, Adc"
    QRadioButton* Page2_PlaneType_is_Tk_RadioButton = nullptr;
    QRadioButton* Page2_PlaneType_is_In_RadioButton = nullptr;
    QRadioButton* Page2_PlaneType_is_Out_RadioButton = nullptr;
    QRadioButton* Page2_PlaneType_is_Adc_RadioButton = nullptr;
    QRadioButton* Page2_PlaneType_is_Ss_RadioButton = nullptr;
    std::array<QRadioButton*, 4> Page2_PlaneIndex{}; // Page2_PlaneIndex_is_<n>_RadioButton
    QCheckBox* CheckBox1 = nullptr;                  // "Enable All"
    QPushButton* BitBtn1 = nullptr;                  // "Синхронизировать"
    QPushButton* Kvo_Power5V_OnBtn = nullptr;
    QPushButton* Kvo_Power5V_OffBtn = nullptr;
    TFilenameEdit* KvoFpga_Info_Ram_FileName = nullptr;
    QLineEdit* KvoFpga_Info_Ram_DataSize = nullptr;
    QLineEdit* KvoFpga_Info_Ram_Address = nullptr;
    QPushButton* Kvo_Fpga_LoadToRamBtn = nullptr;
    QPushButton* KvoFpga_ProgramFpgaBtn = nullptr;
    QPushButton* KvoFpga_ResetFpgaBtn = nullptr;
    QPushButton* KvoFpga_ReloadFpgaFromSpiFlashBtn = nullptr;
    TFilenameEdit* KvoRom_Info_Ram_FileName = nullptr;
    QLineEdit* KvoRom_Info_Ram_DataSize = nullptr;
    QLineEdit* KvoRom_Info_Ram_Address = nullptr;
    QLineEdit* KvoRom_Rom_Offset = nullptr;
    QPushButton* Kvo_Rom_LoadToRamBtn = nullptr;
    QPushButton* KvoRom_WriteToRomBtn = nullptr;
    QPushButton* KvoRom_VerifyRomBtn = nullptr;
    QPushButton* KvoRom_ReadFromRomBtn = nullptr;
    QPushButton* KvoRom_TestRomBtn = nullptr;
    QLineEdit* KvoRom_StampPlanePcbType = nullptr;
    QLineEdit* KvoRom_StampPlanePcbVersion = nullptr;
    QLineEdit* KvoRom_StampPlanePcbRevision = nullptr;
    QLineEdit* KvoRom_StampSerialNumber = nullptr;
    QLineEdit* KvoRom_StampReserv = nullptr;
    QRadioButton* KvoRom_StampType_KvoTk_RadioButton = nullptr;
    QRadioButton* KvoRom_StampType_KvoIn_RadioButton = nullptr;
    QRadioButton* KvoRom_StampType_KvoOut_RadioButton = nullptr;
    QRadioButton* KvoRom_StampType_Adc_RadioButton = nullptr;
    QRadioButton* KvoRom_StampType_Unknown_RadioButton = nullptr;
    QLabel* KvoRom_StampHint = nullptr;
    QPushButton* KvoRom_WriteStampBtn = nullptr;
    QPushButton* KvoRom_ReadStampBtn = nullptr;

    // "Настройки"
    QPushButton* Parameters_UpdateBtn = nullptr;
    QCheckBox* Tune_SynchronizeDataAuto = nullptr;
    TFilenameEdit* Tune_Programm_Path_to_Hex2Bin = nullptr;
    TDirectoryEdit* Tune_Programm_Path_to_Temp = nullptr;
    QLineEdit* Tune_Controller_Ram_firmware_offset = nullptr;
    QLineEdit* Tune_Controller_Ram_firmware_size = nullptr;
    QLineEdit* Tune_Controller_Flash_fpga_firmware_offset = nullptr;
    QLineEdit* Tune_Controller_Flash_fpga_firmware_size = nullptr;
    QCheckBox* Tune_Debug_Use_estop0 = nullptr;
    QCheckBox* Tune_Debug_Use_assert = nullptr;
    QCheckBox* Tune_Debug_Continue_on_error = nullptr;

    // "Дополнительные окна"
    QPushButton* Zimra0_FormBtn = nullptr;
    QPushButton* Zimra1_FormBtn = nullptr;
    QPushButton* ErrorBuffer_FormBtn = nullptr;
    QPushButton* Project_FormBtn = nullptr;
    QPushButton* KvoFpgaSerialBus_FormBtn = nullptr;
    QPushButton* KvoSp6CpldSerialBus_FormBtn = nullptr;
    QPushButton* KvoFpgaParallellBus_FormBtn = nullptr;
    QPushButton* ControllerMemoryTest_FormBtn = nullptr;
    QPushButton* ControllerFpgaTestIo_Btn = nullptr;
    QPushButton* TestTk_Btn = nullptr;
    QPushButton* TestOut_Btn = nullptr;
    QPushButton* TestIn_Btn = nullptr;
    QPushButton* TestAdc_Btn = nullptr;
    QPushButton* TestHwp_Btn = nullptr;
    QPushButton* Ss0_FormBtn = nullptr;
    QPushButton* Tk0_FormBtn = nullptr;

    QString appDir() const { return appDir_; }

  public slots:
    void done(int r) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void buildLayout();
    QWidget* buildControllerPage();
    QWidget* buildPlanesPage();
    QWidget* buildTunePage();
    QWidget* buildWindowsPage();
    QWidget* buildLogPanel();
    void wireHandlers();
    void setupStorage();

    // A user action that talks to the controller: the busy rule, and any
    // error shown in a message box.
    void action(const std::function<void()>& body);
    // The argument words of the remote board's commands start with the board.
    std::vector<uint32_t> boardWords(std::initializer_list<uint32_t> more = {}) const;
    QList<QRadioButton*> typeButtons() const;
    // The board's firmware type, or false with the reason shown.
    bool boardFirmwareType(int32_t& firmwareType);
    void forgetRomProtocol();
    void setIndexButtons(int checkedIndex);
    void loadBoardFile(TFilenameEdit* edit);
    void showSizeAndCrc(const QString& name, const PlaneInfo& board, int32_t firmwareType,
                        QLineEdit* sizeField);
    void showBoardSizeAndCrc(const QString& name, QLineEdit* sizeField);

    class MemoSink;
    class ProgressBarSink;

    QString appDir_;
    std::unique_ptr<MemoSink> totalSink_;
    std::unique_ptr<MemoSink> partlySink_;
    std::unique_ptr<ProgressBarSink> progressSink_;
    std::unique_ptr<T_Project> project_;
    bool indexReverting_ = false;
    QString kvoRomPreviewed_;
};

// The service main window while it exists (created by the main window's launchers).
extern TVArarozav_form* VArarozav_form;
