/*
 * Reads, sets and tests one speed-sensor board, named by plane, through the service commands 20/0
 * to 20/5. The widgets themselves hold the state: a command collects its argument words from lamps
 * and boxes, and the reply handlers write the board's answer back into them. Synchronization has
 * to succeed first, because parameter edits are sent only while synchronized_ is set. The tau
 * scan, the timer refresh and the IO sequences are built from the same small steps as the buttons
 * (ParameterChange, dataRead, ioTest), and user actions pass through BoardAction so that they
 * follow the terminal's busy rule.
 */
#include "vararozav_ss.h"

#include "platform/dialogs.h"
#include "platform/str_to_int.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/plot.h"
#include "platform/widgets/screen_fit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace board_windows;

namespace
{

const char* const kIoNames[] = {"iLed_rede_reg", "iLed_rede_en",     "iLed_tx_sorce",  "iLed_tx_reg",
                                "iLed_tx_en",    "iLed_rede_status", "iLed_tx_status", "iLed_rx_status"};
const char* const kLineNames[] = {"ch0_miso", "ch0_sync", "ch1_miso", "ch1_sync",
                                  "ch2_miso", "ch2_sync", "ch3_miso", "ch3_sync"};

// The words a lamp of each column shows: lit first.
std::pair<QString, QString> ioTexts(int column)
{
    // TxReg and the three status columns fall to the default and show a plain level.
    switch (column) {
    case TVArarozav_SsForm::RedeReg:
        return {QStringLiteral("Out"), QStringLiteral("In")};
    case TVArarozav_SsForm::RedeEn:
    case TVArarozav_SsForm::TxEn:
        return {QStringLiteral("On"), QStringLiteral("Off")};
    case TVArarozav_SsForm::TxSorce:
        return {QStringLiteral("Reg"), QStringLiteral("Sync")};
    default:
        return {QStringLiteral("1"), QStringLiteral("0")};
    }
}

// Changes the caption only; callers run it after setActive so that the word matches the new state.
void onOff(TiLedRectangle* led)
{
    led->showState(QStringLiteral("On"), QStringLiteral("Off"));
}

// The box must stay editable: setEditText, on which synchronize, fill and setTextQuiet rely, does
// nothing on a QComboBox that has no line edit.
QComboBox* combo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    c->setMinimumContentsLength(8);
    return c;
}

} // namespace

// Qt::Window makes this a separate top-level window even with a parent, and the parent still owns
// and deletes it. buildLayout has to run before the connections, which use the widgets it creates.
TVArarozav_SsForm::TVArarozav_SsForm(ServiceTerminalForm* form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form)
{
    setObjectName(QStringLiteral("VArarozav_SsForm"));
    setWindowTitle(QStringLiteral("Plane Speed sensor ... "));
    buildLayout();

    connect(Command_SynchronizeBtn, &QPushButton::clicked, this, [this] { Command_SynchronizeBtnClick(); });
    // These five boxes are board parameters, so once the window is synchronized any change of
    // their text, a typed character included, sends the whole set. Tay_min_ns and Tay_max_ns are
    // left out because they only bound the scan.
    for (QComboBox* box : {Pause_ns, Timeout_period_ns, Tay_ns, Value_bits, Filter_ns})
        connect(box, &QComboBox::currentTextChanged, this, [this] { ParameterChange(); });
    for (int n = 0; n < 4; ++n)
        connect(Channel_useit[size_t(n)], &Led::clicked, this, [this, n] { ParameterLedRectangleChange(n); });
    connect(UpdateStatusBtn, &QPushButton::clicked, this, [this] { UpdateStatusBtnClick(); });
    connect(UpdateStatusAuto_iLed, &Led::clicked, this, [this] { UpdateStatusAuto_iLedClick(); });
    connect(iLed_EnableWork, &Led::clicked, this, [this] { iLed_EnableWorkClick(); });
    connect(TayTune_Btn, &QPushButton::clicked, this, [this] { TayTune_BtnClick(); });
    connect(TestIO_update_status_Btn, &QPushButton::clicked, this,
            [this] { TestIO_update_status_BtnClick(); });
    connect(iLedArrow_ch0_1_to_ch2_3, &TiLedArrow::clicked, this,
            [this] { iLedArrow_ch0_1_to_ch2_3Click(); });
    connect(iLedArrow_ch2_3_to_ch0_1, &TiLedArrow::clicked, this,
            [this] { iLedArrow_ch2_3_to_ch0_1Click(); });
    connect(TestIO_Default_Btn, &QPushButton::clicked, this, [this] { TestIO_Default_BtnClick(); });
    for (int c = 0; c < kIoColumns; ++c)
        for (int k = 0; k < kIoLines; ++k)
            connect(IoLed[size_t(c)][size_t(k)], &Led::clicked, this, [this, c, k] { IoLedClick(c, k); });
    StatusUpdateAuto_Timer = new QTimer(this);
    StatusUpdateAuto_Timer->setObjectName(QStringLiteral("StatusUpdateAuto_Timer"));
    // The timer is only prepared here; the auto-update lamp starts it. At 1 ms the real refresh
    // rate is set by how long a read takes, since ticks that find the terminal busy are dropped.
    StatusUpdateAuto_Timer->setInterval(1);
    connect(StatusUpdateAuto_Timer, &QTimer::timeout, this, [this] { StatusUpdateAuto_TimerTimer(); });
}

