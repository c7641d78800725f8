#include "activation_filter.h"

#include <QGuiApplication>

ActivationFilter::ActivationFilter(std::function<QWindow*()> watched, std::function<void()> onActivate,
                                   QObject* parent)
    : QObject(parent), watched_(std::move(watched)), onActivate_(std::move(onActivate))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
            if (focusChanged(w) && onActivate_)
                onActivate_();
        });
}

bool ActivationFilter::passesUnnoticed(const QWindow* w)
{
    if (!w)
        return true;
    if (w->modality() != Qt::NonModal)
        return true;
    switch (w->type()) {
    case Qt::Window:
    case Qt::Dialog:
        return false;
    default:
        return true; // popups, tool tips, tools, splash screens
    }
}

bool ActivationFilter::focusChanged(QWindow* now)
{
    if (!now)
        return false; // another application took the focus; where it comes back decides
    QWindow* mine = watched_ ? watched_() : nullptr;
    bool counts = false;
    if (mine && now == mine) {
        if (!firstDone_)
            counts = true;
        else if (last_ != mine && !lastUnnoticed_)
            counts = true;
        firstDone_ = true;
    }
    last_ = now;
    lastUnnoticed_ = passesUnnoticed(now);
    return counts;
}
