#include "board_window_common.h"

#include "platform/widgets/handler_guard.h"
#include "platform/widgets/plot.h"

#include <QPainter>
#include <QPainterPath>

namespace board_windows
{

TiLedArrow::TiLedArrow(QWidget* parent) : TiLedRectangle(parent)
{
    setPreferredSize({60, 20});
}

void TiLedArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = shownColor();
    const double w = width() - 1, h = height() - 1;
    // Mirrors the painter about the vertical axis, so the arrow points left in right-to-left
    // layouts with the same path coordinates.
    if (layoutDirection() == Qt::RightToLeft) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    QPainterPath arrow;
    arrow.moveTo(0, h * 0.3);
    arrow.lineTo(w * 0.7, h * 0.3);
    arrow.lineTo(w * 0.7, 0);
    arrow.lineTo(w, h / 2);
    arrow.lineTo(w * 0.7, h);
    arrow.lineTo(w * 0.7, h * 0.7);
    arrow.lineTo(0, h * 0.7);
    arrow.closeSubpath();
    p.setPen(QPen(c.darker(170), 1));
    p.setBrush(c);
    p.drawPath(arrow);
}

QString GeneralReal(double v)
{
    return QString::number(v, 'g', 15);
}

// The guard is the outer call, so an error from the busy rule itself is caught as well as one from
// body.
void BoardAction(const std::function<void()>& body)
{
    RunGuarded([&] { RunUnderBusyRule(body); });
}

void ScrollingAxis::attach(TiPlot* p)
{
    plot = p;
    plot->addXAxis();
    show();
}

void ScrollingAxis::reset(double newSpan)
{
    min = 0;
    span = newSpan;
    show();
}

void ScrollingAxis::follow(double n)
{
    if (n > 0.7 * span)
        min = n - 0.7 * span;
    show();
}

void ScrollingAxis::show()
{
    if (plot)
        plot->setXRange(min, min + span);
}

} // namespace board_windows
