#include "duveda_form3.h"

#include "link/varvar.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/screen_fit.h"

#include <QGridLayout>
#include <QTabWidget>

// The constructor does not assign this pointer; whoever creates the window has to.
TDuvedaForm3* DuvedaForm3 = nullptr;

namespace
{

TAinStandForm::Config duveda3Config(const QStringList& nine)
{
    TAinStandForm::Config c;
    c.frame = kDuveda3Frame;
    c.iniName = QStringLiteral("Duveda3.ini");
    c.section = QStringLiteral("DUVEDA");
    c.errors = StandErrorTexts::Single;
    // 14 status words of 16 bits give exactly the 224 lamps.
    c.lampCount = 224;
    c.lampWords = 14;
    const QStringList six = nine.mid(0, 6);
    // Position in this list decides the caption, entry 0 belonging to value 1. The padding loops
    // fill up to a fixed size, so the six repeated names start at value 34, and values 16 to 33
    // and 40 to 48 get "Ud".
    QStringList caps = nine + six; // values 1 to 15
    while (caps.size() < 33)
        caps << QStringLiteral("Ud");
    caps += six; // values 34 to 39
    while (caps.size() < 48)
        caps << QStringLiteral("Ud");
    c.valueCaptions = caps;
    return c;
}

} // namespace

TDuvedaForm3::TDuvedaForm3(QWidget* parent) : TAinStandForm(duveda3Config(nineValueCaptions()), parent)
{
    setObjectName(QStringLiteral("DuvedaForm3"));
    setWindowTitle(QStringLiteral("Управление АИН"));

    params_[0] = FUst;
    params_[1] = Moment;
    const QString captions[] = {QStringLiteral("Параметр3"),  QStringLiteral("Параметр4"),
                                QStringLiteral("F упр., Гц"), QStringLiteral("Mzz., Н-м"),
                                QStringLiteral("Параметр3"),  QStringLiteral("Параметр4"),
                                QStringLiteral("Параметр3"),  QStringLiteral("Параметр4")};
    for (int p = 3; p <= 10; ++p)
        params_[size_t(p - 1)] =
            makeSetpoint(QStringLiteral("RxParametr%1").arg(p), QStringLiteral("LabelAnalogOut%1").arg(p),
                         captions[p - 3], p == 5 ? SetpointKind::Real : SetpointKind::Integer);

    auto* sp = new QWidget;
    auto* grid = new QGridLayout(sp);
    grid->setContentsMargins(0, 0, 0, 0);
    placeSetpoints(grid, std::vector<TRxSpinEdit*>(params_.begin(), params_.end()), 2);
    QWidget* left = makeLeftColumn(QStringLiteral("Входные параметры"), sp, false);
    addHiddenFamilyControls();

    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("PageControl1"));
    QWidget* analog = makeValuePage(1, 48, 6);
    analog->setObjectName(QStringLiteral("TabSheet1"));
    pages->addTab(analog, QStringLiteral("Analog"));
    QWidget* digital1 = makeLampPage({{1, 96}, {193, 224}});
    digital1->setObjectName(QStringLiteral("TabSheet2"));
    pages->addTab(digital1, QStringLiteral("Digital1"));
    QWidget* digital2 = makeLampPage({{97, 192}});
    digital2->setObjectName(QStringLiteral("TabSheet3"));
    pages->addTab(digital2, QStringLiteral("Digital2"));

    std::vector<QCheckBox*> boxes;
    for (int n = 1; n <= 32; ++n)
        boxes.push_back(commandBox(n));
    QWidget* right = makeBoxColumns(boxes, 16);

    assemble(left, pages, right);
    ResizeWithinScreen(this, QSize(1500, 900));

    store(QStringLiteral("Timer1"), QStringLiteral("Interval"));
    for (int n = 1; n <= 32; ++n)
        store(QStringLiteral("CheckBox%1").arg(n), QStringLiteral("Caption"));
    for (int n = 1; n <= 224; ++n)
        store(QStringLiteral("LabelLight%1").arg(n), QStringLiteral("Caption"));
    for (int j = 1; j <= 48; ++j)
        store(QStringLiteral("LabelCu%1").arg(j), QStringLiteral("Caption"));
    for (int p = 1; p <= 10; ++p)
        store(QStringLiteral("LabelAnalogOut%1").arg(p), QStringLiteral("Caption"));
}

int TDuvedaForm3::layRequest()
{
    std::array<double, 10> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = setpoint(params_[i]);
    // The returned length is what RSC passes to RunCmdNew, so it must describe what was just laid
    // into CmdBuf.
    return LayDuveda3Request(CmdBuf, AdrCon, v, StandCmdWords);
}
