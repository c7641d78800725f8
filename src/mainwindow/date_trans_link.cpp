// The link controls of the bottom panel and the word tab.
#include "date_trans.h"

#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "link/word_tab.h"
#include "platform/dialogs.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/log_memo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

// ---- LinkUi

void TDateTrans::setAbortKeyVisible(bool visible)
{
    // Its place stays reserved while hidden: otherwise showing it for every
    // exchange lays out and repaints the whole bottom panel twice, which
    // costs more than a word read on a fast line.
    if (!AbortKey->sizePolicy().retainSizeWhenHidden()) {
        QSizePolicy keep = AbortKey->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        AbortKey->setSizePolicy(keep);
    }
    // Shown when window messages next run, which is the earliest it can be
    // drawn or clicked: an exchange that ends before then does not mark the
    // panel for a repaint twice for a button nobody could see.
    abortKeyWanted_ = visible;
    if (!visible) {
        AbortKey->setVisible(false);
        return;
    }
    if (abortKeyPending_)
        return;
    abortKeyPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            abortKeyPending_ = false;
            if (abortKeyWanted_)
                AbortKey->setVisible(true);
        },
        Qt::QueuedConnection);
}
// The bar repaints itself at once for every new value, which on a fast
// poll cost more than the exchange; it is drawn with the window's next
// repaint instead, as every other control is.
void TDateTrans::setProgressMax(int max)
{
    PBRs->setUpdatesEnabled(false);
    PBRs->setMaximum(max);
    PBRs->setUpdatesEnabled(true);
}
void TDateTrans::setProgressPos(int pos)
{
    PBRs->setUpdatesEnabled(false);
    PBRs->setValue(pos);
    PBRs->setUpdatesEnabled(true);
}
double TDateTrans::timeWait()
{
    return TimeWait->value();
}

void TDateTrans::uncheckLockRS()
{
    // The transaction has ended when it reports a lost port; its own uncheck
    // must close the port although the action that ran it still holds InsideE.
    linkUnchecking_ = true;
    CBLockRS->setChecked(false);
    linkUnchecking_ = false;
    if (BCommPort1->isOpen())
        BCommPort1->close();
}

bool TDateTrans::portControlsLocked() const
{
    // The exchange's own steps (the boot loader's rate, "LockRS" put back,
    // the lost port's uncheck) act at once; what arrives as a window message
    // while the exchange waits does not touch the port under it.
    return LinkBusy() && InsideMessagePump() && !linkUnchecking_;
}

bool TDateTrans::deferLinkChange(void (TDateTrans::*handler)())
{
    if (!portControlsLocked())
        return false;
    if (closing_)
        return true; // the window goes once the exchange ends: nothing to carry out
    // The last change of a control wins: its handler reads the control when it runs.
    deferredLinkChanges_.removeAll(handler);
    deferredLinkChanges_.append(handler);
    return true;
}

void TDateTrans::runDeferredLinkChanges()
{
    if (closing_) {
        deferredLinkChanges_.clear();
        return;
    }
    while (!deferredLinkChanges_.isEmpty() && !LinkBusy()) {
        void (TDateTrans::*handler)() = deferredLinkChanges_.takeFirst();
        RunGuarded([this, handler] { (this->*handler)(); });
    }
}

int64_t TDateTrans::MemoLog::addLine(const QString& text)
{
    return w_.Memo1->addLine(text);
}
void TDateTrans::MemoLog::appendToLine(int64_t line, const QString& text)
{
    w_.Memo1->appendToLine(line, text);
}

// ---- port discovery and link controls

void TDateTrans::RescanComPorts()
{
    PortListMode = false;
    ManualPortMode = false;
    SetupApiOk = true;
    // The list is rebuilt from scratch every time, so it never grows by rescanning.
    cbPort->clear();
    const ComPortScan scan = ScanComPorts(appDir_);
    lastFound_ = scan.found;
    cbPort->addItems(scan.entries);
    cbPort->setCurrentIndex(-1);
    SetupApiOk = scan.setupApiOk;
    if (!scan.error.isEmpty())
        dialogs().message(scan.error);
    PortListMode = true;
}

void TDateTrans::FindComNumber()
{
    PortListMode = false;
    QStringList entries;
    for (int i = 0; i < cbPort->count(); ++i)
        entries << cbPort->itemText(i);
    const int found = ::FindComNumber(entries, RCom->asInteger());
    if (found >= 0)
        cbPort->setCurrentIndex(found);
    PortListMode = true;
}

void TDateTrans::cbPortChange()
{
    if (deferLinkChange(&TDateTrans::cbPortChange) || !PortListMode)
        return;
    const bool wasLocked = CBLockRS->isChecked();
    if (wasLocked)
        CBLockRS->setChecked(false);
    BCommPort1->close();
    const int n = cbPort->currentIndex() >= 0 ? GetPortNumber(cbPort->currentText()) : 0;
    // An entry without a number is no port: nothing is opened under a made-up
    // name, and the manual number keeps what the user chose.
    BCommPort1->setPortNumber(n);
    if (n != 0)
        RCom->setValue(n);
    CBLockRS->setChecked(n != 0 && wasLocked);
    CBLockRS->setEnabled(n != 0);
}

