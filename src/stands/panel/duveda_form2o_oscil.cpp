// The panel's CAN oscilloscope: the device records up to 32 signals, the
// CAN cycle carries its control frames and hands over the sample frames,
// and this tab collects them into buffers and draws each complete one, raw
// or scaled through the channel table.
#include "duveda_form2o.h"

#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/checked_file.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/plain_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace
{

void guarded(const std::function<void()>& f)
{
    RunGuarded(f);
}

// A real as the channel table reads it; what may still become one is let through
// while typing, and the cell only takes a finished one.
class CoefficientValidator : public QValidator
{
  public:
    using QValidator::QValidator;
    // Whatever textToFloat reads is Acceptable. Other text is Intermediate while it could still
    // grow into a number, such as a lone "-", and Invalid otherwise, so a letter like "x" cannot
    // be typed at all.
    State validate(QString& input, int&) const override
    {
        double v = 0;
        if (TIniFile::textToFloat(input, &v))
            return Acceptable;
        // Every part of the pattern is optional, so an emptied cell also passes as unfinished. The
        // expression is static because validate runs at each keystroke.
        static const QRegularExpression partial(
            QStringLiteral("^\\s*[+-]?[0-9]*([.,][0-9]*)?([eE][+-]?[0-9]*)?$"));
        return partial.match(input).hasMatch() ? Intermediate : Invalid;
    }
};

// Column 2 of the channel table is picked from "Q0" to "Q29", column 3 takes a number.
class QFormatDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // The header row and the other columns keep the standard editor.
        if (index.row() == 0 || (index.column() != 2 && index.column() != 3))
            return QStyledItemDelegate::createEditor(parent, option, index);
        if (index.column() == 3) {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            // The edit is the validator's parent, so both go away together when the cell editor
            // closes.
            edit->setValidator(new CoefficientValidator(edit));
            return edit;
        }
        auto* box = new QComboBox(parent);
        for (int q = 0; q <= kOscilMaxQ; ++q)
            box->addItem(QStringLiteral("Q%1").arg(q));
        return box;
    }
};

// The two constants give the axis of raw samples: -32768 + 65535 = 32767, the full span of a
// signed 16-bit value.
constexpr double kOscilYMin = -32768;
constexpr double kOscilYSpan = 65535;

} // namespace

