#pragma once
// The Hwp board window: measures the sixteen input voltages of one Hwp board
// and checks them against an expected voltage, runs the board's test 1 and
// checks the blocking delays against their allowed ranges, writes the trip
// levels and shows which of them are in error. Its wizard panel leads the
// engineer through the whole test in three stages (0, +1000 and -1000 mV).
// Every exchange is a service command through the terminal's command layer.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class LogMemo;
class ServiceTerminalForm;

namespace hwp
{
class AnalogDisplay;
class AnalogOutput;
class LedRectangle;
} // namespace hwp

class TVArarozav_HwpTestForm : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int kChannels = 16;

    // terminal: the service main window whose command layer and log every
    // command goes through; it owns this window.
    explicit TVArarozav_HwpTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
    ~TVArarozav_HwpTestForm() override;

    // ---- state
    int32_t board_index = -1;
    bool synchronized = false;
    bool levels_changed = true;
    int master_step = 0; // 0 idle; 1..3 waiting for the engineer to confirm a stage

    // ---- handlers
    void PlaneIndexClick(int index);
    void SyncBtnClick();
    void VoltageIn_UpdateStatusBtnClick();
    void Test1BtnClick();
    void LevelError_UpdateStatusBtnClick();
    void Level_all_minimum_setup_BtnClick();
    void Level_all_maximum_setup_BtnClick();
    void AnalogSorce_is_equalClick();
    void VoltageIn_UpdateStatusAuto_iLedClick();
    void LevelError_UpdateStatusAuto_iLedClick();
    void VoltageIn_StatusUpdateAuto_TimerTimer();
    void LevelError_StatusUpdateAuto_TimerTimer();
    void Master_StartNextBtnClick();
    void Master_StopBtnClick();

    // ---- operations; the caller holds the terminal's busy flag
    bool Synchronize();
    bool EnsureSynchronized();
    bool Measure();
    bool ReadStatus1();
    bool ReadStatus2();
    bool ReadStatus3();
    bool ReadStatus4();
    bool ReadStatus5();
    // test 1 with the mode and voltage words already made from the controls
    bool Test1(uint32_t modeWord, uint32_t voltageWord);
    bool ReadErrorStatus();
    bool LevelsSetup();
    bool VoltageCheck();
    bool DelayCheck();
    // The mode word from the controls; throws AppError for a channel text that is no integer.
    uint32_t Test1ModeWord() const;
    uint32_t Test1VoltageWord() const;

    // ---- components
    std::array<QRadioButton*, 2> PlaneIndex{};                     // Page2_PlaneIndex_is_<n>_RadioButton
    std::array<hwp::AnalogDisplay*, kChannels> VoltageDisplay{};   // iAnalogDisplay0..15
    std::array<hwp::AnalogOutput*, kChannels> Coefficient{};       // iAnalogOutput35..50
    std::array<hwp::AnalogOutput*, kChannels> DelayPlus{};         // iAnalogOutput1..16
    std::array<hwp::AnalogOutput*, kChannels> DelayMinus{};        // iAnalogOutput17..32
    std::array<hwp::AnalogOutput*, kChannels> DelayMinimum{};      // iAnalogOutput113..128
    std::array<hwp::AnalogOutput*, kChannels> DelayMaximum{};      // iAnalogOutput129..144
    std::array<hwp::AnalogOutput*, kChannels> LevelMinimum{};      // iAnalogOutput81..96
    std::array<hwp::AnalogOutput*, kChannels> LevelMaximum{};      // iAnalogOutput97..112
    std::array<hwp::LedRectangle*, kChannels> LevelMinimumError{}; // iLedRectangle1..16
    std::array<hwp::LedRectangle*, kChannels> LevelMaximumError{}; // iLedRectangle41..56
    hwp::LedRectangle* iLedRectangle17 = nullptr;                  // "суммарная ошибка"
    hwp::AnalogOutput* iAnalogOutput33 = nullptr;                  // all lower levels
    hwp::AnalogOutput* iAnalogOutput34 = nullptr;                  // all upper levels

    QCheckBox* AnalogSorce_is_equal = nullptr;
    hwp::AnalogOutput* AnalogSorce = nullptr;
    hwp::AnalogOutput* AnalogInputs_deviation_max = nullptr;
    std::array<QLabel*, 4> AnalogSorceLabels{};
    QGroupBox* Test1_GroupBox = nullptr;
    QCheckBox* Test_individual_error = nullptr;
    QLineEdit* Test1_take_voltage_on_channel = nullptr;
    QCheckBox* Fast_mode = nullptr;
    QPushButton* Test1Btn = nullptr;

    QPushButton* SyncBtn = nullptr;
    QPushButton* VoltageIn_UpdateStatusBtn = nullptr;
    QPushButton* LevelError_UpdateStatusBtn = nullptr;
    QPushButton* Level_all_minimum_setup_Btn = nullptr;
    QPushButton* Level_all_maximum_setup_Btn = nullptr;
    hwp::LedRectangle* VoltageIn_UpdateStatusAuto_iLed = nullptr;
    hwp::LedRectangle* LevelError_UpdateStatusAuto_iLed = nullptr;
    QTimer* VoltageIn_StatusUpdateAuto_Timer = nullptr;
    QTimer* LevelError_StatusUpdateAuto_Timer = nullptr;

    QPushButton* Master_StartNextBtn = nullptr;
    QPushButton* Master_StopBtn = nullptr;
    LogMemo* Master_memo = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void buildLayout();
    QWidget* buildVoltagePanel();
    QWidget* buildDelayPanel();
    QWidget* buildLevelPanel();
    QWidget* buildMasterPanel();
    void wireHandlers();

    // A button's action: the busy rule, errors shown in a message box.
    void action(const std::function<void()>& body);
    // A timer's tick: skipped silently while any command runs.
    void tick(const std::function<void()>& body);
    bool terminalAlive() const;
    bool command(uint8_t cmd, const std::vector<uint32_t>& more,
                 const std::function<void(const uint32_t*)>& apply);

    void voltageUpdate();
    void test1Run();
    void levelUpdate();
    void toggleAuto(hwp::LedRectangle* led, QTimer* timer);

    void clearVoltages();
    void clearDelays();
    void clearLevelLamps();

    // The wizard.
    void masterStop();
    bool masterPrepare(int voltage);
    bool masterMeasure();
    bool masterTest1();
    bool masterRunStage();
    // Adds `text` as a line of the wizard's memo, runs step and appends its outcome.
    bool masterStep(const QString& text, const std::function<bool()>& step);

    ServiceTerminalForm* terminal_;
    bool centred_ = false;
};
