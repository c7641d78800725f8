/*
 * Builds a top-level window around an empty tab widget and centres it on the primary screen
 * whenever the program shows it.
 */
#include "vararozav_tk.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

TVArarozav_TkForm::TVArarozav_TkForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VArarozav_TkForm"));
    setWindowTitle(QStringLiteral("Plane Tk ..."));
    auto* v = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1);
    resize(480, 360);
}

void TVArarozav_TkForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimizing;
    // skipping them keeps the place the user chose.
    if (!e->spontaneous())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
}
