/*
 * Draws a rectangular lamp whose text is black or white, depending on the contrast with the
 * painted colour. Colour channels are made linear and weighted into a luminance, and two
 * luminances give the ratio that ReadableTextColor() compares. The setters store a value and
 * request a repaint, and paintEvent() takes its fill from shownColor(), so dimming affects the
 * choice of text colour too.
 */
#include "led_rectangle.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double RelativeLuminance(const QColor& c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // The lighter colour goes on top, so the argument order does not matter; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColor(const QColor& background)
{
    const QColor black(Qt::black), white(Qt::white);
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

TiLedRectangle::TiLedRectangle(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TiLedRectangle::setActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    update();
}

void TiLedRectangle::setActiveColor(const QColor& c)
{
    activeColor_ = c;
    update();
}

void TiLedRectangle::setInactiveColor(const QColor& c)
{
    inactiveColor_ = c;
    update();
}

QColor TiLedRectangle::shownColor() const
{
    return isEnabled() ? currentColor() : currentColor().darker(170);
}

void TiLedRectangle::setPreferredSize(const QSize& s)
{
    preferred_ = s;
    // Makes the layout ask for the size hint again; update() would only repaint.
    updateGeometry();
}

QSize TiLedRectangle::sizeHint() const
{
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 10;
    return {std::max(preferred_.width(), textWidth), preferred_.height()};
}

void TiLedRectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = shownColor();
    // The outline is drawn one pixel beyond the right and bottom of the rectangle, so it is shrunk
    // to stay inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(QPen(c.darker(170), 1));
    p.setBrush(c);
    p.drawRect(r);
    if (!text().isEmpty()) {
        p.setPen(ReadableTextColor(c));
        p.drawText(r, Qt::AlignCenter, text());
    }
}

void SwitchTimerLamp(TiLedRectangle& lamp, QTimer& timer)
{
    // The lamp toggles first and then decides, so a timer that was out of step falls in line.
    lamp.setActive(!lamp.active());
    if (lamp.active())
        timer.start();
    else
        timer.stop();
}
