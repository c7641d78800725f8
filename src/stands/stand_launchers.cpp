/*
 * Reads the station address from the main window's field and shares it with the modal stand
 * windows through the global AdrCon. Each launcher goes through ShowStandWindow, which sets
 * AdrCon, optionally loads the command words, runs the dialog and then reads the field again. The
 * address must be in place before exec(), because that call returns only when the window closes.
 */
#include "stand_launchers.h"

#include "ain/duveda_form3.h"
#include "ain/test_ain_form.h"
#include "ain/test_form_all.h"
#include "aps/test_form_aps.h"
#include "link/varvar.h"
#include "platform/ticks.h"
#include "platform/widgets/launch_guard.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

uint8_t MainWindowAddress(const QWidget* mainWindow)
{
    if (!mainWindow)
        return 0;
    const QString name = QStringLiteral("AdrConEdit");
    double v = 0;
    if (auto* d = mainWindow->findChild<QDoubleSpinBox*>(name))
        v = d->value();
    else if (auto* s = mainWindow->findChild<QSpinBox*>(name))
        v = s->value();
    else if (auto* e = mainWindow->findChild<QLineEdit*>(name))
        v = e->text().trimmed().toDouble();
    // Clamping comes before the narrowing cast, so 300 gives 255 rather than wrapping to 44; text
    // that is not a number gives 0.
    return uint8_t(std::clamp<int64_t>(RoundHalfEven(v), 0, 255));
}

int ShowStandWindow(QDialog* stand, const QWidget* mainWindow, bool adrIntoWord1)
{
    if (!stand || BringForwardIfShown(stand))
        return 0;
    AdrCon = MainWindowAddress(mainWindow);
    if (adrIntoWord1) {
        StandCmdWords[2] = 0;
        StandCmdWords[1] = AdrCon;
    }
    // A destructor does the hand-back so that it also happens when exec() throws.
    struct HandBack {
        const QWidget* w;
        ~HandBack() { AdrCon = MainWindowAddress(w); }
    } handBack{mainWindow};
    return stand->exec();
}

void LaunchTestAin(const QWidget* mainWindow)
{
    ShowStandWindow(TestAinForm, mainWindow, false);
}
void LaunchTestFormAll(const QWidget* mainWindow)
{
    ShowStandWindow(TestFormAll, mainWindow, false);
}
void LaunchDuvedaForm3(const QWidget* mainWindow)
{
    ShowStandWindow(DuvedaForm3, mainWindow, true);
}
void LaunchTestFormAps(const QWidget* mainWindow)
{
    ShowStandWindow(TestFormAPS, mainWindow, true);
}
