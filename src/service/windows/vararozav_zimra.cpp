/*
 * Runs the service window of one Zimra board: it loads the board's state into five tabs of
 * controls and sends back what the user changes. The constructor builds the widgets and connects
 * the signals last, so building them sets off no handler. synchronize() reads the state with
 * commands 9/3 and 9/4; until both succeed synchronized_ stays false, and changes of relays,
 * parameters and mode are not sent. Button handlers do their exchange inside BoardAction, timer
 * ticks under RunUnderBusyRule. Three refresh lamps share one timer, which polls the ADC, the
 * insulation resistance and the filter buffers.
 */
#include "vararozav_zimra.h"

#include "platform/str_to_int.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/plot.h"
#include "platform/widgets/screen_fit.h"
#include "service/model/terminal_project.h"
#include "zimra_logic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace board_windows;

namespace
{

// The limits of a signed 24-bit number, -2^23 and 2^23 - 1. Clearing the statistics puts the
// lowest into "max" and the highest into "min", so any 24-bit sample reaches or passes both.
constexpr int32_t kAdcMin24 = -8388608;
constexpr int32_t kAdcMax24 = 8388607;

// Makes a named edit. The default text "0" leaves a number in each parameter field even before the
// first synchronization.
QLineEdit* edit(QWidget* parent, const QString& name, const QString& text = QStringLiteral("0"))
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

// Radio buttons that the board may leave all unchecked, which Qt's exclusive ones refuse.
void setRadio(QRadioButton* b, bool on)
{
    // The old flag is restored, not simply set to true. Only switching off lifts the
    // exclusiveness; switching on keeps it, so the other button of the group goes off as usual.
    const bool exclusive = b->autoExclusive();
    if (!on)
        b->setAutoExclusive(false);
    b->setChecked(on);
    b->setAutoExclusive(exclusive);
}

// Has to be called after setActive, as both callers do, so that the caption follows the new state.
void onOff(TiLedRectangle* led)
{
    // A refresh lamp shows what a click will do.
    led->showState(QStringLiteral("Off"), QStringLiteral("On"));
}

} // namespace

// The window has a parent for ownership but is a top-level window because of Qt::Window. The order
// is needed: wireHandlers connects widgets and a timer that must exist by then.
TVArarozav_ZimraForm::TVArarozav_ZimraForm(ServiceTerminalForm* form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form)
{
    setObjectName(QStringLiteral("VArarozav_ZimraForm"));
    setWindowTitle(QStringLiteral("Plane Zimra ... "));
    buildLayout();
    StatusUpdateAuto_Timer = new QTimer(this);
    StatusUpdateAuto_Timer->setObjectName(QStringLiteral("StatusUpdateAuto_Timer"));
    // At 1 ms the timer fires about as often as the event loop allows. The real pace comes from
    // the exchanges, since a tick that finds the terminal busy does nothing.
    StatusUpdateAuto_Timer->setInterval(1);
    wireHandlers();
}

// ---- layout

void TVArarozav_ZimraForm::buildLayout()
{
    // Fills all the widget pointers that wireHandlers and the handlers use later, the lines above
    // the tabs here and the rest through the page builders.
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Command_Zimra_SynchronizeBtn = new QPushButton(QStringLiteral("Синхронизировать"), this);
    Command_Zimra_SynchronizeBtn->setObjectName(QStringLiteral("Command_Zimra_SynchronizeBtn"));
    top->addWidget(Command_Zimra_SynchronizeBtn);
    auto* modes = new QGroupBox(QStringLiteral("Режим работы"), this);
    auto* ml = new QHBoxLayout(modes);
    // The loop takes the addresses of the members so that it can store the new buttons in them.
    // All three share the group box as parent, which makes them exclusive.
    for (auto [button, name, caption] :
         {std::tuple{&Mode1_btn, "Mode1_btn", "Mode1"}, std::tuple{&Mode2_btn, "Mode2_btn", "Mode2"},
          std::tuple{&ModeNone_btn, "ModeNone_btn", "Off"}}) {
        *button = new QRadioButton(QLatin1String(caption), modes);
        (*button)->setObjectName(QLatin1String(name));
        ml->addWidget(*button);
    }
    top->addWidget(modes);
    top->addStretch();
    root->addLayout(top);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The page builders return widgets without a parent; addTab hands them over to the tab widget.
    PageControl1->addTab(buildTestPage(), QStringLiteral("Тестирование"));
    PageControl1->addTab(buildTunePage(), QStringLiteral("Настройка"));
    PageControl1->addTab(buildAdcPage(), QStringLiteral("Данные ацп"));
    PageControl1->addTab(buildRizPage(), QStringLiteral("Mode1: Сопротивлние изоляции"));
    PageControl1->addTab(buildFilterPage(), QStringLiteral("Mode2: Выбока и фильтрация"));
    root->addWidget(PageControl1, 1);
    ResizeWithinScreen(this, QSize(820, 560));
}