// ---- layout

void TVArarozav_SsForm::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    Command_SynchronizeBtn = new QPushButton(QStringLiteral("Синхронизировать"), this);
    Command_SynchronizeBtn->setObjectName(QStringLiteral("Command_SynchronizeBtn"));
    root->addWidget(Command_SynchronizeBtn, 0, Qt::AlignLeft);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The builders return pages without a parent; addTab gives them to the tab widget, which then
    // deletes them.
    PageControl1->addTab(buildTayPage(), QStringLiteral("Тестирование tay"));
    PageControl1->addTab(buildTunePage(), QStringLiteral("Настройка"));
    PageControl1->addTab(buildDataPage(), QStringLiteral("Данные"));
    PageControl1->addTab(buildIoPage(), QStringLiteral("Тест IO"));
    root->addWidget(PageControl1, 1);
    ResizeWithinScreen(this, QSize(760, 520));
}

QWidget* TVArarozav_SsForm::buildTayPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("tay_min, ns")), 0, 0);
    Tay_min_ns = combo(page, "Tay_min_ns");
    grid->addWidget(Tay_min_ns, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("tay_max, ns")), 1, 0);
    Tay_max_ns = combo(page, "Tay_max_ns");
    grid->addWidget(Tay_max_ns, 1, 1);
    TayTune_Btn = new QPushButton(QStringLiteral("Запустить сканирование"), page);
    TayTune_Btn->setObjectName(QStringLiteral("TayTune_Btn"));
    grid->addWidget(TayTune_Btn, 2, 0, 1, 2);
    TayTune_Plot = new TiPlot(page);
    TayTune_Plot->setObjectName(QStringLiteral("TayTune_Plot"));
    // The order of the two addChannel calls fixes the numbers TayTune plots with: 0 is Live, 1 is
    // Value.
    TayTune_Plot->addChannel(QStringLiteral("Live"));
    TayTune_Plot->addChannel(QStringLiteral("Value"));
    tayAxis.attach(TayTune_Plot);
    grid->addWidget(TayTune_Plot, 0, 2, 4, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TVArarozav_SsForm::buildTunePage()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    auto* protocol = new QGroupBox(QStringLiteral("Протокола связи с датчиками"), page);
    auto* grid = new QGridLayout(protocol);
    // Pointers to the member pointers, so that the loop can create each box and store it in its
    // member. This list and labels are matched by index and must be reordered together.
    const std::pair<QComboBox**, const char*> boxes[] = {{&Pause_ns, "Pause_ns"},
                                                         {&Timeout_period_ns, "Timeout_period_ns"},
                                                         {&Tay_ns, "Tay_ns"},
                                                         {&Value_bits, "Value_bits"},
                                                         {&Filter_ns, "Filter_ns"}};
    // Pause_ns is captioned as half of the sync period, which is why synchronize doubles it to get
    // a whole one.
    const char* const labels[] = {"sync_half_period, ns", "timeout_period, ns", "tay, ns", "value, bits",
                                  "filter, ns"};
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i])), i, 0);
        *boxes[i].first = combo(protocol, boxes[i].second);
        grid->addWidget(*boxes[i].first, i, 1);
    }
    row->addWidget(protocol, 0, Qt::AlignTop);
    auto* channels = new QGroupBox(QStringLiteral("Используемые каналы"), page);
    auto* cg = new QGridLayout(channels);
    for (int n = 0; n < 4; ++n) {
        cg->addWidget(new QLabel(QStringLiteral("канал %1").arg(n)), n, 0);
        Led* led = new Led(channels);
        led->setObjectName(QStringLiteral("Channel%1_useit").arg(n));
        led->setCenterText(QStringLiteral("Off"));
        cg->addWidget(led, n, 1);
        Channel_useit[size_t(n)] = led;
    }
    row->addWidget(channels, 0, Qt::AlignTop);
    row->addStretch();
    return page;
}

