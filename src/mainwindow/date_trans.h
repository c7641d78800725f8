#pragma once
// The main window: the serial link and its controls, the log, the word tab,
// the maintenance tabs and the launchers of every other window.
#include "link/link_host.h"
#include "link/word_tab.h"
#include "platform/com_catalogue.h"
#include "platform/widgets/form_storage.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

class ActivationFilter;
class DateTransHost;
class MaintenanceTools;
class InputLock;
class LogMemo;
class TBComPort;
class TDirectoryEdit;
class TFilenameEdit;
class TRadioGroup;
class TRxLabel;
class TRxSpinEdit;
class TDuvedaForm2o;

class TDateTrans : public QMainWindow, public LinkUi
{
    Q_OBJECT
  public:
    // appDir: the folder of the settings and the port catalogue, ending with
    // '/' (the executable's folder in the program; a scratch folder in tests).
    // profile: the first command-line argument, empty when none.
    explicit TDateTrans(const QString& appDir, const QString& profile = {}, QWidget* parent = nullptr);
    ~TDateTrans() override;

    // ---- LinkUi
    void setAbortKeyVisible(bool visible) override;
    void setProgressMax(int max) override;
    void setProgressPos(int pos) override;
    double timeWait() override;
    void uncheckLockRS() override;

    // ---- start-up, settings, expert mode
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormStorage1RestorePlacement();
    // Saves both settings files; false when the close must wait for an exchange to end.
    bool FormCloseQuery();
    void BExitClick();
    void RxLabel2Click();

    // ---- port discovery and link controls
    void RescanComPorts();
    void FindComNumber();
    void cbPortChange();
    void RComChange();
    void RGBaudClick();
    void CBLockRSClick();
    void cbDisableAutoScanClick();
    void bRescanComPortsClick();
    void AbortKeyClick();
    void BCommPort1Error(unsigned mask);
    void rg_select_apiClick();

    // ---- the word tab
    bool GetAdrInTMS(uint32_t address, uint32_t& value);
    bool SetAdrOutTMS(uint32_t address, uint32_t value);
    void SpeedButton4Click();
    void SetAdrBtnClick();
    void ByteInChange();
    void ByteOutChange();
    void AdrConEditChange();

    // The window runs in Full (expert) mode: cbXilinxTMS3 as found at the last restore.
    bool FullMode = false;

    // ---- components other windows reach through DateTrans
    TBComPort* BCommPort1 = nullptr;
    TFormStorage FormStorage1;
    TFormStorage FormStorage2;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "Работа с байтом"
    QWidget* TabSheet2 = nullptr; // "Прочитать данные"
    QWidget* TabSheet3 = nullptr; // "Загрузка/Прошивка"
    QWidget* TabSheet4 = nullptr; // "Тестирование"
    QWidget* TabSheet5 = nullptr; // "Команды"
    QWidget* TabSheet6 = nullptr; // "Remote EEPROM"
    QWidget* TabSheet7 = nullptr; // "Test", never shown
    LogMemo* Memo1 = nullptr;

    // "Работа с байтом"
    QLineEdit* AdrIn = nullptr;
    QLineEdit* ByteIn = nullptr;
    QLineEdit* ELBin = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* AdrOut = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* ByteOut = nullptr;
    QLabel* Label17 = nullptr;
    QLineEdit* ESBin = nullptr;
    QPushButton* BitBtn5 = nullptr; // "Прочитать"
    QPushButton* BitBtn3 = nullptr; // "Записать"

    // "Прочитать данные"
    QLineEdit* Start1 = nullptr;
    QLineEdit* Length1 = nullptr;
    QLineEdit* ESizeBlock = nullptr;
    TDirectoryEdit* DirectoryEdit1 = nullptr;
    QPushButton* GetDBut = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Start2 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QPushButton* SpeedButton3 = nullptr;