// Builds both pages first, fills the table with defaults and connects the signals last, so
// creating the controls does not run handlers that rely on controls not yet made.
void TDuvedaForm2o::buildOscil()
{
    // A button that stays down. None of these gets a click handler here: PackCanData2,
    // afterOscilRead and DrawGraph2 look at their state when they need it.
    auto power = [](QWidget* parent, const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setCheckable(true);
        b->setAutoDefault(false);
        return b;
    };
    auto button = [](QWidget* parent, const char* name, const QString& text, const QString& hint = {}) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    auto label = [](QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto spin = [](QWidget* parent, const char* name, double lo, double hi, double v) {
        auto* s = new TRxSpinEdit(lo, hi, v, 0, parent);
        s->setObjectName(QLatin1String(name));
        return s;
    };

    auto* outer = new QVBoxLayout(tsOscil);
    outer->setContentsMargins(2, 2, 2, 2);
    PageControl3 = new QTabWidget(tsOscil);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    outer->addWidget(PageControl3);
    tsOscilScreen = new QWidget;
    tsOscilScreen->setObjectName(QStringLiteral("tsOscilScreen"));
    tsOscilChannels = new QWidget;
    tsOscilChannels->setObjectName(QStringLiteral("tsOscilChannels"));
    PageControl3->addTab(tsOscilScreen, QStringLiteral("Экран"));
    PageControl3->addTab(tsOscilChannels, QStringLiteral("Настройка каналов"));

    // ---- "Экран": the controls in a column that scrolls on a small
    // screen, the plot beside it, the channel list at the right.
    auto* screen = new QHBoxLayout(tsOscilScreen);
    screen->setContentsMargins(2, 2, 2, 2);
    auto* controlsBox = new QScrollArea(tsOscilScreen);
    controlsBox->setFrameShape(QFrame::NoFrame);
    controlsBox->setWidgetResizable(true);
    // Without a horizontal scroll bar the column must be wide enough for its contents, which is
    // why its minimum width is taken from their size hint below.
    controlsBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* controls = new QWidget;
    controlsBox->setWidget(controls);
    auto* g = new QGridLayout(controls);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(2);
    VrEnableOscil =
        power(controls, "VrEnableOscil", QStringLiteral("ВКЛ Осцил"), QStringLiteral("Включить CAN осцил."));
    VrZaprosOtvet = power(controls, "VrZaprosOtvet", QStringLiteral("Запрос/Ответ"), QString());
    vrStopOscilError = power(controls, "vrStopOscilError", QStringLiteral("Stop onAlarm"),
                             QStringLiteral("Остановить запись при аварии"));
    vrStopOscilPwm = power(controls, "vrStopOscilPwm", QStringLiteral("Stop onPWM"),
                           QStringLiteral("Остановить запись при стопе ШИМа"));
    vrRealOscil = power(controls, "vrRealOscil", QStringLiteral("Реальные"),
                        QStringLiteral("Показывать на графике реальные значения"));
    vrStopRedraw = power(controls, "vrStopRedraw", QStringLiteral("Stop Refresh"),
                         QStringLiteral("Остановить обновление"));
    rxCountOscilCh = spin(controls, "rxCountOscilCh", 0, kOscilMaxChannels, 16);
    rxOscilPeriod = spin(controls, "rxOscilPeriod", 0, kOscilMaxPoints, 500);
    rxOscilPeriod->setEnabled(false); // only the stored settings change it
    rxOscilStep = spin(controls, "rxOscilStep", 0, 100, 1);
    // Used in two places: canCycle hands it over as the control period, and afterOscilRead passes
    // it to the collector. Its lower limit of 1 keeps zero out of both.
    rxUpdateCmd = spin(controls, "rxUpdateCmd", 1, 100, 25);
    LabelCountUpdateOscil = label(controls, "LabelCountUpdateOscil", QStringLiteral("0"));
    LabelErrorOscilBuf = label(controls, "LabelErrorOscilBuf", QStringLiteral("0"));
    LabelOscilSizeCanBuf = label(controls, "LabelOscilSizeCanBuf", QStringLiteral("0/0"));
    LabelOscilRxTimeOut = label(controls, "LabelOscilRxTimeOut", QStringLiteral("0"));
    vrBufOscilN = new QProgressBar(controls);
    vrBufOscilN->setObjectName(QStringLiteral("vrBufOscilN"));
    vrBufOscilN->setTextVisible(false);
    vrBufOscilN->setMaximumHeight(10);
    // A progress bar with the range 0 to 0 shows an endless busy animation, so the idle bar gets 0
    // to 1 until rxCountOscilChChange sets the real size.
    vrBufOscilN->setRange(0, 1);
    vrBufOscilN->setValue(0);
    Button2 = button(controls, "Button2", QStringLiteral("Clear"));
    BitBtn1 = button(controls, "BitBtn1", QStringLiteral("Save data..."));
    // The first control of a pair leaves the row number alone and the second one advances it, so a
    // new pair must keep that pattern.
    int row = 0;
    g->addWidget(VrEnableOscil, row, 0);
    g->addWidget(VrZaprosOtvet, row++, 1);
    g->addWidget(vrStopOscilError, row, 0);
    g->addWidget(vrStopOscilPwm, row++, 1);
    g->addWidget(vrRealOscil, row, 0);
    g->addWidget(vrStopRedraw, row++, 1);
    const std::pair<const char*, QWidget*> fields[] = {
        {"Каналов:", rxCountOscilCh},    {"Точек:", rxOscilPeriod},           {"Шаг:", rxOscilStep},
        {"Обновление:", rxUpdateCmd},    {"Updates:", LabelCountUpdateOscil}, {"Errors:", LabelErrorOscilBuf},
        {"Пауза:", LabelOscilRxTimeOut}, {"Буфер:", LabelOscilSizeCanBuf},
    };
    for (const auto& [caption, w] : fields) {
        g->addWidget(new QLabel(QString::fromUtf8(caption), controls), row, 0);
        g->addWidget(w, row++, 1);
    }
    g->addWidget(vrBufOscilN, row++, 0, 1, 2);
    g->addWidget(Button2, row, 0);
    g->addWidget(BitBtn1, row++, 1);
    g->setRowStretch(row, 1);
    controlsBox->setMinimumWidth(controls->sizeHint().width());
    controlsBox->setMaximumWidth(controls->sizeHint().width() + 4);
    screen->addWidget(controlsBox);

    auto* split = new QSplitter(Qt::Horizontal, tsOscilScreen);
    iPlot2 = new TiPlot(split);
    iPlot2->setObjectName(QStringLiteral("iPlot2"));
    iPlot2->setLegendVisible(true);
    iPlot2->setMinimumSize(120, 100);
    cbOscilCh = new QListWidget(split);
    cbOscilCh->setObjectName(QStringLiteral("cbOscilCh"));
    cbOscilCh->setMinimumWidth(60);
    split->addWidget(iPlot2);
    split->addWidget(cbOscilCh);
    // Extra width goes to the plot; the channel list keeps its own when the window grows.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({400, 110});
    screen->addWidget(split, 1);

    // ---- "Настройка каналов": the table and its buttons.
    auto* setup = new QVBoxLayout(tsOscilChannels);
    setup->setContentsMargins(2, 2, 2, 2);
    auto* buttons = new QHBoxLayout;
    bbNewOscilConfig = button(tsOscilChannels, "bbNewOscilConfig", QStringLiteral("Новый..."),
                              QStringLiteral("Сгенерить гастройки \nканалов по умолчанию."));
    bbOpenOscilConfig = button(tsOscilChannels, "bbOpenOscilConfig", QStringLiteral("Открыть..."));
    bbSaveOscilConfig = button(tsOscilChannels, "bbSaveOscilConfig", QStringLiteral("Сохранить"));
    bbSaveOscilConfigAs = button(tsOscilChannels, "bbSaveOscilConfigAs", QStringLiteral("Сохранить как..."));
    bbApplyCoef = button(tsOscilChannels, "bbApplyCoef", QStringLiteral("Применить коэф."));
    for (QPushButton* b :
         {bbNewOscilConfig, bbOpenOscilConfig, bbSaveOscilConfig, bbSaveOscilConfigAs, bbApplyCoef})
        buttons->addWidget(b);
    buttons->addStretch(1);
    setup->addLayout(buttons);
    auto* current = new QHBoxLayout;
    current->addWidget(new QLabel(QStringLiteral("Текущие настройки:"), tsOscilChannels));
    LabelCurrentFileSetuoOscil = label(tsOscilChannels, "LabelCurrentFileSetuoOscil", QString());
    // A file name is shown letter for letter, even if it holds characters that a label would
    // otherwise take for rich text.
    LabelCurrentFileSetuoOscil->setTextFormat(Qt::PlainText);
    // The label's wish for width is ignored, so a long path is cut off instead of widening the
    // window.
    LabelCurrentFileSetuoOscil->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    current->addWidget(LabelCurrentFileSetuoOscil, 1);
    setup->addLayout(current);
    auto* body = new QHBoxLayout;
    GridSetupOscilCh = new QTableWidget(tsOscilChannels);
    GridSetupOscilCh->setObjectName(QStringLiteral("GridSetupOscilCh"));
    GridSetupOscilCh->horizontalHeader()->hide();
    GridSetupOscilCh->verticalHeader()->hide();
    // The view does not take ownership of a delegate, so the grid is made its parent and deletes
    // it.
    GridSetupOscilCh->setItemDelegate(new QFormatDelegate(GridSetupOscilCh));
    body->addWidget(GridSetupOscilCh, 1);
    // By this formula a channel value of 16384 with coefficient 100 and Q15 gives 100 * 16384 /
    // 32768 = 50.
    lbAboutKoef = label(tsOscilChannels, "lbAboutKoef",
                        QStringLiteral("Формула: Y = Коэф.*Канал/2^N\nПример: Q0 -> N=0\nQ15 -> N=15"));
    lbAboutKoef->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(lbAboutKoef);
    setup->addLayout(body, 1);
    setOscilTable(NewOscilTable());

    // Connects a button to a handler of this class, run through guarded so that an AppError thrown
    // in it does not leave the slot.
    auto on = [this](QPushButton* b, void (TDuvedaForm2o::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(Button2, &TDuvedaForm2o::Button2Click);
    on(BitBtn1, &TDuvedaForm2o::BitBtn1Click);
    on(bbNewOscilConfig, &TDuvedaForm2o::bbNewOscilConfigClick);
    on(bbOpenOscilConfig, &TDuvedaForm2o::bbOpenOscilConfigClick);
    on(bbSaveOscilConfig, &TDuvedaForm2o::bbSaveOscilConfigClick);
    on(bbSaveOscilConfigAs, &TDuvedaForm2o::bbSaveOscilConfigAsClick);
    on(bbApplyCoef, &TDuvedaForm2o::bbApplyCoefClick);
    // itemChanged also fires when code changes an item's flags or check state, which is why the
    // methods that update this list block its signals first.
    connect(cbOscilCh, &QListWidget::itemChanged, this, [this] { guarded([this] { cbOscilChClick(); }); });
    // Channel count and point count share one handler because together they define the shape of
    // the buffer. Values put in by code arrive here too, not just typed ones.
    connect(rxCountOscilCh, &QDoubleSpinBox::valueChanged, this,
            [this] { guarded([this] { rxCountOscilChChange(); }); });
    connect(rxOscilPeriod, &QDoubleSpinBox::valueChanged, this,
            [this] { guarded([this] { rxCountOscilChChange(); }); });
}

// ---- the channel table

OscilTableRows TDuvedaForm2o::oscilTable() const
{
    OscilTableRows rows;
    for (int r = 0; r < GridSetupOscilCh->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < GridSetupOscilCh->columnCount(); ++c) {
            const QTableWidgetItem* it = GridSetupOscilCh->item(r, c);
            row << (it ? it->text() : QString());
        }
        // A row keeps the fields it was read with, four at least; cells typed
        // past them count too.
        const int width = std::max(
            kOscilTableColumns,
            GridSetupOscilCh->item(r, 0) ? GridSetupOscilCh->item(r, 0)->data(Qt::UserRole).toInt() : 0);
        // Trailing empty cells that exist only because another row is wider are dropped. In a grid
        // of six columns, a row read with four fields goes from 6 back to 4; with text typed in
        // its fifth cell it stops at 5.
        int keep = int(row.size());
        while (keep > width && row.at(keep - 1).isEmpty())
            --keep;
        rows.push_back(row.mid(0, keep));
    }
    return rows;
}

// Replaces the whole grid but not oscilChannels_ or the channel list: names, formats and
// coefficients take effect when RecalcKoefOscilCh reads the table.
void TDuvedaForm2o::setOscilTable(const OscilTableRows& rows)
{
    // The grid is as wide as its longest row and never narrower than kOscilTableColumns; shorter
    // rows are filled up with empty cells.
    int columns = kOscilTableColumns;
    for (const QStringList& r : rows)
        columns = std::max(columns, int(r.size()));
    const QSignalBlocker block(GridSetupOscilCh);
    GridSetupOscilCh->clearContents();
    GridSetupOscilCh->setRowCount(int(rows.size()));
    GridSetupOscilCh->setColumnCount(columns);
    const QColor fixed = palette().color(QPalette::Button);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < columns; ++c) {
            auto* it = new QTableWidgetItem(rows[size_t(r)].value(c));
            if (r == 0 || c == 0) { // the fixed header row and channel column
                // Enabled without the editable flag: the cell looks normal but cannot be typed
                // into.
                it->setFlags(Qt::ItemIsEnabled);
                it->setBackground(fixed);
            }
            // The row's original field count travels with its first cell, and oscilTable uses it
            // to tell real fields from filler.
            if (c == 0)
                it->setData(Qt::UserRole, int(rows[size_t(r)].size()));
            GridSetupOscilCh->setItem(r, c, it);
        }
    GridSetupOscilCh->resizeColumnsToContents();
}

// Reads the file before touching anything, so on failure the grid and the separator stay as they
// were and the caller decides what to show.
bool TDuvedaForm2o::loadOscilTable(const QString& fileName, QString* why)
{
    // The name comes from the settings or a dialog: a FIFO there would hold
    // the window (and the program) for ever, a device would never end.
    const PlainFileResult file = ReadPlainFile(fileName, kMaxTextFileBytes);
    if (!file) {
        if (why)
            *why = file.reason;
        return false;
    }
    const QString text = DecodeOscilTableFile(file.bytes);
    // The separator is found before parsing, which needs it, and is remembered so that a later
    // save writes the table with the same one.
    oscilSeparator_ = DetectOscilSeparator(text);
    setOscilTable(ParseOscilTable(text, oscilSeparator_));
    return true;
}

void TDuvedaForm2o::saveOscilTable(const QString& fileName)
{
    // Throws when writing fails, so the callers' lines after a save, such as showing the new file
    // name, run only for a file that was written.
    WriteFileCheckedOrThrow(fileName, EncodeOscilTableFile(OscilTableText(oscilTable(), oscilSeparator_)));
}

void TDuvedaForm2o::bbNewOscilConfigClick()
{
    // The new table belongs to no file yet. With the name empty, bbSaveOscilConfigClick has
    // nothing to overwrite and a name must be chosen through "save as".
    LabelCurrentFileSetuoOscil->setText(QString());
    setOscilTable(NewOscilTable());
}

void TDuvedaForm2o::bbOpenOscilConfigClick()
{
    // DirectoryEdit10 is also where dataFileFolder starts from, so working with table files moves
    // the folder that "Save data..." proposes.
    DirectoryEdit10->setText(AppDir);
    const auto name = dialogs().openFileName({.fileName = AppDir,
                                              .filter = QStringLiteral("Csv|*.csv|Txt|*.txt|All|*.*"),
                                              .defaultExt = QStringLiteral("csv")});
    // A cancelled dialog and an empty name both leave the table and the current name alone.
    if (!name || name->isEmpty())
        return;
    QString why;
    if (!loadOscilTable(*name, &why))
        throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(*name, why));
    // Set after a successful load only: this label is the file that "Сохранить" writes to and that
    // oscilActivate loads.
    LabelCurrentFileSetuoOscil->setText(*name);
    bbSaveOscilConfig->setEnabled(true);
}

