/*
 * Turns the window's buttons and timer ticks into service commands for the selected board and
 * spreads the replies over its boxes, displays and lamps. Handlers that talk to the board pass
 * their work to action or tick, which run it under the terminal's busy rule; each exchange then
 * goes through command, which puts the board index first. Measuring, test 1 and the level update
 * need the coefficients, limits and levels from Synchronize, so they make sure of it first and
 * stop at the step that fails. VoltageCheck and DelayCheck send nothing and judge what is on
 * screen, so editing a limit can rerun them.
 */
#include "vararozav_test_hwp.h"

#include "hwp_instruments.h"
#include "hwp_test_logic.h"
#include "platform/str_to_int.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/screen_fit.h"
#include "service/protocol/terminal_context.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace
{

// Every request of this window goes to this group; the codes below select the operation within it.
// The status codes fetch data for the controls, while kMeasure, kTest1 and kLevelsSetup are sent
// without reading anything from their reply.
constexpr uint8_t kGroupHwp = 19;
constexpr uint8_t kStatus1 = 1, kStatus2 = 2, kStatus3 = 3, kStatus4 = 4, kStatus5 = 5;
constexpr uint8_t kMeasure = 10, kTest1 = 11, kErrorStatus = 12, kLevelsSetup = 13;

const QColor kFailColor = Qt::red;
const QColor kDisplayColor = Qt::black;

} // namespace

TVArarozav_HwpTestForm::TVArarozav_HwpTestForm(ServiceTerminalForm* terminal, QWidget* parent)
    : QWidget(parent, Qt::Window), terminal_(terminal)
{
    setObjectName(QStringLiteral("VArarozav_HwpTestForm"));
    setWindowTitle(QStringLiteral("Plane Hwp ..."));
    // The controls must exist before wireHandlers connects them, since until then the component
    // pointers are null. It also means that nothing buildLayout sets up can set off a handler.
    buildLayout();
    wireHandlers();
}

TVArarozav_HwpTestForm::~TVArarozav_HwpTestForm()
{
    // Ticks must not reach a window on its way out.
    VoltageIn_StatusUpdateAuto_Timer->stop();
    LevelError_StatusUpdateAuto_Timer->stop();
}

void TVArarozav_HwpTestForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Together with centred_ this centres the window on its first real show only, so a
    // place the user moved it to survives hiding and showing again.
    if (!e->spontaneous() && !centred_) {
        CentreOnScreen(this);
        centred_ = true;
    }
}

// ---- the busy rule and the command layer

bool TVArarozav_HwpTestForm::terminalAlive() const
{
    // Only the terminal that created this window may carry its commands.
    return terminal_ && TerminalContext.Form == terminal_;
}

void TVArarozav_HwpTestForm::action(const std::function<void()>& body)
{
    // The terminal is tested when the click is handled, not when the window is built: if another
    // terminal has become current, the click does nothing. A busy terminal is left to
    // RunUnderBusyRule, unlike in tick.
    RunGuarded([&] {
        if (terminalAlive())
            RunUnderBusyRule(body);
    });
}

void TVArarozav_HwpTestForm::tick(const std::function<void()>& body)
{
    // Returning before RunGuarded and the busy rule are entered keeps a tick that falls into a
    // running command silent. Nothing is queued; the repeating timer simply tries again at its
    // next interval.
    if (TerminalContext.Busy || !terminalAlive())
        return;
    RunGuarded([&] { RunUnderBusyRule(body); });
}

bool TVArarozav_HwpTestForm::command(uint8_t cmd, const std::vector<uint32_t>& more,
                                     const std::function<void(const uint32_t*)>& apply)
{
    // The board index leads the arguments of every command. Test 1 therefore sends three words
    // (index, mode, voltage) and the level setup sixteen (index plus fifteen). The initial index
    // of -1 becomes 0xFFFFFFFF in this unsigned list.
    std::vector<uint32_t> args{uint32_t(board_index)};
    args.insert(args.end(), more.begin(), more.end());
    // An empty apply, which callers pass as {}, marks a command whose reply fills no control.
    // Otherwise apply gets the reply words only for the length of the call and must copy what it
    // needs out of them.
    return RunServiceCommand(terminal_, kGroupHwp, cmd, args, [&](const T_ExtendBiosVar& r) {
        if (apply)
            apply(r.data_in);
    });
}

