/*
 * Paints a round lamp in one of two colours; the setters store the state and request a repaint,
 * and paintEvent() draws from that state.
 */
#include "lamp.h"

#include <QPainter>

TApdStatusLight::TApdStatusLight(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TApdStatusLight::setLit(bool on)
{
    if (lit_ == on)
        return;
    lit_ = on;
    update();
}

void TApdStatusLight::setLitColor(const QColor& c)
{
    litColor_ = c;
    update();
}

void TApdStatusLight::setNotLitColor(const QColor& c)
{
    notLitColor_ = c;
    update();
}

void TApdStatusLight::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a pixel on each side for the outline: a 14 by 14 widget gets a circle 12 wide at
    // offset 1.
    const int d = qMin(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor c = currentColor();
    p.setPen(QPen(c.darker(170), 1));
    p.setBrush(c);
    p.drawEllipse(r);
}