QWidget* TVArarozav_ZimraForm::buildTestPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* rele = new QGroupBox(QStringLiteral("Рэле"), page);
    auto* rl = new QVBoxLayout(rele);
    // Captions and object names count from 1, the array and the relay number sent to the board
    // from 0: "Command_Zimra_Rele1" is slot 0. The plain numbers are replaced by captions made
    // from the relay roles at synchronization.
    for (int k = 0; k < 4; ++k) {
        auto* box = new QCheckBox(QString::number(k + 1), rele);
        box->setObjectName(QStringLiteral("Command_Zimra_Rele%1").arg(k + 1));
        rl->addWidget(box);
        Command_Zimra_Rele[size_t(k)] = box;
    }
    grid->addWidget(rele, 0, 0);
    auto* leds = new QGroupBox(QStringLiteral("Лампочки"), page);
    auto* ll = new QVBoxLayout(leds);
    for (int k = 0; k < 3; ++k) {
        auto* box = new QCheckBox(QString::number(k + 1), leds);
        box->setObjectName(QStringLiteral("Command_Zimra_Led%1").arg(k + 1));
        // The lamp boxes cannot be clicked, and wireHandlers connects nothing to them.
        box->setEnabled(false);
        ll->addWidget(box);
        Command_Zimra_Led[size_t(k)] = box;
    }
    grid->addWidget(leds, 0, 1);
    // Unchecked when built, so the interlock between the relays is in force from the start.
    ReleBlocking_is_Off =
        new QCheckBox(QStringLiteral("Разрешить одновременное включение 2-х и более реле"), page);
    ReleBlocking_is_Off->setObjectName(QStringLiteral("ReleBlocking_is_Off"));
    grid->addWidget(ReleBlocking_is_Off, 1, 0, 1, 2);

    auto* bus = new QGroupBox(QStringLiteral("Чтение/Запись"), page);
    auto* bl = new QGridLayout(bus);
    bl->addWidget(new QLabel(QStringLiteral("Адрес регистра")), 0, 1);
    bl->addWidget(new QLabel(QStringLiteral("Байт (hex)")), 0, 2);
    Command_Zimra_Serial_bus_WriteBtn = new QPushButton(QStringLiteral("Записать"), bus);
    Command_Zimra_Serial_bus_WriteBtn->setObjectName(QStringLiteral("Command_Zimra_Serial_bus_WriteBtn"));
    bl->addWidget(Command_Zimra_Serial_bus_WriteBtn, 1, 0);
    Command_Zimra_Serial_bus_Write_Reg_address =
        edit(bus, QStringLiteral("Command_Zimra_Serial_bus_Write_Reg_address"));
    bl->addWidget(Command_Zimra_Serial_bus_Write_Reg_address, 1, 1);
    // Two hex digits without a prefix; the write handler adds the "$" itself.
    Command_Zimra_Serial_bus_Write_Value_hex =
        edit(bus, QStringLiteral("Command_Zimra_Serial_bus_Write_Value_hex"), QStringLiteral("00"));
    bl->addWidget(Command_Zimra_Serial_bus_Write_Value_hex, 1, 2);
    Command_Zimra_Serial_bus_ReadBtn = new QPushButton(QStringLiteral("Прочитать"), bus);
    Command_Zimra_Serial_bus_ReadBtn->setObjectName(QStringLiteral("Command_Zimra_Serial_bus_ReadBtn"));
    bl->addWidget(Command_Zimra_Serial_bus_ReadBtn, 2, 0);
    Command_Zimra_Serial_bus_Read_Reg_address =
        edit(bus, QStringLiteral("Command_Zimra_Serial_bus_Read_Reg_address"));
    bl->addWidget(Command_Zimra_Serial_bus_Read_Reg_address, 2, 1);
    Command_Zimra_Serial_bus_Read_Value_hex =
        edit(bus, QStringLiteral("Command_Zimra_Serial_bus_Read_Value_hex"), QString());
    Command_Zimra_Serial_bus_Read_Value_hex->setReadOnly(true);
    bl->addWidget(Command_Zimra_Serial_bus_Read_Value_hex, 2, 2);
    grid->addWidget(bus, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

QWidget* TVArarozav_ZimraForm::buildTunePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Builds one titled box of label and edit rows. Each row passes the address of a member, which
    // receives the new edit, and the name that becomes its object name. The box and its grid are
    // returned so that a caller can add more below.
    auto group = [page](const char* title,
                        const std::vector<std::tuple<QLineEdit**, const char*, const char*>>& rows) {
        auto* box = new QGroupBox(QString::fromUtf8(title), page);
        auto* g = new QGridLayout(box);
        int r = 0;
        for (auto [target, name, label] : rows) {
            g->addWidget(new QLabel(QString::fromUtf8(label)), r, 0);
            *target = edit(box, QLatin1String(name));
            // A parameter is any 32-bit word, shown unsigned (the zero-volt minimum signed).
            FitFieldTo(*target, {QStringLiteral("4294967295"), QStringLiteral("-2147483648")});
            g->addWidget(*target, r++, 1);
        }
        return std::pair{box, g};
    };
    auto [circuit, cg] = group("Параметры схемы", {{&R1_Om, "R1_Om", "R1, Om"},
                                                   {&R2_Om, "R2_Om", "R2, Om"},
                                                   {&U_additional_V, "U_additional_V", "U_additional, V"}});
    grid->addWidget(circuit, 0, 0);
    auto [adc, ag] =
        group("Параметры Ацп",
              {{&Value_0_volt_min, "Value_0_volt_min", "Проверка 0 вольт: значение в ацп, минимум"},
               {&Value_0_volt_max, "Value_0_volt_max", "Проверка 0 вольт: значение в ацп, максимум"},
               {&U_calibrate_mV, "U_calibrate_mV", "U_calibrate, mV"},
               {&Value_on_U_calibrate, "Value_on_U_calibrate", "Значение в ацп при подаче U_calibrate"}});
    auto* channels = new QGroupBox(QStringLiteral("Выбрать канал aцп (проверить наличие перемычки)"), adc);
    auto* chl = new QHBoxLayout(channels);
    Channel_0_useit = new QRadioButton(QStringLiteral("0"), channels);
    Channel_0_useit->setObjectName(QStringLiteral("Channel_0_useit"));
    Channel_1_useit = new QRadioButton(QStringLiteral("1"), channels);
    Channel_1_useit->setObjectName(QStringLiteral("Channel_1_useit"));
    chl->addWidget(Channel_0_useit);
    chl->addWidget(Channel_1_useit);
    // The four parameters of this group take grid rows 0 to 3, so the channel choice goes into row
    // 4. A fifth parameter would need this number raised.
    ag->addWidget(channels, 4, 0, 1, 2);
    grid->addWidget(adc, 0, 1, 2, 1);
    auto [times, tg] =
        group("Временные интервалы",
              {{&Rele_OnOff_time_ms, "Rele_OnOff_time_ms", "Время вкл./выкл. реле, ms"},
               {&Rele_Pause_time_ms, "Rele_Pause_time_ms", "Пауза м/у комутацией реле и фазой измерения, ms"},
               {&Measure_timeout_ms, "Measure_timeout_ms", "Время м/у выборками данных, ms"}});
    grid->addWidget(times, 1, 0);
    auto* sampling = new QGroupBox(QStringLiteral("Параметры выборки и фильтрации"), page);
    auto* sl = new QGridLayout(sampling);
    sl->addWidget(new QLabel(QStringLiteral("Порядок фильтра")), 0, 0);
    Measure_iterations = new QComboBox(sampling);
    Measure_iterations->setObjectName(QStringLiteral("Measure_iterations"));
    // Editable, so that the order reported by the board can be shown even if the list lacks it.
    // The four items are a first filling only: synchronize() replaces them.
    Measure_iterations->setEditable(true);
    Measure_iterations->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    sl->addWidget(Measure_iterations, 0, 1);
    grid->addWidget(sampling, 2, 0);
    grid->setRowStretch(3, 1);
    (void)cg;
    (void)tg;
    return page;
}

