/*
 * Shows a block of holding registers as rows of label and edit field, and moves the whole block to
 * or from the device in one exchange. Showing the window sets the shared register range first and
 * lays out the rows from it; reading and writing then rely on both. An exchange builds its frame
 * in the link's CmdBuf, takes its answer from ReplyBuf and holds an InsideEGuard meanwhile.
 * Results end up in the fields, in values_, in the log and in the two exchange totals.
 */
#include "test_klimat_form.h"

#include "lamp_button.h"
#include "link/varvar.h"
#include "modbus_frames.h"
#include "platform/app_error.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TTestKlimatForm* TestKlimatForm = nullptr;

namespace
{

// Kept outside the class, so the totals outlive a window that is destroyed and built again.
int goodExchanges = 0;
int failedExchanges = 0;

constexpr int32_t kFirstRegister = 0x0E00;
constexpr int32_t kRegisterCount = 10;

// The editor's labels as the form numbers them: 1..40, 46..55, 57..106.
int labelNumber(int index)
{
    // The numbering has two gaps: index 39 gives 40, index 40 gives 46, 49 gives 55, 50 gives 57
    // and 99 gives 106.
    if (index < 40)
        return index + 1;
    if (index < 50)
        return 46 + (index - 40);
    return 57 + (index - 50);
}

QLCDNumber* counter(const char* name, int digits, QWidget* parent)
{
    auto* c = new QLCDNumber(digits, parent);
    c->setObjectName(QLatin1String(name));
    c->setSegmentStyle(QLCDNumber::Flat);
    c->display(0);
    return c;
}

// At least the form's 40 pixels, and never less than five digits need, so
// "65535" shows whole whatever the font and style. A line edit's size hint
// is 17 'x' plus its frame and margins; the rest is what five digits take.
int valueFieldWidth(QLineEdit* e)
{
    const QFontMetrics fm(e->font());
    // With an 'x' of 6 pixels and a hint of 110, the overhead is 110 - 102 = 8; digits 7 pixels
    // wide then need 35 + 8 + 2 = 45, which is above the minimum of 40.
    const int overhead = e->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    return std::max(40, fm.horizontalAdvance(QStringLiteral("65535")) + overhead + 2);
}

} // namespace

int TTestKlimatForm::goodCount()
{
    return goodExchanges;
}
int TTestKlimatForm::failCount()
{
    return failedExchanges;
}

