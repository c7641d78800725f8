// The panel's stored captions and values, its window life, and the serial
// exchange with its trend plot.
#include "duveda_form2o.h"

#include "link/crc_transaction.h"
#include "link/link_host.h"
#include "link/pauses.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "plot_data_file.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeZone>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <exception>

namespace
{

// Qt takes a single ampersand in a button or tab text as a shortcut mark and hides it, so it is
// doubled for display: "A&B" becomes "A&&B". The caption arrays keep the plain text, which is what
// goes to the file.
QString shown(const QString& caption)
{
    QString s = caption;
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A leading dash marks an entry as not in use, whether "-" or "-old name". An empty caption does
// not count here, so InitCBRight tests for that separately.
bool spare(const QString& caption)
{
    return caption.startsWith(QLatin1Char('-'));
}

QColor rgb(uint32_t c)
{
    return QColor(QRgb(c));
}
// QColor::rgb() sets the top byte to full opacity, so pure red reads as 0xFFFF0000. The mask
// leaves 0xFF0000, which can be compared with the lamp colour constants and converted for the
// file.
uint32_t rgbOf(const QColor& c)
{
    return uint32_t(c.rgb()) & 0xFFFFFF;
}

// A count of days with the time as its fraction: 86400000 ms make one day, so six hours add 0.25.
// Both ends use the same time zone object.
double dayCountNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), now.timeZone());
    return double(epoch.msecsTo(now)) / 86400000.0;
}

// The hourglass for the length of a write.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so a set without its restore would leave the hourglass
    // on. The destructor pairs them even when a write throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- captions

void TDuvedaForm2o::setLampCaption(int n, const QString& caption)
{
    // A number without a label is ignored, so callers need no check of their own.
    QLabel* l = lampLabel(n);
    if (!l)
        return;
    // StoreMyIni writes from this array and not from the label, so a caption must be set through
    // this method or the change is lost at the next save.
    lampCaps_[size_t(n)] = caption;
    l->setText(caption);
}

void TDuvedaForm2o::setAnalogInCaption(int n, const QString& caption)
{
    if (QLabel* l = analogInLabel(n)) {
        aiCaps_[size_t(n)] = caption;
        l->setText(caption);
        l->adjustSize();
        // The number stays visible in the tool tip whatever the caption says: "Speed" on input 3
        // gives "Speed_3".
        l->setToolTip(caption + QStringLiteral("_%1").arg(n));
    }
}

void TDuvedaForm2o::setAnalogOutCaption(int n, const QString& caption)
{
    if (QLabel* l = analogOutLabel(n)) {
        aoCaps_[size_t(n)] = caption;
        l->setText(caption);
        l->adjustSize();
        l->setToolTip(caption + QStringLiteral("_%1").arg(n));
    }
}

void TDuvedaForm2o::setCheckBoxCaption(int n, const QString& caption)
{
    if (QCheckBox* b = checkBoxOut(n)) {
        cbCaps_[size_t(n)] = caption;
        // The box shows the escaped text and the array above keeps the original. Reading the
        // caption back from the box would double its ampersands with each save.
        b->setText(shown(caption));
    }
}

void TDuvedaForm2o::setOutTabCaption(int k, const QString& caption)
{
    // k counts tabs from 0, while the keys in the file count from 1; StoreMyIni makes the shift.
    if (k < 0 || k >= int(outTabCaps_.size()))
        return;
    outTabCaps_[size_t(k)] = caption;
    PageControlCheckBoxs->setTabText(k, shown(caption));
}

// ---- restore and store