QWidget* TVArarozav_ZimraForm::buildAdcPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    UpdateStatusBtn = new QPushButton(QStringLiteral("Обновить статус"), page);
    UpdateStatusBtn->setObjectName(QStringLiteral("UpdateStatusBtn"));
    grid->addWidget(UpdateStatusBtn, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Обновить статус автоматически")), 0, 1, 1, 2);
    UpdateStatusAuto_iLed = new Led(page);
    UpdateStatusAuto_iLed->setObjectName(QStringLiteral("UpdateStatusAuto_iLed"));
    UpdateStatusAuto_iLed->setCenterText(QStringLiteral("On"));
    grid->addWidget(UpdateStatusAuto_iLed, 0, 3);
    AcpStatisticClearBtn = new QPushButton(QStringLiteral("Сброс статистики"), page);
    AcpStatisticClearBtn->setObjectName(QStringLiteral("AcpStatisticClearBtn"));
    grid->addWidget(AcpStatisticClearBtn, 0, 4);
    // The two arrays run in parallel: index c gives the heading, the object name's ending and grid
    // column c + 1. Column 0 holds the channel name.
    const char* const titles[] = {"hex", "dec", "max", "min", "delta=max-min", "delta/min, % ", "среднее"};
    const char* const fields[] = {"hex",       "dec",           "dec_max",    "dec_min",
                                  "dec_delta", "delta_percent", "dec_average"};
    for (int c = 0; c < 7; ++c)
        grid->addWidget(new QLabel(QString::fromUtf8(titles[c])), 1, c + 1);
    for (int ch = 0; ch < 2; ++ch) {
        grid->addWidget(new QLabel(QStringLiteral("Ch%1").arg(ch)), ch + 2, 0);
        std::array<QLineEdit*, 7> row{};
        for (int c = 0; c < 7; ++c) {
            row[size_t(c)] =
                edit(page, QStringLiteral("Zimra_Adc_DataCh%1_%2").arg(ch).arg(QLatin1String(fields[c])));
            row[size_t(c)]->setReadOnly(true);
            grid->addWidget(row[size_t(c)], ch + 2, c + 1);
        }
        // The braces fill the members of AdcRow in their declared order, so the order of `fields`
        // and that of the members must agree; otherwise a value would show under the wrong
        // heading.
        Zimra_Adc_Data[size_t(ch)] = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
    }
    Plot1 = new TiPlot(page);
    Plot1->setObjectName(QStringLiteral("Plot1"));
    // Channels are numbered in the order they are added, and adcSample draws sample ch into
    // channel ch.
    Plot1->addChannel(QStringLiteral("Ch0"));
    Plot1->addChannel(QStringLiteral("Ch1"));
    plot1Axis.attach(Plot1);
    grid->addWidget(Plot1, 4, 0, 1, 8);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TVArarozav_ZimraForm::buildRizPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Riz, MOm")), 0, 0);
    Riz_value_MOm = edit(page, QStringLiteral("Riz_value_MOm"));
    Riz_value_MOm->setReadOnly(true);
    grid->addWidget(Riz_value_MOm, 0, 1);
    Riz_UpdateStatusBtn = new QPushButton(QStringLiteral("Обновить статус"), page);
    Riz_UpdateStatusBtn->setObjectName(QStringLiteral("Riz_UpdateStatusBtn"));
    grid->addWidget(Riz_UpdateStatusBtn, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Обновить статус автоматически")), 0, 3);
    Riz_UpdateStatusAuto_iLed = new Led(page);
    Riz_UpdateStatusAuto_iLed->setObjectName(QStringLiteral("Riz_UpdateStatusAuto_iLed"));
    Riz_UpdateStatusAuto_iLed->setCenterText(QStringLiteral("On"));
    grid->addWidget(Riz_UpdateStatusAuto_iLed, 0, 4);
    Riz_StatisticClearBtn = new QPushButton(QStringLiteral("Сброс статистики"), page);
    Riz_StatisticClearBtn->setObjectName(QStringLiteral("Riz_StatisticClearBtn"));
    grid->addWidget(Riz_StatisticClearBtn, 0, 5);
    Riz_Plot = new TiPlot(page);
    Riz_Plot->setObjectName(QStringLiteral("Riz_Plot"));
    Riz_Plot->addChannel(QStringLiteral("Riz, MOm"));
    // The helper gets its plot here, before rizRead can ask it to follow a new point.
    rizAxis.attach(Riz_Plot);
    grid->addWidget(Riz_Plot, 1, 0, 1, 6);
    grid->setRowStretch(1, 1);
    return page;
}

QWidget* TVArarozav_ZimraForm::buildFilterPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    Filter_UpdateStatusBtn = new QPushButton(QStringLiteral("Обновить статус"), page);
    Filter_UpdateStatusBtn->setObjectName(QStringLiteral("Filter_UpdateStatusBtn"));
    grid->addWidget(Filter_UpdateStatusBtn, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Обновить статус автоматически")), 0, 1);
    Filter_UpdateStatusAuto_iLed = new Led(page);
    Filter_UpdateStatusAuto_iLed->setObjectName(QStringLiteral("Filter_UpdateStatusAuto_iLed"));
    Filter_UpdateStatusAuto_iLed->setCenterText(QStringLiteral("On"));
    grid->addWidget(Filter_UpdateStatusAuto_iLed, 0, 2);
    Filter_StatisticClearBtn = new QPushButton(QStringLiteral("Сброс статистики"), page);
    Filter_StatisticClearBtn->setObjectName(QStringLiteral("Filter_StatisticClearBtn"));
    grid->addWidget(Filter_StatisticClearBtn, 0, 3);
    Filter_Plot = new TiPlot(page);
    Filter_Plot->setObjectName(QStringLiteral("Filter_Plot"));
    // The order is that of the four words in one row of the board's buffer: fetchBuffer draws word
    // ch of a row into channel ch, so another order here would mislabel the curves.
    for (const char* ch : {"Ch0", "Ch0+filter", "Ch1", "Ch1+filter"})
        Filter_Plot->addChannel(QLatin1String(ch));
    filterAxis.attach(Filter_Plot);
    grid->addWidget(Filter_Plot, 1, 0, 1, 5);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(4, 1);
    return page;
}

// Connects the widgets to their handlers. Many of these signals also fire when synchronize() fills
// the controls; the handlers that send something check synchronized_ to keep that from going back
// to the board.
void TVArarozav_ZimraForm::wireHandlers()
{
    // Drops the "checked" argument of the clicked signal, which the handlers do not take.
    auto click = [this](QPushButton* b, void (TVArarozav_ZimraForm::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    click(Command_Zimra_SynchronizeBtn, &TVArarozav_ZimraForm::Command_Zimra_SynchronizeBtnClick);
    click(Command_Zimra_Serial_bus_WriteBtn, &TVArarozav_ZimraForm::Command_Zimra_Serial_bus_WriteBtnClick);
    click(Command_Zimra_Serial_bus_ReadBtn, &TVArarozav_ZimraForm::Command_Zimra_Serial_bus_ReadBtnClick);
    click(UpdateStatusBtn, &TVArarozav_ZimraForm::UpdateStatusBtnClick);
    click(AcpStatisticClearBtn, &TVArarozav_ZimraForm::AcpStatisticClearBtnClick);
    click(Riz_UpdateStatusBtn, &TVArarozav_ZimraForm::Riz_UpdateStatusBtnClick);
    click(Riz_StatisticClearBtn, &TVArarozav_ZimraForm::Riz_StatisticClearBtnClick);
    click(Filter_UpdateStatusBtn, &TVArarozav_ZimraForm::Filter_UpdateStatusBtnClick);
    click(Filter_StatisticClearBtn, &TVArarozav_ZimraForm::Filter_StatisticClearBtnClick);

    // A program's change of these runs their handlers as a user's would.
    for (int k = 0; k < 4; ++k)
        connect(Command_Zimra_Rele[size_t(k)], &QCheckBox::toggled, this, [this, k] { ReleClick(k); });
    connect(ReleBlocking_is_Off, &QCheckBox::toggled, this, [this] { ReleBlocking_is_OffClick(); });
    // textChanged comes with each edit of the text, not at the end of the input: typing 250 into
    // an empty field calls the handler three times, with 2, 25 and 250.
    for (QLineEdit* e : {R1_Om, R2_Om, U_additional_V, Value_0_volt_min, Value_0_volt_max, U_calibrate_mV,
                         Value_on_U_calibrate, Rele_OnOff_time_ms, Rele_Pause_time_ms, Measure_timeout_ms})
        connect(e, &QLineEdit::textChanged, this, [this] { ParameterChange(); });
    // A change of channel toggles two buttons, one off and one on. Reacting only to the one going
    // on sends the parameters once.
    for (QRadioButton* b : {Channel_0_useit, Channel_1_useit})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ParameterChange();
        });
    // Fires for a picked item, for typed text and also while synchronize() rebuilds the list.
    connect(Measure_iterations, &QComboBox::currentTextChanged, this, [this] { ParameterChange(); });
    // As with the channels, only the button that goes on acts, so a change of mode is sent once
    // and not also for the mode left.
    connect(Mode1_btn, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Mode1_btnClick();
    });
    connect(Mode2_btn, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Mode2_btnClick();
    });
    connect(ModeNone_btn, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ModeNone_btnClick();
    });
    for (Led* led : {UpdateStatusAuto_iLed, Riz_UpdateStatusAuto_iLed, Filter_UpdateStatusAuto_iLed})
        connect(led, &Led::clicked, this, [this, led] { AutoLedClick(led); });
    connect(StatusUpdateAuto_Timer, &QTimer::timeout, this, [this] { StatusUpdateAuto_TimerTimer(); });
}

