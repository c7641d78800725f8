#pragma once
// The configurable panel: a stand window whose working controls are built at
// run time from a project ini file (lamps for the digital input bits, value
// fields for the analog inputs, spin edits with "Ok" buttons for the analog
// outputs, check boxes for the digital output bits). One class serves the
// five panel slots of the main window.
//
// Run-time controls are named by prefix + number ("ApdStatusLight" + n) and
// kept in tables indexed by that number; a handler reads the number from the
// control's name and looks it up, so a name without a number, or a number
// the panel has no control for, does nothing.
#include "link/varvar.h"
#include "oscil_channels.h"
#include "panel_can.h"
#include "panel_exchange.h"
#include "panel_layout.h"
#include "panel_oscil.h"
#include "plot_data_file.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LogMemo;
class QCheckBox;
class QListWidget;
class QProgressBar;
class QTableWidget;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;
class StandActivation;
class TApdStatusLight;
class TDirectoryEdit;
class TFormStorage;
class TiPlot;
class TRxSpinEdit;
struct PlotData;

class TDuvedaForm2o : public QDialog
{
    Q_OBJECT
  public:
    explicit TDuvedaForm2o(QWidget* parent = nullptr);
    ~TDuvedaForm2o() override;

    // Set by the main window before MyCreate.
    QString MyIniFile;
    QString MyValueIniFile;
    int SlotIndex = 0;

    // ---- layout (the project file's "SETUP")
    void MyCreate(QObject* owner);
    bool CheckUpdateSetupForm() const;
    void bbUpdateFormClick();

    // ---- captions, colours, stored values
    void RestoreMyIni();
    void StoreMyIni();
    void StoreMyValueIni();
    void EditLabelNameDblClick(QLabel* label);
    void LabelLight1Click(QLabel* label);
    void PageControlCheckBoxsContextPopup(const QPoint& pos);
    void vrEditRightClick();
    void InitCBRight();

    // ---- window life
    void FormShow();
    void FormActivate();
    void FormCloseQuery();

    // ---- values and the serial exchange
    void bbOkAnalogOUTChange(QObject* sender);
    void bbOkAnalogOUTClick(QObject* sender);
    void cbCheckOUTClick(QCheckBox* box);
    void RSC();
    void BitBtn12Click();
    void Timer1Timer();
    void vrRS323Click();
    void refresh_data_in();
    void InitGraph1();
    void DrawGraph1();
    void LabelGraph1();
    void cbAnalogINClick();
    void BitBtn2Click();
    void bbclearClick();
    void BitBtn3Click(); // "Save data..." of the trend plot

    // ---- the CAN exchange (the panel of slot 0)
    void vrOpenCANClick();
    void vrEnableCANClick();
    void TimerCanTimer();
    int PackCanData1();
    void btnSetRefreshSendCMDCanClick();
    void Button3Click();
    // The main window's CAN settings, asked at the moment of use: its
    // "LabelFilterCANID" and "LabelSelectCanPort" captions and the item of
    // "rgBaudCAN". Unset, the panel's own hidden identifier, adapter 1 and
    // the 500k item stand in.
    std::function<QString()> canFilterText;
    std::function<QString()> canPortText;
    std::function<int()> canBaudItem;
    const PanelCanCounts& canCounts() const { return can_.counts; }

    // ---- the CAN oscilloscope (tab "CAN Осциллограф")
    int PackCanData2();
    void UnpackOscilFrame(const TCanFrame& f);
    void InitGraph2();
    void DrawGraph2();
    void LabelGraph2();
    void EnableAllGraph2();
    void cbOscilChClick();
    void rxCountOscilChChange();
    void bbNewOscilConfigClick();
    void bbOpenOscilConfigClick();
    void bbSaveOscilConfigClick();
    void bbSaveOscilConfigAsClick();
    void bbApplyCoefClick();
    void RecalcKoefOscilCh();
    void Button2Click();
    void BitBtn1Click(); // "Save data..." of the oscilloscope
    // The table of rows the grid shows, header row first.
    OscilTableRows oscilTable() const;
    void setOscilTable(const OscilTableRows& rows);
    const OscilCollector& oscil() const { return oscil_; }
    const std::vector<OscilChannel>& oscilChannels() const { return oscilChannels_; }
    int oscilRedraws() const { return oscilRedraws_; }
    PlotData oscilPlotData() const;

    // The trend plot's points as the data file writer takes them.
    PlotData trendPlotData() const;

    PanelValues values;
    const PanelSetup& setup() const { return setup_; }
    int MaxWordsLights = 1;
    int MaxWordsAnalogIN = 1;
    int MaxWordsAnalogOUT = 1;
    int MaxWordsCheckBoxOUT = 1;
    int goodCount() const { return good_; }
    int failCount() const { return fail_; }
    bool settingsChanged() const { return SettingsChanged; }

