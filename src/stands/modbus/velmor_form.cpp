/*
 * Reads an analog and a digital register block on a button or from a timed poll, paints the
 * replies into word and bit panels, and writes single registers. The poll is a chain of single
 * steps: a tick stops the timer, performs its exchange, switches to the other block and arms the
 * timer again. Exchanges share the link's CmdBuf and ReplyBuf, so the click handlers and
 * writeRegister take an InsideEGuard first. The register ranges are set when the window is shown,
 * follow the length fields and are written to the ini file on deactivation and closing.
 */
#include "velmor_form.h"

#include "link/crc_transaction.h"
#include "link/rtu_transaction.h"
#include "link/varvar.h"
#include "modbus_frames.h"
#include "platform/ini_file.h"
#include "platform/ticks.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TVelmorForm* VelmorForm = nullptr;
const QColor TVelmorForm::kButtonFace{0xF0, 0xF0, 0xF0};

namespace
{

// Owned by the window's unit: they count across showings and never reset.
int goodReads = 0;
int failedReads = 0;
// False makes the first poll step a digital one. The phase lives outside the window, so a later
// showing goes on from where the last poll stopped.
bool nextPollIsAnalog = false;

const QString kIniName = QStringLiteral("modbus.ini");
const QString kNotImportant = QStringLiteral("не важно");

// The Window colour of a label is painted only with autoFillBackground on, which the constructor
// sets for every panel.
void setBackground(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::Window, c);
    l->setPalette(p);
}

QColor bitColour(TVelmorForm::BitState s)
{
    switch (s) {
    case TVelmorForm::BitState::One:
        return Qt::red;
    case TVelmorForm::BitState::Zero:
        return Qt::green;
    case TVelmorForm::BitState::NotRead:
        return Qt::yellow;
    case TVelmorForm::BitState::Outside:
        break;
    }
    // Outside takes the plain button colour, so panels beyond the digital length look inactive.
    return TVelmorForm::kButtonFace;
}

QLabel* caption(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

} // namespace

int TVelmorForm::goodCount()
{
    return goodReads;
}
int TVelmorForm::failCount()
{
    return failedReads;
}
bool TVelmorForm::pollPhase()
{
    return nextPollIsAnalog;
}