void TDateTrans::RComChange()
{
    if (deferLinkChange(&TDateTrans::RComChange) || !ManualPortMode)
        return;
    if (CBLockRS->isChecked())
        CBLockRS->setChecked(false);
    BCommPort1->close();
    BCommPort1->setPortNumber(RCom->asInteger());
}

void TDateTrans::RGBaudClick()
{
    // Never a new rate while a reply is awaited.
    if (deferLinkChange(&TDateTrans::RGBaudClick))
        return;
    const int rate = BaudRateOfItem(RGBaud->itemIndex());
    if (rate == 0)
        return;
    BCommPort1->setBaudRate(rate);
}

void TDateTrans::CBLockRSClick()
{
    if (deferLinkChange(&TDateTrans::CBLockRSClick) || !(PortListMode || ManualPortMode))
        return;
    try {
        BCommPort1->close();
    } catch (const std::exception&) {
        return;
    }
    if (!CBLockRS->isChecked())
        return;
    // In manual mode the port is the typed number; otherwise the list's choice.
    const int n = ManualPortMode ? RCom->asInteger()
                                 : (cbPort->currentIndex() >= 0 ? GetPortNumber(cbPort->currentText()) : 0);
    if (n == 0) {
        CBLockRS->setChecked(false);
        return;
    }
    BCommPort1->setPortNumber(n);
    try {
        BCommPort1->open();
    } catch (const std::exception&) {
        // The next transaction tries to open the port itself and tells why it cannot.
        CBLockRS->setChecked(false);
    }
}

void TDateTrans::cbDisableAutoScanClick()
{
    if (cbDisableAutoScan->isChecked()) {
        RCom->setEnabled(true);
        ManualPortMode = true;
    } else {
        RCom->setEnabled(false);
    }
}

void TDateTrans::bRescanComPortsClick()
{
    if (portControlsLocked())
        return;
    RescanComPorts();
}

void TDateTrans::AbortKeyClick()
{
    AbortFlag = true;
    abortKeyWanted_ = false;
    AbortKey->hide();
}

void TDateTrans::BCommPort1Error(unsigned)
{
    Memo1->addLine(QStringLiteral("Err!"));
}

void TDateTrans::rg_select_apiClick()
{
    CBLockRSClick();
}

void TDateTrans::portChoiceAtRestore()
{
    if (SetupApiOk) {
        PortListMode = true;
        ManualPortMode = false;
    } else {
        PortListMode = false;
        ManualPortMode = true;
        // In manual mode the typed number is the port, also before it is next changed.
        if (!CBLockRS->isChecked())
            BCommPort1->setPortNumber(RCom->asInteger());
    }
    RCom->setEnabled(ManualPortMode);
    cbPort->setVisible(PortListMode);
    if (!cbDisableAutoScan->isChecked()) {
        FindComNumber();
        cbPortChange();
    }
}

// ---- the word tab

bool TDateTrans::GetAdrInTMS(uint32_t address, uint32_t& value)
{
    return ::GetAdrInTMS(address, value, memoLog_);
}

bool TDateTrans::SetAdrOutTMS(uint32_t address, uint32_t value)
{
    return ::SetAdrOutTMS(address, value, memoLog_);
}

void TDateTrans::SpeedButton4Click()
{
    // A click while an exchange waits does nothing at all, not even to the port.
    if (InsideE)
        return;
    CBLockRS->setChecked(true);
    InsideEGuard guard;
    if (!guard.acquire())
        return;
    const uint32_t address = TextToWord(AdrIn->text());
    uint32_t value = 0;
    if (GetAdrInTMS(address, value))
        ByteIn->setText(QStringLiteral("Error"));
    else
        ByteIn->setText(WordToHexText(value));
}

void TDateTrans::SetAdrBtnClick()
{
    if (InsideE)
        return;
    CBLockRS->setChecked(true);
    InsideEGuard guard;
    if (!guard.acquire())
        return;
    const uint32_t address = TextToWord(AdrOut->text());
    const uint32_t value = TextToWord(QStringLiteral("$") + CleanNumberText(ByteOut->text()));
    SetAdrOutTMS(address, value);
}

void TDateTrans::ByteInChange()
{
    ELBin->setText(HexToBinText(ByteIn->text()));
}

void TDateTrans::ByteOutChange()
{
    if (!ByteOut->text().isEmpty())
        ESBin->setText(HexToBinText(ByteOut->text()));
}

void TDateTrans::AdrConEditChange()
{
    AdrCon = uint8_t(AdrConEdit->asInteger());
}