// ---- clearing what a failed command would have filled

void TVArarozav_HwpTestForm::clearVoltages()
{
    // Zeroing the value and dropping the red background go together: a failed exchange must leave
    // neither an old reading nor an old verdict on screen.
    for (hwp::AnalogDisplay* d : VoltageDisplay) {
        d->setValue(0);
        d->setBackgroundColor(kDisplayColor);
    }
}

void TVArarozav_HwpTestForm::clearDelays()
{
    for (auto* boxes : {&DelayPlus, &DelayMinus})
        for (hwp::AnalogOutput* b : *boxes) {
            b->setValue(0);
            b->setColor(hwp::AnalogOutput::windowColor());
        }
}

void TVArarozav_HwpTestForm::clearLevelLamps()
{
    for (auto* lamps : {&LevelMinimumError, &LevelMaximumError})
        for (hwp::LedRectangle* l : *lamps)
            l->setActive(false);
}

// ---- operations

bool TVArarozav_HwpTestForm::ReadStatus1()
{
    // The raw signed reading is scaled by the channel's coefficient box, so ReadStatus5 must have
    // filled those boxes first. A raw -200 with a coefficient of 5 is shown as -1000.
    const bool ok = command(kStatus1, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i)
            VoltageDisplay[size_t(i)]->setValue(double(hwp::channelSigned(w, i)) *
                                                Coefficient[size_t(i)]->value());
    });
    if (!ok)
        clearVoltages();
    return ok;
}

bool TVArarozav_HwpTestForm::ReadStatus2()
{
    // The reply holds two tables one after the other: the sixteen "plus" delays start at word 0
    // and the "minus" delays at word 8. ReadStatus3 and ReadStatus4 split their minimum and
    // maximum tables in the same way.
    const bool ok = command(kStatus2, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i) {
            DelayPlus[size_t(i)]->setValue(hwp::channelHalf(w, i));
            DelayMinus[size_t(i)]->setValue(hwp::channelHalf(w + 8, i));
        }
    });
    if (!ok)
        clearDelays();
    return ok;
}

bool TVArarozav_HwpTestForm::ReadStatus3()
{
    const bool ok = command(kStatus3, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i) {
            DelayMinimum[size_t(i)]->setValue(hwp::channelHalf(w, i));
            DelayMaximum[size_t(i)]->setValue(hwp::channelHalf(w + 8, i));
        }
    });
    if (!ok)
        clearDelays();
    return ok;
}

bool TVArarozav_HwpTestForm::ReadStatus4()
{
    // Setting a level box to a new value fires valueChanged, which wireHandlers ties to
    // levels_changed. Levels just read can thus be sent back to the board by the next levelUpdate.
    const bool ok = command(kStatus4, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i) {
            LevelMinimum[size_t(i)]->setValue(hwp::channelSigned(w, i));
            LevelMaximum[size_t(i)]->setValue(hwp::channelSigned(w + 8, i));
        }
    });
    if (!ok)
        clearDelays();
    return ok;
}

bool TVArarozav_HwpTestForm::ReadStatus5()
{
    const bool ok = command(kStatus5, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i)
            Coefficient[size_t(i)]->setValue(hwp::channelHalf(w, i));
    });
    if (!ok)
        clearDelays();
    return ok;
}

bool TVArarozav_HwpTestForm::Synchronize()
{
    // The flag is dropped first and raised only after all three reads succeed. A failure halfway
    // therefore leaves it false, and the next EnsureSynchronized reads everything again.
    synchronized = false;
    if (!ReadStatus3() || !ReadStatus4() || !ReadStatus5())
        return false;
    synchronized = true;
    return true;
}