TVelmorForm::TVelmorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("VelmorForm"));
    setWindowTitle(QStringLiteral("Режим MODBUS"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Turns a member function into a slot that runs under RunGuarded. The slot takes no arguments,
    // so one form serves clicked, toggled, valueChanged and timeout; handlers read the new value
    // from the control itself.
    auto guarded = [this](void (TVelmorForm::*h)()) {
        return [this, h] { RunGuarded([this, h] { (this->*h)(); }); };
    };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    // The pause between requests is the user's figure, not a rough one.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, guarded(&TVelmorForm::Timer1Timer));

    // The limit of 32 is the number of word panels, as the 16 of Digispin is the number of columns
    // of bit panels.
    Anaspin = new TRxSpinEdit(0, 32, 0, 0, this);
    Anaspin->setObjectName(QStringLiteral("Anaspin"));
    connect(Anaspin, &QDoubleSpinBox::valueChanged, this, guarded(&TVelmorForm::AnaspinChange));
    Digispin = new TRxSpinEdit(0, 16, 0, 0, this);
    Digispin->setObjectName(QStringLiteral("Digispin"));
    connect(Digispin, &QDoubleSpinBox::valueChanged, this, guarded(&TVelmorForm::DigispinChange));
    RxSpinEdit7 = new TRxSpinEdit(0, 3600000, 100, 0, this);
    RxSpinEdit7->setObjectName(QStringLiteral("RxSpinEdit7"));
    connect(RxSpinEdit7, &QDoubleSpinBox::valueChanged, this, guarded(&TVelmorForm::RxSpinEdit7Change));

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter pressed in a number field
        // could then click one and send a request.
        b->setAutoDefault(false);
        return b;
    };
    btnAnalog = button("btnAnalog", QStringLiteral("Analog"));
    connect(btnAnalog, &QPushButton::clicked, this, guarded(&TVelmorForm::btnAnalogClick));
    btnDigital = button("btnDigital", QStringLiteral("Digital"));
    connect(btnDigital, &QPushButton::clicked, this, guarded(&TVelmorForm::btnDigitalClick));

    OprosC = new QCheckBox(QStringLiteral("Цикл. опрос"), this);
    OprosC->setObjectName(QStringLiteral("OprosC"));
    connect(OprosC, &QCheckBox::toggled, this, guarded(&TVelmorForm::OprosCClick));
    CheckBoxCycle = new QCheckBox(QStringLiteral("Цикл"), this);
    CheckBoxCycle->setObjectName(QStringLiteral("CheckBoxCycle"));

    WordAddrEdit = new QSpinBox(this);
    WordAddrEdit->setObjectName(QStringLiteral("WordAddrEdit"));
    WordAddrEdit->setDisplayIntegerBase(16);
    // This is an offset shown in hexadecimal, not a register number: WordSetButtonClick adds
    // AnalogStart, so 10 here addresses register 16 + 16 = 32.
    WordAddrEdit->setRange(0, 0x4F);
    WordValueEdit = new TRxSpinEdit(-32768, 32767, 0, 0, this);
    WordValueEdit->setObjectName(QStringLiteral("WordValueEdit"));
    WordSetButton = button("WordSetButton", QStringLiteral("Set"));
    connect(WordSetButton, &QPushButton::clicked, this, guarded(&TVelmorForm::WordSetButtonClick));

    DiggAddrEdit = new TRxSpinEdit(0, 191, 0, 0, this);
    DiggAddrEdit->setObjectName(QStringLiteral("DiggAddrEdit"));
    DiggValueEdit = new TRxSpinEdit(0, 65535, 0, 0, this);
    DiggValueEdit->setObjectName(QStringLiteral("DiggValueEdit"));
    DiggSetButton = button("DiggSetButton", QStringLiteral("Set"));
    connect(DiggSetButton, &QPushButton::clicked, this, guarded(&TVelmorForm::DiggSetButtonClick));

    auto lamp = [this](const char* name) {
        auto* l = new TApdStatusLight(this);
        l->setObjectName(QLatin1String(name));
        l->setLitColor(QColor(128, 0, 128));
        l->setNotLitColor(Qt::green);
        return l;
    };
    LightRSAnalog = lamp("LightRSAnalog");
    LightRSDigital = lamp("LightRSDigital");
    // The totals may already be above zero when a new window is built, so the labels start from
    // them.
    LabelCount1 = new QLabel(QString::number(goodReads), this);
    LabelCount1->setObjectName(QStringLiteral("LabelCount1"));
    LabelCount2 = new QLabel(QString::number(failedReads), this);
    LabelCount2->setObjectName(QStringLiteral("LabelCount2"));

    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineLimit(kLogLimit);
    Memo1->setClearOnDoubleClick(true);

    // The word panels: 4 columns of 8.
    GroupBox = new QGroupBox(QStringLiteral("Текущие параметры"), this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    auto* words = new QGridLayout(GroupBox);
    QFont big = font();
    big.setPointSize(12);
    for (int k = 0; k < 32; ++k) {
        auto* p = new QLabel(GroupBox);
        p->setObjectName(QStringLiteral("WordPanel%1").arg(k));
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        p->setAlignment(Qt::AlignCenter);
        p->setAutoFillBackground(true);
        p->setFont(big);
        p->setMinimumWidth(80);
        // Must be stored before paintWordPanel, which finds the label through this array; the bit
        // panels below follow the same order.
        wordPanels_[size_t(k)] = p;
        paintWordPanel(k, false);
        // Filled column by column: k = 9 goes to row 1, column 1.
        words->addWidget(p, k % 8, k / 8);
    }

    // The bit panels: column w is register DigitalStart + w, row b its bit b.
    auto* bits = new QWidget(this);
    bits->setObjectName(QStringLiteral("BitPanels"));
    auto* bitGrid = new QGridLayout(bits);
    bitGrid->setSpacing(1);
    // Grid row 8 holds no panel; it is the gap between the low and the high byte of a register.
    bitGrid->setRowMinimumHeight(8, 6);
    QFont small = font();
    small.setPointSize(7);
    for (int n = 0; n < 256; ++n) {
        // The printed number runs over a pair of registers: panel 15 shows 15, panel 16 shows 16
        // and panel 32 shows 0 again.
        auto* p = new QLabel(QString::number(n % 32), bits);
        p->setObjectName(QStringLiteral("DigiPan_%1").arg(n));
        p->setFrameStyle(QFrame::Panel | QFrame::Raised);
        p->setAlignment(Qt::AlignCenter);
        p->setAutoFillBackground(true);
        p->setFont(small);
        p->setFixedSize(22, 16);
        bitPanels_[size_t(n)] = p;
        paintBit(n, BitState::Outside);
        const int w = n / 16, b = n % 16;
        // Bits 8 to 15 move down one row past the gap. Panel 40 has w = 2 and b = 8, so it lies in
        // column 2, row 9.
        bitGrid->addWidget(p, b < 8 ? b : b + 1, w);
    }

    // The input boxes: 4 columns of 4; they only compose the digital value.
    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* boxes = new QGridLayout(GroupBox2);
    for (int i = 0; i < 16; ++i) {
        auto* b = new QCheckBox(kNotImportant, GroupBox2);
        b->setObjectName(QStringLiteral("DigiBox_%1").arg(i));
        digiBoxes_[size_t(i)] = b;
        connect(b, &QCheckBox::toggled, this, guarded(&TVelmorForm::DigiClick));
        boxes->addWidget(b, i % 4, i / 4);
    }

    // Layout: settings and writes on the left, the blocks in the middle.
    auto* left = new QVBoxLayout;
    auto* lengths = new QGridLayout;
    lengths->addWidget(caption(QStringLiteral("Длина аналоговой посылки"), Anaspin), 0, 0);
    lengths->addWidget(Anaspin, 0, 1);
    lengths->addWidget(caption(QStringLiteral("Длина дискретной посылки"), Digispin), 1, 0);
    lengths->addWidget(Digispin, 1, 1);
    lengths->addWidget(caption(QStringLiteral("Пауза между посылками"), RxSpinEdit7), 2, 0);
    lengths->addWidget(RxSpinEdit7, 2, 1);
    left->addLayout(lengths);
    auto* reads = new QHBoxLayout;
    reads->addWidget(btnAnalog);
    reads->addWidget(LightRSAnalog);
    reads->addWidget(btnDigital);
    reads->addWidget(LightRSDigital);
    left->addLayout(reads);
    auto* poll = new QHBoxLayout;
    poll->addWidget(OprosC);
    poll->addWidget(CheckBoxCycle);
    left->addLayout(poll);
    auto* writes = new QGridLayout;
    writes->addWidget(WordAddrEdit, 0, 0);
    writes->addWidget(WordValueEdit, 0, 1);
    writes->addWidget(WordSetButton, 0, 2);
    writes->addWidget(DiggAddrEdit, 1, 0);
    writes->addWidget(DiggValueEdit, 1, 1);
    writes->addWidget(DiggSetButton, 1, 2);
    left->addLayout(writes);
    auto* counts = new QHBoxLayout;
    counts->addWidget(LabelCount1);
    counts->addWidget(LabelCount2);
    left->addLayout(counts);
    left->addWidget(Memo1, 1);

    auto* middle = new QVBoxLayout;
    middle->addWidget(GroupBox);
    middle->addWidget(bits);
    middle->addWidget(GroupBox2);
    middle->addStretch(1);

    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(middle, 2);

    // FormCreate: the poll starts off; the placement lies in the program's folder.
    setTimer1Enabled(false);
    OprosC->setChecked(false);
    FormStorage2 =
        new TFormStorage(this, AppDir + QStringLiteral("modbusform.ini"), QStringLiteral("DUVEDA"));
    FormStorage2->setStorePlacement(true);
}

TVelmorForm::~TVelmorForm()
{
    // Runs before the base class destroys the child widgets, so the storage goes while the
    // window's controls still exist.
    delete FormStorage2;
}

// ---- showing, deactivation, closing

void TVelmorForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A show from the window system, such as a restore from the taskbar, must not reload the
    // ranges or end a running poll.
    if (e->spontaneous())
        return;
    RunGuarded([this] {
        FormStorage2->restore();
        FormShow();
    });
}