void TDuvedaForm2o::bbSaveOscilConfigClick()
{
    const QString name = LabelCurrentFileSetuoOscil->text();
    // No current file: the button turns itself off until a table is opened or saved under a name.
    if (name.isEmpty()) {
        bbSaveOscilConfig->setEnabled(false);
        return;
    }
    saveOscilTable(name);
}

void TDuvedaForm2o::bbSaveOscilConfigAsClick()
{
    DirectoryEdit10->setText(AppDir);
    const auto name = SaveDataDialogExecute(AppDir + stampedName("oscil_setup_"));
    if (!name || name->isEmpty())
        return;
    saveOscilTable(*name);
    // The new name becomes the current file, so the next plain save goes there.
    LabelCurrentFileSetuoOscil->setText(*name);
    bbSaveOscilConfig->setEnabled(true);
}

void TDuvedaForm2o::bbApplyCoefClick()
{
    RecalcKoefOscilCh();
}

// Carries the table over into oscilChannels_ and rebuilds the channel list from it. The list is
// filled even when a cell is bad, with the rows that were read, and the error is thrown
// afterwards. All boxes start unticked, which LabelGraph2 takes as "show every channel in use".
void TDuvedaForm2o::RecalcKoefOscilCh()
{
    const OscilChannelsRead read = ReadOscilChannels(oscilTable(), oscilChannels_);
    {
        // Setting flags and check state would otherwise run cbOscilChClick for each item while the
        // list is still half built.
        const QSignalBlocker block(cbOscilCh);
        cbOscilCh->clear();
        for (int i = 0; i < read.rows; ++i) {
            auto* it = new QListWidgetItem(oscilChannels_[size_t(i)].name, cbOscilCh);
            it->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            it->setCheckState(Qt::Unchecked);
        }
    }
    // A cell that does not read stops here, as a failed conversion would.
    if (!read.error.isEmpty())
        throw AppError(read.error);
}

