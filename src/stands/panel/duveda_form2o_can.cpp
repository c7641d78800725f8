// The panel's CAN exchange: a 250 ms cycle reads the frames that arrived,
// decodes the input words and sends the output words every few cycles.
#include "duveda_form2o.h"

#include "link/tools_can.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/str_to_int.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace
{

// Pause between two CAN cycles rather than a fixed period: TimerCanTimer stops the timer on entry
// and starts it again at its end, so the work of a cycle adds to the 250 ms. Ten cycles therefore
// take at least 2.5 s.
constexpr int kCanCycleMs = 250;

// Moves a button without its signals, so nothing connected to the button reacts. A caller that
// wants the effect of a click must call the handler itself, as vrEnableCANClick does.
void setChecked(QPushButton* b, bool on)
{
    const QSignalBlocker block(b);
    b->setChecked(on);
}

} // namespace

// Builds the tab on tsCAN, which must exist by then. TimerCan is only created here; vrOpenCANClick
// starts it once the port is open.
void TDuvedaForm2o::buildCan()
{
    auto button = [this](const char* name, const QString& text, const QString& hint, bool checkable) {
        auto* b = new QPushButton(text, tsCAN);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter in some field of
        // the panel could then press one of them.
        b->setAutoDefault(false);
        b->setCheckable(checkable);
        return b;
    };
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, tsCAN);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto lamp = [this](const char* name, const QString& hint) {
        auto* l = new TApdStatusLight(tsCAN);
        l->setObjectName(QLatin1String(name));
        l->setToolTip(hint);
        l->setLitColor(Qt::green);
        l->setNotLitColor(Qt::white);
        return l;
    };
    vrOpenCAN = button("vrOpenCAN", QStringLiteral("OpenCANPort"),
                       QStringLiteral("Открыть порт CAN для приема"), true);
    vrEnableCAN = button("vrEnableCAN", QStringLiteral("CANCmd"),
                         QStringLiteral("Посылать коды управления и \nпараметры по CAN протоколу"), true);
    btnSetRefreshSendCMDCan = button("btnSetRefreshSendCMDCan", QStringLiteral("Time CAN"),
                                     QStringLiteral("Настроить время посылки в CAN"), false);
    Button3 = button("Button3", QStringLiteral("Clear"), QString(), false);
    apdstslghtCANSend = lamp("apdstslghtCANSend", QStringLiteral("Send..."));
    apdstslghtCANRecive = lamp("apdstslghtCANRecive", QStringLiteral("Recive..."));
    labelSizeCanBuf = label("labelSizeCanBuf", QStringLiteral("0"));
    labelCanPauseIn = label("labelCanPauseIn", QStringLiteral("0"));
    LabelCanStatusSend = label("LabelCanStatusSend", QStringLiteral("Ok"));
    labelTerminalCanBuf = label("labelTerminalCanBuf", QStringLiteral("0"));
    LabelCountCANRecive = label("LabelCountCANRecive", QStringLiteral("0"));
    LabelCountSendTerminalCAN = label("LabelCountSendTerminalCAN", QStringLiteral("0 / 0"));
    LabelCountErrCANTransmited = label("LabelCountErrCANTransmited", QStringLiteral("0 / 0"));
    // This hidden label is where the send period lives: btnSetRefreshSendCMDCanClick writes its
    // text and TimerCanTimer converts it anew in each cycle.
    LabelRefreshCanCMDSend = label("LabelRefreshCanCMDSend", QStringLiteral("10"));
    LabelRefreshCanCMDSend->hide();
    TimerCan = new QTimer(this);
    TimerCan->setObjectName(QStringLiteral("TimerCan"));
    TimerCan->setInterval(kCanCycleMs);

    auto* g = new QGridLayout(tsCAN);
    g->addWidget(vrOpenCAN, 0, 0);
    g->addWidget(vrEnableCAN, 0, 1);
    g->addWidget(btnSetRefreshSendCMDCan, 0, 2);
    g->addWidget(Button3, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Tx"), tsCAN), 1, 0);
    g->addWidget(apdstslghtCANSend, 1, 1);
    g->addWidget(LabelCountSendTerminalCAN, 1, 2);
    g->addWidget(LabelCountErrCANTransmited, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Rx"), tsCAN), 2, 0);
    g->addWidget(apdstslghtCANRecive, 2, 1);
    g->addWidget(LabelCountCANRecive, 2, 2);
    g->addWidget(labelTerminalCanBuf, 2, 3);
    g->addWidget(new QLabel(QStringLiteral("CANBuf"), tsCAN), 3, 0);
    g->addWidget(labelSizeCanBuf, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("TimeCan"), tsCAN), 3, 2);
    g->addWidget(labelCanPauseIn, 3, 3);
    g->addWidget(LabelCanStatusSend, 4, 0, 1, 4);
    g->setRowStretch(5, 1);

    // The handlers below report bad input by throwing AppError, and Qt does not support exceptions
    // leaving a slot, so each one runs inside RunGuarded.
    auto guarded = [](const std::function<void()>& f) { RunGuarded(f); };
    connect(vrOpenCAN, &QPushButton::clicked, this,
            [this, guarded] { guarded([this] { vrOpenCANClick(); }); });
    connect(vrEnableCAN, &QPushButton::clicked, this,
            [this, guarded] { guarded([this] { vrEnableCANClick(); }); });
    connect(btnSetRefreshSendCMDCan, &QPushButton::clicked, this,
            [this, guarded] { guarded([this] { btnSetRefreshSendCMDCanClick(); }); });
    connect(Button3, &QPushButton::clicked, this, [this, guarded] { guarded([this] { Button3Click(); }); });
    connect(TimerCan, &QTimer::timeout, this, [this, guarded] { guarded([this] { TimerCanTimer(); }); });
}

