#pragma once
// The board test windows: one remote board of the project at a time, through
// the controller. Tk (8 switched outputs, 8 inputs) and Out (16 outputs) can
// switch outputs, also in a cycle over all channels; In shows 16 inputs, Adc
// 16 analog counts. Each can refresh its status automatically.
#include "platform/widgets/led_rectangle.h"
#include "service/protocol/terminal_context.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QDial;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class QVBoxLayout;

// What the four windows share: the board index, the two buttons, the
// automatic refresh.
class TBoardTestForm : public QWidget
{
    Q_OBJECT
  public:
    void PlaneIndexClick(int index);
    void UpdateStatusBtnClick();
    virtual void DefaultBtnClick() = 0;
    void UpdateStatusAuto_iLedClick();
    void StatusUpdateAuto_TimerTimer();

    // -1 until an index button is clicked; sent as all ones then.
    int32_t planeIndex() const { return planeIndex_; }

    std::vector<QRadioButton*> Page2_PlaneIndex; // Page2_PlaneIndex_is_<n>_RadioButton
    QPushButton* DefaultBtn = nullptr;           // TestOptica_Default_Btn (Adc: Default_Btn)
    QPushButton* UpdateStatusButton = nullptr;   // TestOptica_UpdateStatusBtn (Adc: UpdateStatusBtn)
    TiLedRectangle* UpdateStatusAuto_iLed = nullptr;
    QTimer* StatusUpdateAuto_Timer = nullptr;

  protected:
    TBoardTestForm(ServiceTerminalForm* terminal, const QString& objectName, const QString& captionBase,
                   int indexButtons, bool adcNames, QWidget* parent);

    // The status read with the busy flag held; on failure it clears what the
    // window shows.
    virtual void readStatus() = 0;
    virtual void clearShown() = 0;

    // Runs one command of the window's group with the board index first.
    bool command(uint8_t group, uint8_t cmd, std::vector<uint32_t> more = {},
                 const std::function<void(const T_ExtendBiosVar&)>& apply = {});

    // The window's own groups go between the index group and the buttons.
    QVBoxLayout* column() const { return column_; }
    void finishLayout();

    ServiceTerminalForm* terminal_;

  private:
    QString captionBase_;
    int32_t planeIndex_ = -1;
    QVBoxLayout* column_ = nullptr;
    QLabel* autoLabel_ = nullptr;
};

// Tk and Out: output lamps a click switches, the connector lamps and the
// cycle test.
class TOutputBoardTestForm : public TBoardTestForm
{
    Q_OBJECT
  public:
    void OutputLedClick(int channel);
    void DefaultBtnClick() override;
    void TestCycle_iLed_StatusClick();
    void TestCycle_iKnobPositionChange(double position);
    void TestCycleTimerTimer();

    int cycleChannel() const { return cycleChannel_; }

    std::vector<TiLedRectangle*> OutputLeds; // TestOptica_Tk_iLed_<n> / Out_iLed_<n>
    std::vector<TiLedRectangle*> InputLeds;  // TestOptica_Ak_iLed_<n> (Tk only)
    TiLedRectangle* SwitchLed = nullptr;     // TestOptica_Switch_iLed / Switch_iLed
    TiLedRectangle* PowerLed = nullptr;      // TestOptica_Power_iLed / Power_iLed
    QDial* TestCycle_iKnob = nullptr;        // seconds per channel, 0 to 4, in thousandths
    TiLedRectangle* TestCycle_iLed_Status = nullptr;
    QTimer* TestCycleTimer = nullptr;

  protected:
    struct Shape {
        const char* objectName;
        const char* captionBase;
        uint8_t group;
        int indexButtons;
        int outputs;
        int inputs;
        const char* outputLed; // name prefixes
        const char* inputLed;
        const char* switchLed;
        const char* powerLed;
        const char* outputCaption; // "tk" / "out"
        // Result words of the status read.
        int inputWord, outputWord, connectorWord;
    };
    TOutputBoardTestForm(const Shape& shape, ServiceTerminalForm* terminal, QWidget* parent);

    void readStatus() override;
    void clearShown() override;

  private:
    void refreshOutputLabels();
    Shape shape_;
    int cycleChannel_ = 0;
};

class TVArarozav_TkTestForm : public TOutputBoardTestForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_TkTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
};

class TVArarozav_OutTestForm : public TOutputBoardTestForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_OutTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
};

class TVArarozav_InTestForm : public TBoardTestForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_InTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
    void DefaultBtnClick() override;

    std::array<TiLedRectangle*, 16> In_iLed{};
    TiLedRectangle* Switch_iLed = nullptr;
    TiLedRectangle* Power_iLed = nullptr;

  protected:
    void readStatus() override;
    void clearShown() override;

  private:
    bool readInputs();
};

class TVArarozav_AdcTestForm : public TBoardTestForm
{
    Q_OBJECT
  public:
    explicit TVArarozav_AdcTestForm(ServiceTerminalForm* terminal, QWidget* parent = nullptr);
    void DefaultBtnClick() override;

    // The count a display shows, and the text it shows it with.
    double displayValue(int channel) const { return values_[size_t(channel)]; }
    std::array<QLabel*, 16> iAnalogDisplay{};

  protected:
    void readStatus() override;
    void clearShown() override;

  private:
    void setDisplay(int channel, double value);
    std::array<double, 16> values_{};
};
