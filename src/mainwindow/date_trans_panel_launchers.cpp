// The five panel slots: each opens a configurable panel built from the
// project file named on its label, keeps it between showings, rebuilds it
// when the file's layout changed, and discards it when another file is
// chosen or its button is right-clicked.
#include "date_trans.h"

#include "date_trans_host.h"
#include "link/varvar.h"
#include "platform/dialogs.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/launch_guard.h"
#include "stands/panel/duveda_form2o.h"
#include "stands/panel/panel_layout.h"
#include "stands/stand_launchers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace
{
// The three tables run in parallel: index i names the open button, setup button and label of slot
// i. The names are looked up with findChild, which is case-sensitive, so the uneven spelling of
// "bbSetupINI2" has to match the widget's object name.
const char* const kSlotButtons[5] = {"bbRemoute", "bbTest", "bbRemoute3", "bbRemoute4", "bbRemoute5"};
const char* const kSetupButtons[5] = {"bbSetupIni1", "bbSetupINI2", "bbSetupIni3", "bbSetupIni4",
                                      "bbSetupIni5"};
const char* const kSlotLabels[5] = {"LRemouteIni", "LTestIni", "LRemouteIni3", "LRemouteIni4",
                                    "LRemouteIni5"};
} // namespace

void TDateTrans::wirePanelLaunchers()
{
    using Handler = void (TDateTrans::*)();
    auto guarded = [this](Handler h) { return [this, h] { RunGuarded([this, h] { (this->*h)(); }); }; };
    auto wire = [&](int i, Handler open, Handler setup, Handler popup) {
        if (auto* b = findChild<QPushButton*>(QLatin1String(kSlotButtons[i]))) {
            connect(b, &QPushButton::clicked, this, guarded(open));
            b->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(b, &QWidget::customContextMenuRequested, this, guarded(popup));
        }
        if (auto* b = findChild<QPushButton*>(QLatin1String(kSetupButtons[i])))
            connect(b, &QPushButton::clicked, this, guarded(setup));
    };
    wire(0, &TDateTrans::bbRemouteClick, &TDateTrans::bbSetupIni1Click, &TDateTrans::bbRemouteContextPopup);
    wire(1, &TDateTrans::bbTestClick, &TDateTrans::bbSetupINI2Click, &TDateTrans::bbTestContextPopup);
    wire(2, &TDateTrans::bbRemoute3Click, &TDateTrans::bbSetupIni3Click, &TDateTrans::bbRemoute3ContextPopup);
    wire(3, &TDateTrans::bbRemoute4Click, &TDateTrans::bbSetupIni4Click, &TDateTrans::bbRemoute4ContextPopup);
    wire(4, &TDateTrans::bbRemoute5Click, &TDateTrans::bbSetupIni5Click, &TDateTrans::bbRemoute5ContextPopup);
}

// The fixed-slot methods from here on call the slot functions directly, without the RunGuarded
// wrapper of the wired signals, so an exception reaches their caller.
void TDateTrans::bbRemouteClick()
{
    openSlot(0);
}
void TDateTrans::bbTestClick()
{
    openSlot(1);
}
void TDateTrans::bbRemoute3Click()
{
    openSlot(2);
}
void TDateTrans::bbRemoute4Click()
{
    openSlot(3);
}
void TDateTrans::bbRemoute5Click()
{
    openSlot(4);
}
void TDateTrans::bbSetupIni1Click()
{
    setupSlot(0);
}
void TDateTrans::bbSetupINI2Click()
{
    setupSlot(1);
}
void TDateTrans::bbSetupIni3Click()
{
    setupSlot(2);
}
void TDateTrans::bbSetupIni4Click()
{
    setupSlot(3);
}
void TDateTrans::bbSetupIni5Click()
{
    setupSlot(4);
}
void TDateTrans::bbRemouteContextPopup()
{
    clearSlot(0);
}
void TDateTrans::bbTestContextPopup()
{
    clearSlot(1);
}
void TDateTrans::bbRemoute3ContextPopup()
{
    clearSlot(2);
}
void TDateTrans::bbRemoute4ContextPopup()
{
    clearSlot(3);
}
void TDateTrans::bbRemoute5ContextPopup()
{
    clearSlot(4);
}

// Needs a slot from 0 to 4, since the name table is indexed before bbFormView checks the range.
// The colouring waits until the modal showing is over; yellow then means that the slot holds a
// built panel.
void TDateTrans::openSlot(int slot)
{
    CBLockRS->setChecked(true);
    auto* label = findChild<QLabel*>(QLatin1String(kSlotLabels[slot]));
    bbFormView(slot, label ? label->text() : QString());
    if (DuvedaSlots[size_t(slot)])
        if (auto* b = findChild<QPushButton*>(QLatin1String(kSlotButtons[slot])))
            b->setStyleSheet(QStringLiteral("background-color: yellow;"));
}