bool TVArarozav_HwpTestForm::EnsureSynchronized()
{
    return synchronized || Synchronize();
}

bool TVArarozav_HwpTestForm::Measure()
{
    // The reply itself carries no voltages for the window; ReadStatus1 has to follow to fetch
    // them. On failure the displays are cleared, because what they show belongs to an earlier
    // measurement.
    const bool ok = command(kMeasure, {}, {});
    if (!ok)
        clearVoltages();
    return ok;
}

uint32_t TVArarozav_HwpTestForm::Test1ModeWord() const
{
    return hwp::test1ModeWord(Test_individual_error->isChecked(), Fast_mode->isChecked(),
                              StrToInt(Test1_take_voltage_on_channel->text()));
}

uint32_t TVArarozav_HwpTestForm::Test1VoltageWord() const
{
    return hwp::test1VoltageWord(AnalogSorce->value(), AnalogInputs_deviation_max->value());
}

bool TVArarozav_HwpTestForm::Test1(uint32_t modeWord, uint32_t voltageWord)
{
    const bool ok = command(kTest1, {modeWord, voltageWord}, {});
    if (!ok) {
        clearVoltages();
        clearDelays();
    }
    return ok;
}

bool TVArarozav_HwpTestForm::ReadErrorStatus()
{
    // Word 0 packs both lamp columns: bits 0 to 15 are the lower levels, bits 16 to 31 the upper
    // ones. For example, 0x00040001 lights the lower lamp of in0 and the upper lamp of in2. Bit 0
    // of word 1 drives the total error lamp.
    const bool ok = command(kErrorStatus, {}, [this](const uint32_t* w) {
        for (int i = 0; i < kChannels; ++i) {
            LevelMinimumError[size_t(i)]->setActive((w[0] >> i & 1u) != 0);
            LevelMaximumError[size_t(i)]->setActive((w[0] >> (16 + i) & 1u) != 0);
        }
        iLedRectangle17->setActive((w[1] & 1u) != 0);
    });
    if (!ok)
        clearLevelLamps();
    return ok;
}

bool TVArarozav_HwpTestForm::LevelsSetup()
{
    std::array<double, kChannels> lower{}, upper{};
    for (int i = 0; i < kChannels; ++i) {
        lower[size_t(i)] = LevelMinimum[size_t(i)]->value();
        upper[size_t(i)] = LevelMaximum[size_t(i)]->value();
    }
    // All sixteen channels are handed over, including the hidden lower boxes of in0 and in1;
    // levelsSetupWords decides how they are packed. The boxes must hold real levels by now, which
    // is why levelUpdate synchronizes before it comes here.
    const std::array<uint32_t, 15> words = hwp::levelsSetupWords(lower, upper);
    return command(kLevelsSetup, std::vector<uint32_t>(words.begin(), words.end()), {});
}

bool TVArarozav_HwpTestForm::VoltageCheck()
{
    // Without one common voltage there is nothing to compare with, so the check counts as passed
    // and old red marks are removed.
    if (!AnalogSorce_is_equal->isChecked()) {
        for (hwp::AnalogDisplay* d : VoltageDisplay)
            d->setBackgroundColor(kDisplayColor);
        return true;
    }
    const double v = AnalogSorce->value();
    const double dev = AnalogInputs_deviation_max->value();
    bool all = true;
    for (int i = 0; i < kChannels; ++i) {
        hwp::AnalogDisplay* d = VoltageDisplay[size_t(i)];
        // The verdict is worked out before it is combined into the result, so a failed channel
        // does not stop the loop and every display gets its colour.
        const bool pass = hwp::voltagePasses(i, d->value(), v, dev);
        d->setBackgroundColor(pass ? kDisplayColor : kFailColor);
        all = all && pass;
    }
    return all;
}

