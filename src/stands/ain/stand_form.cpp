#include "stand_form.h"

#include "link/crc_transaction.h"
#include "link/varvar.h"
#include "platform/ini_file.h"
#include "platform/ticks.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "stand_activation.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

void StandHandler(const std::function<void()>& f)
{
    RunGuarded(f);
}

TAinStandForm::TAinStandForm(const Config& cfg, QWidget* parent) : QDialog(parent), cfg_(cfg)
{
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { StandHandler([this] { Timer1Timer(); }); });

    FUst = makeSetpoint(QStringLiteral("FUst"), QStringLiteral("LabelAnalogOut1"),
                        QStringLiteral("F упр., Гц"), SetpointKind::Real);
    Moment = makeSetpoint(QStringLiteral("Moment"), QStringLiteral("LabelAnalogOut2"),
                          QStringLiteral("Mzz., Н-м"), SetpointKind::Integer);

    AdrAin = new TRxSpinEdit(1, 100, 2, 0, this);
    AdrAin->setObjectName(QStringLiteral("AdrAin"));
    connect(AdrAin, &QDoubleSpinBox::valueChanged, this,
            [this] { StandHandler([this] { AdrAinChange(); }); });
    LabelAdrAin = new QLabel(QStringLiteral("Адрес"), this);
    LabelAdrAin->setBuddy(AdrAin);

    OprosC = new QCheckBox(QStringLiteral("Цикл. опрос"), this);
    OprosC->setObjectName(QStringLiteral("OprosC"));
    connect(OprosC, &QCheckBox::toggled, this, [this] { StandHandler([this] { OprosCClick(); }); });

    BitBtn12 = new QPushButton(QStringLiteral("Full Start"), this);
    BitBtn12->setObjectName(QStringLiteral("BitBtn12"));
    BitBtn12->setToolTip(QStringLiteral("Start"));
    BitBtn12->setAutoDefault(false);
    connect(BitBtn12, &QPushButton::clicked, this, [this] { StandHandler([this] { BitBtn12Click(); }); });

    BitBtn2 = new QPushButton(QStringLiteral("Clear Graph"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { StandHandler([this] { BitBtn2Click(); }); });

    LabelCount1 = new QLabel(QStringLiteral("0"), this);
    LabelCount1->setObjectName(QStringLiteral("LabelCount1"));
    LabelCount2 = new QLabel(QStringLiteral("0"), this);
    LabelCount2->setObjectName(QStringLiteral("LabelCount2"));

    LightRS = new TApdStatusLight(this);
    LightRS->setObjectName(QStringLiteral("LightRS"));
    LightRS->setLitColor(QColor(128, 0, 128));
    LightRS->setNotLitColor(Qt::green);

    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineLimit(kLogLimit);
    Memo1->setClearOnDoubleClick(true);

    iPlot1 = new TiPlot(this);
    iPlot1->setObjectName(QStringLiteral("iPlot1"));

    lamps_.assign(size_t(cfg_.lampCount) + 1, nullptr);
    lampLabels_.assign(size_t(cfg_.lampCount) + 1, nullptr);
    for (int n = 1; n <= cfg_.lampCount; ++n) {
        auto* l = new TApdStatusLight(this);
        l->setObjectName(QStringLiteral("ApdStatusLight%1").arg(n));
        lamps_[size_t(n)] = l;
        auto* cap = new QLabel(lampPlaceholder(n), this);
        cap->setObjectName(QStringLiteral("LabelLight%1").arg(n));
        cap->setTextFormat(Qt::PlainText);
        lampLabels_[size_t(n)] = cap;
    }

    const QStringList& valueNames = cfg_.valueCaptions;
    vars_.assign(size_t(cfg_.frame.values) + 1, nullptr);
    varLabels_.assign(size_t(cfg_.frame.values) + 1, nullptr);
    for (int j = 1; j <= cfg_.frame.values; ++j) {
        auto* v = new TRxSpinEdit(-32768, 32767, 0, 2, this);
        v->setObjectName(QStringLiteral("Var%1").arg(10 + j));
        v->setReadOnly(true);
        v->setButtonSymbols(QAbstractSpinBox::NoButtons);
        v->setFocusPolicy(Qt::ClickFocus);
        vars_[size_t(j)] = v;
        auto* cap = new QLabel(valueNames.value(j - 1, QStringLiteral("Ud")), this);
        cap->setObjectName(QStringLiteral("LabelCu%1").arg(j));
        cap->setTextFormat(Qt::PlainText);
        varLabels_[size_t(j)] = cap;
    }

    boxes_.assign(cfg_.commandBoxes ? 33 : 1, nullptr);
    if (cfg_.commandBoxes) {
        const QStringList caps = commandCaptions();
        for (int n = 1; n <= 32; ++n) {
            QCheckBox* b = makeBox(n, caps.value(n - 1));
            boxes_[size_t(n)] = b;
            connect(b, &QCheckBox::toggled, this,
                    [this, n] { StandHandler([this, n] { CheckBoxClick(n); }); });
        }
    }

    activation_ = new StandActivation(this, [this] { StandHandler([this] { FormActivate(); }); });

    // FormCreate: the poll starts off; the settings file lies in the program's folder.
    OprosC->setChecked(false);
    storage_ = new TFormStorage(this, AppDir + cfg_.iniName, cfg_.section);
    storage_->setStorePlacement(true);
}