void TVelmorForm::FormShow()
{
    // The window opens with the poll off, even if it was closed while polling.
    setTimer1Enabled(false);
    OprosC->setChecked(false);
    const TIniFile ini(AppDir + kIniName);
    // The analog block starts at register 16 whatever the station address.
    AnalogStart = 16;
    DigitalStart = 0;
    // 21 and 9 apply when the ini file has no such entry. The value may be out of range until the
    // fields below have cut it.
    AnalogLength = ini.readInteger(QStringLiteral("Adr"), QStringLiteral("AnalogLength"), 21);
    DigitalLength = ini.readInteger(QStringLiteral("Adr"), QStringLiteral("DigitalLength"), 9);
    const QString digit = QStringLiteral("Digit");
    for (int n = 0; n < 256; ++n)
        bitPanels_[size_t(n)]->setToolTip(
            ini.readString(digit, QStringLiteral("DigiPan_%1").arg(n), kNotImportant));
    for (int i = 0; i < 16; ++i) {
        const QString text = ini.readString(digit, QStringLiteral("DigiBox_%1").arg(i), kNotImportant);
        digiBoxes_[size_t(i)]->setText(text);
        digiBoxes_[size_t(i)]->setToolTip(text);
    }
    // The fields hold the lengths to what a request can carry.
    Anaspin->setValue(std::clamp<int32_t>(AnalogLength, 0, 32));
    Digispin->setValue(std::clamp<int32_t>(DigitalLength, 0, 16));
    // setValue signals only a change of value, so the handlers are called outright. An ini length
    // of 50 with the field already at 32 gives no signal, and this call is what brings
    // AnalogLength down to 32 and paints the panels.
    AnaspinChange();
    DigispinChange();
}