TTestKlimatForm::TTestKlimatForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TestKlimatForm"));
    setWindowTitle(QStringLiteral("Options 84637"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    // All kRows rows are built once and stay hidden; BitBtn2Click later fills and shows as many as
    // the range asks for, so a new range needs no new widgets.
    for (int i = 0; i < kRows; ++i) {
        auto* l = new QLabel(QStringLiteral("-"), rows);
        l->setObjectName(QStringLiteral("Label%1").arg(labelNumber(i)));
        l->setProperty("Tag", 1);
        l->hide();
        labels_.push_back(l);
        auto* e = new QLineEdit(QStringLiteral("0"), rows);
        e->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        e->setProperty("Tag", 1);
        e->hide();
        edits_.push_back(e);
        grid->addWidget(l, i, 0);
        grid->addWidget(e, i, 1);
    }
    // The empty row below the last one takes the spare height, which keeps a short list of rows
    // together at the top.
    grid->setRowStretch(kRows, 1);
    // rows was made without a parent; the scroll area takes ownership of it here.
    ScrollBox1->setWidget(rows);
    ScrollBox1->setWidgetResizable(true);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* ind = new QGridLayout(GroupBox3);
    VrCounter1 = counter("VrCounter1", 6, GroupBox3);
    VrCounter2 = counter("VrCounter2", 6, GroupBox3);
    VrCounter3 = counter("VrCounter3", 6, GroupBox3);
    Clock = new QLCDNumber(8, GroupBox3);
    Clock->setObjectName(QStringLiteral("Clock"));
    Clock->setSegmentStyle(QLCDNumber::Flat);
    ind->addWidget(new QLabel(QStringLiteral("Обменов всего:")), 0, 0);
    ind->addWidget(VrCounter1, 0, 1);
    ind->addWidget(new QLabel(QStringLiteral("Ошибок обмена всего:")), 1, 0);
    ind->addWidget(VrCounter2, 1, 1);
    ind->addWidget(new QLabel(QStringLiteral("Записей во Flash:")), 2, 0);
    ind->addWidget(VrCounter3, 2, 1);
    ind->addWidget(new QLabel(QStringLiteral("Время теста:")), 3, 0);
    ind->addWidget(Clock, 3, 1);
    LightRSAnalog = new TApdStatusLight(GroupBox3);
    LightRSAnalog->setObjectName(QStringLiteral("LightRSAnalog"));
    LightRSAnalog->setLitColor(QColor(128, 0, 128));
    LightRSAnalog->setNotLitColor(Qt::green);
    LightRSDigital = new TApdStatusLight(GroupBox3);
    LightRSDigital->setObjectName(QStringLiteral("LightRSDigital"));
    LightRSDigital->setLitColor(QColor(128, 0, 128));
    LightRSDigital->setNotLitColor(Qt::green);
    auto* lamps = new QHBoxLayout;
    lamps->addWidget(LightRSAnalog);
    lamps->addWidget(LightRSDigital);
    lamps->addStretch(1);
    ind->addLayout(lamps, 4, 0, 1, 2);

    bStart = new TLampButton(QStringLiteral("Read"), Qt::green, this);
    bStart->setObjectName(QStringLiteral("bStart"));
    // The handler runs inside RunGuarded because an exception, such as the AppError that
    // WriteAnalog throws for bad text, must not travel through Qt's signal delivery.
    connect(bStart, &QPushButton::clicked, this, [this] { RunGuarded([this] { bStartClick(); }); });
    bStop = new TLampButton(QStringLiteral("Write"), Qt::red, this);
    bStop->setObjectName(QStringLiteral("bStop"));
    connect(bStop, &QPushButton::clicked, this, [this] { RunGuarded([this] { bStopClick(); }); });

    // The log takes the exchange lines but is not part of the editor's face.
    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineLimit(kLogLimit);
    Memo1->hide();

    // Controls of the form that nothing shows.
    for (const char* name : {"BitBtn1", "BitBtn2", "btnAnalog", "btnDigital"}) {
        auto* b = new QPushButton(QLatin1String(name), this);
        b->setObjectName(QLatin1String(name));
        b->hide();
    }
    auto* adrAin = new TRxSpinEdit(1, 100, 2, 0, this);
    adrAin->setObjectName(QStringLiteral("AdrAin"));
    adrAin->hide();
    auto* group7 = new QGroupBox(this);
    group7->setObjectName(QStringLiteral("GroupBox7"));
    group7->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bStart);
    buttons->addWidget(bStop);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBox3);
    right->addLayout(buttons);
    right->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addWidget(ScrollBox1, 1);
    top->addLayout(right);
    resize(420, 420);

    // FormCreate: idle is "Write" lit; the test clock never runs.
    Timer1->stop();
    bStart->setLampLit(false);
    bStop->setLampLit(true);
    Clock->display(QStringLiteral("00:00:00"));
    showCounters();
}

void TTestKlimatForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Running FormShow then would wipe what the user has typed.
    if (!e->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TTestKlimatForm::done(int r)
{
    RunGuarded([this] { FormClose(); });
    QDialog::done(r);
}

void TTestKlimatForm::FormShow()
{
    Timer1->stop();
    // The range variables are shared with the other MODBUS window, so they are set again at every
    // showing, and before BitBtn2Click, which builds the rows from them.
    AnalogStart = kFirstRegister;
    AnalogLength = kRegisterCount;
    BitBtn2Click();
    // registerValue gives 0 for every row until a read or a write fills values_.
    values_.fill(0);
}

void TTestKlimatForm::FormClose()
{
    Timer1->stop();
}

// Clears and hides all rows first, so rows left from a longer range cannot stay visible, then
// fills the first n. Start 0x0E00 and length 10 give the labels " E00h" to " E09h".
void TTestKlimatForm::BitBtn2Click()
{
    for (QLineEdit* e : edits_) {
        e->setText(QStringLiteral("0"));
        e->hide();
    }
    for (QLabel* l : labels_) {
        l->setText(QStringLiteral("-"));
        l->hide();
    }
    // The clamp keeps k inside labels_ and edits_ whatever the shared length holds; a negative
    // length shows no rows.
    const int n = std::clamp<int32_t>(AnalogLength, 0, kRows);
    for (int k = 0; k < n; ++k) {
        labels_[size_t(k)]->setText(RegisterLabel(AnalogStart + k));
        edits_[size_t(k)]->setText(QStringLiteral("0"));
        // Measured again at each layout, so a change of font or style since the last one is taken
        // into account.
        edits_[size_t(k)]->setFixedWidth(valueFieldWidth(edits_[size_t(k)]));
        labels_[size_t(k)]->show();
        edits_[size_t(k)]->show();
    }
}

void TTestKlimatForm::bStartClick()
{
    // Both lamps are set outright, so the state does not depend on the inversion that the click
    // itself has already made.
    bStop->setLampLit(false);
    bStart->setLampLit(true);
    // The destructor puts the lamps back on every way out, including an early return or an
    // exception from ReadAnalog.
    struct BackToIdle {
        TTestKlimatForm* f;
        ~BackToIdle()
        {
            f->bStop->setLampLit(true);
            f->bStart->setLampLit(false);
        }
    } idle{this};
    ReadAnalog();
}

void TTestKlimatForm::bStopClick()
{
    WriteAnalog();
}

void TTestKlimatForm::showCounters()
{
    VrCounter1->display(goodExchanges);
    VrCounter2->display(failedExchanges);
    VrCounter3->display(0);
}

void TTestKlimatForm::ReadAnalog()
{
    // A second exchange must not lay its frame under one still waiting.
    InsideEGuard exchange;
    // A refused call leaves no trace: no log line, no count and no change to the fields.
    if (!exchange.acquire())
        return;
    // The handle lets the outcome be added to this very line after the wait, even if other lines
    // have come in between.
    const LogMemo::LineHandle line = Memo1->addLine(QStringLiteral("Read analog..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);
    // One n serves the request, the expected reply length and the loop below, so they cannot
    // disagree. Ten registers mean 8 bytes sent and 25 expected.
    const int32_t n = std::clamp<int32_t>(AnalogLength, 0, kRows);
    const int len = LayReadRegisters(CmdBuf, AdrCon, AnalogStart, n);
    const RtuOutcome o = RunRtuCmd(len, ReadReplyLen(n));
    // On failure the fields and values_ keep what they held before; nothing is taken from
    // ReplyBuf.
    if (!o.ok()) {
        Memo1->appendToLine(line, ModbusOutcomeText(o, false));
        ++failedExchanges;
        showCounters();
        return;
    }
    // The lamp changes over at each good exchange, so a lamp that stays the same means that none
    // has succeeded.
    LightRSAnalog->setLit(!LightRSAnalog->lit());
    Memo1->appendToLine(line, QStringLiteral("Ok."));
    for (int k = 0; k < n; ++k) {
        // ReplyBuf is read while the guard is still held, before another exchange can overwrite
        // it. Registers are taken as unsigned: 0xFFFF shows as 65535, not -1.
        values_[size_t(k)] = ReplyRegister(ReplyBuf, k);
        edits_[size_t(k)]->setText(RegisterValueText(values_[size_t(k)]));
    }
    ++goodExchanges;
    showCounters();
}

void TTestKlimatForm::WriteAnalog()
{
    InsideEGuard exchange;
    if (!exchange.acquire())
        return;
    const LogMemo::LineHandle line = Memo1->addLine(QStringLiteral("Write analog..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);
    const int32_t n = std::clamp<int32_t>(AnalogLength, 0, kRows);
    // Every field is converted before anything is sent.
    std::vector<int32_t> typed(static_cast<size_t>(n));
    std::vector<uint16_t> regs(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const QString text = edits_[size_t(k)]->text();
        const std::optional<int32_t> v = ParseInteger(text);
        // One bad field ends the whole write: the exception leaves before values_ is changed or a
        // frame is laid, and the guard is released on the way.
        if (!v)
            throw AppError(NotAnIntegerText(text));
        typed[size_t(k)] = *v;
        // The register gets the low 16 bits: -1 is sent as 65535, while typed keeps -1 for
        // values_.
        regs[size_t(k)] = uint16_t(uint32_t(*v));
    }
    // Done before the exchange, so values_ holds what was typed even when the device does not
    // accept the write.
    std::copy(typed.begin(), typed.end(), values_.begin());
    // Ten registers make a request of 29 bytes; the reply is 8 bytes whatever the count.
    const int len = LayWriteRegisters(CmdBuf, AdrCon, AnalogStart, regs);
    const RtuOutcome o = RunRtuCmd(len, kWriteReplyLen);
    if (o.ok()) {
        LightRSAnalog->setLit(!LightRSAnalog->lit());
        Memo1->appendToLine(line, QStringLiteral("Ok."));
        ++goodExchanges;
    } else {
        Memo1->appendToLine(line, ModbusOutcomeText(o, false));
        ++failedExchanges;
    }
    showCounters();
}
