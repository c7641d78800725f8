// The Hwp board window's controls, built in code by their component names.
#include "hwp_instruments.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/screen_fit.h"
#include "vararozav_test_hwp.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// Gives a new widget or timer its object name and hands back the same pointer in its own type, so
// one expression can create, name and store a control.
template <class W> W* named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// The prefix is joined to the decimal number without padding: numbered("iAnalogOutput", 35) gives
// "iAnalogOutput35". QLatin1String takes one byte per character, so the prefix must stay plain
// ASCII.
QString numbered(const char* prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

// The caption goes through fromUtf8 because most callers pass Cyrillic text; the parent owns the
// label.
QLabel* text(QWidget* parent, const char* s)
{
    return new QLabel(QString::fromUtf8(s), parent);
}

// One panel of channel rows: a framed box with its (multi-line) caption on
// top and one grid in which row r + kHeaderRows holds the controls of
// channel r beside its name "in<r>", so every value sits level with the
// channel it belongs to.
constexpr int kHeaderRows = 2;

// Sixteen rows of boxes a little tighter than a lone edit, so the window
// fits a 768-line screen.
int rowHeight(const QWidget* w)
{
    // The height follows the font of the given widget: a 16-pixel font gives rows of 21 pixels.
    // Displays and number boxes both use it, which keeps the rows of neighbouring panels equally
    // high.
    return w->fontMetrics().height() + 5;
}

// What channelPanel hands to the code that fills a panel. It owns nothing: the widgets belong to
// `panel` through Qt, `column` is the panel's outer layout for controls below the channels, and
// `grid` already sits inside it.
struct ChannelGrid {
    QFrame* panel;
    QVBoxLayout* column;
    QGridLayout* grid;
};

// Builds the part the three channel panels share. Column 0 is taken by the channel names and the
// two header spacers, so callers put their captions and controls in columns from 1 up.
ChannelGrid channelPanel(QWidget* parent, const char* caption)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(6, 4, 6, 6);
    v->addWidget(text(panel, caption));
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(1);
    for (int i = 0; i < TVArarozav_HwpTestForm::kChannels; ++i)
        g->addWidget(new QLabel(numbered("in", i), panel), kHeaderRows + i, 0);
    // Every panel keeps both header lines, one line of caption high each,
    // also a panel that captions its columns in one line only: row r of
    // each panel then lies level with row r of the others. (A grid row of
    // no widget takes neither room nor spacing, so a blank one holds it.)
    const int line = g->itemAtPosition(kHeaderRows, 0)->widget()->sizeHint().height();
    for (int r = 0; r < kHeaderRows; ++r) {
        auto* keep = new QWidget(panel);
        keep->setFixedSize(1, line);
        g->addWidget(keep, r, 0);
    }
    // The grid was made without a parent; adding it to the panel's layout gives it its owner.
    // Whatever a caller adds to the column later lands below the channels.
    v->addLayout(g);
    return {panel, v, g};
}

// A column caption over `span` columns from `col`, in header row `row`.
void header(ChannelGrid& cg, int row, int col, int span, const char* caption)
{
    // A span of 2 makes a group caption: row 0, column 1, span 2 lies over the separate captions
    // of columns 1 and 2 in row 1.
    auto* l = text(cg.panel, caption);
    l->setAlignment(Qt::AlignCenter);
    cg.grid->addWidget(l, row, col, 1, span);
}

// A column of sixteen number boxes, named from `first` up.
void boxColumn(ChannelGrid& cg, int col, int first,
               std::array<hwp::AnalogOutput*, TVArarozav_HwpTestForm::kChannels>& boxes)
{
    // The index i picks the array slot, the name and the grid row together. With first = 17, slot
    // 3 is "iAnalogOutput20" and stands in grid row 5, level with "in3". The number ranges passed
    // by the callers must not overlap, or two boxes would share one name.
    for (int i = 0; i < TVArarozav_HwpTestForm::kChannels; ++i) {
        boxes[size_t(i)] = named(new hwp::AnalogOutput(cg.panel), numbered("iAnalogOutput", first + i));
        boxes[size_t(i)]->setMinimumWidth(64);
        // The fixed height is the same one the voltage displays get, so a box cannot stretch its
        // row out of line with the other panels.
        boxes[size_t(i)]->setFixedHeight(rowHeight(cg.panel));
        cg.grid->addWidget(boxes[size_t(i)], kHeaderRows + i, col);
    }
}

