#include "board_window_common.h"

#include "platform/app_error.h"
#include "platform/widgets/handler_guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace board_windows
{

TiLedRectangle::TiLedRectangle(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TiLedRectangle::setActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    update();
}

void TiLedRectangle::setCenterText(const QString& text)
{
    text_ = text;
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

void TiLedRectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = isEnabled() ? currentColor() : currentColor().darker(180);
    p.setPen(QPen(c.darker(170), 1));
    p.setBrush(c);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(c.lightness() > 128 ? Qt::black : Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void TiLedRectangle::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        emit clicked();
    QWidget::mouseReleaseEvent(e);
}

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

bool RunBoardCommand(ServiceTerminalForm* form, uint8_t group, uint8_t command,
                     const std::vector<uint32_t>& args,
                     const std::function<void(const T_ExtendBiosVar&)>& apply, uint8_t wordsOut)
{
    const ServiceCommandInfo* info = FindServiceCommand(group, command);
    if (!info)
        throw AppError(QStringLiteral("Неизвестная сервисная команда (%1, %2)").arg(group).arg(command));
    if (!form)
        throw AppError(QStringLiteral("Сервисное окно закрыто"));

    T_ExtendBiosVar request;
    if (ServiceMemo* total = form->memoTotal())
        request.total_line = total->addLine(info->logLine());
    PrepareRequest(form, request, wordsOut ? wordsOut : info->wordsOut, info->wordsIn);
    request.group = group;
    request.command = command;
    std::copy_n(args.begin(), std::min<size_t>(args.size(), kMaxServiceWords), request.data_out);

    const bool ok = info->kind == ServiceCommandKind::Normal ? ExecuteCommand(form, request)
                                                             : ExecuteSetupCommand(form, request);
    if (!ok)
        return false;
    if (apply)
        apply(request);
    if (request.memo_total) {
        if (request.total_line)
            request.memo_total->appendToLine(request.total_line, QStringLiteral("Ok"));
        else
            request.memo_total->appendToLast(QStringLiteral("Ok"));
    }
    return true;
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