void TVelmorForm::FormDeactivate()
{
    TIniFile ini(AppDir + kIniName);
    const QString adr = QStringLiteral("Adr");
    // FormShow takes both start registers from constants, so of these four entries it reads back
    // just the two lengths.
    ini.writeInteger(adr, QStringLiteral("AnalogStart"), AnalogStart);
    ini.writeInteger(adr, QStringLiteral("AnalogLength"), AnalogLength);
    ini.writeInteger(adr, QStringLiteral("Digitalstart"), DigitalStart);
    ini.writeInteger(adr, QStringLiteral("DigitalLength"), DigitalLength);
}

void TVelmorForm::FormClose()
{
    setTimer1Enabled(false);
}

bool TVelmorForm::event(QEvent* e)
{
    // A window already hidden is skipped: done has written the ranges by then.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        RunGuarded([this] { FormDeactivate(); });
    return QDialog::event(e);
}

// Each step has a guard of its own, so a failure to write the ini file does not keep the timer
// running or the placement from being saved. The base call comes last because it hides the window.
void TVelmorForm::done(int r)
{
    // Closing takes the activation away too, so the ranges are kept either way.
    RunGuarded([this] { FormDeactivate(); });
    RunGuarded([this] { FormClose(); });
    RunGuarded([this] { FormStorage2->save(); });
    QDialog::done(r);
}

// ---- panels and fields

void TVelmorForm::paintWordPanel(int k, bool inside)
{
    QLabel* p = wordPanels_[size_t(k)];
    if (inside) {
        setBackground(p, Qt::white);
        // A panel that stays inside keeps its last reading when the length changes. One that was
        // outside has been cleared, so it starts at 0 and not at an old value.
        if (p->text().isEmpty())
            p->setText(QStringLiteral("0"));
    } else {
        setBackground(p, kButtonFace);
        p->clear();
    }
}

void TVelmorForm::paintBit(int n, BitState s)
{
    // A poll repaints 16 panels a register; a palette change costs more than the exchange.
    QLabel* p = bitPanels_[size_t(n)];
    // The state is recorded even when the colour need not change, since DigispinChange decides by
    // the state.
    bitStates_[size_t(n)] = s;
    if (p->palette().color(QPalette::Window) != bitColour(s))
        setBackground(p, bitColour(s));
}

void TVelmorForm::AnaspinChange()
{
    // The range follows the field at once; an exchange already waiting is not affected, because
    // readBlock has taken its own count.
    AnalogLength = int32_t(std::trunc(Anaspin->value()));
    for (int k = 0; k < 32; ++k)
        paintWordPanel(k, k < AnalogLength);
}

void TVelmorForm::DigispinChange()
{
    DigitalLength = int32_t(std::trunc(Digispin->value()));
    for (int n = 0; n < 256; ++n) {
        // A length of 9 leaves panels 0 to 143 inside and marks 144 to 255 as outside. Panels
        // already inside keep the last bit read; those that have just come in turn yellow until
        // the next read.
        if (n >= 16 * DigitalLength)
            paintBit(n, BitState::Outside);
        else if (bitStates_[size_t(n)] == BitState::Outside)
            paintBit(n, BitState::NotRead);
    }
}