QWidget* TVArarozav_SsForm::buildDataPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Live")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Value")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Угол")), 0, 3);
    for (int n = 0; n < 4; ++n) {
        grid->addWidget(new QLabel(QStringLiteral("канал %1").arg(n)), n + 1, 0);
        Led* live = new Led(page);
        live->setObjectName(QStringLiteral("Ch%1_live_iLed").arg(n));
        grid->addWidget(live, n + 1, 1);
        Ch_live_iLed[size_t(n)] = live;
        // One pass makes the value field and the next the angle field of channel n; the tuple
        // carries the target array, the name suffix and the grid column.
        for (auto [edits, name, column] :
             {std::tuple{&Ch_value, "value", 2}, std::tuple{&Ch_angle, "angle", 3}}) {
            // The starting "0" matters beyond looks: TayTune converts the text of Ch_value[0] back
            // to a number.
            auto* e = new QLineEdit(QStringLiteral("0"), page);
            e->setObjectName(QStringLiteral("Ch%1_%2").arg(n).arg(QLatin1String(name)));
            e->setReadOnly(true);
            grid->addWidget(e, n + 1, column);
            (*edits)[size_t(n)] = e;
        }
    }
    UpdateStatusBtn = new QPushButton(QStringLiteral("Обновить статус"), page);
    UpdateStatusBtn->setObjectName(QStringLiteral("UpdateStatusBtn"));
    grid->addWidget(UpdateStatusBtn, 5, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Обновить статус автоматически")), 6, 0, 1, 2);
    UpdateStatusAuto_iLed = new Led(page);
    UpdateStatusAuto_iLed->setObjectName(QStringLiteral("UpdateStatusAuto_iLed"));
    UpdateStatusAuto_iLed->setCenterText(QStringLiteral("Off"));
    grid->addWidget(UpdateStatusAuto_iLed, 6, 2);
    grid->addWidget(new QLabel(QStringLiteral("Enable work")), 7, 0, 1, 2);
    iLed_EnableWork = new Led(page);
    iLed_EnableWork->setObjectName(QStringLiteral("iLed_EnableWork"));
    iLed_EnableWork->setCenterText(QStringLiteral("Off"));
    grid->addWidget(iLed_EnableWork, 7, 2);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(4, 1);
    return page;
}