// ---- synchronization

void TVArarozav_ZimraForm::Command_Zimra_SynchronizeBtnClick()
{
    BoardAction([this] { synchronize(); });
}

void TVArarozav_ZimraForm::synchronize()
{
    // Lowered before any control is touched. While it is false the change handlers send nothing,
    // so the values just read are not written back one by one. A failure of either command leaves
    // it false, and a half-filled window cannot overwrite the board's parameters.
    synchronized_ = false;
    if (!RunServiceCommand(form_, 9, 3, {uint32_t(plane)},
                           [this](const T_ExtendBiosVar& r) { applySynchronizePart1(r.data_in); }))
        return;
    if (!RunServiceCommand(form_, 9, 4, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
            Measure_iterations->clear();
            // The smaller of the two words bounds the list: 7 and 9 give the orders 2, 4 and 6. A
            // bound of 0 or 1 leaves the list empty.
            const uint32_t limit = std::min(r.data_in[0], r.data_in[1]);
            // The board's filter orders are even; an order list of a few thousand is already absurd.
            for (uint32_t order = 2; order <= std::min<uint32_t>(limit, 10000); order += 2)
                Measure_iterations->addItem(QString::number(order));
            // Comes after the items, because clearing and filling the list change the text too.
            // The order in use is shown even when it is not among the items.
            Measure_iterations->setEditText(QString::number(r.data_in[2]));
        }))
        return;
    // Set only here, after both replies have been shown.
    synchronized_ = true;
}