// The lamp counterpart of boxColumn, with the same tie between slot, name and row. Centring keeps
// each lamp at its own size instead of letting it fill the cell.
void lampColumn(ChannelGrid& cg, int col, int first,
                std::array<hwp::LedRectangle*, TVArarozav_HwpTestForm::kChannels>& lamps)
{
    for (int i = 0; i < TVArarozav_HwpTestForm::kChannels; ++i) {
        lamps[size_t(i)] = named(new hwp::LedRectangle(cg.panel), numbered("iLedRectangle", first + i));
        cg.grid->addWidget(lamps[size_t(i)], kHeaderRows + i, col, Qt::AlignCenter);
    }
}

// Makes the lamp that stands for an automatic refresh, bright green when active and dark green
// when not, with the caption "On" to begin with.
hwp::LedRectangle* autoLamp(QWidget* parent, const char* name)
{
    auto* l = named(new hwp::LedRectangle(parent), QLatin1String(name));
    l->setActiveColor(Qt::green);
    l->setInactiveColor(Qt::darkGreen);
    l->setText(QStringLiteral("On"));
    l->setMinimumSize(40, 22);
    return l;
}

// Only configures the timer: at 500 ms it ticks twice a second once started, but nothing in the
// layout code starts it.
QTimer* autoTimer(QObject* parent, const char* name)
{
    auto* t = named(new QTimer(parent), QLatin1String(name));
    t->setInterval(500);
    return t;
}

// Puts a lamp and its caption on one line. The lamp arrives as a child of the panel and becomes a
// child of the row widget when the row's layout takes it, so it moves and hides with the row. The
// stretch keeps both at the left.
QWidget* autoRow(QWidget* parent, hwp::LedRectangle* lamp)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(lamp);
    h->addWidget(text(w, "Обновить статус \r\n автоматически"));
    h->addStretch();
    return w;
}

} // namespace

// Builds the whole window and sets its first state. The panel builders fill the member pointers
// and arrays, so they have to run before the loops below that hide some of those controls, and the
// scrolling is set up last, around the finished content.
void TVArarozav_HwpTestForm::buildLayout()
{
    auto* top = new QVBoxLayout(this);
    auto* index = new QGroupBox(QStringLiteral("выбор индекса платы"), this);
    auto* ih = new QHBoxLayout(index);
    // Both buttons have the group box as parent, which is what makes Qt treat them as exclusive.
    // Slot i stands for board index i, and neither button is checked here.
    for (int i = 0; i < 2; ++i) {
        PlaneIndex[size_t(i)] = named(new QRadioButton(QString::number(i), index),
                                      QStringLiteral("Page2_PlaneIndex_is_%1_RadioButton").arg(i));
        ih->addWidget(PlaneIndex[size_t(i)]);
    }
    ih->addStretch();
    SyncBtn = named(new QPushButton(QStringLiteral("Синхронизировать"), index), QStringLiteral("SyncBtn"));
    ih->addWidget(SyncBtn);
    top->addWidget(index);

    auto* panels = new QHBoxLayout;
    // Top alignment keeps the three channel panels at their own height and starts them at the same
    // line; stretched to a common height, their rows would drift apart.
    panels->addWidget(buildVoltagePanel(), 0, Qt::AlignTop);
    panels->addWidget(buildDelayPanel(), 0, Qt::AlignTop);
    panels->addWidget(buildLevelPanel(), 0, Qt::AlignTop);
    // The master panel takes the spare width, and without an alignment it also fills the height,
    // which gives its memo room to grow.
    panels->addWidget(buildMasterPanel(), 1);
    top->addLayout(panels, 1);

    // The lower levels and the "minus" delays of in0 and in1 do not exist on the board.
    for (int i = 0; i < 2; ++i) {
        // The controls are hidden, not left out: slots 0 and 1 of the arrays still hold valid
        // pointers, so code that walks over all channels needs no special case. The rows keep
        // their place because the channel names still stand in them.
        for (QWidget* w :
             {static_cast<QWidget*>(DelayMinus[size_t(i)]), static_cast<QWidget*>(LevelMinimum[size_t(i)])}) {
            w->setEnabled(false);
            w->setVisible(false);
        }
        LevelMinimumError[size_t(i)]->setVisible(false);
    }
    // The expected voltage and test 1 only make sense with one voltage on all inputs.
    AnalogSorce->setVisible(false);
    // The check box AnalogSorce_is_equal is unchecked when built, so hiding the fields, their
    // labels and test 1 matches its state.
    AnalogInputs_deviation_max->setVisible(false);
    for (QLabel* l : AnalogSorceLabels)
        l->setVisible(false);
    // Hiding the group box hides all the controls of test 1 with it.
    Test1_GroupBox->setVisible(false);
    // The window holds more than a small bench screen shows: it scrolls.
    ScrollWindowContent(this);
}