// ---- channels, counts and the plot

void TDuvedaForm2o::rxCountOscilChChange()
{
    // The collector takes its shape even before the tab is activated; the rest waits because the
    // channel list has not been filled yet.
    oscil_.setShape(rxCountOscilCh->asInteger(), rxOscilPeriod->asInteger());
    if (!oscilActivated_)
        return;
    {
        const QSignalBlocker block(cbOscilCh);
        for (int i = 0; i < cbOscilCh->count(); ++i) {
            QListWidgetItem* it = cbOscilCh->item(i);
            // Channels past the count stay in the list but are unticked and greyed out, so a
            // leftover tick cannot switch LabelGraph2 to showing ticked channels alone.
            const bool use = i < oscil_.channels();
            if (!use)
                it->setCheckState(Qt::Unchecked);
            it->setFlags(use ? (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) : Qt::ItemIsUserCheckable);
        }
    }
    // At least 1, because zero channels or points could make the range 0 to 0, which the bar shows
    // as busy.
    vrBufOscilN->setMaximum(std::max(oscil_.needed(), 1));
    LabelGraph2();
}

// Decides which curves are seen. With no box ticked these are the first oscil_.channels() curves,
// with any ticked just the ticked ones: of 16 channels, ticking two leaves two curves, and
// unticking both brings back all 16.
void TDuvedaForm2o::LabelGraph2()
{
    const int listed = cbOscilCh->count();
    bool any = false;
    for (int i = 0; i < listed; ++i)
        any = any || cbOscilCh->item(i)->checkState() == Qt::Checked;
    for (int c = 0; c < iPlot2->channelCount(); ++c) {
        // The plot holds kOscilMaxChannels curves, possibly more than the table has rows; those
        // without a list entry keep their title and are hidden.
        if (c < listed)
            iPlot2->setChannelTitle(c, cbOscilCh->item(c)->text());
        const bool shown =
            c < listed && (any ? cbOscilCh->item(c)->checkState() == Qt::Checked : c < oscil_.channels());
        iPlot2->setChannelVisible(c, shown);
    }
}

