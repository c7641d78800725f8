// The launchers of the service terminal and of its 96-pin IO test, and the
// two CAN settings the panels use.
//
// The service main window lives for one modal showing; the 96-pin window is
// the one window shown without waiting, and the service window with its
// model stays alive under it until it closes. Whichever of the two ends
// last frees the service window.
#include "date_trans.h"

#include "platform/dialogs.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/launch_guard.h"
#include "service/protocol/service_ui.h"
#include "service/windows/vararozav_controller_fpga_test_io.h"
#include "service/windows/vararozav_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

void TDateTrans::wireServiceLaunchers()
{
    auto click = [this](QPushButton* b, void (TDateTrans::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    click(VArarozav_btn, &TDateTrans::VArarozav_btnClick);
    click(ControllerFpgaTestIo_Btn, &TDateTrans::ControllerFpgaTestIo_BtnClick);
    click(bbsetupcanid, &TDateTrans::bbsetupcanidClick);
    click(BbSelectCanPort, &TDateTrans::BbSelectCanPortClick);
}

void TDateTrans::createServiceTerminal()
{
    if (VArarozav_form)
        return;
    // The service transfers show the length of each memory write here.
    QPointer<QLineEdit> lengthLoad = LengthLoad;
    BiosHooks().setLengthLoad = [lengthLoad](const QString& text) {
        if (lengthLoad)
            lengthLoad->setText(text);
    };
    auto* form = new TVArarozav_form(appDir_, this);
    connect(form->ControllerFpgaTestIOForm, &TVArarozav_ControllerFpgaTestIOForm::closed, this,
            [this] { serviceTestWindowClosed(); });
}

void TDateTrans::VArarozav_btnClick()
{
    // Already in its modal showing (a click from code): it only comes forward.
    if (serviceShownModal_ || BringForwardIfShown(VArarozav_form)) {
        BringForwardIfShown(VArarozav_form);
        return;
    }
    // With the 96-pin window open, the terminal it works with is the one shown.
    createServiceTerminal();
    TVArarozav_form* form = VArarozav_form;
    form->PageControl1->setCurrentIndex(0);
    serviceShownModal_ = true;
    form->exec();
    serviceShownModal_ = false;
    if (VArarozav_form == form && !form->ControllerFpgaTestIOForm->isVisible())
        delete form;
}

void TDateTrans::ControllerFpgaTestIo_BtnClick()
{
    createServiceTerminal();
    VArarozav_form->ControllerFpgaTestIo_BtnClick();
}

void TDateTrans::serviceTestWindowClosed()
{
    // Still in its modal showing: it is freed when that ends.
    if (serviceShownModal_ || !VArarozav_form)
        return;
    // The 96-pin window is closing inside its own handler: the terminal goes
    // once that has returned; a new launch meanwhile starts a fresh one.
    TVArarozav_form* form = VArarozav_form;
    VArarozav_form = nullptr;
    form->hide();
    form->deleteLater();
}

void TDateTrans::bbsetupcanidClick()
{
    // Kept as typed: the panel reads it as a number ("$" for hexadecimal) when it opens its CAN port.
    if (const auto text =
            dialogs().inputQuery(QStringLiteral("Настройка CAN"),
                                 QStringLiteral("Базовый ящик (пример: $EEEE01)"), LabelFilterCANID->text()))
        LabelFilterCANID->setText(*text);
}

void TDateTrans::BbSelectCanPortClick()
{
    if (const auto text =
            dialogs().inputQuery(QStringLiteral("Настройка CAN"),
                                 QStringLiteral("Номер порта CAN (пример: 1)"), LabelSelectCanPort->text()))
        LabelSelectCanPort->setText(*text);
}