    // Run-time controls by number (from 1); nullptr when there is none.
    TApdStatusLight* lamp(int n) const;
    QLabel* lampLabel(int n) const;
    QLabel* analogInLabel(int n) const;
    TRxSpinEdit* analogInField(int n) const;
    QLabel* analogOutLabel(int n) const;
    TRxSpinEdit* analogOutField(int n) const;
    QPushButton* analogOutButton(int n) const;
    QCheckBox* checkBoxOut(int n) const;
    // The group's tab k (0 to 32).
    int analogOutTabIndex(int k) const { return k; }
    int analogInTabIndex(int k) const { return k; }
    int digitalInTabIndex(int k) const { return kPanelTabs + k; }
    TFormStorage& storage() const { return *FormStorage2; }

    // Whether the right mouse button is held (the rename and recolour
    // gestures); tests put their own answer here.
    std::function<bool()> rightButtonHeld;

    // ---- designed components
    QWidget* PanelLeftBig = nullptr;
    QWidget* PanelLeftSmall = nullptr;
    QWidget* PanelGraph = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PanelAnalog = nullptr;
    QWidget* PanelCheckBoxOut = nullptr;
    QCheckBox* cbAutoOK = nullptr;
    QTabWidget* PageAnalogOutAll = nullptr;
    QTabWidget* PageSetup = nullptr;
    QWidget* ts232 = nullptr;
    QWidget* tsCAN = nullptr; // the CAN exchange's controls go here
    QWidget* tsGraph = nullptr;
    QTabWidget* PageReadINAll = nullptr;
    QWidget* tsOscil = nullptr; // the CAN oscilloscope goes here
    QWidget* TabSheet1 = nullptr;
    QTabWidget* PageControlCheckBoxs = nullptr;
    QPushButton* vrEditRight = nullptr;
    QLabel* Label28 = nullptr;
    QPushButton* vrRS323 = nullptr;
    QPushButton* BitBtn12 = nullptr;
    QCheckBox* cbSlowRS232 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* LabelCount1 = nullptr;
    QLabel* LabelCount2 = nullptr;
    TApdStatusLight* LightRS = nullptr;
    LogMemo* Memo1 = nullptr;
    QPushButton* bbclear = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    TiPlot* iPlot1 = nullptr;
    QPushButton* bbUpdateForm = nullptr;
    QLabel* LabelFilterCANID = nullptr;        // hidden; the CAN identifier is the main window's
    TDirectoryEdit* DirectoryEdit10 = nullptr; // hidden: the folder of the data files
    QPushButton* vrOpenCAN = nullptr;
    QPushButton* vrEnableCAN = nullptr;
    QPushButton* btnSetRefreshSendCMDCan = nullptr;
    QPushButton* Button3 = nullptr;
    TApdStatusLight* apdstslghtCANSend = nullptr;
    TApdStatusLight* apdstslghtCANRecive = nullptr;
    QLabel* labelSizeCanBuf = nullptr;
    QLabel* labelCanPauseIn = nullptr;
    QLabel* LabelCanStatusSend = nullptr;
    QLabel* labelTerminalCanBuf = nullptr;
    QLabel* LabelCountCANRecive = nullptr;
    QLabel* LabelCountSendTerminalCAN = nullptr;
    QLabel* LabelCountErrCANTransmited = nullptr;
    QLabel* LabelRefreshCanCMDSend = nullptr; // hidden: send period in cycles
    QTimer* TimerCan = nullptr;
    QTabWidget* PageControl3 = nullptr;
    QWidget* tsOscilScreen = nullptr;
    QWidget* tsOscilChannels = nullptr;
    QPushButton* VrEnableOscil = nullptr;
    QPushButton* VrZaprosOtvet = nullptr;
    QPushButton* vrStopOscilError = nullptr;
    QPushButton* vrStopOscilPwm = nullptr;
    QPushButton* vrRealOscil = nullptr;
    QPushButton* vrStopRedraw = nullptr;
    TRxSpinEdit* rxCountOscilCh = nullptr;
    TRxSpinEdit* rxOscilPeriod = nullptr;
    TRxSpinEdit* rxOscilStep = nullptr;
    TRxSpinEdit* rxUpdateCmd = nullptr;
    QLabel* LabelCountUpdateOscil = nullptr;
    QLabel* LabelErrorOscilBuf = nullptr;
    QLabel* LabelOscilSizeCanBuf = nullptr;
    QProgressBar* vrBufOscilN = nullptr;
    QLabel* LabelOscilRxTimeOut = nullptr;
    QPushButton* Button2 = nullptr;
    QListWidget* cbOscilCh = nullptr;
    QPushButton* BitBtn1 = nullptr;
    TiPlot* iPlot2 = nullptr;
    QTableWidget* GridSetupOscilCh = nullptr;
    QPushButton* bbNewOscilConfig = nullptr;
    QPushButton* bbOpenOscilConfig = nullptr;
    QPushButton* bbSaveOscilConfig = nullptr;
    QPushButton* bbSaveOscilConfigAs = nullptr;
    QPushButton* bbApplyCoef = nullptr;
    QLabel* LabelCurrentFileSetuoOscil = nullptr;
    QLabel* lbAboutKoef = nullptr;
    TRxSpinEdit* setupField(int i) const { return setupFields_[size_t(i)]; }