// Spreads the sixteen words of reply 9/3 over the controls. Words 3 to 14 have the same meaning
// and place as in parameterWords(), so a change of one has to be made in the other. Words 0 to 2
// and word 15 differ: here they are the relays, two ADC samples and the mode.
void TVArarozav_ZimraForm::applySynchronizePart1(const uint32_t* w)
{
    // One bit per relay from the lowest up: a word of 5 checks relays 0 and 2 and clears 1 and 3.
    for (int k = 0; k < 4; ++k)
        Command_Zimra_Rele[size_t(k)]->setChecked((w[0] >> k) & 1);
    // Needed as a call of its own: a box that already had the right state emits no signal, and
    // those that changed ran the interlock while later boxes still showed the old state.
    interlock();
    // The samples are signed numbers in unsigned words; the cast turns 0xFFFFFFFF into -1.
    adcSample(int32_t(w[1]), int32_t(w[2]));
    Rele_OnOff_time_ms->setText(QString::number(w[3]));
    Rele_Pause_time_ms->setText(QString::number(w[4]));
    Measure_timeout_ms->setText(QString::number(w[5]));
    // The three lowest bytes are the roles, lowest first: 0x00030201 becomes {1, 2, 3}. The top
    // byte is dropped.
    releRoles = {uint8_t(w[6]), uint8_t(w[6] >> 8), uint8_t(w[6] >> 16)};
    const std::array<QString, 4> captions = ZimraReleCaptions(releRoles);
    for (int k = 0; k < 4; ++k)
        Command_Zimra_Rele[size_t(k)]->setText(captions[size_t(k)]);
    R1_Om->setText(QString::number(w[7]));
    R2_Om->setText(QString::number(w[8]));
    U_additional_V->setText(QString::number(w[9]));
    // The one parameter shown signed, since the lower bound around zero volts may be negative. As
    // unsigned text, -5 would read 4294967291.
    Value_0_volt_min->setText(QString::number(int32_t(w[10])));
    Value_0_volt_max->setText(QString::number(w[11]));
    U_calibrate_mV->setText(QString::number(w[12]));
    Value_on_U_calibrate->setText(QString::number(w[13]));
    // Bit 0 stands for channel 0, bit 1 for channel 1. With 0 both buttons go off; with 3 only
    // channel 1 stays on, because checking it switches channel 0 off.
    setRadio(Channel_0_useit, w[14] & 1);
    setRadio(Channel_1_useit, (w[14] >> 1) & 1);
    mode = uint8_t(w[15]);
    // Checking a button runs its mode handler, which returns at once because synchronized_ is
    // still false. A mode above 2 leaves the buttons as they were.
    if (mode == 0)
        ModeNone_btn->setChecked(true);
    else if (mode == 1)
        Mode1_btn->setChecked(true);
    else if (mode == 2)
        Mode2_btn->setChecked(true);
}