TAinStandForm::~TAinStandForm()
{
    // Deleted here, while the child widgets it refers to still exist; Qt destroys those later, in
    // the base destructors.
    delete storage_;
}

TApdStatusLight* TAinStandForm::lamp(int n) const
{
    return n >= 1 && n < int(lamps_.size()) ? lamps_[size_t(n)] : nullptr;
}

TRxSpinEdit* TAinStandForm::valueField(int j) const
{
    return j >= 1 && j < int(vars_.size()) ? vars_[size_t(j)] : nullptr;
}

QCheckBox* TAinStandForm::commandBox(int n) const
{
    return n >= 1 && n < int(boxes_.size()) ? boxes_[size_t(n)] : nullptr;
}

void TAinStandForm::store(const QString& component, const QString& property)
{
    // Derived constructors may call this because the base constructor has already created
    // storage_. The name is also remembered so that logClampedSetpoints can skip set-points that
    // are not restored.
    storage_->addProperty(component, property);
    storedComponents_.insert(component);
}

double TAinStandForm::setpoint(const TRxSpinEdit* f) const
{
    return f ? f->value() : 0.0;
}

// ---- showing, activation, closing

void TAinStandForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    clampsLogged_ = false;
    StandHandler([this] {
        if (cfg_.restoreOnShow)
            restoreSettings();
        FormShow();
    });
    activation_->shown();
}

void TAinStandForm::FormShow()
{
    // Zeroing the words directly also covers bits without a box; unchecking alone fires
    // CheckBoxClick only for boxes that were checked.
    StandCmdWords[1] = 0;
    StandCmdWords[2] = 0;
    for (int n = 1; n <= 32; ++n)
        if (QCheckBox* b = commandBox(n))
            b->setChecked(false);
    InitGraph();
}

void TAinStandForm::FormActivate()
{
    restoreSettings();
    // A box without a meaning on this bench is taken away for the rest of the run.
    for (int n = 1; n <= 32; ++n)
        if (QCheckBox* b = commandBox(n); b && b->text() == QLatin1String("-"))
            b->hide();
    afterActivate();
}

void TAinStandForm::restoreSettings()
{
    // The check must precede restore(), because afterwards the fields hold only the clamped
    // values. The timer is re-evaluated last, since restoring may have changed its interval.
    logClampedSetpoints();
    storage_->restore();
    applyTimer1();
}

void TAinStandForm::logClampedSetpoints()
{
    // The fields hold only what a request can carry; a value stored outside
    // that range (by hand, or by an older program) is taken to the nearest
    // end, and the engineer is told, since it is not what the file says.
    // A showing restores more than once (at the showing, at each activation):
    // the engineer is told once a showing.
    if (clampsLogged_)
        return;
    clampsLogged_ = true;
    TIniFile ini(storage_->iniFileName());
    for (TRxSpinEdit* f : setpoints_) {
        const QString key = f->objectName() + QStringLiteral("_Value");
        if (!storedComponents_.count(f->objectName()) || !ini.valueExists(storage_->section(), key))
            continue;
        double v = 0;
        if (!TIniFile::textToFloat(ini.readString(storage_->section(), key, QString()), &v) ||
            SetpointInRange(v))
            continue;
        Memo1->addLine(QStringLiteral("%1: значение %2 из файла настроек вне диапазона %3..%4, принято %5")
                           .arg(f->objectName(), TIniFile::floatToText(v))
                           .arg(kSetpointMin)
                           .arg(kSetpointMax)
                           .arg(ClampSetpoint(v)));
    }
}

void TAinStandForm::done(int r)
{
    // Accepting, rejecting and closing a QDialog all lead through done(), so stopping the poll and
    // saving are handled once, before the dialog hides.
    StandHandler([this] { FormCloseQuery(); });
    QDialog::done(r);
}

void TAinStandForm::FormCloseQuery()
{
    setTimer1Enabled(false);
    if (cfg_.saveOnClose)
        storage_->save();
}

// ---- command boxes and address

