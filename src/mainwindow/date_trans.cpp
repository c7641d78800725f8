#include "date_trans.h"
#include "date_trans_host.h"
#include "mainwindow/maintenance/maintenance_tools.h"

#include "activation_filter.h"
#include "link/port_controls.h"
#include "link/tools_can.h"
#include "link/varvar.h"
#include "main_settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/tbcomport.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/input_lock.h"
#include "platform/widgets/log_memo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#ifndef TARVO_VERSION
#define TARVO_VERSION "0.0.0"
#endif

TDateTrans* DateTrans = nullptr;

namespace
{
constexpr int kLogLimit = 200;

// The file name of a slot label: its text after the last path separator.
QString slotFileName(const QLabel* l)
{
    const QString t = l->text();
    const int cut = std::max(t.lastIndexOf('/'), t.lastIndexOf('\\'));
    return t.mid(cut + 1);
}
} // namespace

TDateTrans::TDateTrans(const QString& appDir, const QString& profile, QWidget* parent)
    : QMainWindow(parent), FormStorage1(this, QString(), QLatin1String(kMainFormSection)),
      FormStorage2(this, QString(), QLatin1String(kMainForm2Section)),
      appDir_(appDir.endsWith('/') ? appDir : appDir + '/'), profile_(profile)
{
    setObjectName(QStringLiteral("DateTrans"));
    DateTrans = this;
    BCommPort1 = new TBComPort(this);
    BCommPort1->setObjectName(QStringLiteral("BCommPort1"));
    buildLayout();
    setupStorages();
    wireHandlers();

    Link().port = BCommPort1;
    Link().ui = this;
    Link().linkIdle = [this] { runDeferredLinkChanges(); };
    if (!Link().clock)
        Link().clock = &MonotonicClock::instance();

    activation_ = new ActivationFilter([this] { return windowHandle(); },
                                       [this] { RunGuarded([this] { FormActivate(); }); }, this);
    RunGuarded([this] { FormCreate(); });
}

TDateTrans::~TDateTrans()
{
    if (Link().ui == this) {
        Link().ui = nullptr;
        Link().linkIdle = nullptr;
    }
    if (Link().port == BCommPort1)
        Link().port = nullptr;
    if (DateTrans == this)
        DateTrans = nullptr;
}

void TDateTrans::setupStorages()
{
    for (const StoredProperty& p : MainFormStoredProperties())
        FormStorage1.addProperty(QLatin1String(p.component), QLatin1String(p.property));
    FormStorage1.onRestorePlacement = [this] { FormStorage1RestorePlacement(); };
    FormStorage2.setStorePlacement(true);
}