// Fills VoltageDisplay ("iAnalogDisplay0" up) and Coefficient ("iAnalogOutput35" up), then puts
// the refresh controls and the input check under the channels. Its captions use header row 1 only;
// row 0 stays blank.
QWidget* TVArarozav_HwpTestForm::buildVoltagePanel()
{
    ChannelGrid cg = channelPanel(this, "Измерение и контроль \r\n  аналоговых входов");
    header(cg, 1, 1, 1, "измеренное Vin, mV");
    for (int i = 0; i < kChannels; ++i) {
        VoltageDisplay[size_t(i)] = named(new hwp::AnalogDisplay(0, cg.panel), numbered("iAnalogDisplay", i));
        VoltageDisplay[size_t(i)]->setMinimumWidth(70);
        VoltageDisplay[size_t(i)]->setFixedHeight(rowHeight(cg.panel));
        cg.grid->addWidget(VoltageDisplay[size_t(i)], kHeaderRows + i, 1);
    }
    header(cg, 1, 2, 1, "coef_devision");
    boxColumn(cg, 2, 35, Coefficient);
    QWidget* panel = cg.panel;
    QVBoxLayout* v = cg.column;

    VoltageIn_UpdateStatusBtn = named(new QPushButton(QStringLiteral("Обновить"), panel),
                                      QStringLiteral("VoltageIn_UpdateStatusBtn"));
    v->addWidget(VoltageIn_UpdateStatusBtn);
    VoltageIn_UpdateStatusAuto_iLed = autoLamp(panel, "VoltageIn_UpdateStatusAuto_iLed");
    v->addWidget(autoRow(panel, VoltageIn_UpdateStatusAuto_iLed));
    // The timer belongs to the window, not to the panel, unlike the lamp that goes with it.
    VoltageIn_StatusUpdateAuto_Timer = autoTimer(this, "VoltageIn_StatusUpdateAuto_Timer");

    auto* check = new QGroupBox(QStringLiteral("Vin check"), panel);
    auto* cgl = new QGridLayout(check);
    AnalogSorce_is_equal = named(
        new QCheckBox(QString::fromUtf8("На всех аналоговых \r\nвходах напряжение \r\nодинаковое "), check),
        QStringLiteral("AnalogSorce_is_equal"));
    cgl->addWidget(AnalogSorce_is_equal, 0, 0, 1, 3);
    AnalogSorce = named(new hwp::AnalogOutput(check), QStringLiteral("AnalogSorce"));
    AnalogInputs_deviation_max =
        named(new hwp::AnalogOutput(check), QStringLiteral("AnalogInputs_deviation_max"));
    // The order matters: the slots are placed by number below. Slots 0 and 1 are the caption and
    // unit around AnalogSorce, slots 2 and 3 those around AnalogInputs_deviation_max. They are
    // kept in an array so that they can be shown or hidden together with the two fields.
    AnalogSorceLabels = {text(check, " и равно"), text(check, "mV"),
                         text(check, "Максимальное отклонение\r\nот заданного входного \r\nнапряжения"),
                         text(check, "mV")};
    cgl->addWidget(AnalogSorceLabels[0], 1, 0);
    cgl->addWidget(AnalogSorce, 1, 1);
    cgl->addWidget(AnalogSorceLabels[1], 1, 2);
    cgl->addWidget(AnalogSorceLabels[2], 2, 0);
    cgl->addWidget(AnalogInputs_deviation_max, 2, 1);
    cgl->addWidget(AnalogSorceLabels[3], 2, 2);
    v->addWidget(check);
    v->addStretch();
    return panel;
}