void TVelmorForm::DigiClick()
{
    // Box i stands for bit i: boxes 0 and 3 give 1 + 8 = 9. The result goes into the value field
    // and is sent by a later write; a number typed there does not change the boxes.
    int v = 0;
    for (int i = 0; i < 16; ++i)
        if (digiBoxes_[size_t(i)]->isChecked())
            v += 1 << i;
    DiggValueEdit->setValue(v);
}

void TVelmorForm::RxSpinEdit7Change()
{
    Timer1->setInterval(int(std::trunc(RxSpinEdit7->value())));
    // Applies the remembered wish to the new interval: going from 0 to 500 starts a timer that was
    // wanted but held, and going to 0 stops it.
    setTimer1Enabled(timer1Enabled_);
}

// ---- reads

void TVelmorForm::btnAnalogClick()
{
    // Both guards let go at the end of the scope, on exceptions too. If either is refused the
    // click does nothing, and a poll step that called it still moves on to the other block.
    BusyFlagGuard busy(busy_);
    InsideEGuard exchange;
    if (!busy.acquire() || !exchange.acquire())
        return;
    ReadAnalog();
}

void TVelmorForm::btnDigitalClick()
{
    BusyFlagGuard busy(busy_);
    InsideEGuard exchange;
    if (!busy.acquire() || !exchange.acquire())
        return;
    ReadDigital();
}

void TVelmorForm::ReadAnalog()
{
    // Takes no guard itself, so the caller must already hold the exchange, as btnAnalogClick does.
    readBlock(true);
}
void TVelmorForm::ReadDigital()
{
    readBlock(false);
}