QWidget* TVArarozav_SsForm::buildIoPage()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    auto* io = new QGroupBox(QStringLiteral("Входы/Выходы"), page);
    auto* grid = new QGridLayout(io);
    grid->addWidget(new QLabel(QStringLiteral("in/out, on/off, status")), 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("sorce, 0/1, on/off, status")), 0, 4, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("status")), 0, 8);
    // Shown in the order rede (direction, enable, status), transmit (source,
    // register, enable, status), receive status.
    const IoColumn shown[] = {RedeReg, RedeEn, RedeStatus, TxSorce, TxReg, TxEn, TxStatus, RxStatus};
    for (int k = 0; k < kIoLines; ++k) {
        grid->addWidget(new QLabel(QLatin1String(kLineNames[k])), k + 1, 0);
        // s is the place on the page and c the IoColumn. At s = 2 the lamp is RedeStatus: it goes
        // to grid column 3 but is stored under IoLed[RedeStatus], so the on-screen order can
        // change without touching the masks.
        for (int s = 0; s < kIoColumns; ++s) {
            const int c = shown[s];
            Led* led = new Led(io);
            led->setObjectName(QLatin1String(kIoNames[c]) + QString::number(k));
            led->setCenterText(ioTexts(c).second);
            grid->addWidget(led, k + 1, s + 1);
            IoLed[size_t(c)][size_t(k)] = led;
        }
    }
    TestIO_update_status_Btn = new QPushButton(QStringLiteral("Обновить статус"), io);
    TestIO_update_status_Btn->setObjectName(QStringLiteral("TestIO_update_status_Btn"));
    grid->addWidget(TestIO_update_status_Btn, kIoLines + 1, 0, 1, 4);
    // Room to spare goes below the rows, not between the captions and the first line.
    grid->setRowStretch(kIoLines + 2, 1);
    row->addWidget(io);

    auto* config = new QGroupBox(QStringLiteral("сконфигурировать как"), page);
    auto* cg = new QGridLayout(config);
    cg->addWidget(new QLabel(QStringLiteral("ch0_miso\nch0_sync\nch1_miso\nch1_sync")), 0, 0, 2, 1);
    cg->addWidget(new QLabel(QStringLiteral("ch2_miso\nch2_sync\nch3_miso\nch3_sync")), 0, 2, 2, 1);
    iLedArrow_ch0_1_to_ch2_3 = new TiLedArrow(config);
    iLedArrow_ch0_1_to_ch2_3->setObjectName(QStringLiteral("iLedArrow_ch0_1_to_ch2_3"));
    cg->addWidget(iLedArrow_ch0_1_to_ch2_3, 0, 1);
    iLedArrow_ch2_3_to_ch0_1 = new TiLedArrow(config);
    iLedArrow_ch2_3_to_ch0_1->setObjectName(QStringLiteral("iLedArrow_ch2_3_to_ch0_1"));
    iLedArrow_ch2_3_to_ch0_1->setLayoutDirection(Qt::RightToLeft);
    cg->addWidget(iLedArrow_ch2_3_to_ch0_1, 1, 1);
    TestIO_Default_Btn = new QPushButton(QStringLiteral("Default"), config);
    TestIO_Default_Btn->setObjectName(QStringLiteral("TestIO_Default_Btn"));
    cg->addWidget(TestIO_Default_Btn, 2, 0, 1, 3);
    row->addWidget(config, 0, Qt::AlignTop);
    return page;
}

// ---- helpers

void TVArarozav_SsForm::setTextQuiet(QComboBox* box, const QString& text)
{
    const QSignalBlocker quiet(box);
    box->setEditText(text);
}

// Replaces the choices of a box with those its descriptor allows, and locks the box when the
// descriptor is not editable. Signals are not blocked here, so it relies on synchronize having
// cleared synchronized_ first.
void TVArarozav_SsForm::fill(QComboBox* box, const QStringList& items, bool enabled)
{
    // The list changes, the text the engineer sees does not.
    const QString text = box->currentText();
    // clear() also wipes the edit text, and adding items to an empty box selects the first one, so
    // the text has to be saved before and put back after.
    box->clear();
    box->addItems(items);
    box->setEditText(text);
    box->setEnabled(enabled);
}

// ---- synchronization and parameters

void TVArarozav_SsForm::Command_SynchronizeBtnClick()
{
    BoardAction([this] { synchronize(); });
}