// ---- relays

void TVArarozav_ZimraForm::interlock()
{
    // With the interlock in force and a relay on, only the boxes that are on stay enabled: with
    // relay 2 on, the other three are greyed and relay 2 can still be switched off. With no relay
    // on, all four can be chosen.
    bool any = false;
    for (QCheckBox* b : Command_Zimra_Rele)
        any = any || b->isChecked();
    const bool blocking = !ReleBlocking_is_Off->isChecked() && any;
    for (QCheckBox* b : Command_Zimra_Rele)
        b->setEnabled(!blocking || b->isChecked());
}

// The interlock follows each change of a box, also one made by synchronize(); the command goes out
// only for changes made after a synchronization.
void TVArarozav_ZimraForm::ReleClick(int relay)
{
    interlock();
    if (!synchronized_)
        return;
    // The state is read before the action starts and captured by value, so the command sends what
    // the box showed at the click.
    const uint32_t state = Command_Zimra_Rele[size_t(relay)]->isChecked() ? 1 : 0;
    BoardAction([this, relay, state] {
        RunServiceCommand(form_, 9, 1, {uint32_t(plane), uint32_t(relay), state});
    });
}

// Switches no relay, only which boxes can be clicked. If several relays are on when the interlock
// returns, all of them stay enabled and the ones that are off are greyed.
void TVArarozav_ZimraForm::ReleBlocking_is_OffClick()
{
    if (ReleBlocking_is_Off->isChecked()) {
        for (QCheckBox* b : Command_Zimra_Rele)
            b->setEnabled(true);
    } else {
        interlock();
    }
}

// ---- serial bus

void TVArarozav_ZimraForm::Command_Zimra_Serial_bus_WriteBtnClick()
{
    BoardAction([this] {
        const uint32_t address = StrToWord(Command_Zimra_Serial_bus_Write_Reg_address->text());
        // The "$" marks the text as hexadecimal: "1F" is converted as "$1F", which is 31.
        const uint32_t value =
            StrToWord(QStringLiteral("$") + Command_Zimra_Serial_bus_Write_Value_hex->text());
        RunServiceCommand(form_, 10, 1, {uint32_t(plane), address, value});
    });
}

void TVArarozav_ZimraForm::Command_Zimra_Serial_bus_ReadBtnClick()
{
    BoardAction([this] {
        const uint32_t address = StrToWord(Command_Zimra_Serial_bus_Read_Reg_address->text());
        RunServiceCommand(form_, 10, 2, {uint32_t(plane), address}, [this](const T_ExtendBiosVar& r) {
            // Runs only when the reply arrives, so after a failed read the field still shows the
            // value read before.
            Command_Zimra_Serial_bus_Read_Value_hex->setText(ZimraRegisterHex(r.data_in[0]));
        });
    });
}

// ---- parameters

std::vector<uint32_t> TVArarozav_ZimraForm::parameterWords() const
{
    // The reverse of the unpacking in applySynchronizePart1: {1, 2, 3} becomes 0x00030201. The
    // roles have no control of their own, so they return as they were read.
    const uint32_t roles =
        uint32_t(releRoles[0]) | uint32_t(releRoles[1]) << 8 | uint32_t(releRoles[2]) << 16;
    // The position of a word is its meaning to the board. Words 1 and 2 are zero because the reply
    // 9/3 carries the ADC samples there, and the last word is the filter order, where that reply
    // has the mode.
    return {uint32_t(plane),
            0,
            0,
            StrToWord(Rele_OnOff_time_ms->text()),
            StrToWord(Rele_Pause_time_ms->text()),
            StrToWord(Measure_timeout_ms->text()),
            roles,
            StrToWord(R1_Om->text()),
            StrToWord(R2_Om->text()),
            StrToWord(U_additional_V->text()),
            StrToWord(Value_0_volt_min->text()),
            StrToWord(Value_0_volt_max->text()),
            StrToWord(U_calibrate_mV->text()),
            StrToWord(Value_on_U_calibrate->text()),
            (Channel_0_useit->isChecked() ? 1u : 0u) | (Channel_1_useit->isChecked() ? 2u : 0u),
            StrToWord(Measure_iterations->currentText())};
}

void TVArarozav_ZimraForm::ParameterChange()
{
    // Keeps the filling of the fields by synchronize() from sending a half-updated set.
    if (!synchronized_)
        return;
    // Any single change sends the full set, read anew from the fields. The reply brings a pair of
    // ADC samples, which count in the statistics like those of a refresh.
    BoardAction([this] {
        // All sixteen words go out: the table's count of 15 would send the
        // filter order as 0.
        RunServiceCommand(
            form_, 9, 6, parameterWords(),
            [this](const T_ExtendBiosVar& r) { adcSample(int32_t(r.data_in[0]), int32_t(r.data_in[1])); },
            {.wordsOut = 16});
    });
}