void TDateTrans::wireHandlers()
{
    auto on = [this](auto* sender, auto signal, void (TDateTrans::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    // Handlers that run whenever the value changes, also when the program sets it.
    on(CBLockRS, &QCheckBox::toggled, &TDateTrans::CBLockRSClick);
    on(cbDisableAutoScan, &QCheckBox::toggled, &TDateTrans::cbDisableAutoScanClick);
    on(RCom, &QDoubleSpinBox::valueChanged, &TDateTrans::RComChange);
    on(RGBaud, &TRadioGroup::itemIndexChanged, &TDateTrans::RGBaudClick);
    on(rg_select_api, &TRadioGroup::itemIndexChanged, &TDateTrans::rg_select_apiClick);
    on(AdrConEdit, &QDoubleSpinBox::valueChanged, &TDateTrans::AdrConEditChange);
    on(TimeWait, &QDoubleSpinBox::valueChanged, &TDateTrans::AdrConEditChange);
    on(ByteIn, &QLineEdit::textChanged, &TDateTrans::ByteInChange);
    on(ByteOut, &QLineEdit::textChanged, &TDateTrans::ByteOutChange);
    // Handlers that only a user's choice runs.
    on(cbPort, &QComboBox::activated, &TDateTrans::cbPortChange);
    on(bRescanComPorts, &QToolButton::clicked, &TDateTrans::bRescanComPortsClick);
    on(AbortKey, &QToolButton::clicked, &TDateTrans::AbortKeyClick);
    on(SpeedButton1, &QPushButton::clicked, &TDateTrans::BExitClick);
    on(RxLabel2, &TRxLabel::clicked, &TDateTrans::RxLabel2Click);
    on(BitBtn5, &QPushButton::clicked, &TDateTrans::SpeedButton4Click);
    on(SpeedButton9, &QPushButton::clicked, &TDateTrans::SpeedButton4Click);
    on(BitBtn3, &QPushButton::clicked, &TDateTrans::SetAdrBtnClick);
    on(SpeedButton8, &QPushButton::clicked, &TDateTrans::SetAdrBtnClick);
    connect(BCommPort1, &TBComPort::lineError, this,
            [this](unsigned mask) { RunGuarded([this, mask] { BCommPort1Error(mask); }); });
    Memo1->setLineLimit(kLogLimit);

    // A change of the port controls made while an exchange waits is carried
    // out when the exchange ends; only the rescan is held back until then.
    portInputLock_ = new InputLock([] { return InsideE; }, this);
    portInputLock_->watch(bRescanComPorts);

    wireMaintenance();
    wireServiceLaunchers();
    wirePanelLaunchers();
    wireUpdateLauncher();
    // Launchers, CAN settings and the update come with their own handlers;
    // their buttons are in place already.
}

// ---- start-up

void TDateTrans::FormCreate()
{
    LoadCanLib();
    AppDir = appDir_;
    BCommPort1->setCatalogueDir(appDir_);
    PortListMode = false;
    ManualPortMode = false;
    RescanComPorts();
    // The station address follows "Adr:" from the start, not only from its first change.
    AdrConEditChange();

    const MainSettingsFiles files = SettingsFilesFor(appDir_, profile_);
    FormStorage1.setIniFileName(files.storage1);
    FormStorage2.setIniFileName(files.storage2);
    firstStart_ = !files.refused && !QFileInfo::exists(files.storage1);
    // The program ends before a window exists with such a profile; a window
    // made with one anyway keeps its hands off every settings file.
    settingsRefused_ = files.refused;
    if (files.refused)
        dialogs().message(ProfileRefusedText(profile_));
}

void TDateTrans::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!e->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TDateTrans::FormShow()
{
    RGBaudClick();
    cbDisableAutoScanClick();
    Maintenance->FlashTMSAdrClick();
    Maintenance->AdrREpromChange();
}

void TDateTrans::FormActivate()
{
    // A restore in the middle of an exchange would move the port under it.
    if (InsideE)
        return;
    restoreOnActivation();
}

void TDateTrans::restoreOnActivation()
{
    if (firstStart_ && !firstRestoreDone_) {
        // No settings yet: start on the adapter that is plugged in (or the
        // simulator that is mapped), not on a number nobody chose.
        if (const int n = PreferredComNumber(lastFound_))
            RCom->setValue(n);
    }
    if (settingsRefused_) {
        FormStorage1RestorePlacement();
    } else {
        try {
            FormStorage1.restore();
        } catch (const std::exception& e) {
            // A broken file must not leave the window half set up.
            dialogs().message(ErrorText(e));
            FormStorage1RestorePlacement();
        }
        FormStorage2.restore();
    }
    RGBaudClick();
    cbDisableAutoScanClick();
    Maintenance->FlashTMSAdrClick();
}

void TDateTrans::FormStorage1RestorePlacement()
{
    portChoiceAtRestore();
    FullMode = cbXilinxTMS3->isChecked();
    applyFullMode();

    if (!firstRestoreDone_) {
        baseCaption_ = windowTitle();
        firstRestoreDone_ = true;
    }
    setWindowTitle(lbAddCaption->text() + QStringLiteral(" : ") + baseCaption_ + QStringLiteral(" ::: ") +
                   QStringLiteral(TARVO_VERSION));
    setApplicationTitlePrefix(lbAddCaption->text());

    bbRemoute->setText(QStringLiteral("Дистанционное RS232/CAN\n") + slotFileName(LRemouteIni));
    bbTest->setText(QStringLiteral("Тестирование Ver.2\n") + slotFileName(LTestIni));
    bbRemoute3->setText(QStringLiteral("Тестирование\n") + slotFileName(LRemouteIni3));
    bbRemoute4->setText(QStringLiteral("Тестирование\n") + slotFileName(LRemouteIni4));
    bbRemoute5->setText(QStringLiteral("Тестирование\n") + slotFileName(LRemouteIni5));

    setWindowTitle(windowTitle() + (FullMode ? QStringLiteral(" : Full") : QStringLiteral(" : Limited")));
}

void TDateTrans::applyFullMode()
{
    const std::initializer_list<QWidget*> shown = {VArarozav_btn,   ControllerFpgaTestIo_Btn,
                                                   rgBaudCAN,       bbsetupcanid,
                                                   BbSelectCanPort, BitBtn28,
                                                   BitBtn20,        bbTestAIN,
                                                   BitBtn24,        BitBtn7,
                                                   BitBtn8,         BitBtn19,
                                                   BitBtn10,        BitBtn9,
                                                   BitBtn26,        bbTestOld,
                                                   BitBtn30,        Label9,
                                                   AdrOut,          Label10,
                                                   ByteOut,         Label17,
                                                   ESBin,           BitBtn3,
                                                   Label13,         Start2,
                                                   Label15,         AdrStartEEPROM,
                                                   BitBtn16,        SpeedButton2,
                                                   SpeedButton3};
    for (QWidget* w : shown)
        w->setVisible(FullMode);
    for (QWidget* w : {AdrFlash2812, AdrLoad, ADRSEEPROM, AdrFlashXilinx, AdrRamEEPROM, AdrStartEEPROM})
        w->setEnabled(FullMode);
}

void TDateTrans::RxLabel2Click()
{
    if (clickCount_ > 5)
        return;
    ++clickCount_;
    if (clickCount_ != 5)
        return;
    cbXilinxTMS3->setChecked(!cbXilinxTMS3->isChecked());
    dialogs().message(cbXilinxTMS3->isChecked() ? QStringLiteral("SuperUser ON. Please, restart app.")
                                                : QStringLiteral("SuperUser OFF. Please, restart app."));
}

// ---- close

void TDateTrans::BExitClick()
{
    close();
}

void TDateTrans::closeEvent(QCloseEvent* e)
{
    bool closes = true;
    RunGuarded([&] { closes = FormCloseQuery(); });
    if (closes)
        e->accept();
    else
        e->ignore();
}

bool TDateTrans::FormCloseQuery()
{
    if (LinkBusy()) {
        // The exchange below us ends first, a stand's poll as much as an
        // action holding InsideE; the window closes once it has. What the
        // link controls are told meanwhile is for a window that stays.
        closing_ = true;
        deferredLinkChanges_.clear();
        AbortFlag = true;
        if (!closeRetry_) {
            closeRetry_ = new QTimer(this);
            closeRetry_->setInterval(50);
            connect(closeRetry_, &QTimer::timeout, this, [this] {
                if (LinkBusy()) {
                    AbortFlag = true;
                    return;
                }
                closeRetry_->stop();
                close();
            });
        }
        closeRetry_->start();
        return false;
    }
    closing_ = false;
    FreeCanLib();
    for (TFormStorage* storage : {&FormStorage1, &FormStorage2}) {
        if (settingsRefused_)
            break;
        try {
            storage->save();
        } catch (const std::exception& e) {
            dialogs().message(ErrorText(e));
        }
    }
    if (BCommPort1->isOpen())
        BCommPort1->close();
    return true;
}