// Takes the identifier from the main window when canFilterText is set, otherwise from the hidden
// label. Throws when the text does not parse, so callers never go on with a made-up identifier.
uint32_t TDuvedaForm2o::canBase() const
{
    const QString text = canFilterText ? canFilterText() : LabelFilterCANID->text();
    const auto id = ParseCanId(text);
    if (!id)
        throw AppError(NotAnIntegerText(text));
    return *id;
}

void TDuvedaForm2o::setCanButtons(bool on)
{
    setChecked(vrEnableCAN, on);
    setChecked(vrOpenCAN, on);
}

void TDuvedaForm2o::setCanLampsIdle()
{
    // With the port open the lamps keep their lit state and only turn gray for "not lit"; with it
    // closed they also go out and turn white.
    for (TApdStatusLight* l : {apdstslghtCANSend, apdstslghtCANRecive}) {
        l->setNotLitColor(CanPortOpen ? Qt::gray : Qt::white);
        if (!CanPortOpen)
            l->setLit(false);
    }
}

// Acts on the state the button already has after the click: checked opens the port, unchecked
// closes it. What follows the branch goes by CanPortOpen, not by the button, because opening can
// fail.
void TDuvedaForm2o::vrOpenCANClick()
{
    if (vrOpenCAN->isChecked()) {
        EnableAllGraph2();
        const QString portText = canPortText ? canPortText() : QStringLiteral("1");
        bool ok = false;
        const int number = portText.trimmed().toInt(&ok);
        if (!ok)
            throw AppError(NotAnIntegerText(portText));
        OpenCanPort(canBaudItem ? canBaudItem() : 3, number);
        // OpenCanPort's outcome is read from CanPortOpen. On failure both buttons spring back,
        // since sending cannot be on without an open port.
        if (!CanPortOpen)
            setCanButtons(false);
    } else {
        CloseCanPort();
    }
    if (CanPortOpen)
        SetCanFilter(canBase());
    setCanLampsIdle();
    can_.counts.reads = 0;
    oscil_.errors = 0;
    LabelErrorOscilBuf->setText(QStringLiteral("0"));
    if (CanPortOpen)
        TimerCan->start();
    else
        TimerCan->stop();
}

void TDuvedaForm2o::vrEnableCANClick()
{
    // Switching off needs no work here: canCycle reads the button in each cycle, so sending ends
    // while the port stays open and reading goes on.
    if (!vrEnableCAN->isChecked())
        return;
    if (!CanPortOpen) {
        // setChecked blocks the button's signals, so the handler is called by hand; it looks at
        // the button, which must be down before the call.
        setChecked(vrOpenCAN, true);
        vrOpenCANClick();
    }
    if (CanPortOpen) {
        setRS232(false);
        SetCanFilter(canBase());
        setCanLampsIdle();
    } else {
        setCanLampsIdle();
        setCanButtons(false);
    }
    can_.counts.reads = 0;
    oscil_.errors = 0;
    LabelErrorOscilBuf->setText(QStringLiteral("0"));
}