// Shows all curves in use and leaves every box unticked. The next tick by the user then picks out
// that one channel instead of adding to a full set.
void TDuvedaForm2o::EnableAllGraph2()
{
    const int count = oscil_.channels();
    {
        const QSignalBlocker block(cbOscilCh);
        for (int i = 0; i < cbOscilCh->count(); ++i) {
            QListWidgetItem* it = cbOscilCh->item(i);
            it->setFlags(i < count ? (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) : Qt::ItemIsUserCheckable);
            it->setCheckState(i < count ? Qt::Checked : Qt::Unchecked);
        }
    }
    LabelGraph2();
    // The boxes are cleared only after LabelGraph2 has used them, and with signals blocked, so
    // clearing them does not relabel the plot once per item.
    const QSignalBlocker block(cbOscilCh);
    for (int i = 0; i < cbOscilCh->count(); ++i)
        cbOscilCh->item(i)->setCheckState(Qt::Unchecked);
}

void TDuvedaForm2o::cbOscilChClick()
{
    LabelGraph2();
}

void TDuvedaForm2o::InitGraph2()
{
    // The channels are made once; a redraw empties them, which looks the
    // same as making them anew and costs far less at every buffer.
    if (iPlot2->channelCount() != kOscilMaxChannels || iPlot2->xAxisCount() != 1) {
        iPlot2->deleteAllChannels();
        iPlot2->deleteAllXAxes();
        iPlot2->addXAxis();
        for (int c = 0; c < kOscilMaxChannels; ++c)
            iPlot2->addChannel(QStringLiteral("Channel %1").arg(c + 1));
    }
    // A first setting by count alone; LabelGraph2 at the end refines it by the ticks and brings
    // the titles up to date.
    for (int c = 0; c < kOscilMaxChannels; ++c)
        iPlot2->setChannelVisible(c, c < oscil_.channels());
    // The x value of a point is its index in the buffer, so the axis runs from 0 to the number of
    // points.
    iPlot2->setXRange(0, oscil_.points());
    iPlot2->reset();
    LabelGraph2();
}