bool TVArarozav_HwpTestForm::DelayCheck()
{
    bool all = true;
    for (int i = 0; i < kChannels; ++i)
        for (hwp::AnalogOutput* b : {DelayPlus[size_t(i)], DelayMinus[size_t(i)]}) {
            // buildLayout disables the "minus" boxes of in0 and in1, and this test is what keeps
            // them out of the verdict: 30 of the 32 boxes are judged.
            if (!b->isEnabled())
                continue;
            const bool pass = hwp::delayPasses(b->value(), DelayMinimum[size_t(i)]->value(),
                                               DelayMaximum[size_t(i)]->value());
            b->setColor(pass ? hwp::AnalogOutput::windowColor() : kFailColor);
            all = all && pass;
        }
    return all;
}

// ---- actions

void TVArarozav_HwpTestForm::voltageUpdate()
{
    // The order matters: synchronizing supplies the coefficients, Measure takes new readings and
    // ReadStatus1 fetches and scales them. Any failure ends the chain, so cleared displays are
    // never judged.
    if (EnsureSynchronized() && Measure() && ReadStatus1())
        VoltageCheck();
}

void TVArarozav_HwpTestForm::test1Run()
{
    // A channel text that is no number stops the test before anything is sent.
    const uint32_t mode = Test1ModeWord();
    if (!EnsureSynchronized() || !Test1(mode, Test1VoltageWord()) || !ReadStatus1())
        return;
    VoltageCheck();
    // After a failed read the delay boxes have been set to zero, and checking those zeros would
    // colour them as if they were results.
    if (ReadStatus2())
        DelayCheck();
}

void TVArarozav_HwpTestForm::levelUpdate()
{
    if (!EnsureSynchronized())
        return;
    // The flag is cleared before sending, so an edit made while the command runs raises it again
    // and is not lost. If the board refuses the levels it is raised here, and the next click or
    // tick sends them once more.
    if (levels_changed) {
        levels_changed = false;
        if (!LevelsSetup()) {
            levels_changed = true;
            return;
        }
    }
    ReadErrorStatus();
}

void TVArarozav_HwpTestForm::toggleAuto(hwp::LedRectangle* led, QTimer* timer)
{
    SwitchTimerLamp(*led, *timer);
    // The caption names what the next click will do, not the present state: a lit lamp says "Off",
    // an unlit one "On".
    led->setText(led->active() ? QStringLiteral("Off") : QStringLiteral("On"));
}

// ---- handlers

void TVArarozav_HwpTestForm::PlaneIndexClick(int index)
{
    // Selecting a board sends nothing; the new index takes effect with the next command.
    board_index = index;
    setWindowTitle(QStringLiteral("Plane Hwp") + QString::number(index));
}

void TVArarozav_HwpTestForm::SyncBtnClick()
{
    action([this] { Synchronize(); });
}

void TVArarozav_HwpTestForm::VoltageIn_UpdateStatusBtnClick()
{
    action([this] { voltageUpdate(); });
}

void TVArarozav_HwpTestForm::Test1BtnClick()
{
    action([this] { test1Run(); });
}

void TVArarozav_HwpTestForm::LevelError_UpdateStatusBtnClick()
{
    action([this] { levelUpdate(); });
}

void TVArarozav_HwpTestForm::Level_all_minimum_setup_BtnClick()
{
    // This only fills the boxes. The levels reach the board with the next levelUpdate, from its
    // button or its timer.
    for (hwp::AnalogOutput* b : LevelMinimum)
        b->setValue(iAnalogOutput33->value());
    // Copying the value a box already holds is still a change the board must get.
    levels_changed = true;
}

void TVArarozav_HwpTestForm::Level_all_maximum_setup_BtnClick()
{
    for (hwp::AnalogOutput* b : LevelMaximum)
        b->setValue(iAnalogOutput34->value());
    levels_changed = true;
}

void TVArarozav_HwpTestForm::AnalogSorce_is_equalClick()
{
    const bool on = AnalogSorce_is_equal->isChecked();
    // The set of controls switched here matches the one buildLayout hides at the start; a control
    // added to one place belongs in the other too.
    AnalogSorce->setVisible(on);
    AnalogInputs_deviation_max->setVisible(on);
    for (QLabel* l : AnalogSorceLabels)
        l->setVisible(on);
    Test1_GroupBox->setVisible(on);
    if (on)
        VoltageCheck();
}