void TAinStandForm::CheckBoxClick(int n)
{
    QCheckBox* b = commandBox(n);
    if (!b)
        return;
    const CommandBit cb = CommandBitOf(n);
    // Nothing is sent here; the bit waits in the shared word until a request is laid.
    SetWordBit(StandCmdWords[cb.word], cb.bit, b->isChecked());
}

void TAinStandForm::AdrAinChange()
{
    AdrCon = uint8_t(RoundHalfEven(AdrAin->value()));
}

// ---- the exchange

void TAinStandForm::RSC()
{
    prepareRequest();
    memoLine_ = Memo1->addLine(QStringLiteral("Read..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);
    const int len = layRequest();
    const TCmdResult r = RunCmdNew(len, cfg_.frame.replyLen, 0, 0);
    if (r != crOk) {
        Memo1->appendToLine(memoLine_, StandOutcomeText(r, cfg_.errors));
        ++fail_;
        LabelCount2->setText(QString::number(fail_));
        // The user has been told of the lost device once; the next step
        // would only fail to open it and tell again.
        if (r == crPortLost && OprosC->isChecked()) {
            Memo1->addLine(PollStoppedText(QString::fromUtf8(kPortLostText)));
            OprosC->setChecked(false);
        }
        return;
    }
    LightRS->setLit(!LightRS->lit());
    Memo1->appendToLine(memoLine_, StandOutcomeText(crOk, cfg_.errors));
    DecodeStandReply(ReplyBuf, cfg_.frame);
    for (int j = 1; j <= cfg_.frame.values; ++j)
        vars_[size_t(j)]->setValue(StandValues[j]);
    lightLamps();
    ++good_;
    LabelCount1->setText(QString::number(good_));
    LabelCount2->setText(QString::number(fail_));
    DrawGraph();
}

void TAinStandForm::lightLamps()
{
    // Words 1 to 6 place each bit through LampNumber, while later words light 16 consecutive lamps
    // from FirstLampOf. With fewer than seven words the second loop does not run.
    const int direct = std::min(cfg_.lampWords, 6);
    for (int k = 1; k <= direct; ++k)
        for (int b = 0; b < 16; ++b)
            if (TApdStatusLight* l = lamp(LampNumber(k, b)))
                l->setLit(StandStatusWords[k] >> b & 1);
    for (int k = 7; k <= cfg_.lampWords; ++k)
        on_off_status_light8(FirstLampOf(k), StandStatusWords[k]);
}

void TAinStandForm::on_off_status_light8(int firstLamp, uint16_t word)
{
    for (int i = 0; i < 16; ++i)
        if (TApdStatusLight* l = lamp(firstLamp + i))
            l->setLit(word >> i & 1);
}

void TAinStandForm::BitBtn12Click()
{
    BusyFlagGuard busy(busy_);
    if (!busy.acquire())
        return;
    RSC();
}

// ---- the cyclic poll

void TAinStandForm::OprosCClick()
{
    setTimer1Enabled(OprosC->isChecked());
}

void TAinStandForm::setTimer1Enabled(bool on)
{
    // Remembers whether polling is wanted apart from whether the timer runs, so a later change of
    // interval can start or stop it correctly.
    timer1Enabled_ = on;
    applyTimer1();
}

void TAinStandForm::applyTimer1()
{
    // An interval of 0 keeps the timer from ever firing, as engineers expect
    // of a poll period of 0.
    if (timer1Enabled_ && Timer1->interval() > 0) {
        // Calling start() on a running QTimer would restart its countdown and delay the next poll.
        if (!Timer1->isActive())
            Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TAinStandForm::Timer1Timer()
{
    setTimer1Enabled(false);
    if (OprosC->isChecked()) {
        try {
            BitBtn12Click();
        } catch (const std::exception& e) {
            // The poll cannot go on (the port cannot be opened, say): the box
            // must not claim a poll whose timer is stopped.
            Memo1->addLine(PollStoppedText(ErrorText(e)));
            OprosC->setChecked(false);
            throw;
        }
    }
    // A window closed during the exchange stays quiet until it is shown again.
    setTimer1Enabled(OprosC->isChecked() && isVisible());
}

// ---- plot and log

void TAinStandForm::InitGraph()
{
    iPlot1->deleteAllChannels();
    iPlot1->deleteAllXAxes();
    // The x axis counts good exchanges.
    iPlot1->addXAxis({}, true);
    for (int j = 1; j <= cfg_.frame.values; ++j)
        iPlot1->addChannel(varLabels_[size_t(j)]->text());
    iPlot1->reset();
}

void TAinStandForm::DrawGraph()
{
    for (int j = 1; j <= cfg_.frame.values; ++j)
        iPlot1->addXY(j - 1, good_, vars_[size_t(j)]->value());
}

void TAinStandForm::BitBtn2Click()
{
    InitGraph();
}
