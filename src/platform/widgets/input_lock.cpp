/*
 * Acts as an event filter that swallows user input to the watched widgets while a condition holds;
 * watch() covers the present tree, and ChildAdded events bring in later widgets.
 */
#include "input_lock.h"

#include <QEvent>

InputLock::InputLock(std::function<bool()> locked, QObject* parent)
    : QObject(parent), locked_(std::move(locked))
{
}

void InputLock::watch(QWidget* w)
{
    w->installEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool InputLock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto* ce = static_cast<QChildEvent*>(event); ce->child()->isWidgetType())
            ce->child()->installEventFilter(this);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
        // True stops the event here. The condition is asked at each input event, so unlocking
        // needs no call, and an empty function never locks.
        return locked_ && locked_();
    default:
        return QObject::eventFilter(watched, event);
    }
}