// Loads the window from the board in three commands: the allowed values (20/0), the current
// parameters (20/1) and the work switch (20/5). If either of the first two fails, synchronized_
// stays false and later edits are not sent.
void TVArarozav_SsForm::synchronize()
{
    // Must come first: the replies below rewrite the boxes connected to ParameterChange, and with
    // the flag still set each rewrite would send half-loaded parameters back to the board.
    synchronized_ = false;
    if (!RunServiceCommand(form_, 20, 0, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
            // The index runs on from one descriptor to the next, so the order of the Decode calls
            // is the layout of the reply: pause, tay, timeout, filter, value bits.
            int i = 0;
            PauseDescriptor.Decode(r.data_in, i);
            fill(Pause_ns, PauseDescriptor.Items(), PauseDescriptor.editable);
            TayDescriptor.Decode(r.data_in, i);
            for (QComboBox* box : {Tay_ns, Tay_min_ns, Tay_max_ns})
                fill(box, TayDescriptor.Items(), TayDescriptor.editable);
            TimeoutDescriptor.Decode(r.data_in, i);
            fill(Timeout_period_ns, TimeoutDescriptor.Items(), TimeoutDescriptor.editable);
            FilterDescriptor.Decode(r.data_in, i);
            fill(Filter_ns, FilterDescriptor.Items(), FilterDescriptor.editable);
            ValueBitsDescriptor.Decode(r.data_in, i);
            fill(Value_bits, ValueBitsDescriptor.Items(), ValueBitsDescriptor.editable);
        }))
        return;
    if (!RunServiceCommand(form_, 20, 1, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
            // Bit n of the first word is channel n: a word of 5 lights channels 0 and 2 and
            // darkens 1 and 3.
            for (int n = 0; n < 4; ++n) {
                Channel_useit[size_t(n)]->setActive((r.data_in[0] >> n) & 1);
                onOff(Channel_useit[size_t(n)]);
            }
            Pause_ns->setEditText(QString::number(r.data_in[1]));
            Filter_ns->setEditText(QString::number(r.data_in[2]));
            Tay_ns->setEditText(QString::number(r.data_in[3]));
            Timeout_period_ns->setEditText(QString::number(r.data_in[4]));
            Value_bits->setEditText(QString::number(r.data_in[5]));
            // The scan limits are not read from the board's current parameters but get defaults:
            // from the smallest tay of the descriptor decoded just above up to twice the pause, so
            // a Pause_ns of 500 gives 1000.
            Tay_min_ns->setEditText(QString::number(TayDescriptor.min_value));
            // One whole sync period.
            Tay_max_ns->setEditText(QString::number(2 * StrToInt(Pause_ns->currentText())));
        }))
        return;
    // Set only now, when all parameter boxes hold the board's values; from here on an edit is
    // sent. The work switch below is not one of those parameters, so its result does not affect
    // the flag.
    synchronized_ = true;
    // The second word is 1 here and 0 in iLed_EnableWorkClick, where the engineer changes the
    // switch. In both cases bit 0 of the reply decides what the lamp shows.
    RunServiceCommand(form_, 20, 5, {uint32_t(plane), 1, iLed_EnableWork->active() ? 1u : 0u},
                      [this](const T_ExtendBiosVar& r) {
                          iLed_EnableWork->setActive(r.data_in[0] & 1);
                          onOff(iLed_EnableWork);
                      });
}

// Sends the complete set each time, taken from the widgets as they stand, so changing one box also
// sends the other four and the channel mask.
bool TVArarozav_SsForm::sendParameters()
{
    // Bit n stands for channel n: with channels 0 and 3 lit the mask is 1 + 8 = 9.
    uint32_t channels = 0;
    for (int n = 0; n < 4; ++n)
        channels |= Channel_useit[size_t(n)]->active() ? 1u << n : 0u;
    const std::vector<uint32_t> args{uint32_t(plane),
                                     channels,
                                     StrToWord(Pause_ns->currentText()),
                                     StrToWord(Tay_ns->currentText()),
                                     StrToWord(Filter_ns->currentText()),
                                     StrToWord(Timeout_period_ns->currentText()),
                                     StrToWord(Value_bits->currentText())};
    return RunServiceCommand(form_, 20, 2, args);
}

// Shared by the boxes, the channel lamps and the scan. Before a successful synchronization it does
// nothing, which also keeps synchronize from echoing the values it has just read.
void TVArarozav_SsForm::ParameterChange()
{
    if (!synchronized_)
        return;
    BoardAction([this] { sendParameters(); });
}

// The lamp has to be switched before ParameterChange, because sendParameters builds the channel
// mask from the lamps. Before synchronization the lamp still switches, but nothing is sent.
void TVArarozav_SsForm::ParameterLedRectangleChange(int channel)
{
    Led* led = Channel_useit[size_t(channel)];
    led->setActive(!led->active());
    onOff(led);
    ParameterChange();
}

