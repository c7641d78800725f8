/*
 * Runs the test windows for the output, input and analog boards. The common form owns the board
 * index, the update button and the auto-refresh timer, and puts the index in front of the
 * arguments of each command; the derived forms choose the commands and turn the reply words into
 * lamps or numbers. A failed command clears what is shown, so old readings do not pass for current
 * ones. Clicks that send commands run under the busy rule, while the timers first look at
 * TerminalContext.Busy and give up their turn when it is set.
 */
#include "vararozav_board_tests.h"

#include "platform/ticks.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/led_rectangle.h"
#include "vararozav_board_support.h"

#include <QDial>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

constexpr int kAutoRefreshMs = 500;
constexpr int kCycleMs = 2000;
constexpr int kKnobSteps = 1000; // knob positions are kept in thousandths
// Keeps the knob's zero position from giving a zero interval, with which a QTimer fires on every
// pass of the event loop.
constexpr int kShortestCycleMs = 10;

// A status bit of the boards is active low: its lamp is lit for 0.
bool litFor(uint32_t word, int bit)
{
    // The shift binds tighter than the mask. For word 0xFFFB, bit 2 is 0, so its lamp is lit, and
    // the lamps of bits 0 and 1 stay dark.
    return (word >> bit & 1u) == 0;
}

// A lamp a click switches shows what the click will do.
const QString kClickOff = QStringLiteral("Off");
const QString kClickOn = QStringLiteral("On");

TiLedRectangle* led(QWidget* parent, const QString& name)
{
    auto* l = new TiLedRectangle(parent);
    l->setObjectName(name);
    l->setActiveColor(QColor(0, 230, 0));
    l->setInactiveColor(QColor(0, 80, 0));
    l->setPreferredSize({34, 22});
    l->setMinimumSize(24, 16);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

// A lamp with its caption below, as the board's front panel reads.
QWidget* labelled(QWidget* parent, TiLedRectangle* lamp, const QString& caption)
{
    auto* cell = new QWidget(parent);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(lamp, 0, Qt::AlignHCenter);
    v->addWidget(new QLabel(caption, cell), 0, Qt::AlignHCenter);
    return cell;
}

} // namespace

// ---- the common part

TBoardTestForm::TBoardTestForm(ServiceTerminalForm* terminal, const QString& objectName,
                               const QString& captionBase, int indexButtons, bool adcNames, QWidget* parent)
    : QWidget(parent, Qt::Window), terminal_(terminal), captionBase_(captionBase)
{
    setObjectName(objectName);
    // No index button is checked at the start, so the title keeps its dots until PlaneIndexClick
    // puts a number there.
    setWindowTitle(captionBase + QStringLiteral(" ..."));
    column_ = new QVBoxLayout(this);

    auto* indexes = new QGroupBox(QStringLiteral("выбор индекса платы"), this);
    indexes->setObjectName(QStringLiteral("PlaneIndexGroup"));
    auto* ih = new QHBoxLayout(indexes);
    for (int i = 0; i < indexButtons; ++i) {
        auto* b = new QRadioButton(QString::number(i), indexes);
        b->setObjectName(QStringLiteral("Page2_PlaneIndex_is_%1_RadioButton").arg(i));
        ih->addWidget(b);
        Page2_PlaneIndex.push_back(b);
        // toggled is also emitted for the button that loses the check; without the test on the
        // flag, the old index could be stored after the new one.
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                RunGuarded([&] { PlaneIndexClick(i); });
        });
    }
    column_->addWidget(indexes);

    DefaultBtn = new QPushButton(QStringLiteral("Default"), this);
    DefaultBtn->setObjectName(adcNames ? QStringLiteral("Default_Btn")
                                       : QStringLiteral("TestOptica_Default_Btn"));
    UpdateStatusButton = new QPushButton(QStringLiteral("Обновить статус"), this);
    UpdateStatusButton->setObjectName(adcNames ? QStringLiteral("UpdateStatusBtn")
                                               : QStringLiteral("TestOptica_UpdateStatusBtn"));
    UpdateStatusAuto_iLed = led(this, QStringLiteral("UpdateStatusAuto_iLed"));
    UpdateStatusAuto_iLed->showState(kClickOff, kClickOn);
    autoLabel_ = new QLabel(QStringLiteral("Обновить статус автоматически"), this);
    StatusUpdateAuto_Timer = new QTimer(this);
    StatusUpdateAuto_Timer->setObjectName(QStringLiteral("StatusUpdateAuto_Timer"));
    // The timer is set up but not started here; the lamp's click handler passes it to
    // SwitchTimerLamp.
    StatusUpdateAuto_Timer->setInterval(kAutoRefreshMs);

    // The handlers run inside RunGuarded because an exception must not leave a slot and travel
    // through Qt's event loop.
    connect(DefaultBtn, &QPushButton::clicked, this, [this] { RunGuarded([this] { DefaultBtnClick(); }); });
    connect(UpdateStatusButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { UpdateStatusBtnClick(); }); });
    connect(UpdateStatusAuto_iLed, &TiLedRectangle::clicked, this,
            [this] { RunGuarded([this] { UpdateStatusAuto_iLedClick(); }); });
    connect(StatusUpdateAuto_Timer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { StatusUpdateAuto_TimerTimer(); }); });
}

