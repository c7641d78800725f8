/*
 * Keeps the title in one function-local static and passes changes to QCoreApplication once it
 * exists.
 */
#include "app_title.h"

#include <QCoreApplication>

namespace
{
QString& title()
{
    static QString t;
    return t;
}
} // namespace

QString applicationTitle()
{
    return title();
}

void setApplicationTitle(const QString& t)
{
    title() = t;
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(t);
}
