/*
 * Creates nine secondary windows in its constructor and connects nine buttons of the main form to
 * them, so a click reuses a window that already exists. The main form is passed to each window
 * twice, the second time as its Qt parent. Eight windows go through showWindow() and can stay open
 * side by side; the project window is a dialog that holds its handler in exec() until it is
 * closed.
 */
#include "vararozav_board_windows.h"

#include "platform/widgets/handler_guard.h"
#include "platform/widgets/launch_guard.h"
#include "vararozav_board_tests.h"
#include "vararozav_controller_memory_test.h"
#include "vararozav_form.h"
#include "vararozav_kvo_bus.h"
#include "vararozav_project.h"

#include <QPushButton>

namespace
{

// show() does nothing for a window that is already visible, so raise() and activateWindow() are
// what bring one lying behind others to the front.
void showWindow(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

TVArarozav_BoardWindows::TVArarozav_BoardWindows(TVArarozav_form* form) : QObject(form)
{
    setObjectName(QStringLiteral("VArarozav_BoardWindows"));
    ProjectForm = new TVArarozav_ProjectForm(form, form);
    KvoFpgaSerialBusForm = new TVArarozav_KvoFpgaSerialBusForm(form, form);
    KvoSp6CpldSerialBusForm = new TVArarozav_KvoSp6CpldSerialBusForm(form, form);
    KvoFpgaParallelBusForm = new TVArarozav_KvoFpgaParallelBusForm(form, form);
    ControllerMemoryTestForm = new TVArarozav_ControllerMemoryTestForm(form, form);
    TkTestForm = new TVArarozav_TkTestForm(form, form);
    OutTestForm = new TVArarozav_OutTestForm(form, form);
    InTestForm = new TVArarozav_InTestForm(form, form);
    AdcTestForm = new TVArarozav_AdcTestForm(form, form);

    // The handler is called inside RunGuarded(), so the methods below carry no guard of their own.
    // With this object as context, Qt drops the connections when it is destroyed.
    auto click = [this](QPushButton* b, void (TVArarozav_BoardWindows::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    };
    click(form->Project_FormBtn, &TVArarozav_BoardWindows::Project_FormBtnClick);
    click(form->KvoFpgaSerialBus_FormBtn, &TVArarozav_BoardWindows::KvoFpgaSerialBus_FormBtnClick);
    click(form->KvoSp6CpldSerialBus_FormBtn, &TVArarozav_BoardWindows::KvoSp6CpldSerialBus_FormBtnClick);
    click(form->KvoFpgaParallellBus_FormBtn, &TVArarozav_BoardWindows::KvoFpgaParallellBus_FormBtnClick);
    click(form->ControllerMemoryTest_FormBtn, &TVArarozav_BoardWindows::ControllerMemoryTest_FormBtnClick);
    click(form->TestTk_Btn, &TVArarozav_BoardWindows::TestTk_BtnClick);
    click(form->TestOut_Btn, &TVArarozav_BoardWindows::TestOut_BtnClick);
    click(form->TestIn_Btn, &TVArarozav_BoardWindows::TestIn_BtnClick);
    click(form->TestAdc_Btn, &TVArarozav_BoardWindows::TestAdc_BtnClick);
}

void TVArarozav_BoardWindows::Project_FormBtnClick()
{
    // Should this handler run again while the dialog is up, the early return keeps a second exec()
    // from being nested in the first.
    if (BringForwardIfShown(ProjectForm))
        return;
    ProjectForm->exec();
    // Runs only once the dialog has closed, so the caption set here is first seen at a later
    // opening.
    ProjectForm->setWindowTitle(QStringLiteral("Проект"));
}

void TVArarozav_BoardWindows::KvoFpgaSerialBus_FormBtnClick()
{
    showWindow(KvoFpgaSerialBusForm);
}

void TVArarozav_BoardWindows::KvoSp6CpldSerialBus_FormBtnClick()
{
    showWindow(KvoSp6CpldSerialBusForm);
}

void TVArarozav_BoardWindows::KvoFpgaParallellBus_FormBtnClick()
{
    showWindow(KvoFpgaParallelBusForm);
}

void TVArarozav_BoardWindows::ControllerMemoryTest_FormBtnClick()
{
    showWindow(ControllerMemoryTestForm);
}

void TVArarozav_BoardWindows::TestTk_BtnClick()
{
    showWindow(TkTestForm);
}

void TVArarozav_BoardWindows::TestOut_BtnClick()
{
    showWindow(OutTestForm);
}

void TVArarozav_BoardWindows::TestIn_BtnClick()
{
    showWindow(InTestForm);
}

void TVArarozav_BoardWindows::TestAdc_BtnClick()
{
    showWindow(AdcTestForm);
}