// ---- data

void TVArarozav_SsForm::UpdateStatusBtnClick()
{
    BoardAction([this] { dataRead(); });
}

// Reads all four channels with one command, one reply word per channel, and shows them through
// data_update. The buttons, the timer and the scan share it; it takes no busy flag itself, so
// callers wrap it.
bool TVArarozav_SsForm::dataRead()
{
    return RunServiceCommand(form_, 20, 3, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
        // The width comes from the box on the tune page, so the angles shown follow its text, not
        // a width sent with the data.
        const int64_t bits = StrToInt(Value_bits->currentText());
        for (int n = 0; n < 4; ++n)
            data_update(n, DecodeSsChannel(r.data_in[n]), bits);
    });
}

// A channel in use that is not live shows red, while an unused one shows dark green, so the two
// unlit states can be told apart. An unused channel still gets its numbers, in disabled fields.
void TVArarozav_SsForm::data_update(int channel, const SsChannelData& d, int64_t bits)
{
    const size_t n = size_t(channel);
    const double angle = SsAngle(d.value, bits);
    const bool used = Channel_useit[n]->active();
    Led* live = Ch_live_iLed[n];
    if (used) {
        live->setEnabled(true);
        live->setActive(d.live);
        live->setInactiveColor(Qt::red);
    } else {
        live->setActive(false);
        live->setInactiveColor(QColor(0, 0x55, 0));
    }
    Ch_value[n]->setText(QString::number(d.value));
    Ch_angle[n]->setText(GeneralReal(angle));
    Ch_value[n]->setEnabled(used);
    Ch_angle[n]->setEnabled(used);
}

void TVArarozav_SsForm::UpdateStatusAuto_iLedClick()
{
    SwitchTimerLamp(*UpdateStatusAuto_iLed, *StatusUpdateAuto_Timer);
    onOff(UpdateStatusAuto_iLed);
}

// Lamp, timer and caption are changed together: StatusUpdateAuto_TimerTimer tests the lamp, so it
// must agree with the timer.
void TVArarozav_SsForm::stopAuto()
{
    UpdateStatusAuto_iLed->setActive(false);
    StatusUpdateAuto_Timer->stop();
    onOff(UpdateStatusAuto_iLed);
}

void TVArarozav_SsForm::StatusUpdateAuto_TimerTimer()
{
    // A tick can arrive while another command is running; it is dropped, not queued, and the next
    // one tries again.
    if (TerminalContext.Busy || !UpdateStatusAuto_iLed->active())
        return;
    RunGuarded([this] {
        try {
            // The exception has to reach this catch before it is reported, so that the refresh is
            // already off when the rethrow hands the error to RunGuarded.
            RunUnderBusyRule([this] { dataRead(); });
        } catch (...) {
            // A refresh that cannot run would raise the same message every tick.
            stopAuto();
            throw;
        }
    });
}

void TVArarozav_SsForm::iLed_EnableWorkClick()
{
    // The lamp is switched inside the action, so if the action does not run the lamp keeps its
    // state. The new state is sent, and the reply then sets the lamp to what the board reports.
    BoardAction([this] {
        iLed_EnableWork->setActive(!iLed_EnableWork->active());
        onOff(iLed_EnableWork);
        RunServiceCommand(form_, 20, 5, {uint32_t(plane), 0, iLed_EnableWork->active() ? 1u : 0u},
                          [this](const T_ExtendBiosVar& r) {
                              iLed_EnableWork->setActive(r.data_in[0] & 1);
                              onOff(iLed_EnableWork);
                          });
    });
}

// ---- tau scan

void TVArarozav_SsForm::TayTune_BtnClick()
{
    if (scanRunning_) {
        // The scan ends after its current step.
        TayTune_Btn->setEnabled(false);
        // The button stays disabled until the first call has come back from TayTune and enables it
        // again, so no new scan can be started inside the old one.
        scanRunning_ = false;
        return;
    }
    TayTune_Btn->setText(QStringLiteral("Остановить сканирование"));
    scanRunning_ = true;
    RunGuarded([this] { TayTune(); });
    scanRunning_ = false;
    TayTune_Btn->setText(QStringLiteral("Запустить сканирование"));
    TayTune_Btn->setEnabled(true);
}

