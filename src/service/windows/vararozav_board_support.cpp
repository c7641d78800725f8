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

bool RunServiceCommandAs(ServiceTerminalForm* form, uint8_t group, uint8_t command, const QString& logLine,
                         const std::vector<uint32_t>& args,
                         const std::function<void(const T_ExtendBiosVar&)>& apply)
{
    const ServiceCommandInfo* info = FindServiceCommand(group, command);
    if (!info)
        throw AppError(QStringLiteral("Неизвестная сервисная команда (%1, %2)").arg(group).arg(command));

    T_ExtendBiosVar request;
    ServiceMemo* total = form->memoTotal();
    if (total)
        request.total_line = total->addLine(logLine);
    PrepareRequest(form, request, info->wordsOut, info->wordsIn);
    request.group = group;
    request.command = command;
    std::copy_n(args.begin(), std::min<size_t>(args.size(), kMaxServiceWords), request.data_out);

    const bool ok = info->kind == ServiceCommandKind::Normal ? ExecuteCommand(form, request)
                                                             : ExecuteSetupCommand(form, request);
    if (!ok)
        return false;
    if (apply)
        apply(request);
    if (total)
        total->appendToLine(request.total_line, QStringLiteral("Ok"));
    return true;
}

QString DollarHex8(uint32_t value)
{
    return QStringLiteral("$") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}
