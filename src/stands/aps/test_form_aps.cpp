/*
 * Builds the APS stand window and its request of 14 tasks and six command words. The constructor
 * configures the base, collects the task fields in tasks_, prepares the list of simulated inputs
 * and lays out the pages. For a request, UpdateCBOut turns the ticks into StandCmdWords, which
 * layRequest then reads together with tasks_, so the ticks must be converted first.
 */
#include "test_form_aps.h"

#include "aps_inputs.h"
#include "link/varvar.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/screen_fit.h"

#include <QGridLayout>
#include <QListWidget>
#include <QTabWidget>

TTestFormAPS* TestFormAPS = nullptr;

namespace
{

TAinStandForm::Config testApsConfig(const QStringList& nine)
{
    TAinStandForm::Config c;
    c.frame = kTestApsFrame;
    c.iniName = QStringLiteral("TestAps.ini");
    c.section = QStringLiteral("DUVEDA");
    c.errors = StandErrorTexts::Detailed;
    c.lampCount = 192;
    // All 192 lamps are driven here: words 1 to 6 light lamps 1 to 96, words 7 to 12 light lamps
    // 97 to 192 on the status page.
    c.lampWords = 12;
    c.commandBoxes = false;
    c.restoreOnShow = true;
    c.saveOnClose = true;
    c.valueCaptions = nine + nine.mid(0, 6);
    return c;
}

} // namespace

TTestFormAPS::TTestFormAPS(QWidget* parent) : TAinStandForm(testApsConfig(nineValueCaptions()), parent)
{
    setObjectName(QStringLiteral("TestFormAPS"));
    setWindowTitle(QStringLiteral("TestAPS"));

    // tasks_ is kept in wire order, because layRequest copies it straight into the frame. Changing
    // an index here changes which field the station receives.
    tasks_[0] = FUst;
    tasks_[1] = Moment;
    for (int n = 1; n <= 12; ++n) {
        const QString caption = n == 6 ? QStringLiteral("F упр., Гц") : QStringLiteral("Mzz., Н-м");
        // The first two places are taken, so rxOut1 goes to index 2 and its label is number 3.
        // rxOut6, the one frequency among them, sits at index 7 with label 8.
        tasks_[size_t(n + 1)] =
            makeSetpoint(QStringLiteral("rxOut%1").arg(n), QStringLiteral("LabelAnalogOut%1").arg(n + 2),
                         caption, n == 6 ? SetpointKind::Real : SetpointKind::Integer);
    }

    RxCheckListBox1 = new QListWidget(this);
    RxCheckListBox1->setObjectName(QStringLiteral("RxCheckListBox1"));
    // Items come from the settings file as plain texts; each one is an input
    // to tick, and a rebuilt list starts with every input off.
    connect(RxCheckListBox1->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int i = first; i <= last; ++i)
                    if (QListWidgetItem* it = RxCheckListBox1->item(i)) {
                        it->setFlags((it->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
                        it->setCheckState(Qt::Unchecked);
                    }
            });
    // Added after the connection above, so that these default items also pass through the handler
    // and get their check boxes.
    for (int i = 1; i <= 5; ++i)
        RxCheckListBox1->addItem(QString::number(i));

    auto* sp = new QWidget;
    auto* grid = new QGridLayout(sp);
    grid->setContentsMargins(0, 0, 0, 0);
    placeSetpoints(grid, std::vector<TRxSpinEdit*>(tasks_.begin(), tasks_.end()), 2);
    QWidget* left = makeLeftColumn(QStringLiteral("Задания"), sp, false);
    addHiddenFamilyControls();

    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("PageControl1"));
    // The page scrolls, so the object name below is given to the scroll area around it.
    QWidget* analog = makeValuePage(1, 24, 4);
    analog->setObjectName(QStringLiteral("TabSheet1"));
    pages->addTab(analog, QStringLiteral("Аналоговые"));
    QWidget* digital = makeLampPage({{1, 96}});
    digital->setObjectName(QStringLiteral("TabSheet2"));
    pages->addTab(digital, QStringLiteral("Цифровые"));
    QWidget* status = makeLampPage({{97, 192}});
    status->setObjectName(QStringLiteral("TabSheet3"));
    pages->addTab(status, QStringLiteral("Статусы"));

    auto* right = new QTabWidget;
    right->setObjectName(QStringLiteral("PageControl2"));
    auto* sheet6 = new QWidget;
    sheet6->setObjectName(QStringLiteral("TabSheet6"));
    auto* v = new QGridLayout(sheet6);
    v->addWidget(RxCheckListBox1);
    right->addTab(sheet6, QStringLiteral("Имитация АПС"));
    right->setFixedWidth(260);

    assemble(left, pages, right);
    ResizeWithinScreen(this, QSize(1400, 900));

    store(QStringLiteral("Timer1"), QStringLiteral("Interval"));
    for (int n = 1; n <= 192; ++n)
        store(QStringLiteral("LabelLight%1").arg(n), QStringLiteral("Caption"));
    for (int j = 1; j <= 24; ++j)
        store(QStringLiteral("LabelCu%1").arg(j), QStringLiteral("Caption"));
    for (int n = 1; n <= 14; ++n)
        store(QStringLiteral("LabelAnalogOut%1").arg(n), QStringLiteral("Caption"));
    store(QStringLiteral("FUst"), QStringLiteral("Value"));
    store(QStringLiteral("Moment"), QStringLiteral("Value"));
    for (int n = 1; n <= 12; ++n)
        store(QStringLiteral("rxOut%1").arg(n), QStringLiteral("Value"));
    // Just the item texts are registered, not the ticks.
    store(QStringLiteral("RxCheckListBox1"), QStringLiteral("Items"));
}

// The position in the list picks the input, not its text: item 17 is bit 17 mod 16 = 1 of its
// word. The list may hold fewer items than there are inputs, and those it lacks count as off.
// StandCmdWords is rewritten from the ticks at each call.
void TTestFormAPS::UpdateCBOut()
{
    std::vector<bool> ticked;
    for (int i = 0; i < RxCheckListBox1->count(); ++i)
        ticked.push_back(RxCheckListBox1->item(i)->checkState() == Qt::Checked);
    ApsWordsFromInputs(ticked, StandCmdWords);
}

// Reads the fields in the order of tasks_ and returns the frame length, 44.
int TTestFormAPS::layRequest()
{
    std::array<double, 14> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = setpoint(tasks_[i]);
    return LayTestApsRequest(CmdBuf, AdrCon, v, StandCmdWords);
}
