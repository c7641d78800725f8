// How the stand windows are laid out: the builders the members assemble
// their windows from.
#include "platform/widgets/controls.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "stand_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{

// Gives the caller the scroll area instead of the page, so an object name set on the result of a
// page builder lands on the area. setWidget passes ownership of the page to the area.
QScrollArea* scrolled(QWidget* inner)
{
    auto* area = new QScrollArea;
    area->setWidget(inner);
    // Lets the page grow with the viewport. Without it the page would keep its own size and the
    // stretch rows and columns of the builders would have no spare room to take up.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

} // namespace

// The order of the tests matters: 1 and 2 are caught first, so the number branch serves 3 to 8.
// Lamp 128 is the one later lamp with its own text, the rest share a single filler.
QString TAinStandForm::lampPlaceholder(int n)
{
    if (n == 1)
        return QStringLiteral("Ток");
    if (n == 2)
        return QStringLiteral("Драйвера");
    if (n <= 8)
        return QString::number(n);
    if (n == 128)
        return QStringLiteral("128");
    return QStringLiteral("999999");
}

// Position decides the box: entry i (from 0) is the caption of box i + 1. "Реверс" at index 16
// therefore belongs to box 17, which is bit 0 of command word 2. Inserting or reordering entries
// moves captions away from the bits they describe.
QStringList TAinStandForm::commandCaptions()
{
    QStringList c = {
        QStringLiteral("Нейтр. вставка"), QStringLiteral("Пред. о нейтр."), QStringLiteral("Стоп ТЭП"),
        QStringLiteral("БВ вкл"),         QStringLiteral("БДК1 вкл."),      QStringLiteral("БДК2 вкл."),
        QStringLiteral("БК вкл."),        QStringLiteral("ГВ вкл."),        QStringLiteral("Пост ток."),
        QStringLiteral("Перем ток"),      QStringLiteral("Стоп ТЭП1"),      QStringLiteral("Стоп ТЭП2"),
        QStringLiteral("Стоп ТЭП3"),      QStringLiteral("Стоп ТЭП4"),      QStringLiteral("Пуск секции"),
        QStringLiteral("ПСН вкл."),       QStringLiteral("Реверс"),         QStringLiteral("Готовность1"),
        QStringLiteral("Готовность2"),    QStringLiteral("Готовность3"),
    };
    // Twenty boxes have a text of their own, and boxes 21 to 32 get a dash so that the list covers
    // each of the 32.
    while (c.size() < 32)
        c << QStringLiteral("-");
    return c;
}

QStringList TAinStandForm::nineValueCaptions()
{
    return {QStringLiteral("Fs, Гц"),    QStringLiteral("Us/Usmax, %"), QStringLiteral("Парам. 1"),
            QStringLiteral("Mzz., H*m"), QStringLiteral("Парам. 2"),    QStringLiteral("Ток"),
            QStringLiteral("Ud"),        QStringLiteral("Ud"),          QStringLiteral("Ud")};
}

// Field and label are appended together, so they share one index in setpoints_ and
// setpointLabels_. placeSetpoints finds the label through that index, so the two vectors must stay
// in step. The limits are those of a 16-bit request field, signed or unsigned.
TRxSpinEdit* TAinStandForm::makeSetpoint(const QString& name, const QString& labelName,
                                         const QString& caption, SetpointKind kind)
{
    auto* f = new TRxSpinEdit(kSetpointMin, kSetpointMax, 0, 0, this);
    f->setIntegerKind(kind == SetpointKind::Integer);
    f->setObjectName(name);
    f->setAccelerated(true);
    auto* l = new QLabel(caption, this);
    l->setObjectName(labelName);
    l->setTextFormat(Qt::PlainText);
    l->setBuddy(f);
    setpoints_.push_back(f);
    setpointLabels_.push_back(l);
    return f;
}

// Puts each label above its field, so one line of fields takes two grid rows. The fields must
// already be registered in setpoints_, because the label is looked up there. The order of the
// argument decides the place, not the order of creation.
void TAinStandForm::placeSetpoints(QGridLayout* grid, const std::vector<TRxSpinEdit*>& fields, int columns)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        QLabel* label = nullptr;
        for (size_t k = 0; k < setpoints_.size(); ++k)
            if (setpoints_[k] == fields[i])
                label = setpointLabels_[k];
        // The integer division comes first, then the doubling. With 2 columns, field 3 gives 3 / 2
        // * 2 = 2: label in row 2, field in row 3, column 1.
        const int row = int(i) / columns * 2;
        const int col = int(i) % columns;
        grid->addWidget(label, row, col);
        grid->addWidget(fields[i], row + 1, col);
    }
}

// Fills columns of 16 lamps from top to bottom, and each range starts a new column. When a range
// begins at the first lamp of a status word, a column shows one word and the row is the bit
// number. A lamp column takes two grid columns, one for the lamp and one for its label.
QWidget* TAinStandForm::makeLampPage(const std::vector<std::pair<int, int>>& ranges, bool scroll)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Twelve columns of lamps beside the values and the command boxes on a bench screen.
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    int column = 0;
    for (const auto& [first, last] : ranges) {
        for (int n = first; n <= last; ++n) {
            const int row = (n - first) % 16;
            const int col = column + (n - first) / 16;
            // A lamp the window does not have leaves its cell empty, so the others keep their
            // places.
            if (TApdStatusLight* l = lamp(n)) {
                grid->addWidget(l, row, col * 2);
                grid->addWidget(lampLabels_[size_t(n)], row, col * 2 + 1);
            }
        }
        // Moves past the columns this range used, counting a part-filled one as whole: 1 to 96
        // gives 95 / 16 + 1 = 6.
        column += (last - first) / 16 + 1;
    }
    // Lamps use rows 0 to 15. The empty row and column after them take the spare space and keep
    // the lamps packed at the top left.
    grid->setRowStretch(16, 1);
    grid->setColumnStretch(column * 2, 1);
    return scroll ? scrolled(page) : page;
}