    // "Загрузка/Прошивка"
    TFilenameEdit* Filename2812 = nullptr;
    TFilenameEdit* FilenameXilinx = nullptr;
    TRadioGroup* FlashTMSAdr = nullptr;
    QLineEdit* AdrLoad = nullptr;
    QLineEdit* LengthLoad = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* AdrFlash2812 = nullptr;
    QLineEdit* AdrFlashXilinx = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* ADRSEEPROM = nullptr;
    QLineEdit* ESizeBlock2 = nullptr;
    QCheckBox* cbAddFlashInfoTMS = nullptr;
    QCheckBox* cbAddFlashInfoXILINX = nullptr;
    QPushButton* BitBtn12 = nullptr; // "LoadTMStoRAM"
    QPushButton* BitBtn14 = nullptr; // "LoadXilinxToRAM"
    QPushButton* BitBtn13 = nullptr; // "Flash TMS2812"
    QPushButton* BitBtn15 = nullptr; // "Flash Xilinx"
    QPushButton* bbVerifyTMS = nullptr;
    QPushButton* bbVerifyXilinx = nullptr;
    QPushButton* BitBtn16 = nullptr; // "StartTMS2812"
    QPushButton* BitBtn17 = nullptr; // "to SEEPROM ВК27"
    QPushButton* BitBtn11 = nullptr; // "LoadBootRS"

    // "Тестирование"
    QPushButton* bbTestAIN = nullptr;
    QPushButton* bbTestOld = nullptr;
    QPushButton* BitBtn28 = nullptr;
    QPushButton* BitBtn30 = nullptr;
    QPushButton* BitBtn20 = nullptr;
    QPushButton* BitBtn24 = nullptr;
    QPushButton* VArarozav_btn = nullptr;
    QPushButton* ControllerFpgaTestIo_Btn = nullptr;
    QPushButton* bbRemoute = nullptr;
    QPushButton* bbTest = nullptr;
    QPushButton* bbRemoute3 = nullptr;
    QPushButton* bbRemoute4 = nullptr;
    QPushButton* bbRemoute5 = nullptr;
    QPushButton* bbSetupIni1 = nullptr;
    QPushButton* bbSetupINI2 = nullptr;
    QPushButton* bbSetupIni3 = nullptr;
    QPushButton* bbSetupIni4 = nullptr;
    QPushButton* bbSetupIni5 = nullptr;
    QLabel* LRemouteIni = nullptr;
    QLabel* LTestIni = nullptr;
    QLabel* LRemouteIni3 = nullptr;
    QLabel* LRemouteIni4 = nullptr;
    QLabel* LRemouteIni5 = nullptr;

    // "Команды"
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QPushButton* BitBtn19 = nullptr;
    QPushButton* BitBtn26 = nullptr;

    // "Remote EEPROM"
    TFilenameEdit* FilenameREprom = nullptr;
    QPushButton* BitBtn18 = nullptr; // "LoadToRAM"
    QLineEdit* AdrRamEEPROM = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* AdrStartEEPROM = nullptr;
    QLineEdit* LengthLoadREprom = nullptr;
    TRxSpinEdit* AdrREprom = nullptr;
    QCheckBox* cbJMP1 = nullptr;
    QCheckBox* cbJMP2 = nullptr;
    QCheckBox* cbJMP3 = nullptr;
    QCheckBox* cbJMP4 = nullptr;
    QPushButton* BitBtn21 = nullptr;
    QPushButton* BitBtn29 = nullptr;
    QPushButton* bbVerifySP2 = nullptr;

    // "Test"
    TFilenameEdit* Filename6713 = nullptr;

    // the bottom panel
    QPushButton* SpeedButton1 = nullptr; // "&Выход"
    TRxLabel* RxLabel2 = nullptr;        // "Com:"
    QComboBox* cbPort = nullptr;
    TRxSpinEdit* RCom = nullptr;
    QToolButton* bRescanComPorts = nullptr;
    TRadioGroup* RGBaud = nullptr;
    QCheckBox* CBLockRS = nullptr;
    QCheckBox* cbDisableAutoScan = nullptr;
    TRadioGroup* rg_select_api = nullptr; // hidden
    TRxSpinEdit* AdrConEdit = nullptr;    // "Adr:"
    TRxSpinEdit* TimeWait = nullptr;      // "TWait"
    TRadioGroup* rgBaudCAN = nullptr;
    QPushButton* bbsetupcanid = nullptr;
    QPushButton* BbSelectCanPort = nullptr;
    QPushButton* Button1 = nullptr;       // "Update from WWW"
    QCheckBox* cbXilinxTMS3 = nullptr;    // hidden: the expert mode
    QLabel* lbAddCaption = nullptr;       // hidden: the caption prefix
    QLabel* LabelFilterCANID = nullptr;   // hidden
    QLabel* LabelSelectCanPort = nullptr; // hidden