void TVArarozav_HwpTestForm::VoltageIn_UpdateStatusAuto_iLedClick()
{
    toggleAuto(VoltageIn_UpdateStatusAuto_iLed, VoltageIn_StatusUpdateAuto_Timer);
}

void TVArarozav_HwpTestForm::LevelError_UpdateStatusAuto_iLedClick()
{
    toggleAuto(LevelError_UpdateStatusAuto_iLed, LevelError_StatusUpdateAuto_Timer);
}

void TVArarozav_HwpTestForm::VoltageIn_StatusUpdateAuto_TimerTimer()
{
    tick([this] { voltageUpdate(); });
}

void TVArarozav_HwpTestForm::LevelError_StatusUpdateAuto_TimerTimer()
{
    tick([this] { levelUpdate(); });
}

void TVArarozav_HwpTestForm::wireHandlers()
{
    for (int i = 0; i < 2; ++i)
        connect(PlaneIndex[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // Changing the selection toggles two radio buttons, the old one off and the new one
            // on. Only the second may set the index.
            if (on)
                PlaneIndexClick(i);
        });
    auto click = [this](QAbstractButton* b, void (TVArarozav_HwpTestForm::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    click(SyncBtn, &TVArarozav_HwpTestForm::SyncBtnClick);
    click(VoltageIn_UpdateStatusBtn, &TVArarozav_HwpTestForm::VoltageIn_UpdateStatusBtnClick);
    click(Test1Btn, &TVArarozav_HwpTestForm::Test1BtnClick);
    click(LevelError_UpdateStatusBtn, &TVArarozav_HwpTestForm::LevelError_UpdateStatusBtnClick);
    click(Level_all_minimum_setup_Btn, &TVArarozav_HwpTestForm::Level_all_minimum_setup_BtnClick);
    click(Level_all_maximum_setup_Btn, &TVArarozav_HwpTestForm::Level_all_maximum_setup_BtnClick);
    click(VoltageIn_UpdateStatusAuto_iLed, &TVArarozav_HwpTestForm::VoltageIn_UpdateStatusAuto_iLedClick);
    click(LevelError_UpdateStatusAuto_iLed, &TVArarozav_HwpTestForm::LevelError_UpdateStatusAuto_iLedClick);
    click(Master_StartNextBtn, &TVArarozav_HwpTestForm::Master_StartNextBtnClick);
    click(Master_StopBtn, &TVArarozav_HwpTestForm::Master_StopBtnClick);
    connect(VoltageIn_StatusUpdateAuto_Timer, &QTimer::timeout, this,
            [this] { VoltageIn_StatusUpdateAuto_TimerTimer(); });
    connect(LevelError_StatusUpdateAuto_Timer, &QTimer::timeout, this,
            [this] { LevelError_StatusUpdateAuto_TimerTimer(); });

    // Setting the box from the program acts as a click, as the wizard relies on.
    connect(AnalogSorce_is_equal, &QCheckBox::toggled, this, [this] { AnalogSorce_is_equalClick(); });
    // A new expected voltage or tolerance is applied at once to the voltages already displayed,
    // without another measurement.
    for (hwp::AnalogOutput* b : {AnalogSorce, AnalogInputs_deviation_max})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] { VoltageCheck(); });
    for (auto* boxes : {&Coefficient, &DelayMinimum, &DelayMaximum})
        for (hwp::AnalogOutput* b : *boxes)
            connect(b, &QDoubleSpinBox::valueChanged, this, [this] { DelayCheck(); });
    for (auto* boxes : {&LevelMinimum, &LevelMaximum})
        for (hwp::AnalogOutput* b : *boxes)
            connect(b, &QDoubleSpinBox::valueChanged, this, [this] { levels_changed = true; });
}