// Steps Tay_ns from min to max, sends each value, reads the data back and plots channel 0 against
// tau. Refused limits end it before Tay_ns is touched.
void TVArarozav_SsForm::TayTune()
{
    TayTune_Plot->reset();
    tayAxis.reset(1000);
    auto refuse = [](const char* what) {
        dialogs().message(QStringLiteral("Ошибка в TVArarozav_SsForm.TayTune : ") + QString::fromUtf8(what));
    };
    if (Tay_min_ns->currentText().isEmpty())
        return refuse("Tay_min_ns.Text must be NOT empty");
    if (Tay_max_ns->currentText().isEmpty())
        return refuse("Tay_max_ns.Text must be NOT empty");
    const int64_t min = StrToInt(Tay_min_ns->currentText());
    const int64_t max = StrToInt(Tay_max_ns->currentText());
    if (max < min)
        return refuse("max must be >= min");

    const QString remembered = QString::number(StrToInt(Tay_ns->currentText()));
    // Puts the engineer's tau back, in the box and on the board, however the scan ends: at max, on
    // stop or by an exception.
    struct Restore {
        TVArarozav_SsForm* w;
        QString tay;
        ~Restore()
        {
            setTextQuiet(w->Tay_ns, tay);
            // Destructors are noexcept by default, so an exception leaving this one would end the
            // program; RunGuarded keeps the failed send inside.
            RunGuarded([this] { w->ParameterChange(); });
        }
    } restore{this, remembered};

    const int64_t step = TayDescriptor.step;
    // Both ends count: 0 to 1000 with a step of 250 gives five points, while 0 to 900 stops after
    // 750. The increment is at the bottom so that the zero-step check comes before it.
    for (int64_t tau = min; tau <= max;) {
        setTextQuiet(Tay_ns, QString::number(tau));
        // The send must precede the read, so that the point plotted belongs to this tau. Each of
        // the two is an action of its own, and the busy flag is not held over the whole scan.
        ParameterChange();
        BoardAction([this] { dataRead(); });
        // Live is a yes/no value, drawn as a level of 10000 or 0 on the same plot as the measured
        // value.
        TayTune_Plot->addXY(0, double(tau), Ch_live_iLed[0]->active() ? 10000.0 : 0.0);
        TayTune_Plot->addXY(1, double(tau), double(StrToInt(Ch_value[0]->text())));
        tayAxis.follow(double(tau));
        // With no step from the board every tau of the range is the same one.
        if (step == 0 || !scanRunning_)
            break;
        tau += step;
    }
}

// ---- IO test

bool TVArarozav_SsForm::ioTest(uint32_t request)
{
    std::vector<uint32_t> args{uint32_t(plane), request};
    // The order of this list is the order of the argument words; the status columns are not sent.
    for (IoColumn c : {RedeReg, RedeEn, TxSorce, TxReg, TxEn}) {
        uint32_t mask = 0;
        for (int k = 0; k < kIoLines; ++k)
            mask |= IoLed[size_t(c)][size_t(k)]->active() ? 1u << k : 0u;
        args.push_back(mask);
    }
    return RunServiceCommand(form_, 20, 4, args, [this](const T_ExtendBiosVar& r) {
        // The reply has one word per IoColumn, the settable ones included, so the lamps end up
        // showing the board's answer in place of what was clicked.
        for (int c = 0; c < kIoColumns; ++c)
            for (int k = 0; k < kIoLines; ++k)
                IoLed[size_t(c)][size_t(k)]->setActive((r.data_in[c] >> k) & 1);
        showIoTexts();
    });
}

void TVArarozav_SsForm::showIoTexts()
{
    for (int c = 0; c < kIoColumns; ++c) {
        const auto [on, off] = ioTexts(c);
        for (Led* led : IoLed[size_t(c)])
            led->showState(on, off);
    }
}

// Both ends are included. Only the lamps change: nothing reaches the board until ioTest, whose
// reply also brings the captions up to date.
void TVArarozav_SsForm::setIo(IoColumn column, int from, int to, bool on)
{
    for (int k = from; k <= to; ++k)
        IoLed[size_t(column)][size_t(k)]->setActive(on);
}