void TDuvedaForm2o::RestoreMyIni()
{
    // Captions and colours come from one file, output values and ticks from the other. Index 0 of
    // the control arrays is not used, so the loops start at 1 and the index is the number in the
    // key.
    const TIniFile ini(MyIniFile);
    const TIniFile vals(MyValueIniFile);
    const int step = setup_[psDigitalINBetweenPx];
    for (int n = 1; n < int(lamps_.size()); ++n) {
        const QString cap = ReadPanelCaption(ini, kLightCapSection, LightCaptionKey(n));
        setLampCaption(n, cap);
        lampSpacers_[size_t(n)]->setText(QStringLiteral(" "));
        QLabel* label = lampLabels_[size_t(n)];
        TApdStatusLight* l = lamps_[size_t(n)];
        // An empty caption, "-" and texts starting with "--" leave the unlit colour as it is.
        // Others get white, including one with a single dash and more text, such as "-a".
        if ((cap.size() == 1 && cap != QLatin1String("-")) ||
            (cap.size() >= 2 && !cap.startsWith(QLatin1String("--"))))
            l->setNotLitColor(rgb(kLampWhite));
        label->adjustSize();
        // adjustSize has fitted the label to its text; a short one is widened to the lamp spacing,
        // which leaves more room to click on. The upper limit is Qt's largest widget size.
        if (label->width() < step)
            label->resize(std::min(step, 16777215), label->height());
        // The tool tip ends with the group of eight and the running number: lamp 17 gives (17 - 1)
        // / 8 + 1 = 3, so "_3_17".
        const QString hint = cap + QStringLiteral("_%1_%2").arg((n - 1) / 8 + 1).arg(n);
        label->setToolTip(hint);
        l->setToolTip(hint);
        l->setLitColor(
            rgb(ColorNumberToRgb(ini.readInteger(QLatin1String(kLightColorSection), LightColorKey(n), 255))));
    }
    for (int n = 1; n < int(aiLabels_.size()); ++n) {
        const QString cap = ReadPanelCaption(ini, kAnalogInSection, AnalogInCaptionKey(n));
        setAnalogInCaption(n, cap);
        aiFields_[size_t(n)]->setEnabled(!spare(cap));
    }
    for (int n = 1; n < int(aoLabels_.size()); ++n) {
        const QString cap = ReadPanelCaption(ini, kAnalogOutSection, AnalogOutCaptionKey(n));
        setAnalogOutCaption(n, cap);
        TRxSpinEdit* f = aoFields_[size_t(n)];
        f->setEnabled(!spare(cap));
        double v = 0;
        // A stored text that is not a number counts as 0, so a damaged entry does not stop the
        // restore.
        if (!TIniFile::textToFloat(vals.readString(QStringLiteral("VALUE_ANALOG_OUT"),
                                                   QStringLiteral("AnalogOUT%1_Value").arg(n),
                                                   QStringLiteral("0")),
                                   &v))
            v = 0;
        f->setValue(v);
        // Confirms the value as the OK button would: it goes into values and the button's mark is
        // cleared. Without it the field would show the stored number while requests still carried
        // the former one.
        bbOkAnalogOUTClick(aoButtons_[size_t(n)]);
    }
    for (int n = 1; n < int(cbOut_.size()); ++n) {
        const QString cap = ReadPanelCaption(ini, kCheckBoxOutSection, CheckBoxCaptionKey(n));
        setCheckBoxCaption(n, cap);
        QCheckBox* b = cbOut_[size_t(n)];
        b->setEnabled(!spare(cap));
        b->setToolTip(cap + QStringLiteral("_%1_%2").arg((n - 1) / 8 + 1).arg(n));
        const bool on = vals.readInteger(QStringLiteral("CHECK_BOX_OUT_CHECKED"),
                                         QStringLiteral("CheckBoxOUT%1_Checked").arg(n), 0) != 0;
        // Tells cbCheckOUTClick that the change comes from the file, so a right mouse button held
        // at that moment is not taken for a rename.
        restoring_ = true;
        b->setChecked(on);
        restoring_ = false;
        // Called directly because setChecked sends no signal when the state stays the same, and
        // the output bit has to match the box in that case too.
        CheckBox2AinCmd(values, n, b->isChecked());
    }
}