    // Closing: FormCloseQuery, then the window closes with OK.
    void done(int r) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void buildFixed();
    QWidget* buildLayoutEditor();
    QWidget* addRuntimeTab(QTabWidget* pages, const QString& caption, int margin);
    void buildLights(const TIniFile& ini);
    void buildAnalogIn(const TIniFile& ini);
    void buildAnalogOut(const TIniFile& ini);
    void buildCheckBoxOut(const TIniFile& ini);
    void showTab(QTabWidget* pages, int index);
    void setAnalogOutCaption(int n, const QString& caption);
    void setCheckBoxCaption(int n, const QString& caption);
    void setOutTabCaption(int k, const QString& caption);
    void setLampCaption(int n, const QString& caption);
    void setAnalogInCaption(int n, const QString& caption);
    void setChannelVisible(int channel, bool on);
    bool rightHeld() const { return rightButtonHeld ? rightButtonHeld() : false; }
    void setRS232(bool on);
    void buildCan();
    void buildOscil();
    void oscilFirstShow();
    void oscilActivate();
    void afterOscilRead();
    void saveOscilTable(const QString& fileName);
    // False when the file cannot be read as a table (*why, when given, says why).
    bool loadOscilTable(const QString& fileName, QString* why = nullptr);
    void applyDesignedWidths();
    // The outputs' columns at their designed widths where `room` holds them;
    // returns the width the window then needs.
    int fitColumns(int room);
    int designedAnalogWidth_ = 0, designedOutWidth_ = 0;
    // Where "Save data..." starts: DirectoryEdit10 without its last path element.
    QString dataFileFolder() const;
    // SaveDataDialog, the panel's one save dialog (plot data and the channel
    // table alike), proposing the given path.
    std::optional<QString> SaveDataDialogExecute(const QString& proposedPath);
    // prefix + the date and time of now + ".csv": the names the panel proposes.
    static QString stampedName(const char* prefix);
    uint32_t canBase() const;
    void setCanButtons(bool on);
    void setCanLampsIdle();
    // What the controls say to one CAN cycle, and what it does on the window.
    PanelCanCycle::Cycle canCycle(int frames, int sendPeriod);
    PanelCanCycle::Hooks canHooks();

    PanelSetup setup_;
    std::vector<QWidget*> outTabs_, inTabs_, lightTabs_, cbTabs_; // scroll contents per tab
    std::vector<TApdStatusLight*> lamps_;
    std::vector<QLabel*> lampSpacers_, lampLabels_;
    std::vector<QLabel*> aiLabels_;
    std::vector<TRxSpinEdit*> aiFields_;
    std::vector<QCheckBox*> aiChecks_;
    std::vector<QLabel*> aoLabels_;
    std::vector<TRxSpinEdit*> aoFields_;
    std::vector<QPushButton*> aoButtons_;
    std::vector<QCheckBox*> cbOut_;
    // Captions as the project file holds them (the widgets escape '&').
    std::vector<QString> lampCaps_, aiCaps_, aoCaps_, cbCaps_;
    std::vector<QString> outTabCaps_;
    std::vector<TRxSpinEdit*> setupFields_;
    TFormStorage* FormStorage2 = nullptr;
    StandActivation* activation_ = nullptr;

    bool SettingsChanged = false;
    bool busy_ = false;
    bool built_ = false;
    bool plotsReady_ = false;
    bool restoring_ = false;
    int good_ = 0;
    int fail_ = 0;
    int64_t memoLine_ = 0;
    QElapsedTimer plotStart_;
    bool channelsShownAll_ = true;
    PanelCanCycle can_{ReplyBuf, kLinkBufSize, values};
    OscilCollector oscil_;
    std::vector<OscilChannel> oscilChannels_;
    QChar oscilSeparator_ = QLatin1Char(',');
    int oscilRedraws_ = 0;
    bool oscilActivated_ = false;
    QWidget* smallHolder_ = nullptr;
    QWidget* graphHolder_ = nullptr;
};