// Kept apart from the constructor so that derived forms can add their own groups to the column
// first. Each derived constructor calls it once, after its groups are in place; the widgets it
// places already exist by then.
void TBoardTestForm::finishLayout()
{
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefaultBtn);
    buttons->addWidget(UpdateStatusButton);
    buttons->addStretch();
    buttons->addWidget(UpdateStatusAuto_iLed);
    buttons->addWidget(autoLabel_);
    column_->addLayout(buttons);
    column_->addStretch();
}

// Sends nothing to the board. The new index takes effect with the next command, and the lamps keep
// their last state until then.
void TBoardTestForm::PlaneIndexClick(int index)
{
    planeIndex_ = index;
    setWindowTitle(captionBase_ + QString::number(index));
}

bool TBoardTestForm::command(uint8_t group, uint8_t cmd, std::vector<uint32_t> more,
                             const std::function<void(const T_ExtendBiosVar&)>& apply)
{
    // The board index is the first argument word: switching off output 5 of board 2 sends 2, 5, 1.
    // As a request carries at most 16 words, more may hold at most 15. It is taken by value, so
    // the caller's list is not changed.
    more.insert(more.begin(), uint32_t(planeIndex_));
    return RunServiceCommand(terminal_, group, cmd, more, apply);
}

// readStatus does not take the busy rule itself, because the click handlers also call it from
// inside their own RunUnderBusyRule.
void TBoardTestForm::UpdateStatusBtnClick()
{
    RunUnderBusyRule([this] { readStatus(); });
}

void TBoardTestForm::UpdateStatusAuto_iLedClick()
{
    SwitchTimerLamp(*UpdateStatusAuto_iLed, *StatusUpdateAuto_Timer);
    // The lamp's caption depends on its state, so it is set again after the switch.
    UpdateStatusAuto_iLed->showState(kClickOff, kClickOn);
}

void TBoardTestForm::StatusUpdateAuto_TimerTimer()
{
    // Another window's command is running: this refresh is simply skipped.
    if (TerminalContext.Busy)
        return;
    // Takes the same path as the button, so a timed refresh follows the busy rule too.
    UpdateStatusBtnClick();
}

// ---- Tk and Out