void TDuvedaForm2o::StoreMyIni()
{
    WaitCursor wait;
    {
        // The inner block ends the life of this file object before the values file is written. The
        // writes sit between beginUpdate and endUpdate as one group.
        TIniFile ini(MyIniFile);
        ini.beginUpdate();
        for (int n = 1; n < int(lamps_.size()); ++n) {
            ini.writeString(QLatin1String(kLightCapSection), LightCaptionKey(n), lampCaps_[size_t(n)]);
            // The reverse of the restore: the colour is cut to its 24 bits and then turned into
            // the number the file uses.
            ini.writeInteger(QLatin1String(kLightColorSection), LightColorKey(n),
                             RgbToColorNumber(rgbOf(lamps_[size_t(n)]->litColor())));
        }
        for (int n = 1; n < int(aiLabels_.size()); ++n)
            ini.writeString(QLatin1String(kAnalogInSection), AnalogInCaptionKey(n), aiCaps_[size_t(n)]);
        for (int n = 1; n < int(aoLabels_.size()); ++n)
            ini.writeString(QLatin1String(kAnalogOutSection), AnalogOutCaptionKey(n), aoCaps_[size_t(n)]);
        for (int n = 1; n < int(cbOut_.size()); ++n)
            ini.writeString(QLatin1String(kCheckBoxOutSection), CheckBoxCaptionKey(n), cbCaps_[size_t(n)]);
        for (int k = 1; k <= int(outTabCaps_.size()); ++k)
            ini.writeString(QLatin1String(kCheckBoxOutSection), OutTabCaptionKey(k),
                            outTabCaps_[size_t(k - 1)]);
        ini.endUpdate();
    }
    StoreMyValueIni();
    // Cleared last, so if a write above throws the flag remains set and FormCloseQuery tries
    // again.
    SettingsChanged = false;
}

void TDuvedaForm2o::StoreMyValueIni()
{
    TIniFile vals(MyValueIniFile);
    vals.beginUpdate();
    // Writes what the fields show, not what values holds, so a number typed but not yet confirmed
    // is stored too. RestoreMyIni then puts it into values.
    for (int n = 1; n < int(aoFields_.size()); ++n)
        vals.writeFloat(QStringLiteral("VALUE_ANALOG_OUT"), QStringLiteral("AnalogOUT%1_Value").arg(n),
                        aoFields_[size_t(n)]->value());
    for (int n = 1; n < int(cbOut_.size()); ++n)
        vals.writeInteger(QStringLiteral("CHECK_BOX_OUT_CHECKED"),
                          QStringLiteral("CheckBoxOUT%1_Checked").arg(n),
                          cbOut_[size_t(n)]->isChecked() ? 1 : 0);
    vals.endUpdate();
}

// ---- gestures

void TDuvedaForm2o::EditLabelNameDblClick(QLabel* label)
{
    if (!label)
        return;
    const QString name = label->objectName();
    std::function<void(const QString&)> set;
    QString current;
    // The number is taken from the object name, then the label found under that number must be
    // this very label. A widget with a similar name is thus not renamed by mistake. The branches
    // pick the present text and the setter; the dialog and the save below are shared.
    if (const auto n = ControlNumber(name, QStringLiteral("LabelLight")); n && lampLabel(*n) == label) {
        current = lampCaps_[size_t(*n)];
        set = [this, n](const QString& t) { setLampCaption(*n, t); };
    } else if (const auto n = ControlNumber(name, QStringLiteral("LabelAnalogIN"));
               n && analogInLabel(*n) == label) {
        current = aiCaps_[size_t(*n)];
        set = [this, n](const QString& t) { setAnalogInCaption(*n, t); };
    } else if (const auto n = ControlNumber(name, QStringLiteral("LabelAnalogOUT"));
               n && analogOutLabel(*n) == label) {
        current = aoCaps_[size_t(*n)];
        set = [this, n](const QString& t) { setAnalogOutCaption(*n, t); };
    } else {
        return;
    }
    // No value means nothing is changed, while an empty text is accepted and set as the caption.
    // An accepted caption is saved at once.
    const auto text = dialogs().inputQuery(QStringLiteral("Input Box"), QStringLiteral("Prompt"), current);
    if (!text)
        return;
    set(*text);
    StoreMyIni();
}

