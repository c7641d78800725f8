#include "vararozav_board_support.h"

#include "platform/app_error.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TBoardLed::TBoardLed(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(24, 16);
}

void TBoardLed::setActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    update();
}

void TBoardLed::setCaption(const QString& text)
{
    if (caption_ == text)
        return;
    caption_ = text;
    update();
}

void TBoardLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.fillRect(r, active_ ? QColor(0, 230, 0) : QColor(0, 80, 0));
    p.setPen(Qt::black);
    p.drawRect(r);
    if (!caption_.isEmpty()) {
        p.setPen(active_ ? Qt::black : Qt::white);
        p.drawText(r, Qt::AlignCenter, caption_);
    }
}

void TBoardLed::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(e);
}

QString DollarHex8(uint32_t value)
{
    return QStringLiteral("$") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}
