/*
 * Tracks the previously focused window to tell a real switch back from focus that merely returns.
 * A null focus leaves the record untouched, so coming back from another application finds the form
 * still last and does not count.
 */
#include "stand_activation.h"

#include <QGuiApplication>

StandActivation::StandActivation(QWidget* form, std::function<void()> onActivate)
    : QObject(form), form_(form), onActivate_(std::move(onActivate))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) { focusChanged(w); });
}

bool StandActivation::passesUnnoticed(const QWindow* w)
{
    if (!w)
        return true;
    if (w->modality() != Qt::NonModal)
        return true;
    return w->type() != Qt::Window && w->type() != Qt::Dialog;
}

void StandActivation::shown()
{
    if (form_)
        last_ = form_->windowHandle();
    lastUnnoticed_ = true;
    if (onActivate_)
        onActivate_();
}

bool StandActivation::focusChanged(QWindow* now)
{
    if (!now)
        return false;
    QWindow* mine = form_ ? form_->windowHandle() : nullptr;
    const bool counts = mine && now == mine && last_ != mine && !lastUnnoticed_ && form_->isVisible();
    // The record is updated before the callback, which may itself open a window and re-enter this
    // function.
    last_ = now;
    lastUnnoticed_ = passesUnnoticed(now);
    if (counts && onActivate_)
        onActivate_();
    return counts;
}