// ---- ADC

void TVArarozav_ZimraForm::adcSample(int32_t ch0, int32_t ch1)
{
    // Takes one sample per channel into the fields and the plot. It serves three replies:
    // synchronization, a parameter change and the ADC refresh.
    const int32_t values[] = {ch0, ch1};
    for (int ch = 0; ch < 2; ++ch) {
        AdcRow& row = Zimra_Adc_Data[size_t(ch)];
        // The running maximum and minimum are kept nowhere but in the text of these two fields,
        // which is why they are read back for each sample, and why clearing the statistics means
        // writing the fields.
        const ZimraAdcFields f = ZimraAdcSample(values[ch], row.max->text(), row.min->text());
        row.hex->setText(f.hex);
        row.dec->setText(f.dec);
        row.max->setText(f.max);
        row.min->setText(f.min);
        row.delta->setText(f.delta);
        row.percent->setText(f.percent);
        row.average->setText(f.average);
        Plot1->addXY(ch, double(adcCounter), double(values[ch]));
    }
    // Counted once per pair, after the loop, so both channels have their points at the same x.
    ++adcCounter;
    plot1Axis.follow(double(adcCounter));
}

// Reads one pair of samples; false means the command did not succeed, and then fields and plot
// stay as they were.
bool TVArarozav_ZimraForm::adcRead()
{
    return RunServiceCommand(form_, 9, 5, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
        adcSample(int32_t(r.data_in[0]), int32_t(r.data_in[1]));
    });
}

void TVArarozav_ZimraForm::UpdateStatusBtnClick()
{
    BoardAction([this] { adcRead(); });
}

void TVArarozav_ZimraForm::AcpStatisticClearBtnClick()
{
    // Puts the extremes in crosswise, the lowest value as maximum and the highest as minimum.
    // Zeros would not do: a channel with only positive samples would keep 0 as its minimum.
    for (AdcRow& row : Zimra_Adc_Data) {
        row.max->setText(QString::number(kAdcMin24));
        row.min->setText(QString::number(kAdcMax24));
        for (QLineEdit* e : {row.delta, row.percent, row.average})
            e->setText(QStringLiteral("0"));
    }
    // The counter, the plot and the axis go back together. If the counter alone returned to 0, new
    // points would be drawn over the old ones at the left.
    adcCounter = 0;
    Plot1->reset();
    plot1Axis.reset(100);
}

// ---- Mode1: R_iz

bool TVArarozav_ZimraForm::rizRead()
{
    // A zero first word means that there is no value to show: the field, the plot and the counter
    // keep their state, although the command itself succeeded.
    return RunServiceCommand(form_, 9, 7, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
        if (r.data_in[0] == 0)
            return;
        // The board's number is divided by a million to get megohms: 2500000 shows as 2.5.
        const double mom = double(r.data_in[1]) / 1'000'000.0;
        Riz_value_MOm->setText(GeneralReal(mom));
        Riz_Plot->addXY(0, double(rizCounter), mom);
        ++rizCounter;
        rizAxis.follow(double(rizCounter));
    });
}

void TVArarozav_ZimraForm::Riz_UpdateStatusBtnClick()
{
    BoardAction([this] { rizRead(); });
}

void TVArarozav_ZimraForm::Riz_StatisticClearBtnClick()
{
    Riz_value_MOm->clear();
    rizCounter = 0;
    Riz_Plot->reset();
    rizAxis.reset(10);
}

// ---- Mode2: ping-pong buffers

bool TVArarozav_ZimraForm::pingPongStatus(bool ack)
{
    // Asks for the buffer's state, or acknowledges a buffer when ack is true. The handle from the
    // last reply goes out with the next request and is replaced by the new one, so each call
    // carries on from the one before.
    acknowledge = ack;
    return RunServiceCommand(form_, 9, 10, {uint32_t(plane), ack ? 1u : 0u, pingPongHandle},
                             [this](const T_ExtendBiosVar& r) {
                                 pingPongHandle = r.data_in[0];
                                 pingPongState = uint8_t(r.data_in[1]);
                                 pingPongAddress = r.data_in[2];
                             });
}