void TDuvedaForm2o::LabelLight1Click(QLabel* label)
{
    if (!label || !rightHeld())
        return;
    const auto n = ControlNumber(label->objectName(), QStringLiteral("LabelLight"));
    TApdStatusLight* l = n ? lamp(*n) : nullptr;
    if (!l)
        return;
    // Red turns to green and whatever else turns to red, so a lamp with another stored colour
    // joins the pair at its first click.
    l->setLitColor(rgbOf(l->litColor()) == kLampRed ? rgb(kLampGreen) : rgb(kLampRed));
    // The colour is not written here; the flag makes FormCloseQuery save it, unless a rename calls
    // StoreMyIni sooner.
    SettingsChanged = true;
    // Lights the lamp briefly to show the new colour. The messages are pumped so that it is
    // painted before the pause. It ends unlit even if it was lit before, until refresh_data_in
    // sets it from the next reply.
    l->setLit(true);
    PumpMessages();
    Pauses2(20);
    l->setLit(false);
}

void TDuvedaForm2o::cbCheckOUTClick(QCheckBox* box)
{
    if (!box)
        return;
    const auto n = ControlNumber(box->objectName(), QStringLiteral("cbOUT"));
    if (!n || checkBoxOut(*n) != box)
        return;
    if (!restoring_ && rightHeld()) {
        // A rename, not a switch: the box goes back to what it was.
        {
            // The click has already toggled the box. The signals are blocked while it is turned
            // back, or this handler would be entered again with the button still held and ask a
            // second time.
            const QSignalBlocker block(box);
            box->setChecked(!box->isChecked());
        }
        const auto text =
            dialogs().inputQuery(QStringLiteral("Check Box"), QStringLiteral("Name"), cbCaps_[size_t(*n)]);
        if (text) {
            setCheckBoxCaption(*n, *text);
            StoreMyIni();
        }
        return;
    }
    // The normal path: the box's state goes into the output words in values, which RSC lays into
    // its next request.
    CheckBox2AinCmd(values, *n, box->isChecked());
}

void TDuvedaForm2o::PageControlCheckBoxsContextPopup(const QPoint& pos)
{
    const int k = PageControlCheckBoxs->currentIndex();
    QWidget* page = PageControlCheckBoxs->currentWidget();
    if (k < 0 || !page)
        return;
    // Only on the tab strip: above the page's top edge.
    const int pageTop = page->mapTo(PageControlCheckBoxs, QPoint(0, 0)).y();
    // The position is relative to the whole tab widget. With the page starting at y = 30, clicks
    // at y = 28 and below are left alone, so the menu gesture over the check boxes does not rename
    // the tab.
    if (pos.y() >= pageTop - 2)
        return;
    const QString current =
        k < int(outTabCaps_.size()) ? outTabCaps_[size_t(k)] : PageControlCheckBoxs->tabText(k);
    const auto text = dialogs().inputQuery(QStringLiteral("New Name page"), QStringLiteral("Name"), current);
    if (!text)
        return;
    setOutTabCaption(k, *text);
    StoreMyIni();
}

void TDuvedaForm2o::InitCBRight()
{
    for (int n = 1; n < int(cbOut_.size()); ++n) {
        const QString& cap = cbCaps_[size_t(n)];
        // Boxes with an empty or dashed caption are hidden, not just disabled as in RestoreMyIni.
        // Their bits keep their state.
        const bool use = !(cap.isEmpty() || spare(cap));
        cbOut_[size_t(n)]->setVisible(use);
        cbOut_[size_t(n)]->setEnabled(use);
    }
}