// Values run along the rows, caption above field. With first = 1 and 6 columns, value 8 gets r = 1
// and c = 1, so its caption is in grid row 2 and its field in row 3. A value without a field is
// skipped and its cell stays free.
QWidget* TAinStandForm::makeValuePage(int first, int last, int columns, bool scroll)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(1);
    for (int j = first; j <= last; ++j) {
        TRxSpinEdit* v = valueField(j);
        if (!v)
            continue;
        const int r = (j - first) / columns;
        const int c = (j - first) % columns;
        grid->addWidget(varLabels_[size_t(j)], 2 * r, c);
        grid->addWidget(v, 2 * r + 1, c);
        v->setMinimumWidth(80);
    }
    // The first row below the last field: for values 1 to 24 in 6 columns this is 2 * (23 / 6 + 1)
    // = 8, after rows 0 to 7.
    grid->setRowStretch(2 * ((last - first) / columns + 1), 1);
    return scroll ? scrolled(page) : page;
}

// Only creates and names the box. The caller has to keep the pointer, connect it and place it in a
// layout.
QCheckBox* TAinStandForm::makeBox(int n, const QString& caption)
{
    auto* b = new QCheckBox(caption, this);
    b->setObjectName(QStringLiteral("CheckBox%1").arg(n));
    return b;
}

// Places by position in the vector, not by box number. With boxes 1 to 32 and perColumn 16, the
// left column is command word 1 and the right one word 2. perColumn must not be zero.
QWidget* TAinStandForm::makeBoxColumns(const std::vector<QCheckBox*>& boxes, int perColumn)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);
    for (size_t i = 0; i < boxes.size(); ++i)
        grid->addWidget(boxes[i], int(i) % perColumn, int(i) / perColumn);
    grid->setRowStretch(perColumn, 1);
    return page;
}

// Arranges the shared controls, which must exist before the call, around the set-points widget of
// the member.
QWidget* TAinStandForm::makeLeftColumn(const QString& setpointsTitle, QWidget* setpoints, bool showAddress)
{
    auto* col = new QWidget;
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    if (showAddress) {
        auto* adr = new QHBoxLayout;
        adr->addWidget(LabelAdrAin);
        adr->addWidget(AdrAin);
        adr->addStretch(1);
        v->addLayout(adr);
    } else {
        // On this branch the address pair goes into no layout, so both are hidden explicitly.
        LabelAdrAin->hide();
        AdrAin->hide();
    }
    auto* group = new QGroupBox(setpointsTitle);
    auto* g = new QVBoxLayout(group);
    g->setContentsMargins(6, 6, 6, 6);
    g->addWidget(setpoints);
    v->addWidget(group);
    // The log is the one item with a stretch factor, so it takes the spare height of the column.
    v->addWidget(Memo1, 1);
    v->addWidget(OprosC);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn12);
    buttons->addWidget(BitBtn2);
    v->addLayout(buttons);
    auto* counts = new QHBoxLayout;
    counts->addWidget(LabelCount1);
    counts->addSpacing(16);
    counts->addWidget(LabelCount2);
    counts->addStretch(1);
    counts->addWidget(LightRS);
    v->addLayout(counts);
    LabelCount1->setToolTip(QStringLiteral("Удачных обменов"));
    LabelCount2->setToolTip(QStringLiteral("Неудачных обменов"));
    col->setFixedWidth(260);
    return col;
}

// The controls made here are children of the form and are kept in no field, so they can be found
// by object name only. An explicit hide() holds when the window is shown, since Qt then shows just
// the children that were not hidden explicitly. Hiding the address pair again after makeLeftColumn
// does no harm.
void TAinStandForm::addHiddenFamilyControls()
{
    // Kept for the family's sake; this member sends no such requests.
    auto hiddenButton = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->hide();
    };
    hiddenButton("BtnGet", QStringLiteral("Data"));
    hiddenButton("BitBtn9", QStringLiteral("Temper"));
    hiddenButton("BitBtn1", QStringLiteral("&Close"));
    auto* oct = new QCheckBox(QStringLiteral("Octagon"), this);
    oct->setObjectName(QStringLiteral("CBOctagon"));
    oct->hide();
    LabelAdrAin->hide();
    AdrAin->hide();
}

// Installs the top-level layout of the window, so it is called once, after the columns are built.
// The center takes the spare width, and right may be null for a window with two columns.
void TAinStandForm::assemble(QWidget* left, QWidget* center, QWidget* right)
{
    auto* top = new QWidget;
    auto* h = new QHBoxLayout(top);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(left);
    h->addWidget(center, 1);
    if (right)
        h->addWidget(right);
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->addWidget(top);
    split->addWidget(iPlot1);
    // Extra height is shared 3 to 2 between the controls and the plot, starting from the sizes set
    // below.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Together with the minimum height of the plot, this keeps the user from dragging either part
    // down to nothing.
    split->setChildrenCollapsible(false);
    iPlot1->setMinimumHeight(120);
    split->setSizes({560, 340});
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->addWidget(split);
}