TOutputBoardTestForm::TOutputBoardTestForm(const Shape& shape, ServiceTerminalForm* terminal, QWidget* parent)
    : TBoardTestForm(terminal, QLatin1String(shape.objectName), QLatin1String(shape.captionBase),
                     shape.indexButtons, false, parent),
      shape_(shape)
{
    auto* outputs = new QGroupBox(QStringLiteral("Выходы"), this);
    auto* og = new QGridLayout(outputs);
    // Lamps stand in rows of eight: output 9 goes to row 1, column 1. The lamp's position in
    // OutputLeds is both its channel number in commands and its bit number in the status word, so
    // the order of creation matters.
    for (int i = 0; i < shape.outputs; ++i) {
        TiLedRectangle* l = led(outputs, QLatin1String(shape.outputLed) + QString::number(i));
        OutputLeds.push_back(l);
        og->addWidget(labelled(outputs, l, QLatin1String(shape.outputCaption) + QString::number(i)), i / 8,
                      i % 8);
        connect(l, &TiLedRectangle::clicked, this, [this, i] { RunGuarded([&] { OutputLedClick(i); }); });
    }
    column()->addWidget(outputs);

    // A board without inputs gets no group, and InputLeds stays empty, so the later loops over it
    // do nothing.
    if (shape.inputs > 0) {
        auto* inputs = new QGroupBox(QStringLiteral("Входы"), this);
        auto* ig = new QGridLayout(inputs);
        for (int i = 0; i < shape.inputs; ++i) {
            TiLedRectangle* l = led(inputs, QLatin1String(shape.inputLed) + QString::number(i));
            InputLeds.push_back(l);
            ig->addWidget(labelled(inputs, l, QStringLiteral("ak%1").arg(i)), i / 8, i % 8);
        }
        column()->addWidget(inputs);
    }

    auto* connector = new QHBoxLayout;
    SwitchLed = led(this, QLatin1String(shape.switchLed));
    PowerLed = led(this, QLatin1String(shape.powerLed));
    connector->addWidget(labelled(this, SwitchLed, QStringLiteral("Разъём")));
    connector->addWidget(labelled(this, PowerLed, QStringLiteral("Питание разъёма")));
    connector->addStretch();
    column()->addLayout(connector);

    auto* cycle = new QGroupBox(QStringLiteral("Тест по кругу"), this);
    cycle->setObjectName(QStringLiteral("TestCycleGroup"));
    auto* ch = new QHBoxLayout(cycle);
    TestCycle_iKnob = new QDial(cycle);
    TestCycle_iKnob->setObjectName(QStringLiteral("TestCycle_iKnob"));
    // The dial holds integers, so 0 to 4000 stands for 0 to 4 seconds per channel.
    TestCycle_iKnob->setRange(0, 4 * kKnobSteps);
    TestCycle_iKnob->setNotchesVisible(true);
    // Set before valueChanged is connected, so the handler does not run for it; the timer gets the
    // matching 2000 ms separately below. Change both together.
    TestCycle_iKnob->setValue(2 * kKnobSteps);
    TestCycle_iLed_Status = led(cycle, QStringLiteral("TestCycle_iLed_Status"));
    TestCycle_iLed_Status->showState(kClickOff, kClickOn);
    ch->addWidget(TestCycle_iKnob);
    ch->addWidget(new QLabel(QStringLiteral("Время на\r\nканал, сек."), cycle));
    ch->addWidget(TestCycle_iLed_Status);
    ch->addStretch();
    column()->addWidget(cycle);
    TestCycleTimer = new QTimer(this);
    TestCycleTimer->setObjectName(QStringLiteral("TestCycleTimer"));
    TestCycleTimer->setInterval(kCycleMs);

    connect(TestCycle_iKnob, &QDial::valueChanged, this,
            [this](int v) { RunGuarded([&] { TestCycle_iKnobPositionChange(double(v) / kKnobSteps); }); });
    connect(TestCycle_iLed_Status, &TiLedRectangle::clicked, this,
            [this] { RunGuarded([this] { TestCycle_iLed_StatusClick(); }); });
    connect(TestCycleTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { TestCycleTimerTimer(); }); });

    finishLayout();
    refreshOutputLabels();
}

// Call this after changing the output lamps, since the caption of each one depends on whether it
// is lit.
void TOutputBoardTestForm::refreshOutputLabels()
{
    for (TiLedRectangle* l : OutputLeds)
        l->showState(kClickOff, kClickOn);
}

void TOutputBoardTestForm::clearShown()
{
    for (TiLedRectangle* l : OutputLeds)
        l->setActive(false);
    for (TiLedRectangle* l : InputLeds)
        l->setActive(false);
    SwitchLed->setActive(false);
    PowerLed->setActive(false);
    refreshOutputLabels();
}

// One reply fills all the lamps. The shape says which result word holds the outputs, the inputs
// and the connector bits, and lamp i takes bit i: an output word ending in 0xFE lights output 0
// and leaves outputs 1 to 7 dark. If the command fails, all lamps go dark, which then means
// unknown and not switched off.
void TOutputBoardTestForm::readStatus()
{
    const bool ok = command(shape_.group, 2, {}, [this](const T_ExtendBiosVar& r) {
        for (size_t i = 0; i < OutputLeds.size(); ++i)
            OutputLeds[i]->setActive(litFor(r.data_in[shape_.outputWord], int(i)));
        for (size_t i = 0; i < InputLeds.size(); ++i)
            InputLeds[i]->setActive(litFor(r.data_in[shape_.inputWord], int(i)));
        SwitchLed->setActive(litFor(r.data_in[shape_.connectorWord], 3));
        PowerLed->setActive(litFor(r.data_in[shape_.connectorWord], 2));
        refreshOutputLabels();
    });
    if (!ok)
        clearShown();
}