bool TVArarozav_ZimraForm::fetchBuffer()
{
    // Only state 2 leads on to reading; in any other state the call ends without a read or an
    // acknowledgement, and the next tick or click asks again.
    if (!pingPongStatus(false) || pingPongState != 2)
        return false;
    // The transfer buffer holds 1000 words, and a row takes four of them:
    // what the board announces beyond that is not read, so no row is drawn
    // from words that never came.
    const uint32_t words = std::min<uint32_t>(pingPongConfig[1], kBufferWords);
    // For 300 rows in 1200 words, 1000 words are read and min(300, 250) = 250 rows drawn, and the
    // memo gets a line. Since rows is at most words / 4, the index 4 * r + 3 stays below words.
    const uint32_t rows = std::min<uint32_t>(pingPongConfig[0], words / 4);
    if (words < pingPongConfig[1] || rows < pingPongConfig[0])
        if (ServiceMemo* memo = form_->memoTotal())
            memo->addLine(QStringLiteral("Zimra: ping-pong buffer of %1 rows in %2 words, %3 rows shown ")
                              .arg(pingPongConfig[0])
                              .arg(pingPongConfig[1])
                              .arg(rows));
    // The length is in bytes, four per word. An empty buffer skips the read but is still
    // acknowledged below. Without a project, or after a failed read, the function leaves before
    // the acknowledgement.
    if (words > 0 && (!TerminalProject || !TerminalProject->controller->ram->Read(pingPongAddress, 4 * words,
                                                                                  transfer_.data(), {})))
        return false;
    const std::vector<int32_t> data = ZimraBufferWords(transfer_.data(), words);
    for (uint32_t r = 0; r < rows; ++r) {
        for (int ch = 0; ch < 4; ++ch)
            Filter_Plot->addXY(ch, double(filterCounter), double(data[4 * r + uint32_t(ch)]));
        // One step of x per row, so the four curves stay aligned and the next buffer carries on
        // where this one ended.
        ++filterCounter;
    }
    filterAxis.follow(double(filterCounter));
    // Comes last on purpose of the order above: the buffer is acknowledged only after its words
    // have been read and drawn. This call also takes over a new handle, state and address.
    return pingPongStatus(true);
}

void TVArarozav_ZimraForm::Filter_UpdateStatusBtnClick()
{
    BoardAction([this] { fetchBuffer(); });
}

void TVArarozav_ZimraForm::Filter_StatisticClearBtnClick()
{
    // Clears the display only; the handle and state of the exchange stay, so the next buffer
    // follows on as usual.
    filterCounter = 0;
    Filter_Plot->reset();
    filterAxis.reset(1000);
}

// ---- modes

bool TVArarozav_ZimraForm::sendMode()
{
    // Sends the member `mode`, so the caller has to set that first.
    return RunServiceCommand(form_, 9, 8, {uint32_t(plane), mode});
}

// Shared by the three mode buttons. The results of the single commands are not checked, because
// synchronize() at the end reads the mode back from the board and sets the buttons by it.
void TVArarozav_ZimraForm::modeChange(uint8_t newMode)
{
    if (!synchronized_)
        return;
    BoardAction([this, newMode] {
        // Whatever the board said to the steps before, the window ends showing its state.
        mode = newMode;
        // Mode 2 needs the buffer layout, rows in slot 0 and words in slot 1, which fetchBuffer
        // uses for its limits. It is fetched before the mode is switched on.
        if (newMode == 2)
            RunServiceCommand(form_, 9, 9, {uint32_t(plane)}, [this](const T_ExtendBiosVar& r) {
                std::copy_n(r.data_in, pingPongConfig.size(), pingPongConfig.begin());
            });
        sendMode();
        if (newMode == 2) {
            // The handle of an earlier run means nothing to the new one, so the first status
            // request starts from 0.
            acknowledge = false;
            pingPongHandle = 0;
        }
        // Lowers synchronized_ again while it fills the controls, so setting the mode button from
        // the reply does not start another change of mode.
        synchronize();
    });
}

void TVArarozav_ZimraForm::Mode1_btnClick()
{
    modeChange(1);
}

void TVArarozav_ZimraForm::Mode2_btnClick()
{
    modeChange(2);
}

void TVArarozav_ZimraForm::ModeNone_btnClick()
{
    modeChange(0);
}

// ---- automatic refresh

void TVArarozav_ZimraForm::AutoLedClick(Led* led)
{
    // The lamp is its own switch: a click flips it, and its active state is what the timer handler
    // later looks at.
    led->setActive(!led->active());
    onOff(led);
    // The timer is shared, so it must run on while any of the three lamps is active; switching one
    // off must not stop the others.
    const bool any = UpdateStatusAuto_iLed->active() || Riz_UpdateStatusAuto_iLed->active() ||
                     Filter_UpdateStatusAuto_iLed->active();
    if (any)
        StatusUpdateAuto_Timer->start();
    else
        StatusUpdateAuto_Timer->stop();
}

void TVArarozav_ZimraForm::stopAuto()
{
    // Sets the lamps directly, not through AutoLedClick, which would flip them and so switch on
    // those that were off.
    for (Led* led : {UpdateStatusAuto_iLed, Riz_UpdateStatusAuto_iLed, Filter_UpdateStatusAuto_iLed}) {
        led->setActive(false);
        onOff(led);
    }
    StatusUpdateAuto_Timer->stop();
}

void TVArarozav_ZimraForm::StatusUpdateAuto_TimerTimer()
{
    // A tick during another exchange is dropped, not queued; the next one follows almost at once.
    if (TerminalContext.Busy)
        return;
    RunGuarded([this] {
        try {
            // Each active lamp gets a turn of its own, one after the other. The results are
            // ignored, so a command that merely returns false leaves the refresh running; only an
            // exception ends it, and then the remaining lamps miss their turn too.
            if (UpdateStatusAuto_iLed->active())
                RunUnderBusyRule([this] { adcRead(); });
            if (Riz_UpdateStatusAuto_iLed->active())
                RunUnderBusyRule([this] { rizRead(); });
            if (Filter_UpdateStatusAuto_iLed->active())
                RunUnderBusyRule([this] { fetchBuffer(); });
        } catch (...) {
            // A refresh that cannot run would raise the same message every tick.
            stopAuto();
            // Passed on so that RunGuarded still deals with the error, now with the timer already
            // stopped.
            throw;
        }
    });
}