void TVelmorForm::readBlock(bool analog)
{
    // No register write can be started from the buttons while the reply is awaited, and the timer
    // is stopped so that no poll step falls into the wait.
    WordSetButton->setEnabled(false);
    DiggSetButton->setEnabled(false);
    setTimer1Enabled(false);
    const LogMemo::LineHandle line =
        Memo1->addLine(analog ? QStringLiteral("Read analog...") : QStringLiteral("Read digital..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);

    // The count is taken once: the field may change while the reply is awaited.
    const int32_t first = analog ? AnalogStart : DigitalStart;
    const int32_t count = std::max<int32_t>(0, analog ? AnalogLength : DigitalLength);
    // 21 registers mean a request of 8 bytes and a reply of 2 * 21 + 5 = 47.
    const int len = LayReadRegisters(CmdBuf, AdrCon, first, count);
    const RtuOutcome o = RunRtuCmd(len, ReadReplyLen(count));

    // Panels keep their last good values after a failure. The second argument of ModbusOutcomeText
    // is !analog, so a failed digital read is logged with its result code and an analog one
    // without.
    if (!o.ok()) {
        // A reply with a wrong CRC keeps the mark the bench knows, but nothing of it is shown.
        if (o.result == RtuResult::CrcError)
            Memo1->addLine(QString::fromUtf8(kBadCrcMark) + ModbusOutcomeText(o, !analog));
        else
            Memo1->appendToLine(line, ModbusOutcomeText(o, !analog));
        ++failedReads;
        LabelCount2->setText(QString::number(failedReads));
        stopPollAtLoss(o);
        return;
    }
    TApdStatusLight* lamp = analog ? LightRSAnalog : LightRSDigital;
    // Changes over at each good read, so a poll that works makes the lamp blink.
    lamp->setLit(!lamp->lit());
    Memo1->appendToLine(line, QStringLiteral("Ok."));
    if (analog) {
        // No more than the 32 existing panels are filled. Registers are shown as signed numbers:
        // 0xFFFF reads -1.
        for (int k = 0; k < std::min<int32_t>(count, 32); ++k)
            wordPanels_[size_t(k)]->setText(QString::number(int16_t(ReplyRegister(ReplyBuf, k))));
    } else {
        // Nine registers repaint panels 0 to 143; the rest are left as they are.
        for (int n = 0; n < 16 * std::min<int32_t>(count, 16); ++n)
            paintBit(n, DigitalPanelBit(ReplyBuf, n) ? BitState::One : BitState::Zero);
    }
    ++goodReads;
    LabelCount1->setText(QString::number(goodReads));
    // Reached after a good read, so the write buttons come back once the device has answered.
    WordSetButton->setEnabled(true);
    DiggSetButton->setEnabled(true);
    // Armed without asking OprosC: after a read by hand with the poll off, the next tick finds the
    // box clear and stops the timer without an exchange.
    setTimer1Enabled(true);
}

// ---- writes

void TVelmorForm::WordSetButtonClick()
{
    writeRegister(int32_t(WordAddrEdit->value()) + AnalogStart, WordValueEdit->value());
}

void TVelmorForm::DiggSetButtonClick()
{
    // The field holds a real number, so it is rounded to a whole offset before DigitalStart is
    // added.
    writeRegister(int32_t(RoundHalfEven(DiggAddrEdit->value())) + DigitalStart, DiggValueEdit->value());
}

void TVelmorForm::writeRegister(int32_t reg, double value)
{
    // A write must not lay its frame under an exchange that is still waiting.
    InsideEGuard exchange;
    // A refused write returns before the timer or the log is touched.
    if (!exchange.acquire())
        return;
    setTimer1Enabled(false);
    const LogMemo::LineHandle line = Memo1->addLine(QStringLiteral("Setting settings..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);
    // A negative value goes out in two's complement: -1 is sent as 65535. The frame is 8 bytes,
    // and so is its echo.
    const int len = LayWriteRegister(CmdBuf, AdrCon, reg, RegisterFromReal(value));
    const RtuOutcome o = RunRtuCmd(len, kWriteReplyLen);
    Memo1->appendToLine(line, ModbusOutcomeText(o, true));
    stopPollAtLoss(o);
    // Armed after a failed write too. If the poll is off, or has just been ended by
    // stopPollAtLoss, the next tick stops the timer again.
    setTimer1Enabled(true);
}

void TVelmorForm::stopPollAtLoss(const RtuOutcome& o)
{
    // The user has been told of the lost device once; the next step would
    // only fail to open it and tell again.
    if (o.result != RtuResult::PortLost || !OprosC->isChecked())
        return;
    Memo1->addLine(PollStoppedText(QString::fromUtf8(kPortLostText)));
    // Clearing the box fires toggled, and OprosCClick then stops the timer.
    OprosC->setChecked(false);
}

// ---- the poll

void TVelmorForm::OprosCClick()
{
    setTimer1Enabled(OprosC->isChecked());
}

void TVelmorForm::setTimer1Enabled(bool on)
{
    // Keeps the wish apart from the timer's real state, so that RxSpinEdit7Change can act on it
    // when the interval changes.
    timer1Enabled_ = on;
    // An interval of 0 never fires; a window closed during an exchange stays
    // quiet until it is shown again.
    if (on && Timer1->interval() > 0 && isVisible()) {
        // start() on a running timer would begin the interval anew, so a timer already running is
        // left alone.
        if (!Timer1->isActive())
            Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TVelmorForm::Timer1Timer()
{
    if (!OprosC->isChecked()) {
        setTimer1Enabled(false);
        return;
    }
    // Stopped for the whole step, so the pause runs from the end of one exchange to the next,
    // however long the device takes to answer.
    setTimer1Enabled(false);
    try {
        if (nextPollIsAnalog) {
            btnAnalogClick();
        } else {
            // With this box ticked the digital value is written again before every digital read of
            // the poll, so the read that follows shows the device after the write.
            if (CheckBoxCycle->isChecked())
                DiggSetButtonClick();
            if (OprosC->isChecked()) // not after the write lost the device
                btnDigitalClick();
        }
    } catch (const std::exception& e) {
        // The poll cannot go on (the port cannot be opened, say): the box
        // must not claim a poll whose timer is stopped.
        Memo1->addLine(PollStoppedText(ErrorText(e)));
        // Also stops the timer, which a write earlier in this step may have armed. The exception
        // then goes on to the guard around the slot, and the phase stays as it was, so a restarted
        // poll begins with the same block.
        OprosC->setChecked(false);
        throw;
    }
    // Switched after a failed read as well, so a block that does not answer cannot keep the other
    // from being read.
    nextPollIsAnalog = !nextPollIsAnalog;
    // A failed read returns with the timer stopped; this line keeps the poll going as long as the
    // box is still ticked.
    setTimer1Enabled(OprosC->isChecked());
}

// ---- log