void TDuvedaForm2o::vrEditRightClick()
{
    if (!vrEditRight->isChecked()) {
        InitCBRight();
        return;
    }
    // Brings the hidden boxes back so that an unused one can be given a name. Switching the mode
    // off runs InitCBRight, which hides those still without one.
    for (int n = 1; n < int(cbOut_.size()); ++n) {
        cbOut_[size_t(n)]->setVisible(true);
        cbOut_[size_t(n)]->setEnabled(true);
    }
}

// ---- window life

void TDuvedaForm2o::FormShow()
{
    SettingsChanged = false;
    FormStorage2->restore();
    StandCmdWords[1] = 0;
    StandCmdWords[2] = 0;
    PageReadINAll->setCurrentIndex(0);
    PageAnalogOutAll->setCurrentIndex(0);
    if (!plotsReady_) {
        InitGraph1();
        oscilFirstShow();
        plotsReady_ = true;
    }
    can_.counts = PanelCanCounts{0, can_.counts.reads};
    TimerCan->stop();
    for (int n = 1; n < int(cbOut_.size()); ++n)
        CheckBox2AinCmd(values, n, cbOut_[size_t(n)]->isChecked());
    for (int n = 1; n < int(aoFields_.size()); ++n)
        bbOkAnalogOUTChange(aoFields_[size_t(n)]);
    InitCBRight();
}

void TDuvedaForm2o::FormActivate()
{
    // The captions must be loaded first: LabelGraph1 names the curves from them and InitCBRight
    // decides from them which boxes to show. InitCBRight comes after the restore also because the
    // restore enables boxes with an empty caption.
    RestoreMyIni();
    oscilActivate();
    LabelGraph1();
    setRS232(false);
    InitCBRight();
}

