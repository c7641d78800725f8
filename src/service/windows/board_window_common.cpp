#include "board_window_common.h"

#include "platform/app_error.h"
#include "platform/widgets/handler_guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace board_windows
{

TiLedArrow::TiLedArrow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TiLedArrow::setActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    update();
}

void TiLedArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = active_ ? QColor(Qt::green) : QColor(0, 0x55, 0);
    const double w = width() - 1, h = height() - 1;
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

void TiLedArrow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        emit clicked();
    QWidget::mouseReleaseEvent(e);
}

QString GeneralReal(double v)
{
    return QString::number(v, 'g', 15);
}

void BoardAction(const std::function<void()>& body)
{
    RunGuarded([&] { RunUnderBusyRule(body); });
}

} // namespace board_windows
