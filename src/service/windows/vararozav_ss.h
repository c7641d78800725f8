#pragma once
// The speed-sensor board window: the board's protocol parameters within the
// ranges the board reports, the channels in use, the four channels' values
// and angles, a scan of tau while channel 0 is plotted, the eight IO lines
// driven by hand, and the board's work switch.
#include "board_window_common.h"
#include "xss.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TiPlot;

class TVArarozav_SsForm : public QWidget
{
    Q_OBJECT
  public:
    using Led = TiLedRectangle;
    // The IO test's columns, in the order of the eight masks of its reply.
    enum IoColumn { RedeReg, RedeEn, TxSorce, TxReg, TxEn, RedeStatus, TxStatus, RxStatus, kIoColumns };
    static constexpr int kIoLines = 8;
    // A configuration of the IO lines: its steps as data.
    struct IoSequence;

    explicit TVArarozav_SsForm(ServiceTerminalForm* form, QWidget* parent = nullptr);

    // The board this window talks to: the first argument word of its commands.
    int32_t plane = 0;
    bool synchronized() const { return synchronized_; }
    bool scanRunning() const { return scanRunning_; }
    // The tau scan's x axis: a span of 1000 ns from 0, following a scan that runs past it.
    board_windows::ScrollingAxis tayAxis{0, 1000};

    T_kvo_ss_config_external_parameter_Time_v2 PauseDescriptor, TayDescriptor, TimeoutDescriptor,
        FilterDescriptor;
    T_kvo_ss_config_external_parameter_Value_v1 ValueBitsDescriptor;

    // ---- handlers
    void Command_SynchronizeBtnClick();
    void ParameterChange();
    void ParameterLedRectangleChange(int channel);
    void UpdateStatusBtnClick();
    void UpdateStatusAuto_iLedClick();
    void StatusUpdateAuto_TimerTimer();
    void iLed_EnableWorkClick();
    void TayTune_BtnClick();
    void TestIO_update_status_BtnClick();
    void IoLedClick(int column, int line);
    void iLedArrow_ch0_1_to_ch2_3Click();
    void iLedArrow_ch2_3_to_ch0_1Click();
    void TestIO_Default_BtnClick();

    // ---- components
    QTabWidget* PageControl1 = nullptr;
    QPushButton* Command_SynchronizeBtn = nullptr;
    QComboBox* Tay_min_ns = nullptr;
    QComboBox* Tay_max_ns = nullptr;
    QPushButton* TayTune_Btn = nullptr;
    TiPlot* TayTune_Plot = nullptr;
    QComboBox* Pause_ns = nullptr;
    QComboBox* Timeout_period_ns = nullptr;
    QComboBox* Tay_ns = nullptr;
    QComboBox* Value_bits = nullptr;
    QComboBox* Filter_ns = nullptr;
    std::array<Led*, 4> Channel_useit{}; // Channel<n>_useit
    std::array<Led*, 4> Ch_live_iLed{};  // Ch<n>_live_iLed
    std::array<QLineEdit*, 4> Ch_value{};
    std::array<QLineEdit*, 4> Ch_angle{};
    QPushButton* UpdateStatusBtn = nullptr;
    Led* UpdateStatusAuto_iLed = nullptr;
    Led* iLed_EnableWork = nullptr;
    std::array<std::array<Led*, kIoLines>, kIoColumns> IoLed{}; // [column][line]
    QPushButton* TestIO_update_status_Btn = nullptr;
    board_windows::TiLedArrow* iLedArrow_ch0_1_to_ch2_3 = nullptr;
    board_windows::TiLedArrow* iLedArrow_ch2_3_to_ch0_1 = nullptr;
    QPushButton* TestIO_Default_Btn = nullptr;
    QTimer* StatusUpdateAuto_Timer = nullptr;

  private:
    void buildLayout();
    QWidget* buildTayPage();
    QWidget* buildTunePage();
    QWidget* buildDataPage();
    QWidget* buildIoPage();
    void synchronize();
    bool sendParameters();
    bool dataRead();
    void data_update(int channel, const SsChannelData& d, int64_t bits);
    bool ioTest(uint32_t request);
    void showIoTexts();
    void setIo(IoColumn column, int from, int to, bool on);
    void runIoSequence(const IoSequence& sequence);
    void TayTune();
    void stopAuto();
    // Writes the combo's text without its change handler: the caller sends.
    static void setTextQuiet(QComboBox* box, const QString& text);
    static void fill(QComboBox* box, const QStringList& items, bool enabled);

    ServiceTerminalForm* form_;
    bool synchronized_ = false;
    bool scanRunning_ = false;
};