void TOutputBoardTestForm::OutputLedClick(int channel)
{
    RunUnderBusyRule([this, channel] {
        TiLedRectangle* l = OutputLeds.at(size_t(channel));
        // Must be read before the lamp is darkened, because it decides the level to send: a lit
        // output gets 1 and goes off, a dark one gets 0 and goes on. The lamp stays dark during
        // the command, and its new state comes from reading the board back, not from the level
        // sent.
        const bool wasLit = l->active();
        l->setActive(false);
        l->showState(kClickOff, kClickOn);
        // The level is the bit the output takes: 1 switches it off.
        if (command(shape_.group, 1, {uint32_t(channel), wasLit ? 1u : 0u}))
            readStatus();
        else
            clearShown();
    });
}

// Darkens the output lamps before entering the busy rule, then sends channel 0 with level 1, the
// same words as a click on output 0 while it is lit. The status read afterwards shows what the
// board reports for all outputs.
void TOutputBoardTestForm::DefaultBtnClick()
{
    for (TiLedRectangle* l : OutputLeds)
        l->setActive(false);
    refreshOutputLabels();
    RunUnderBusyRule([this] {
        if (command(shape_.group, 1, {0u, 1u}))
            readStatus();
        else
            clearShown();
    });
}

void TOutputBoardTestForm::TestCycle_iLed_StatusClick()
{
    SwitchTimerLamp(*TestCycle_iLed_Status, *TestCycleTimer);
    // Reset on switching on and off alike, so a new cycle begins with output 0. The timer cannot
    // fire before this line, as its events wait for the event loop.
    cycleChannel_ = 0;
    TestCycle_iLed_Status->showState(kClickOff, kClickOn);
}

void TOutputBoardTestForm::TestCycle_iKnobPositionChange(double position)
{
    // The position is in seconds. Rounding removes the error of dividing by 1000 and multiplying
    // back, so step 1500 gives exactly 1500 ms; step 5 is raised to 10 ms. Setting the interval of
    // a running QTimer starts its wait afresh.
    const int64_t ms = RoundHalfEven(position * 1000.0);
    TestCycleTimer->setInterval(ms <= kShortestCycleMs ? kShortestCycleMs : int(ms));
}

void TOutputBoardTestForm::TestCycleTimerTimer()
{
    // While another command runs the channel waits, so none is skipped.
    if (TerminalContext.Busy)
        return;
    // A tick acts as a click, so it reverses the output instead of pulsing it. With 8 outputs at 2
    // seconds each, a round takes 16 seconds, and if the commands succeed the next round switches
    // the outputs back.
    OutputLedClick(cycleChannel_);
    // Goes on to the next channel even when the command failed, and from the last one back to 0.
    // The shape must have at least one output, or this would divide by zero.
    cycleChannel_ = (cycleChannel_ + 1) % int(OutputLeds.size());
}

// The shape is filled by position, so a field moved or inserted in Shape shifts the values here,
// and neighbours of the same type would still compile.
TVArarozav_TkTestForm::TVArarozav_TkTestForm(ServiceTerminalForm* terminal, QWidget* parent)
    : TOutputBoardTestForm({"VArarozav_TkTestForm", "Plane Tk", 15, 4, 8, 8, "TestOptica_Tk_iLed_",
                            "TestOptica_Ak_iLed_", "TestOptica_Switch_iLed", "TestOptica_Power_iLed", "tk", 0,
                            1, 3},
                           terminal, parent)
{
}

TVArarozav_OutTestForm::TVArarozav_OutTestForm(ServiceTerminalForm* terminal, QWidget* parent)
    : TOutputBoardTestForm({"VArarozav_OutTestForm", "Plane Out", 16, 3, 16, 0, "Out_iLed_", "",
                            "Switch_iLed", "Power_iLed", "out", 0, 0, 1},
                           terminal, parent)
{
}

// ---- In

TVArarozav_InTestForm::TVArarozav_InTestForm(ServiceTerminalForm* terminal, QWidget* parent)
    : TBoardTestForm(terminal, QStringLiteral("VArarozav_InTestForm"), QStringLiteral("Plane In"), 3, false,
                     parent)
{
    // These lamps only display: no click is connected and no click caption is set, so clearShown
    // has no captions to refresh.
    auto* inputs = new QGroupBox(QStringLiteral("Входы"), this);
    auto* ig = new QGridLayout(inputs);
    for (int i = 0; i < 16; ++i) {
        In_iLed[size_t(i)] = led(inputs, QStringLiteral("In_iLed_%1").arg(i));
        ig->addWidget(labelled(inputs, In_iLed[size_t(i)], QStringLiteral("in%1").arg(i)), i / 8, i % 8);
    }
    column()->addWidget(inputs);
    auto* connector = new QHBoxLayout;
    Switch_iLed = led(this, QStringLiteral("Switch_iLed"));
    Power_iLed = led(this, QStringLiteral("Power_iLed"));
    connector->addWidget(labelled(this, Switch_iLed, QStringLiteral("Разъём")));
    connector->addWidget(labelled(this, Power_iLed, QStringLiteral("Питание разъёма")));
    connector->addStretch();
    column()->addLayout(connector);
    finishLayout();
}