// Uses both header rows: the upper one names the pairs, measured delay over columns 1 and 2 and
// allowed range over columns 3 and 4, the lower one the single columns.
QWidget* TVArarozav_HwpTestForm::buildDelayPanel()
{
    ChannelGrid cg = channelPanel(
        this, "                     Tеститование и \r\nизмерение времени аппаратной блокировки ");
    header(cg, 0, 1, 2, "измеренная delay, us");
    header(cg, 1, 1, 1, "plus");
    boxColumn(cg, 1, 1, DelayPlus);
    header(cg, 1, 2, 1, "minus");
    // All the "minus" boxes are made, also those of in0 and in1, so that the slot number stays the
    // channel number; buildLayout hides the first two.
    boxColumn(cg, 2, 17, DelayMinus);
    header(cg, 0, 3, 2, "допустимый дипазон delay , us");
    header(cg, 1, 3, 1, "minimum");
    boxColumn(cg, 3, 113, DelayMinimum);
    header(cg, 1, 4, 1, "maximum");
    boxColumn(cg, 4, 129, DelayMaximum);
    QWidget* panel = cg.panel;
    QVBoxLayout* v = cg.column;

    Test1_GroupBox = named(new QGroupBox(QStringLiteral("Тест 1"), panel), QStringLiteral("Test1_GroupBox"));
    auto* tv = new QVBoxLayout(Test1_GroupBox);
    Test_individual_error =
        named(new QCheckBox(
                  QString::fromUtf8("использовать тест на ошибку \r\nна каждый канал в отдельности\r\n"
                                    "(на всех аналоговых входах должно\r\n быть подано напряжение 0 вольт)"),
                  Test1_GroupBox),
              QStringLiteral("Test_individual_error"));
    tv->addWidget(Test_individual_error);
    auto* ch = new QHBoxLayout;
    // Starts at channel 2, the first one that has both a "minus" delay and a lower level. The
    // field holds text, so whoever reads it has to convert it to a channel number.
    Test1_take_voltage_on_channel = named(new QLineEdit(QStringLiteral("2"), Test1_GroupBox),
                                          QStringLiteral("Test1_take_voltage_on_channel"));
    Test1_take_voltage_on_channel->setMaximumWidth(40);
    ch->addWidget(Test1_take_voltage_on_channel);
    ch->addWidget(text(Test1_GroupBox, "входное напряжение, измеренное на этом канале,\r\n"
                                       "будет использовано для положительных каналов 0, 1"));
    tv->addLayout(ch);
    auto* run = new QHBoxLayout;
    Fast_mode =
        named(new QCheckBox(QStringLiteral("Fast mode"), Test1_GroupBox), QStringLiteral("Fast_mode"));
    run->addWidget(Fast_mode);
    Test1Btn =
        named(new QPushButton(QStringLiteral("Запустить"), Test1_GroupBox), QStringLiteral("Test1Btn"));
    run->addWidget(Test1Btn);
    tv->addLayout(run);
    v->addWidget(Test1_GroupBox);
    v->addStretch();
    return panel;
}