// Returns only after the panel has been closed, or at once when it is already showing, no file is
// chosen or the file is missing. The panel object stays in its slot afterwards, so the next call
// can show it again without building it.
void TDateTrans::bbFormView(int slot, const QString& labelText)
{
    if (slot < 0 || slot > 4 || BringForwardIfShown(DuvedaSlots[size_t(slot)]))
        return;
    // Only the bare file name counts: the panel is always looked up in "projects_ini".
    const QString name = SlotBareName(labelText);
    if (name.isEmpty()) {
        dialogs().message(QStringLiteral("Необходимо выбрать ini файл."));
        return;
    }
    const QString project = SlotProjectFile(appDir_, name);
    if (!QFileInfo(project).isFile()) {
        dialogs().message(QStringLiteral("Ini файл не найден!"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so this one must be popped exactly once. The explicit restore
    // comes before the modal showing; the destructor covers an exception on the way there, and the
    // flag stops a second pop.
    struct Cursor {
        bool on = true;
        void restore()
        {
            if (on)
                QApplication::restoreOverrideCursor();
            on = false;
        }
        ~Cursor() { restore(); }
    } cursor;
    PumpMessages();

    // A reference to the slot itself, so deleting and rebuilding below update the stored pointer.
    TDuvedaForm2o*& panel = DuvedaSlots[size_t(slot)];
    if (panel && panel->CheckUpdateSetupForm()) {
        delete panel;
        panel = nullptr;
    }
    if (!panel) {
        auto* p = new TDuvedaForm2o(this);
        p->MyIniFile = project;
        p->MyValueIniFile = SlotValuesFile(appDir_, name);
        p->SlotIndex = slot;
        // The CAN settings are handed over as functions, so the panel reads the widgets' current
        // values at each call, even when it was built before they were changed.
        p->canFilterText = [this] { return LabelFilterCANID->text(); };
        p->canPortText = [this] { return LabelSelectCanPort->text(); };
        p->canBaudItem = [this] { return rgBaudCAN->itemIndex(); };
        // The slot is filled only after MyCreate succeeds. If it throws, the half-built panel is
        // deleted, the slot stays null and the next click starts afresh.
        try {
            p->MyCreate(qApp);
        } catch (...) {
            delete p;
            throw;
        }
        panel = p;
    }
    panel->setWindowTitle(applicationTitle() + QStringLiteral(" : ") + name);
    AdrCon = MainWindowAddress(this);
    // Brings the main window back however exec ends, by return or by exception, and sets AdrCon
    // from it again, whatever value the panel left there.
    struct ShowBack {
        TDateTrans* w;
        ~ShowBack()
        {
            w->show();
            AdrCon = MainWindowAddress(w);
        }
    } showBack{this};
    hide();
    cursor.restore();
    panel->exec();
}

std::pair<QString, QString> TDateTrans::bbSetupAllIni(const QString& current, int slot)
{
    const QString folder = appDir_ + QStringLiteral("projects_ini/");
    const QString bare = SlotBareName(current);
    const QString start =
        folder + (bare.isEmpty() || bare == QLatin1String("LRemouteIni") ? QStringLiteral("*.ini") : bare);
    const auto chosen = dialogs().openFileName({.caption = QStringLiteral("Select File Setup - ini"),
                                                .fileName = start,
                                                .filter = QStringLiteral("Ini|*.ini|All|*.*")});
    if (!chosen || chosen->isEmpty())
        return {};
    const QString name = SlotBareName(*chosen);
    if (name.isEmpty())
        return {};
    if (name != current && slot >= 0 && slot < 5) {
        delete DuvedaSlots[size_t(slot)];
        DuvedaSlots[size_t(slot)] = nullptr;
    }
    return {name, QStringLiteral("Дистанционное\n") + name};
}

void TDateTrans::setupSlot(int slot)
{
    auto* label = findChild<QLabel*>(QLatin1String(kSlotLabels[slot]));
    auto* button = findChild<QPushButton*>(QLatin1String(kSlotButtons[slot]));
    if (!label)
        return;
    const auto [name, caption] = bbSetupAllIni(label->text(), slot);
    if (name.isEmpty())
        return;
    label->setText(name);
    if (button) {
        button->setText(caption);
        // The yellow goes only if the panel was dropped; after the same file is picked again it
        // stays, because the slot is still filled.
        if (!DuvedaSlots[size_t(slot)])
            button->setStyleSheet(QString());
    }
}

// An empty slot gives no message. The pointer is cleared before the message is shown, so a handler
// that runs meanwhile finds the slot empty.
void TDateTrans::clearSlot(int slot)
{
    TDuvedaForm2o*& panel = DuvedaSlots[size_t(slot)];
    if (!panel)
        return;
    delete panel;
    panel = nullptr;
    dialogs().message(QStringLiteral("Форма очищена!"));
    if (auto* b = findChild<QPushButton*>(QLatin1String(kSlotButtons[slot])))
        b->setStyleSheet(QString());
}
