/*
 * Lets other code read and change the main window's widgets by object name. Each named call goes
 * through find, then tries casts to the widget kinds it supports; the first cast that fits does
 * the work. A name that matches nothing, or a widget of an unsupported kind, is not an error:
 * readers return an empty string, false, -1 or 0, and setters do nothing. The log and LockRS calls
 * use the window's member pointers instead, so the layout must be built before they run.
 */
#include "date_trans_host.h"

#include "date_trans.h"
#include "platform/ticks.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

QObject* DateTransHost::find(const QString& component) const
{
    // findChild takes a null name as a match for any child, so an empty name has to stop here.
    if (component.isEmpty())
        return nullptr;
    // The search covers the whole widget tree below the window, not just its direct children.
    return w_.findChild<QObject*>(component);
}

QString DateTransHost::text(const QString& component)
{
    QObject* o = find(component);
    // qobject_cast passes nullptr through, so a missing component fails every test below and ends
    // at the empty string.
    if (auto* f = qobject_cast<TFilenameEdit*>(o))
        return f->text();
    if (auto* d = qobject_cast<TDirectoryEdit*>(o))
        return d->text();
    if (auto* e = qobject_cast<QLineEdit*>(o))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->currentText();
    // The caption comes back raw, with its mnemonic mark: SpeedButton1 gives "&Выход".
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* r = qobject_cast<TRadioGroup*>(o))
        return r->itemText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(o))
        return s->text();
    return {};
}

// A combo box takes the text only if it is editable, so a fixed list such as cbPort is set through
// setItemIndex. Radio groups and spin boxes are not handled here.
void DateTransHost::setText(const QString& component, const QString& text)
{
    QObject* o = find(component);
    if (auto* f = qobject_cast<TFilenameEdit*>(o))
        f->setText(text);
    else if (auto* d = qobject_cast<TDirectoryEdit*>(o))
        d->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(o))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(o))
        c->setEditText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
}

bool DateTransHost::checked(const QString& component)
{
    auto* b = qobject_cast<QAbstractButton*>(find(component));
    return b && b->isChecked();
}

void DateTransHost::setChecked(const QString& component, bool on)
{
    if (auto* b = qobject_cast<QAbstractButton*>(find(component)))
        b->setChecked(on);
}

int DateTransHost::itemIndex(const QString& component)
{
    QObject* o = find(component);
    if (auto* r = qobject_cast<TRadioGroup*>(o))
        return r->itemIndex();
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->currentIndex();
    // The same -1 also comes from a combo box with no current entry, so callers can't tell the two
    // cases apart.
    return -1;
}

void DateTransHost::setItemIndex(const QString& component, int index)
{
    QObject* o = find(component);
    if (auto* r = qobject_cast<TRadioGroup*>(o))
        r->setItemIndex(index);
    else if (auto* c = qobject_cast<QComboBox*>(o))
        c->setCurrentIndex(index);
}

// Matches the whole caption, and the result can go straight to setItemIndex.
int DateTransHost::findItem(const QString& component, const QString& caption)
{
    QObject* o = find(component);
    if (auto* r = qobject_cast<TRadioGroup*>(o))
        return int(r->items().indexOf(caption));
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->findText(caption, Qt::MatchExactly);
    return -1;
}

double DateTransHost::value(const QString& component)
{
    QObject* o = find(component);
    if (auto* d = qobject_cast<QDoubleSpinBox*>(o))
        return d->value();
    if (auto* s = qobject_cast<QSpinBox*>(o))
        return s->value();
    return 0;
}

// For an integer box the value is rounded before the cast, which alone would cut 2.7 down to 2.
// The spin box then clamps the result to its own range.
void DateTransHost::setValue(const QString& component, double v)
{
    QObject* o = find(component);
    if (auto* d = qobject_cast<QDoubleSpinBox*>(o))
        d->setValue(v);
    else if (auto* s = qobject_cast<QSpinBox*>(o))
        s->setValue(int(RoundHalfEven(v)));
}

void DateTransHost::setEnabled(const QString& component, bool on)
{
    if (auto* w = qobject_cast<QWidget*>(find(component)))
        w->setEnabled(on);
}

// A widget inside a disabled parent also reports false, even after setEnabled(component, true).
bool DateTransHost::isEnabled(const QString& component)
{
    auto* w = qobject_cast<QWidget*>(find(component));
    return w && w->isEnabled();
}

void DateTransHost::setVisible(const QString& component, bool on)
{
    if (auto* w = qobject_cast<QWidget*>(find(component)))
        w->setVisible(on);
}

bool DateTransHost::isVisible(const QString& component)
{
    // Whether the window shows it when its page is up, not whether it is on screen now.
    auto* w = qobject_cast<QWidget*>(find(component));
    // A button on a tab that is not open still counts as visible, while one hidden by a hide()
    // call does not.
    return w && !w->isHidden();
}

// Check boxes are checkable too, so naming one here unticks it. setChecked emits toggled but not
// clicked.
void DateTransHost::releaseButton(const QString& component)
{
    // The read buttons are checkable so that they stay down while they work.
    if (auto* b = qobject_cast<QAbstractButton*>(find(component)); b && b->isCheckable())
        b->setChecked(false);
}

MainHost::LogLine DateTransHost::addLog(const QString& line)
{
    return w_.Memo1->addLine(line);
}

void DateTransHost::appendLog(LogLine line, const QString& text)
{
    w_.Memo1->appendToLine(line, text);
}

bool DateTransHost::fullMode()
{
    return w_.FullMode;
}

void DateTransHost::checkLockRS()
{
    w_.CBLockRS->setChecked(true);
}

bool DateTransHost::lockRS()
{
    return w_.CBLockRS->isChecked();
}

void DateTransHost::setLockRS(bool on)
{
    w_.CBLockRS->setChecked(on);
}