// Places each channel's lower and upper level beside the two lamps for them, so a lit lamp can be
// read against its level in the same row. Below come the total lamp, the fields that set a level
// for all channels, and the refresh controls.
QWidget* TVArarozav_HwpTestForm::buildLevelPanel()
{
    ChannelGrid cg =
        channelPanel(this, "Tеститование на формирование ошибки\r\n           по превышению уставки ");
    header(cg, 0, 1, 2, "levels, mV");
    header(cg, 1, 1, 1, "minimum");
    boxColumn(cg, 1, 81, LevelMinimum);
    header(cg, 1, 2, 1, "maximum");
    boxColumn(cg, 2, 97, LevelMaximum);
    header(cg, 1, 3, 1, "minimum");
    lampColumn(cg, 3, 1, LevelMinimumError);
    header(cg, 1, 4, 1, "maximum");
    lampColumn(cg, 4, 41, LevelMaximumError);
    QWidget* panel = cg.panel;
    QVBoxLayout* v = cg.column;

    auto* total = new QGroupBox(QStringLiteral("суммарная ошибка"), panel);
    auto* th = new QHBoxLayout(total);
    // A single lamp outside the two columns: those take the numbers 1 to 16 and 41 to 56, so 17 is
    // free for it.
    iLedRectangle17 = named(new hwp::LedRectangle(total), QStringLiteral("iLedRectangle17"));
    iLedRectangle17->setMinimumSize(40, 22);
    th->addWidget(iLedRectangle17);
    th->addStretch();
    v->addWidget(total);

    auto* all = new QGroupBox(QStringLiteral("Установить для всех  портов значения"), panel);
    auto* ag = new QGridLayout(all);
    // Numbers 33 and 34 fall between the delay boxes, which end at 32, and the coefficient boxes,
    // which begin at 35, so the names stay unique in the window.
    iAnalogOutput33 = named(new hwp::AnalogOutput(all), QStringLiteral("iAnalogOutput33"));
    iAnalogOutput34 = named(new hwp::AnalogOutput(all), QStringLiteral("iAnalogOutput34"));
    // Both buttons carry the same caption; only the row and the object name tell the minimum one
    // from the maximum one.
    Level_all_minimum_setup_Btn = named(new QPushButton(QStringLiteral("Установить"), all),
                                        QStringLiteral("Level_all_minimum_setup_Btn"));
    Level_all_maximum_setup_Btn = named(new QPushButton(QStringLiteral("Установить"), all),
                                        QStringLiteral("Level_all_maximum_setup_Btn"));
    ag->addWidget(new QLabel(QStringLiteral("minimum"), all), 0, 0);
    ag->addWidget(iAnalogOutput33, 0, 1);
    ag->addWidget(Level_all_minimum_setup_Btn, 0, 2);
    ag->addWidget(new QLabel(QStringLiteral("maximum"), all), 1, 0);
    ag->addWidget(iAnalogOutput34, 1, 1);
    ag->addWidget(Level_all_maximum_setup_Btn, 1, 2);
    v->addWidget(all);

    LevelError_UpdateStatusBtn = named(new QPushButton(QStringLiteral("Обновить"), panel),
                                       QStringLiteral("LevelError_UpdateStatusBtn"));
    v->addWidget(LevelError_UpdateStatusBtn);
    LevelError_UpdateStatusAuto_iLed = autoLamp(panel, "LevelError_UpdateStatusAuto_iLed");
    v->addWidget(autoRow(panel, LevelError_UpdateStatusAuto_iLed));
    // A timer separate from the voltage one, so either refresh can run without the other.
    LevelError_StatusUpdateAuto_Timer = autoTimer(this, "LevelError_StatusUpdateAuto_Timer");
    v->addStretch();
    return panel;
}

// Builds the guided test at the right: a start button, a stop button and a memo. It has no channel
// rows and so does not use channelPanel.
QWidget* TVArarozav_HwpTestForm::buildMasterPanel()
{
    auto* panel = named(new QWidget(this), QStringLiteral("Master_Panel"));
    auto* v = new QVBoxLayout(panel);
    v->addWidget(new QLabel(QStringLiteral("Мастер тестирования"), panel));
    v->addWidget(new QLabel(QStringLiteral("Нажмите кнопку \"Start\" и \r\n  следуйте инструкциям"), panel));
    auto* buttons = new QHBoxLayout;
    Master_StartNextBtn =
        named(new QPushButton(QStringLiteral("Start"), panel), QStringLiteral("Master_StartNextBtn"));
    Master_StopBtn = named(new QPushButton(QStringLiteral("Stop"), panel), QStringLiteral("Master_StopBtn"));
    // No test is running when the window opens, so there is nothing to stop yet.
    Master_StopBtn->setEnabled(false);
    buttons->addWidget(Master_StartNextBtn);
    buttons->addWidget(Master_StopBtn);
    v->addLayout(buttons);
    Master_memo = named(new LogMemo(panel), QStringLiteral("Master_memo"));
    Master_memo->addLine(QStringLiteral("Memo1"));
    Master_memo->setMinimumWidth(260);
    // The memo is the only stretching item of the column and takes all the height the labels and
    // buttons leave.
    v->addWidget(Master_memo, 1);
    return panel;
}
