/*
 * Builds the AIN test window from the shared builders and supplies its request. The configuration
 * goes to the base constructor first, then the constructor lays out the controls and registers the
 * stored properties. layRequest later reads the set-points and the shared command words.
 */
#include "test_ain_form.h"

#include "link/varvar.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/screen_fit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

TTestAinForm* TestAinForm = nullptr;

namespace
{

// Takes the captions as a parameter because nineValueCaptions is protected and out of reach of a
// free function.
TAinStandForm::Config testAinConfig(const QStringList& nine)
{
    TAinStandForm::Config c;
    c.frame = kTestAinFrame;
    c.iniName = QStringLiteral("TestAin.ini");
    c.section = QStringLiteral("TESTAIN");
    c.errors = StandErrorTexts::Single;
    c.lampCount = 192;
    // Six words of 16 bits drive lamps 1 to 96 of the 192 on the window.
    c.lampWords = 6;
    c.valueCaptions = nine + nine;
    return c;
}

} // namespace

TTestAinForm::TTestAinForm(QWidget* parent) : TAinStandForm(testAinConfig(nineValueCaptions()), parent)
{
    setObjectName(QStringLiteral("TestAinForm"));
    setWindowTitle(QStringLiteral("Тестирование АИН"));

    auto* sp = new QWidget;
    auto* grid = new QGridLayout(sp);
    grid->setContentsMargins(0, 0, 0, 0);
    placeSetpoints(grid, {FUst, Moment}, 2);
    QWidget* left = makeLeftColumn(QStringLiteral("Входные параметры"), sp, true);

    auto* current = new QGroupBox(QStringLiteral("Текущие параметры"));
    auto* cv = new QVBoxLayout(current);
    // Values and lamps show whole beside each other, neither scrolls.
    cv->addWidget(makeValuePage(1, 24, 6, false));
    cv->addWidget(makeLampPage({{1, 192}}, false));

    std::vector<QCheckBox*> boxes;
    for (int n = 1; n <= 32; ++n)
        boxes.push_back(commandBox(n));
    // Sixteen per column puts the boxes of command word 1 on the left and those of word 2 on the
    // right.
    QWidget* right = makeBoxColumns(boxes, 16);

    assemble(left, current, right);
    ResizeWithinScreen(this, QSize(1600, 950));

    store(QStringLiteral("Timer1"), QStringLiteral("Interval"));
    for (int n = 1; n <= 32; ++n)
        store(QStringLiteral("CheckBox%1").arg(n), QStringLiteral("Caption"));
    for (int j = 1; j <= 24; ++j)
        store(QStringLiteral("LabelCu%1").arg(j), QStringLiteral("Caption"));
    for (int n = 1; n <= 192; ++n)
        store(QStringLiteral("LabelLight%1").arg(n), QStringLiteral("Caption"));
}

// Writes into the shared CmdBuf and returns the frame length, 12.
int TTestAinForm::layRequest()
{
    return LayTestAinRequest(CmdBuf, AdrCon, setpoint(FUst), setpoint(Moment), StandCmdWords);
}
