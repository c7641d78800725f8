/*
 * Ties a board's command handlers, its widgets and its session state into one QWidget subclass.
 * The handlers, component pointers and counters are public, while the steps that build pages,
 * exchange data and change the mode are private. What has to outlast one handler call sits in
 * members that the handlers share: the board number, relay roles, mode, ping-pong fields and
 * transfer bytes. The max and min statistics have no numeric member here; they live in the texts
 * of the ADC fields, where ZimraAdcSample takes them from.
 */
#pragma once
// The insulation-resistance board window: the board's four relays, its
// serial bus registers, its two ADC channels with running statistics, its
// circuit, ADC and timing parameters, and its two measuring modes: Mode1,
// the insulation resistance, and Mode2, whose sample blocks the controller
// leaves in ping-pong buffers in its RAM for this window to fetch.
#include "board_window_common.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class TiPlot;

// The handlers are ordinary member functions, not declared slots, so they have to be connected by
// function pointer or lambda; a SLOT() string would not find them. Component pointers start as
// null, so a handler must not run before the widgets it uses have been created.
class TVArarozav_ZimraForm : public QWidget
{
    Q_OBJECT
  public:
    using Led = TiLedRectangle;
    // At 4 bytes a word, 1000 words make transfer_ 4000 bytes long; word 999 occupies bytes 3996
    // to 3999.
    static constexpr int kBufferWords = 1000;

    explicit TVArarozav_ZimraForm(ServiceTerminalForm* form, QWidget* parent = nullptr);

    // The board this window talks to: the first argument word of its commands.
    int32_t plane = 0;
    // Outside code can read the flag but not set it, unlike the public state around it.
    bool synchronized() const { return synchronized_; }

    // ---- state shown by nothing else
    uint32_t adcCounter = 0;
    uint32_t rizCounter = 0;
    uint32_t filterCounter = 0;
    // Each entry is a relay index as ZimraReleCaptions takes it. The initial zeros name relay 0
    // three times, which would put all three suffixes on caption "1"; marking "no relay" takes a
    // value of 4 or more.
    std::array<uint8_t, 3> releRoles{}; // reed relay, K1, K2
    uint8_t mode = 0;
    std::array<uint32_t, 5> pingPongConfig{};
    uint8_t pingPongState = 0;
    uint32_t pingPongHandle = 0;
    bool acknowledge = false;
    uint32_t pingPongAddress = 0;
    board_windows::ScrollingAxis plot1Axis{0, 100}, rizAxis{0, 10}, filterAxis{0, 1000};

    // ---- handlers
    void Command_Zimra_SynchronizeBtnClick();
    void ReleClick(int relay);
    void ReleBlocking_is_OffClick();
    void Command_Zimra_Serial_bus_WriteBtnClick();
    void Command_Zimra_Serial_bus_ReadBtnClick();
    void ParameterChange();
    void UpdateStatusBtnClick();
    void AcpStatisticClearBtnClick();
    void Riz_UpdateStatusBtnClick();
    void Riz_StatisticClearBtnClick();
    void Filter_UpdateStatusBtnClick();
    void Filter_StatisticClearBtnClick();
    void AutoLedClick(Led* led);
    void StatusUpdateAuto_TimerTimer();
    void Mode1_btnClick();
    void Mode2_btnClick();
    void ModeNone_btnClick();

    // ---- components
    QPushButton* Command_Zimra_SynchronizeBtn = nullptr;
    QTabWidget* PageControl1 = nullptr;
    std::array<QCheckBox*, 4> Command_Zimra_Rele{};
    std::array<QCheckBox*, 3> Command_Zimra_Led{};
    QCheckBox* ReleBlocking_is_Off = nullptr;
    QPushButton* Command_Zimra_Serial_bus_WriteBtn = nullptr;
    QLineEdit* Command_Zimra_Serial_bus_Write_Reg_address = nullptr;
    QLineEdit* Command_Zimra_Serial_bus_Write_Value_hex = nullptr;
    QPushButton* Command_Zimra_Serial_bus_ReadBtn = nullptr;
    QLineEdit* Command_Zimra_Serial_bus_Read_Reg_address = nullptr;
    QLineEdit* Command_Zimra_Serial_bus_Read_Value_hex = nullptr;
    QLineEdit* R1_Om = nullptr;
    QLineEdit* R2_Om = nullptr;
    QLineEdit* U_additional_V = nullptr;
    QLineEdit* Value_0_volt_min = nullptr;
    QLineEdit* Value_0_volt_max = nullptr;
    QLineEdit* U_calibrate_mV = nullptr;
    QLineEdit* Value_on_U_calibrate = nullptr;
    QRadioButton* Channel_0_useit = nullptr;
    QRadioButton* Channel_1_useit = nullptr;
    QLineEdit* Rele_OnOff_time_ms = nullptr;
    QLineEdit* Rele_Pause_time_ms = nullptr;
    QLineEdit* Measure_timeout_ms = nullptr;
    QComboBox* Measure_iterations = nullptr;
    QPushButton* UpdateStatusBtn = nullptr;
    Led* UpdateStatusAuto_iLed = nullptr;
    QPushButton* AcpStatisticClearBtn = nullptr;
    // Per channel (Ch0, Ch1): Zimra_Adc_DataCh<n>_<field>.
    struct AdcRow {
        // The seven fields mirror ZimraAdcFields one for one. The max and min texts double as the
        // running statistics that the next sample is compared with, so they must hold integers by
        // then.
        QLineEdit *hex, *dec, *max, *min, *delta, *percent, *average;
    };
    // The empty braces matter: AdcRow gives its pointers no initial value, and
    // value-initialization sets them to null.
    std::array<AdcRow, 2> Zimra_Adc_Data{};
    TiPlot* Plot1 = nullptr;
    QLineEdit* Riz_value_MOm = nullptr;
    QPushButton* Riz_UpdateStatusBtn = nullptr;
    Led* Riz_UpdateStatusAuto_iLed = nullptr;
    QPushButton* Riz_StatisticClearBtn = nullptr;
    TiPlot* Riz_Plot = nullptr;
    QPushButton* Filter_UpdateStatusBtn = nullptr;
    Led* Filter_UpdateStatusAuto_iLed = nullptr;
    QPushButton* Filter_StatisticClearBtn = nullptr;
    TiPlot* Filter_Plot = nullptr;
    QRadioButton* Mode1_btn = nullptr;
    QRadioButton* Mode2_btn = nullptr;
    QRadioButton* ModeNone_btn = nullptr;
    QTimer* StatusUpdateAuto_Timer = nullptr;

  private:
    void buildLayout();
    QWidget* buildTestPage();
    QWidget* buildTunePage();
    QWidget* buildAdcPage();
    QWidget* buildRizPage();
    QWidget* buildFilterPage();
    void wireHandlers();

    void synchronize();
    void applySynchronizePart1(const uint32_t* w);
    void interlock();
    void adcSample(int32_t ch0, int32_t ch1);
    bool adcRead();
    bool rizRead();
    bool fetchBuffer();
    bool pingPongStatus(bool ack);
    bool sendMode();
    void modeChange(uint8_t newMode);
    std::vector<uint32_t> parameterWords() const;
    void stopAuto();

    ServiceTerminalForm* form_;
    bool synchronized_ = false;
    // ZimraBufferWords reads four bytes per word and checks no length, so a word count passed with
    // this array must not exceed kBufferWords.
    std::array<uint8_t, 4 * kBufferWords> transfer_{};
};