void TVArarozav_SsForm::TestIO_update_status_BtnClick()
{
    BoardAction([this] { ioTest(1); });
}

// Works for status lamps too, but their columns are not in the masks, so such a click changes
// nothing in the request and the reply sets the lamp back to the reported state.
void TVArarozav_SsForm::IoLedClick(int column, int line)
{
    BoardAction([this, column, line] {
        Led* led = IoLed[size_t(column)][size_t(line)];
        led->setActive(!led->active());
        const auto [on, off] = ioTexts(column);
        led->showState(on, off);
        ioTest(0);
    });
}

// ---- IO configurations

namespace
{

using F = TVArarozav_SsForm;

// What one configuration step changes before it sends: lines from..to of a column.
struct IoChange {
    F::IoColumn column;
    int from, to;
    bool on;
};

} // namespace

struct TVArarozav_SsForm::IoSequence {
    // When set, both arrows go dark before the first step, so neither is lit while the lines are
    // being switched or after a failure. Otherwise they keep their old state until the last step
    // succeeds.
    bool darkenArrowsFirst;
    std::vector<std::vector<IoChange>> steps; // each sent after its changes
    bool arrow01to23, arrow23to01;            // what the arrows show once every step succeeded
};

namespace
{

const F::IoSequence kCh01ToCh23{true,
                                {{{F::RedeEn, 0, 7, false}},
                                 {{F::RedeReg, 0, 3, true}, {F::RedeReg, 4, 7, false}},
                                 {{F::RedeEn, 0, 7, true}},
                                 {{F::TxSorce, 0, 7, true}, {F::TxEn, 0, 3, true}, {F::TxEn, 4, 7, false}}},
                                true,
                                false};

// The mirror case: channels 2 and 3 drive, channels 0 and 1 receive, with the same order of steps.
const F::IoSequence kCh23ToCh01{true,
                                {{{F::RedeEn, 0, 7, false}},
                                 {{F::RedeReg, 0, 3, false}, {F::RedeReg, 4, 7, true}},
                                 {{F::RedeEn, 0, 7, true}},
                                 {{F::TxSorce, 0, 7, true}, {F::TxEn, 0, 3, false}, {F::TxEn, 4, 7, true}}},
                                false,
                                true};

// Leaves RedeEn off at the end, unlike the two arrow sequences, with every line an input, the
// register levels at 0 and the transmitters disabled.
const F::IoSequence kDefault{false,
                             {{{F::RedeEn, 0, 7, false}},
                              {{F::RedeReg, 0, 7, false}},
                              {{F::TxSorce, 0, 7, true}, {F::TxReg, 0, 7, false}, {F::TxEn, 0, 7, false}}},
                             false,
                             false};

} // namespace

// The steps run under one hold of the busy flag; a failed step ends the
// sequence, so the arrows do not claim a configuration the board did not take.
void TVArarozav_SsForm::runIoSequence(const IoSequence& sequence)
{
    BoardAction([&] {
        if (sequence.darkenArrowsFirst) {
            iLedArrow_ch0_1_to_ch2_3->setActive(false);
            iLedArrow_ch2_3_to_ch0_1->setActive(false);
        }
        // Each step sends all five masks, not just the columns it changes. Since the reply
        // rewrites the lamps, the next step starts from the state the board reported.
        for (const std::vector<IoChange>& step : sequence.steps) {
            for (const IoChange& c : step)
                setIo(c.column, c.from, c.to, c.on);
            if (!ioTest(0))
                return;
        }
        iLedArrow_ch0_1_to_ch2_3->setActive(sequence.arrow01to23);
        iLedArrow_ch2_3_to_ch0_1->setActive(sequence.arrow23to01);
    });
}

void TVArarozav_SsForm::iLedArrow_ch0_1_to_ch2_3Click()
{
    runIoSequence(kCh01ToCh23);
}

void TVArarozav_SsForm::iLedArrow_ch2_3_to_ch0_1Click()
{
    runIoSequence(kCh23ToCh01);
}

void TVArarozav_SsForm::TestIO_Default_BtnClick()
{
    runIoSequence(kDefault);
}
