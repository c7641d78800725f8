// The wizard of the Hwp board window: three stages (0, +1000, -1000 mV on all
// inputs), each measured, checked and followed by test 1 with its delay check.
#include "hwp_instruments.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/log_memo.h"
#include "service/protocol/terminal_context.h"
#include "vararozav_test_hwp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Indexed by master_step: click number step + 1 prepares entry step, so 0 mV comes first, then
// 1000, then -1000. Master_StartNextBtnClick compares the step with a literal 3, which has to
// change together with the length of this table.
constexpr int kStageVoltage[] = {0, 1000, -1000};
constexpr int kStageDeviation = 150;

const QString kBusyLine = QStringLiteral("Терминал занят. Повторите позже.");

} // namespace

// Every way out of the wizard ends here: success, a failed step, a busy terminal or the Stop
// button. Zeroing master_step makes the next click start over from 0 mV; the memo keeps its text
// until then.
void TVArarozav_HwpTestForm::masterStop()
{
    Master_StartNextBtn->setEnabled(true);
    Master_StartNextBtn->setText(QStringLiteral("Start"));
    Master_StopBtn->setEnabled(false);
    master_step = 0;
}

// Sets up the fields for one stage and asks the operator for the voltage; nothing is measured yet.
// On false masterStop has already reset master_step, so the caller must advance the step only on
// true.
bool TVArarozav_HwpTestForm::masterPrepare(int voltage)
{
    Master_StartNextBtn->setText(QStringLiteral("Next ->"));
    Master_StopBtn->setEnabled(true);
    // A refresh running between the stages would disturb the measurement.
    if (VoltageIn_UpdateStatusAuto_iLed->active())
        VoltageIn_UpdateStatusAuto_iLedClick();
    if (LevelError_UpdateStatusAuto_iLed->active())
        LevelError_UpdateStatusAuto_iLedClick();
    if (TerminalContext.Busy) {
        Master_memo->addLine(kBusyLine);
        masterStop();
        return false;
    }
    if (!AnalogSorce_is_equal->isChecked())
        AnalogSorce_is_equal->setChecked(true);
    AnalogSorce->setValue(voltage);
    AnalogInputs_deviation_max->setValue(kStageDeviation);
    // The individual error test needs 0 V on every input.
    Test_individual_error->setChecked(voltage == 0);
    Test1_take_voltage_on_channel->setText(QStringLiteral("2"));
    Fast_mode->setChecked(true);
    Master_memo->addLine(QStringLiteral("Подайте на все аналоговые входы напряжение ") +
                         QString::number(voltage) + QStringLiteral(" миливольт и нажмите кнопку \"Next ->"));
    return true;
}

// The line is added before the step runs, so the operator sees what is in progress, and the
// verdict is appended to that same line through its handle. An exception gets the same error mark
// and reset as a false result, then travels on to the click handler.
bool TVArarozav_HwpTestForm::masterStep(const QString& text, const std::function<bool()>& step)
{
    const LogMemo::LineHandle line = Master_memo->addLine(text);
    bool ok = false;
    try {
        ok = step();
    } catch (...) {
        Master_memo->appendToLine(line, QStringLiteral(" Ошибка !!!"));
        masterStop();
        throw;
    }
    Master_memo->appendToLine(line, ok ? QStringLiteral(" Ok!") : QStringLiteral(" Ошибка !!!"));
    if (!ok)
        masterStop();
    return ok;
}

// One guard covers all four steps. The && chain stops at the first failure, whose masterStep has
// already reset the wizard.
bool TVArarozav_HwpTestForm::masterMeasure()
{
    TerminalBusyGuard busy;
    if (!busy.acquire()) {
        Master_memo->addLine(kBusyLine);
        masterStop();
        return false;
    }
    Master_memo->addLine(QStringLiteral("Измерение напряжения ... "));
    return masterStep(QStringLiteral("   синхронизация ... "), [this] { return EnsureSynchronized(); }) &&
           masterStep(QStringLiteral("   измерение ... "), [this] { return Measure(); }) &&
           masterStep(QStringLiteral("   загрузка результатов ... "), [this] { return ReadStatus1(); }) &&
           masterStep(QStringLiteral("   проверка  ... "), [this] { return VoltageCheck(); });
}

// Unlike the measurement, this needs both status blocks, and ReadStatus2 runs only after
// ReadStatus1 succeeded. The voltage is checked again before the delays.
bool TVArarozav_HwpTestForm::masterTest1()
{
    TerminalBusyGuard busy;
    if (!busy.acquire()) {
        Master_memo->addLine(kBusyLine);
        masterStop();
        return false;
    }
    Master_memo->addLine(QStringLiteral("Test1 ... "));
    return masterStep(QStringLiteral("   синхронизация ... "), [this] { return EnsureSynchronized(); }) &&
           masterStep(QStringLiteral("   запуск теста ... "),
                      [this] { return Test1(Test1ModeWord(), Test1VoltageWord()); }) &&
           masterStep(QStringLiteral("   загрузка результатов ... "),
                      [this] { return ReadStatus1() && ReadStatus2(); }) &&
           masterStep(QStringLiteral("   проверка напряжения ... "), [this] { return VoltageCheck(); }) &&
           masterStep(QStringLiteral("   проверка задержек ... "), [this] { return DelayCheck(); });
}

// The early return leaves the button alone because each failing path has gone through masterStop,
// which enables it.
bool TVArarozav_HwpTestForm::masterRunStage()
{
    Master_StartNextBtn->setEnabled(false);
    if (!masterMeasure() || !masterTest1())
        return false;
    Master_StartNextBtn->setEnabled(true);
    return true;
}

// A full run takes four clicks: the first prepares 0 mV, the second tests it and prepares 1000,
// the third tests that and prepares -1000, the fourth tests that and finishes.
void TVArarozav_HwpTestForm::Master_StartNextBtnClick()
{
    RunGuarded([this] {
        if (!terminalAlive())
            return;
        const int step = master_step;
        // Step 0 is left out here because masterPrepare makes the same check, after the memo has
        // been cleared.
        if (step > 0 && TerminalContext.Busy) {
            Master_memo->addLine(kBusyLine);
            masterStop();
            return;
        }
        if (step == 0) {
            Master_memo->clearLines();
            if (masterPrepare(kStageVoltage[0]))
                master_step = 1;
            return;
        }
        if (!masterRunStage())
            return;
        if (step < 3) {
            if (masterPrepare(kStageVoltage[step]))
                master_step = step + 1;
            return;
        }
        Master_memo->addLine(QStringLiteral("Тестирование завершено."));
        masterStop();
    });
}

void TVArarozav_HwpTestForm::Master_StopBtnClick()
{
    masterStop();
}