void TDuvedaForm2o::FormCloseQuery()
{
    // The timers stop before the saving begins, so no new exchange is started by them while the
    // files are written.
    Timer1->stop();
    // The adapter stays open: a later "OpenCANPort" only renews the filter.
    TimerCan->stop();
    for (QPushButton* b : {vrEnableCAN, vrOpenCAN}) {
        // Blocked so that releasing the buttons does not run their handlers during closing.
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
    setRS232(false);
    // Each file is saved even when another could not be: one full or
    // read-only file must not cost the others their changes.
    std::exception_ptr failed;
    // Runs one save and keeps the first exception while the later saves go on. It is thrown again
    // at the end, so the caller learns of one failure after the other files had their chance.
    const auto attempt = [&failed](const auto& save) {
        try {
            save();
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    };
    // StoreMyIni saves the values too, unless it failed before them.
    const bool layoutChanged = SettingsChanged;
    if (layoutChanged)
        attempt([this] { StoreMyIni(); });
    if (!layoutChanged || failed)
        attempt([this] { StoreMyValueIni(); });
    attempt([this] { FormStorage2->save(); });
    if (failed)
        std::rethrow_exception(failed);
}

// ---- outputs

void TDuvedaForm2o::bbOkAnalogOUTChange(QObject* sender)
{
    const auto n =
        sender ? ControlNumber(sender->objectName(), QStringLiteral("EditAnalogOUT")) : std::nullopt;
    if (!n || !analogOutField(*n))
        return;
    TRxSpinEdit* f = analogOutField(*n);
    QPushButton* ok = analogOutButton(*n);
    // Exact comparison works here because a confirmed value is a plain copy of the field's value.
    // The red button means that the field and the value sent to the panel differ.
    const bool differs = f->value() != values.AnalogOutValues[size_t(*n)];
    ok->setEnabled(differs);
    ok->setStyleSheet(differs ? QStringLiteral("background-color: red;") : QString());
    // With automatic confirmation the value is taken over at once, which also removes the mark
    // just set.
    if (cbAutoOK->isChecked())
        bbOkAnalogOUTClick(ok);
}

void TDuvedaForm2o::bbOkAnalogOUTClick(QObject* sender)
{
    // Takes the number at the end of the name, so the method depends on the buttons being numbered
    // like their fields. The check below also keeps the number inside AnalogOutValues.
    const auto n = sender ? TrailingNumber(sender->objectName()) : std::nullopt;
    if (!n || !analogOutField(*n) || *n >= kAnalogOutEntries)
        return;
    values.AnalogOutValues[size_t(*n)] = analogOutField(*n)->value();
    QPushButton* ok = analogOutButton(*n);
    ok->setEnabled(false);
    ok->setStyleSheet(QString());
}

// ---- the serial exchange

void TDuvedaForm2o::setRS232(bool on)
{
    {
        // The signal is blocked and the handler called by hand below, so it runs exactly once,
        // even if the button was already in the wanted state and would have sent nothing.
        const QSignalBlocker block(vrRS323);
        vrRS323->setChecked(on);
    }
    vrRS323Click();
}

void TDuvedaForm2o::vrRS323Click()
{
    if (vrRS323->isChecked()) {
        // The serial exchange and the CAN cycle exclude each other, so switching this one on
        // releases the CAN button without running its handler.
        const QSignalBlocker block(vrEnableCAN);
        vrEnableCAN->setChecked(false);
    }
    // A timer with the interval 0 would fire whenever the event loop is idle, so such a setting
    // means no cyclic exchange.
    if (vrRS323->isChecked() && Timer1->interval() > 0)
        Timer1->start();
    else
        Timer1->stop();
}

void TDuvedaForm2o::RSC()
{
    // The line is remembered so that "Ok." or the error text is added to this same line when the
    // exchange ends.
    memoLine_ = Memo1->addLine(QStringLiteral("Read..."));
    MemoLineIndex = std::max(0, Memo1->lineCount() - 1);
    // The request is laid into CmdBuf from values, so it carries the outputs as last confirmed.
    // The expected reply length follows from the configured numbers of lamp and analog words.
    const int len = LayPanelRequest(CmdBuf, AdrCon, SlotCommandCode(SlotIndex), values, MaxWordsAnalogOUT,
                                    MaxWordsCheckBoxOUT);
    const int replyLen = PanelReplyLength(MaxWordsLights, MaxWordsAnalogIN);
    TCmdResult r = crTimeOut;
    try {
        r = RunCmdNew(len, replyLen, 0, cbSlowRS232->isChecked() ? 1 : 0);
    } catch (const std::exception&) {
        // The port cannot be opened or written: the cycle stops, without a box.
        Memo1->addLine(QStringLiteral("!!! RS port closed !!!"));
        setRS232(false);
        return;
    }
    // A failed exchange is counted and the cycle goes on, so a single timeout does not end it; a
    // lost port does. The fields keep their last good values, and no point is added to the plot.
    if (r != crOk) {
        Memo1->appendToLine(memoLine_, FailureText(r, QStringLiteral("!!! Error !!!")));
        ++fail_;
        LabelCount2->setText(QString::number(fail_));
        if (r == crPortLost) {
            Memo1->addLine(QStringLiteral("!!! RS port closed !!!"));
            setRS232(false);
        }
        return;
    }
    LightRS->setLit(!LightRS->lit());
    Memo1->appendToLine(memoLine_, QStringLiteral("Ok."));
    // The order matters: the reply goes into values, refresh_data_in copies it to the widgets, and
    // DrawGraph1 reads those widgets, with good_ as X. Drawing earlier would record the previous
    // reply.
    DecodePanelReply(ReplyBuf, MaxWordsLights, MaxWordsAnalogIN, values);
    refresh_data_in();
    ++good_;
    LabelCount1->setText(QString::number(good_));
    LabelCount2->setText(QString::number(fail_));
    DrawGraph1();
}

void TDuvedaForm2o::BitBtn12Click()
{
    BusyFlagGuard busy(busy_);
    if (!busy.acquire())
        return;
    RSC();
}

void TDuvedaForm2o::Timer1Timer()
{
    // The timer is stopped for the exchange and started again afterwards, so the interval is the
    // pause between exchanges and a slow reply cannot make them pile up. The button is tested
    // twice because RSC releases it when the port is lost.
    Timer1->stop();
    if (vrRS323->isChecked())
        BitBtn12Click();
    // A window closed during the exchange stays quiet until it is shown again.
    if (vrRS323->isChecked() && isVisible() && Timer1->interval() > 0)
        Timer1->start();
}

void TDuvedaForm2o::refresh_data_in()
{
    // The configured count is limited to the array size, so a larger setting cannot read past
    // DigitalInWords.
    const int words = std::min(setup_.lights(), kDigitalInEntries);
    for (int i = 0; i < words; ++i)
        for (int b = 0; b < 16; ++b) {
            // Lamps are numbered from 1 with 16 per word: word 2, bit 3 is lamp 16 * 2 + 3 + 1 =
            // 36.
            TApdStatusLight* l = lamp(16 * i + b + 1);
            if (!l)
                continue;
            // The shift binds tighter than the &, so this takes bit b of the word. The next look
            // depends on the present one as well as on the bit, which is why the lamp's state and
            // unlit colour are passed in.
            const LampState next =
                NextLampState({l->lit(), rgbOf(l->notLitColor())}, values.DigitalInWords[size_t(i)] >> b & 1);
            l->setNotLitColor(rgb(next.notLit));
            l->setLit(next.lit);
        }
    for (int j = 0; j < std::min(setup_.analogIn(), kAnalogInEntries); ++j)
        if (TRxSpinEdit* f = analogInField(j + 1))
            f->setValue(values.AnalogInValues[size_t(j)]);
}

// ---- the trend plot

void TDuvedaForm2o::InitGraph1()
{
    plotStart_.start();
    iPlot1->deleteAllChannels();
    iPlot1->deleteAllXAxes();
    iPlot1->addXAxis(QStringLiteral("ticks"));
    // The channel order is a fixed layout: 0 is the elapsed seconds, 1 the day count, and input j
    // is channel 1 + j. Drawing, naming, hiding and export compute their indexes from it. The
    // first two are hidden but still recorded.
    iPlot1->addChannel(QStringLiteral("Ticks"));
    iPlot1->addChannel(QStringLiteral("Time"));
    for (int j = 1; j < int(aiLabels_.size()); ++j)
        iPlot1->addChannel(aiCaps_[size_t(j)]);
    iPlot1->reset();
    setChannelVisible(0, false);
    setChannelVisible(1, false);
    channelsShownAll_ = true;
    // The counter of good replies is also the X value, so the new plot starts again at 1 with the
    // next reply.
    good_ = 0;
}

void TDuvedaForm2o::setChannelVisible(int channel, bool on)
{
    // Channels are the chart's series in the order they were added.
    const QList<QAbstractSeries*> series = iPlot1->chart()->series();
    if (channel >= 0 && channel < series.size())
        series.at(channel)->setVisible(on);
}

void TDuvedaForm2o::DrawGraph1()
{
    const double x = good_;
    // Each good reply adds one point to each channel at the same X, so the channels stay equally
    // long and the export lines up by row.
    iPlot1->addXY(0, x, double(plotStart_.nsecsElapsed()) / 1e9);
    iPlot1->addXY(1, x, dayCountNow());
    for (int j = 1; j < int(aiFields_.size()); ++j)
        iPlot1->addXY(1 + j, x, aiFields_[size_t(j)]->value());
}

void TDuvedaForm2o::LabelGraph1()
{
    // Titles follow the renamed inputs; the plot keeps its points.
    const QList<QAbstractSeries*> series = iPlot1->chart()->series();
    for (int j = 1; j < int(aiLabels_.size()); ++j)
        if (1 + j < series.size())
            series.at(1 + j)->setName(aiCaps_[size_t(j)]);
}

void TDuvedaForm2o::cbAnalogINClick()
{
    channelsShownAll_ = false;
    // The state of the whole row of boxes is applied, not just the one clicked. Input 3 controls
    // channel 4.
    for (int j = 1; j < int(aiChecks_.size()); ++j)
        setChannelVisible(1 + j, aiChecks_[size_t(j)]->isChecked());
}

void TDuvedaForm2o::BitBtn2Click()
{
    InitGraph1();
    LabelGraph1();
}

void TDuvedaForm2o::bbclearClick()
{
    const QList<QAbstractSeries*> series = iPlot1->chart()->series();
    bool any = false;
    double mx = 0, mn = 0;
    // Starts at 2, past the two time channels, whose large numbers would flatten the inputs, and
    // skips hidden curves.
    for (int c = 2; c < iPlot1->channelCount(); ++c) {
        if (c < series.size() && !series.at(c)->isVisible())
            continue;
        for (int i = 0; i < iPlot1->pointCount(c); ++i) {
            const double y = iPlot1->point(c, i).y();
            // The first point sets both limits. Starting from 0 would pull zero into the range
            // even if no input came near it.
            mx = any ? std::max(mx, y) : y;
            mn = any ? std::min(mn, y) : y;
            any = true;
        }
    }
    const double x = iPlot1->pointCount(0) > 0 ? iPlot1->lastPoint(0).x() : 0;
    const QList<QAbstractAxis*> ys = iPlot1->chart()->axes(Qt::Vertical);
    if (any && !ys.isEmpty())
        if (auto* y = qobject_cast<QValueAxis*>(ys.front())) {
            // With values from 10 to 20 the axis runs from 9 to 9 + 22 = 31. If they are all 0,
            // both ends would be 0, so the upper one becomes 1.
            const double lo = 0.9 * mn;
            const double hi = lo + 1.1 * mx;
            y->setRange(lo, hi > lo ? hi : lo + 1);
        }
    const QList<QAbstractAxis*> xs = iPlot1->chart()->axes(Qt::Horizontal);
    if (!xs.isEmpty())
        if (auto* ax = qobject_cast<QValueAxis*>(xs.front()))
            ax->setRange(x - 1000, x - 1000 + x + 1000);
}

QString TDuvedaForm2o::dataFileFolder() const
{
    // "<folder>/" names the folder itself, "<folder>/name" its folder.
    const QString text = DirectoryEdit10->text();
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    // A text without a slash names no folder, so the working directory is used. For a slash in
    // first place the root is returned explicitly, since cutting there would leave an empty
    // string.
    if (slash < 0)
        return QDir::currentPath();
    return slash == 0 ? QStringLiteral("/") : text.left(slash);
}

PlotData TDuvedaForm2o::trendPlotData() const
{
    PlotData d;
    for (int c = 0; c < iPlot1->channelCount(); ++c) {
        PlotDataChannel ch;
        ch.title = iPlot1->channelTitle(c);
        // Channel 5 belongs to input 4, so the file gets the present caption even if the input was
        // renamed after the plot was made. The two time channels keep the plot's own titles.
        if (c >= 2 && c - 1 < int(aiCaps_.size()))
            ch.title = aiCaps_[size_t(c - 1)];
        for (int i = 0; i < iPlot1->pointCount(c); ++i) {
            const QPointF p = iPlot1->point(c, i);
            ch.points.push_back({p.x(), p.y(), PlotDataPoint::Normal});
        }
        d.channels.push_back(std::move(ch));
    }
    return d;
}

void TDuvedaForm2o::BitBtn3Click()
{
    const auto name = SaveDataDialogExecute(dataFileFolder() + QLatin1Char('/') + stampedName(""));
    if (!name || name->isEmpty())
        return;
    PlotData d = trendPlotData();
    d.DataFileFormat = ipdffTextSimplePlus;
    d.DataFileColumnSeparator = ipdfcsExcel;
    SavePlotData(d, name->left(250));
}
