/*
 * Creates the windows up front as children of the main window, then shows one when its button is
 * clicked. A click gives the window its title and, for the numbered planes, its plane before
 * showing it, so that its commands carry the right board number. The main window's buttons must
 * exist before the constructor connects to them.
 */
#include "vararozav_service_boards.h"

#include "vararozav_error_buffer.h"
#include "vararozav_form.h"
#include "vararozav_ss.h"
#include "vararozav_zimra.h"

#include <QPushButton>

namespace
{

// show() alone leaves an already open window behind the others; raising and activating it brings
// it back to the front.
void bringUp(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

TVArarozav_ServiceBoards::TVArarozav_ServiceBoards(TVArarozav_form* form) : QObject(form)
{
    // of() searches for exactly this name, so the two strings must change together.
    setObjectName(QStringLiteral("VArarozav_ServiceBoards"));
    for (int i = 0; i < 2; ++i) {
        ZimraForm[size_t(i)] = new TVArarozav_ZimraForm(form, form);
        ZimraForm[size_t(i)]->setObjectName(QStringLiteral("VArarozav_ZimraForm%1").arg(i));
    }
    SsForm = new TVArarozav_SsForm(form, form);
    SsForm->setObjectName(QStringLiteral("VArarozav_SsForm0"));
    ErrorBufferForm = new TVArarozav_ErrorBufferForm(form, form);

    connect(form->Zimra0_FormBtn, &QPushButton::clicked, this, [this] { Zimra_FormBtnClick(0); });
    connect(form->Zimra1_FormBtn, &QPushButton::clicked, this, [this] { Zimra_FormBtnClick(1); });
    connect(form->Ss0_FormBtn, &QPushButton::clicked, this, [this] { Ss0_FormBtnClick(); });
    connect(form->ErrorBuffer_FormBtn, &QPushButton::clicked, this, [this] { ErrorBuffer_FormBtnClick(); });
}

// Searches direct children only, and a null form gives nullptr instead of a search.
TVArarozav_ServiceBoards* TVArarozav_ServiceBoards::of(const TVArarozav_form* form)
{
    return form ? form->findChild<TVArarozav_ServiceBoards*>(QStringLiteral("VArarozav_ServiceBoards"),
                                                             Qt::FindDirectChildrenOnly)
                : nullptr;
}

void TVArarozav_ServiceBoards::Zimra_FormBtnClick(int index)
{
    TVArarozav_ZimraForm* w = ZimraForm[size_t(index)];
    w->setWindowTitle(QStringLiteral("Plane Zimra %1").arg(index));
    w->plane = index;
    bringUp(w);
}

void TVArarozav_ServiceBoards::Ss0_FormBtnClick()
{
    SsForm->setWindowTitle(QStringLiteral("Plane Speed sensor 0"));
    SsForm->plane = 0;
    bringUp(SsForm);
}

void TVArarozav_ServiceBoards::ErrorBuffer_FormBtnClick()
{
    ErrorBufferForm->setWindowTitle(QStringLiteral("Буффер ошибок 0"));
    bringUp(ErrorBufferForm);
}