// Adds the points of the whole buffer to the curves, so InitGraph2 must have emptied them first;
// otherwise the new record would be appended to the old one.
void TDuvedaForm2o::DrawGraph2()
{
    const bool real = vrRealOscil->isChecked();
    // Scaled values are small beside the raw range: their axis follows them.
    if (real)
        iPlot2->clearYRange();
    else
        iPlot2->setYRange(kOscilYMin, kOscilYMin + kOscilYSpan);
    for (int c = 0; c < oscil_.channels(); ++c) {
        // A channel without a row in the table is drawn with the q and k of a default
        // OscilChannel.
        const OscilChannel ch = c < int(oscilChannels_.size()) ? oscilChannels_[size_t(c)] : OscilChannel{};
        for (int i = 0; i < oscil_.points(); ++i)
            iPlot2->addXY(c, i, OscilPlotValue(oscil_.sample(c, i), real, ch.q, ch.k));
    }
    // One repaint after all points are in, instead of leaving the picture to a later update.
    iPlot2->updateNow();
}

void TDuvedaForm2o::oscilFirstShow()
{
    LabelCountUpdateOscil->setText(QStringLiteral("0"));
    LabelErrorOscilBuf->setText(QStringLiteral("0"));
    // The shape is set before InitGraph2, which takes the visible channels and the x range from
    // the collector.
    oscil_.setShape(rxCountOscilCh->asInteger(), rxOscilPeriod->asInteger());
    InitGraph2();
    iPlot2->setYRange(kOscilYMin, kOscilYMin + kOscilYSpan);
    EnableAllGraph2();
}

