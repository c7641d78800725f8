/*
 * Keeps the lit state in lit_ and shows it as the button's icon, redrawn by repaintLamp after each
 * change.
 */
#include "lamp_button.h"

#include <QPainter>
#include <QPixmap>

TLampButton::TLampButton(const QString& text, const QColor& litColor, QWidget* parent)
    : QPushButton(text, parent), litColor_(litColor)
{
    // Otherwise Enter in a dialog could press the button and invert the lamp.
    setAutoDefault(false);
    // Connected before any handler of the window, so the lamp is inverted first.
    connect(this, &QPushButton::clicked, this, [this] { setLampLit(!lit_); });
    repaintLamp();
}

void TLampButton::setLampLit(bool on)
{
    lit_ = on;
    repaintLamp();
}

void TLampButton::repaintLamp()
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::darkGray);
    p.setBrush(lit_ ? litColor_ : litColor_.darker(300));
    p.drawEllipse(1, 1, 12, 12);
    p.end();
    setIcon(QIcon(pm));
}