void TDuvedaForm2o::TimerCanTimer()
{
    // Stopped before anything else because a cycle can process events (afterOscilRead does after a
    // redraw), and a running timer could then start a second cycle inside the first.
    TimerCan->stop();
    const int n = ReadCanFrames(uint32_t(TimerCan->interval()));
    labelSizeCanBuf->setText(QString::number(n));
    labelCanPauseIn->setText(QString::number(CanMaxInterval));
    labelTerminalCanBuf->setText(QString::number(can_.counts.complete));
    bool ok = false;
    const int period = LabelRefreshCanCMDSend->text().trimmed().toInt(&ok);
    if (!ok) // the cycle stays stopped until the adapter is opened again
        throw AppError(NotAnIntegerText(LabelRefreshCanCMDSend->text()));
    const PanelCanCycle::Cycle c = canCycle(n, period);
    const PanelCanCycle::Result r = can_.run(c, CanRxFrames, kCanRxFrameCount, canHooks());
    // An empty receiveLit means the cycle has nothing to say about the lamp, which then keeps its
    // state.
    if (r.receiveLit)
        apdstslghtCANRecive->setLit(*r.receiveLit);
    if (n > 0)
        LabelCountCANRecive->setText(QString::number(can_.counts.reads));
    using Outcome = PanelCanCycle::Outcome;
    // The colour changes only in a cycle that sent something, so after a failure it stays red
    // through the idle cycles, while the lamp itself is lit just in the cycles that sent.
    if (r.outcome != Outcome::None)
        apdstslghtCANSend->setLitColor(r.outcome == Outcome::Failed ? Qt::red : Qt::green);
    apdstslghtCANSend->setLit(r.outcome != Outcome::None);
    const PanelCanCounts& k = can_.counts;
    LabelCountSendTerminalCAN->setText(QStringLiteral("%1 / %2").arg(k.goodData).arg(k.goodControl));
    LabelCountErrCANTransmited->setText(QStringLiteral("%1 / %2").arg(k.failedData).arg(k.failedControl));
    // A window closed during the cycle stays quiet until it is shown again.
    if (CanPortOpen && isVisible())
        TimerCan->start();
}

PanelCanCycle::Cycle TDuvedaForm2o::canCycle(int frames, int sendPeriod)
{
    PanelCanCycle::Cycle c;
    c.frames = frames;
    c.serial = vrRS323->isChecked();
    c.sendOutputs = vrEnableCAN->isChecked();
    c.sendPeriod = sendPeriod;
    c.controlPeriod = rxUpdateCmd->asInteger();
    // The identifier is resolved only when the serial exchange is off; with it on, an unreadable
    // identifier does not stop the cycle.
    if (!c.serial)
        c.base = canBase();
    c.lights = MaxWordsLights;
    c.analogIn = MaxWordsAnalogIN;
    return c;
}

PanelCanCycle::Hooks TDuvedaForm2o::canHooks()
{
    // Sends what the packer has just put into CanTxFrames. PackCanData1 and PackCanData2 fill the
    // same array, so each packing must be followed by its own write before the other one runs.
    auto send = [this](int frames) {
        QString text;
        const uint8_t status = WriteCanFrames(frames, text);
        LabelCanStatusSend->setText(text);
        return status;
    };
    PanelCanCycle::Hooks h;
    h.oscilFrame = [this](const TCanFrame& f) { UnpackOscilFrame(f); };
    h.afterRead = [this] { afterOscilRead(); };
    // Order matters to the window: the fields take the new input words first, then the good count
    // rises and the trend plot is drawn.
    h.inputsDecoded = [this] {
        refresh_data_in();
        ++good_;
        DrawGraph1();
    };
    h.sendData = [this, send] { return send(PackCanData1()); };
    h.sendControl = [this, send] { return send(PackCanData2()); };
    return h;
}

int TDuvedaForm2o::PackCanData1()
{
    return PackPanelOutputFrames(CanTxFrames, kCanTxFrameCount, canBase() + kCanOutputOffset, values,
                                 MaxWordsAnalogOUT, MaxWordsCheckBoxOUT);
}

void TDuvedaForm2o::btnSetRefreshSendCMDCanClick()
{
    // The text is stored as typed and converted by the next cycle, not here. Cancelling gives no
    // value and leaves the period as it was.
    if (const auto text = dialogs().inputQuery(QStringLiteral("Настройка CAN"),
                                               QStringLiteral("Время посылки команды в CAN канал"),
                                               LabelRefreshCanCMDSend->text()))
        LabelRefreshCanCMDSend->setText(*text);
}

void TDuvedaForm2o::Button3Click()
{
    // Only the counters change here; the labels follow in the next cycle, and the receive count in
    // the next one that brings frames.
    can_.clearCounts();
}
