/*
 * Builds the control window that sends six command words, adding boxes 33 to 88 to the 32 of the
 * common form. The words are kept in StandCmdWords, where the added boxes write in two ways: boxes
 * 81 to 88 change word 3 as they are toggled, while UpdateCBOut copies boxes 33 to 80 into words 4
 * to 6 in one pass. layRequest then sends the words as they stand, so that copy has to come before
 * it.
 */
#include "test_form_all.h"

#include "link/varvar.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/screen_fit.h"
#include "test_all_words.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTabWidget>

TTestFormAll* TestFormAll = nullptr;

namespace
{

TAinStandForm::Config testAllConfig(const QStringList& nine)
{
    TAinStandForm::Config c;
    c.frame = kTestAllFrame;
    c.iniName = QStringLiteral("TestAll.ini");
    c.section = QStringLiteral("DUVEDA");
    c.errors = StandErrorTexts::Detailed;
    c.lampCount = 192;
    // Twelve words of 16 bits cover all 192 lamps.
    c.lampWords = 12;
    c.restoreOnShow = true;
    c.saveOnClose = true;
    c.valueCaptions = nine + nine;
    return c;
}

} // namespace

TTestFormAll::TTestFormAll(QWidget* parent) : TAinStandForm(testAllConfig(nineValueCaptions()), parent)
{
    setObjectName(QStringLiteral("TestFormAll"));

    // "DigIO Test": word 4 opens with the captions of word 1, words 5 and 6
    // with the reverse and readiness bits of word 2; the rest means nothing yet.
    const QStringList caps = commandCaptions();
    // Indexed by box number; entries 0 to 32 stay null because those boxes belong to the base
    // form.
    testBoxes_.assign(kWord3LastBox + 1, nullptr);
    for (int n = kDigIoFirstBox; n <= kWord3LastBox; ++n) {
        QString caption = QStringLiteral("-");
        if (n <= 48)
            caption = caps.value(n - 33);
        else if (n <= 52)
            caption = caps.value(16 + n - 49);
        else if (n >= 65 && n <= 68)
            caption = caps.value(16 + n - 65);
        testBoxes_[size_t(n)] = makeBox(n, caption);
    }
    for (int n = kWord3FirstBox; n <= kWord3LastBox; ++n)
        connect(testBoxes_[size_t(n)], &QCheckBox::toggled, this,
                [this, n] { StandHandler([this, n] { CheckBox81Click(n); }); });

    auto* sp = new QWidget;
    auto* grid = new QGridLayout(sp);
    grid->setContentsMargins(0, 0, 0, 0);
    placeSetpoints(grid, {FUst, Moment}, 2);
    QWidget* left = makeLeftColumn(QStringLiteral("Входные параметры"), sp, true);

    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->addTab(makeValuePage(1, 24, 4), QStringLiteral("Analog"));
    pages->addTab(makeLampPage({{1, 96}}), QStringLiteral("DigOut"));
    pages->addTab(makeLampPage({{97, 192}}), QStringLiteral("Status"));

    auto* tests = new QTabWidget;
    tests->setObjectName(QStringLiteral("PageControl2"));
    std::vector<QCheckBox*> tk;
    for (int n = 1; n <= 32; ++n)
        tk.push_back(commandBox(n));
    // These follow 32 command boxes, so at 16 per column they open a third column.
    for (int n = kWord3FirstBox; n <= kWord3LastBox; ++n)
        tk.push_back(testBoxes_[size_t(n)]);
    tests->addTab(makeBoxColumns(tk, 16), QStringLiteral("TK Test"));
    std::vector<QCheckBox*> dig;
    for (int n = kDigIoFirstBox; n <= kDigIoLastBox; ++n)
        dig.push_back(testBoxes_[size_t(n)]);
    tests->addTab(makeBoxColumns(dig, 16), QStringLiteral("DigIO Test"));

    assemble(left, pages, tests);
    ResizeWithinScreen(this, QSize(1500, 900));

    store(QStringLiteral("Timer1"), QStringLiteral("Interval"));
    for (int n = 1; n <= 192; ++n)
        store(QStringLiteral("LabelLight%1").arg(n), QStringLiteral("Caption"));
    for (int j = 1; j <= 24; ++j)
        store(QStringLiteral("LabelCu%1").arg(j), QStringLiteral("Caption"));
    store(QStringLiteral("LabelAnalogOut1"), QStringLiteral("Caption"));
    store(QStringLiteral("LabelAnalogOut2"), QStringLiteral("Caption"));
    for (int n = 1; n <= 88; ++n)
        store(QStringLiteral("CheckBox%1").arg(n), QStringLiteral("Caption"));
}

QCheckBox* TTestFormAll::testBox(int n) const
{
    // The range test keeps the index inside the vector; other numbers, boxes 1 to 32 included,
    // give null.
    return n >= kDigIoFirstBox && n <= kWord3LastBox ? testBoxes_[size_t(n)] : nullptr;
}

void TTestFormAll::CheckBox81Click(int n)
{
    QCheckBox* b = testBox(n);
    // Boxes 33 to 80 exist but are turned away: box 80 would give bit -1. Box 83 passes and drives
    // bit 2 of word 3.
    if (!b || n < kWord3FirstBox)
        return;
    const CommandBit cb = Word3BitOf(n);
    SetWordBit(StandCmdWords[cb.word], cb.bit, b->isChecked());
}

// Rewrites all 16 bits of words 4, 5 and 6 from the 48 boxes. Box 70 has offset 37, so it sets
// word 4 + 37 / 16 = 6, bit 5.
void TTestFormAll::UpdateCBOut()
{
    for (int n = kDigIoFirstBox; n <= kDigIoLastBox; ++n) {
        const CommandBit cb = DigIoBitOf(n);
        SetWordBit(StandCmdWords[cb.word], cb.bit, testBoxes_[size_t(n)]->isChecked());
    }
}

int TTestFormAll::layRequest()
{
    return LayTestAllRequest(CmdBuf, AdrCon, setpoint(FUst), setpoint(Moment), StandCmdWords);
}

void TTestFormAll::afterActivate()
{
    setWindowTitle(applicationTitle());
}