    // the last strip
    QToolButton* AbortKey = nullptr;
    QProgressBar* PBRs = nullptr;
    QPushButton* SpeedButton9 = nullptr; // "Прочитать"
    QPushButton* SpeedButton8 = nullptr; // "&Записать"

    QString appDir() const { return appDir_; }

    // The maintenance tabs' actions (dumps, loads, flash, service functions, boot loader).
    MaintenanceTools& maintenance() { return *Maintenance; }

    // The service terminal's launchers and the CAN settings (date_trans_service_launchers.cpp).
    void VArarozav_btnClick();
    void ControllerFpgaTestIo_BtnClick();
    void bbsetupcanidClick();
    void BbSelectCanPortClick();

    // "Update from WWW": the self-update window, modally (date_trans_update_launcher.cpp).
    void Button1Click();

    // The five panel slots (date_trans_panel_launchers.cpp).
    void bbRemouteClick();
    void bbTestClick();
    void bbRemoute3Click();
    void bbRemoute4Click();
    void bbRemoute5Click();
    void bbSetupIni1Click();
    void bbSetupINI2Click();
    void bbSetupIni3Click();
    void bbSetupIni4Click();
    void bbSetupIni5Click();
    void bbRemouteContextPopup();
    void bbTestContextPopup();
    void bbRemoute3ContextPopup();
    void bbRemoute4ContextPopup();
    void bbRemoute5ContextPopup();
    void bbFormView(int slot, const QString& name);
    // (new name, new caption); both empty when the dialog was cancelled.
    std::pair<QString, QString> bbSetupAllIni(const QString& current, int slot);
    std::array<TDuvedaForm2o*, 5> DuvedaSlots{};

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void buildLayout();
    QWidget* buildWordTab();
    QWidget* buildReadDataTab();
    QWidget* buildLoadFlashTab();
    QWidget* buildTestingTab();
    QWidget* buildCommandsTab();
    QWidget* buildRemoteEepromTab();
    QWidget* buildTestTab();
    QWidget* buildBottomPanel();
    QWidget* buildStrip();
    void wireHandlers();
    void wireMaintenance();
    void wireServiceLaunchers();
    void wirePanelLaunchers();
    void wireUpdateLauncher();
    void openSlot(int slot);
    void setupSlot(int slot);
    void clearSlot(int slot);
    void createServiceTerminal();
    void serviceTestWindowClosed();
    void setupStorages();
    void restoreOnActivation();
    void portChoiceAtRestore();
    void applyFullMode();
    // A link control changed while an exchange waits: its handler waits for the exchange to end.
    bool portControlsLocked() const;
    // True when the handler is put off until the link is idle (then it runs once).
    bool deferLinkChange(void (TDateTrans::*handler)());
    void runDeferredLinkChanges();

    class MemoLog : public LineLog
    {
      public:
        explicit MemoLog(TDateTrans& w) : w_(w) {}
        int64_t addLine(const QString& text) override;
        void appendToLine(int64_t line, const QString& text) override;

      private:
        TDateTrans& w_;
    };

    QString appDir_;
    QString profile_;
    bool firstStart_ = false;
    bool settingsRefused_ = false; // the profile was refused: no settings file is read or written
    bool firstRestoreDone_ = false;
    QString baseCaption_;
    int clickCount_ = 0;
    bool linkUnchecking_ = false;
    bool abortKeyWanted_ = false;
    bool abortKeyPending_ = false;
    bool closeWhenIdle_ = false;
    MemoLog memoLog_{*this};
    QList<ComPortEntry> lastFound_;
    QList<void (TDateTrans::*)()> deferredLinkChanges_;
    ActivationFilter* activation_ = nullptr;
    InputLock* portInputLock_ = nullptr;
    QTimer* closeRetry_ = nullptr;
    bool closing_ = false; // asked to close while an exchange runs
    std::unique_ptr<DateTransHost> host_;
    std::unique_ptr<MaintenanceTools> Maintenance;
    friend class DateTransHost;
    // The service main window is in its modal showing; it is freed when that ends.
    bool serviceShownModal_ = false;
};

extern TDateTrans* DateTrans;