void TVArarozav_InTestForm::clearShown()
{
    for (TiLedRectangle* l : In_iLed)
        l->setActive(false);
    Switch_iLed->setActive(false);
    Power_iLed->setActive(false);
}

// Lit means active for all inputs once board 0 is corrected. There, 0xFF01 becomes 0xFFFE after
// the XOR, so input 0 is lit and the rest are dark; bits 8..15 are left as they came. The caller
// must already be under the busy rule.
bool TVArarozav_InTestForm::readInputs()
{
    const bool ok = command(17, 2, {}, [this](const T_ExtendBiosVar& r) {
        uint32_t inputs = r.data_in[0];
        // Board 0 reports its first eight inputs active high.
        if (planeIndex() == 0)
            inputs ^= 0xFFu;
        for (int i = 0; i < 16; ++i)
            In_iLed[size_t(i)]->setActive(litFor(inputs, i));
        Switch_iLed->setActive(litFor(r.data_in[1], 3));
        Power_iLed->setActive(litFor(r.data_in[1], 2));
    });
    if (!ok)
        clearShown();
    return ok;
}

void TVArarozav_InTestForm::readStatus()
{
    // Command 1 has to succeed before the inputs are read with command 2. If it fails, the lamps
    // are cleared and no read is sent.
    if (!command(17, 1)) {
        clearShown();
        return;
    }
    readInputs();
}

// Reads the inputs with command 2 alone, without the command 1 that readStatus sends first.
void TVArarozav_InTestForm::DefaultBtnClick()
{
    RunUnderBusyRule([this] { readInputs(); });
}

// ---- Adc

TVArarozav_AdcTestForm::TVArarozav_AdcTestForm(ServiceTerminalForm* terminal, QWidget* parent)
    : TBoardTestForm(terminal, QStringLiteral("VArarozav_AdcTestForm"), QStringLiteral("Plane Adc"), 2, true,
                     parent)
{
    auto* inputs = new QGroupBox(QStringLiteral("Аналоговые входы, Вольт"), this);
    auto* g = new QGridLayout(inputs);
    for (int i = 0; i < 16; ++i) {
        auto* d = new QLabel(inputs);
        d->setObjectName(QStringLiteral("iAnalogDisplay%1").arg(i));
        d->setFrameShape(QFrame::Panel);
        d->setFrameShadow(QFrame::Sunken);
        d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        d->setMinimumWidth(80);
        iAnalogDisplay[size_t(i)] = d;
        // Fills column by column, each channel taking a caption cell and a value cell: in9 goes to
        // row 1, columns 2 and 3.
        g->addWidget(new QLabel(QStringLiteral("in%1").arg(i), inputs), i % 8, (i / 8) * 2);
        g->addWidget(d, i % 8, (i / 8) * 2 + 1);
        // Must follow the storing of the label pointer, which setDisplay writes through.
        setDisplay(i, 0);
    }
    column()->addWidget(inputs);
    finishLayout();
}

void TVArarozav_AdcTestForm::setDisplay(int channel, double value)
{
    // Keeps the number itself beside the text, which is rounded to three decimals.
    values_[size_t(channel)] = value;
    iAnalogDisplay[size_t(channel)]->setText(QString::number(value, 'f', 3));
}

void TVArarozav_AdcTestForm::clearShown()
{
    for (int i = 0; i < 16; ++i)
        setDisplay(i, 0);
}

void TVArarozav_AdcTestForm::readStatus()
{
    const bool first = command(18, 1, {}, [this](const T_ExtendBiosVar& r) {
        for (int i = 0; i < 16; ++i)
            setDisplay(i, double(r.data_in[i / 2] >> (16 * (i % 2)) & 0xFFFFu));
    });
    // The second half is read for the controller's sake; nothing of it is shown.
    if (!first || !command(18, 2))
        clearShown();
}

// Zeroes the display before entering the busy rule, then does an ordinary read; no separate reset
// command is sent to the board.
void TVArarozav_AdcTestForm::DefaultBtnClick()
{
    clearShown();
    RunUnderBusyRule([this] { readStatus(); });
}