void TDuvedaForm2o::oscilActivate()
{
    // The label doubles as the stored setting: it names the table file to load. If that file
    // cannot be read, the name is dropped without a message and the default table is used.
    const QString name = LabelCurrentFileSetuoOscil->text();
    if (name.isEmpty() || !loadOscilTable(name)) {
        LabelCurrentFileSetuoOscil->setText(QString());
        setOscilTable(NewOscilTable());
    }
    if (LabelCurrentFileSetuoOscil->text().isEmpty())
        bbSaveOscilConfig->setEnabled(false);
    // A bad cell is shown, and the rest of the activation still runs.
    guarded([this] { RecalcKoefOscilCh(); });
    // Raised only once the list is filled. The call that follows then runs in full and brings
    // flags, buffer bar and curves into line with the current counts.
    oscilActivated_ = true;
    rxCountOscilChChange();
}

void TDuvedaForm2o::Button2Click()
{
    LabelCountUpdateOscil->setText(QStringLiteral("0"));
    oscil_.errors = 0;
    LabelErrorOscilBuf->setText(QStringLiteral("0"));
}

// ---- frames

int TDuvedaForm2o::PackCanData2()
{
    // Filled from the controls at each send, so a changed button or field goes out with the next
    // control frames. The returned frame count tells the send hook how much of CanTxFrames to
    // write.
    OscilControl c;
    c.enabled = VrEnableOscil->isChecked();
    c.requestMode = VrZaprosOtvet->isChecked();
    c.stopOnAlarm = vrStopOscilError->isChecked();
    c.stopOnPwm = vrStopOscilPwm->isChecked();
    c.channels = rxCountOscilCh->value();
    c.points = rxOscilPeriod->value();
    c.step = rxOscilStep->value();
    return PackOscilControlFrames(CanTxFrames, canBase() + kCanControlOffset, c, oscil_.pending);
}

