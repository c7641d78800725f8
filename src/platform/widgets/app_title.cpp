#include "app_title.h"

#include <QCoreApplication>

namespace
{
struct Title {
    QString name;
    QString shown;
};

Title& title()
{
    static Title t;
    return t;
}

void show(const QString& text)
{
    title().shown = text;
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(text);
}
} // namespace

QString applicationTitle()
{
    return title().shown;
}

void setApplicationTitle(const QString& t)
{
    title().name = t;
    show(t);
}

void setApplicationTitlePrefix(const QString& prefix)
{
    show(prefix + QStringLiteral(" : ") + title().name);
}