void TDuvedaForm2o::UnpackOscilFrame(const TCanFrame& f)
{
    // Only collects the sample; whether the buffer is complete is decided in afterOscilRead, once
    // the frames of the cycle have been read.
    oscil_.unpack(f);
}

// Runs in the CAN cycle through the afterRead hook. The collector judges the buffer, and this
// method turns the outcome into a redraw, an error count or just the fill display.
void TDuvedaForm2o::afterOscilRead()
{
    const auto outcome =
        oscil_.afterRead(VrEnableOscil->isChecked(), VrZaprosOtvet->isChecked(), rxUpdateCmd->asInteger());
    // QProgressBar ignores a value outside its range, so without the limit an overfull buffer
    // would leave the bar at its old position.
    vrBufOscilN->setValue(std::min(oscil_.fill, vrBufOscilN->maximum()));
    LabelOscilRxTimeOut->setText(QString::number(oscil_.waitShown));
    if (outcome == OscilCollector::Outcome::Complete && !vrStopRedraw->isChecked()) {
        // Empties the curves, then fills them. With "Stop Refresh" down a complete buffer is
        // neither drawn nor counted, and the last picture stays for study.
        InitGraph2();
        DrawGraph2();
        ++oscilRedraws_;
        LabelCountUpdateOscil->setText(QString::number(oscilRedraws_));
        // Lets the window paint and take clicks during a busy exchange. This is still inside the
        // CAN cycle, whose timer is stopped; the user may even close the window here, so
        // TimerCanTimer checks visibility before restarting.
        QCoreApplication::processEvents();
    } else if (outcome == OscilCollector::Outcome::Abandoned) {
        LabelErrorOscilBuf->setText(QString::number(oscil_.errors));
    }
    LabelOscilSizeCanBuf->setText(QStringLiteral("%1/%2").arg(oscil_.fill).arg(oscil_.total));
}

// ---- "Save data..."

std::optional<QString> TDuvedaForm2o::SaveDataDialogExecute(const QString& proposedPath)
{
    // The Csv entry is shown first, so the proposed .csv name is listed with its kind.
    return dialogs().saveFileName({.fileName = proposedPath,
                                   .filter = QStringLiteral("Txt|*.txt|Csv|*.csv|All|*.*"),
                                   .filterIndex = 2,
                                   .defaultExt = QStringLiteral("txt")});
}

QString TDuvedaForm2o::stampedName(const char* prefix)
{
    // The clock is read once, so date and time belong together even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    // The ".2" precision pads with zeros, so month 3 becomes "03" and names sort by time.
    // Underscores stand between the time parts because a colon is not allowed in Windows file
    // names.
    return QLatin1String(prefix) +
           QString::asprintf("%4.4d_%2.2d_%2.2d %2.2d_%2.2d_%2.2d", now.date().year(), now.date().month(),
                             now.date().day(), now.time().hour(), now.time().minute(), now.time().second()) +
           QStringLiteral(".csv");
}

// Copies what the plot holds, not the collector's buffer: the values are raw or scaled as they
// were last drawn. Hidden curves are included, since visibility is not looked at.
PlotData TDuvedaForm2o::oscilPlotData() const
{
    PlotData d;
    for (int c = 0; c < iPlot2->channelCount(); ++c) {
        PlotDataChannel ch;
        ch.title = iPlot2->channelTitle(c);
        for (int i = 0; i < iPlot2->pointCount(c); ++i) {
            const QPointF p = iPlot2->point(c, i);
            ch.points.push_back({p.x(), p.y(), PlotDataPoint::Normal});
        }
        d.channels.push_back(std::move(ch));
    }
    return d;
}

void TDuvedaForm2o::BitBtn1Click()
{
    const auto name = SaveDataDialogExecute(dataFileFolder() + QLatin1Char('/') + stampedName("oscil_"));
    if (!name || name->isEmpty())
        return;
    // Copied after the dialog has closed, so the file gets the curves as they stand at that
    // moment.
    PlotData d = oscilPlotData();
    d.DataFileFormat = ipdffTextSimple;
    d.DataFileColumnSeparator = ipdfcsExcel;
    SavePlotData(d, name->left(250));
}
