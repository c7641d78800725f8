#include "hwp_instruments.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace hwp
{

// ---- LedRectangle

LedRectangle::LedRectangle(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void LedRectangle::setActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    update();
}

void LedRectangle::setActiveColor(const QColor& c)
{
    activeColor_ = c;
    update();
}

void LedRectangle::setInactiveColor(const QColor& c)
{
    inactiveColor_ = c;
    update();
}

QSize LedRectangle::sizeHint() const
{
    const int w = text().isEmpty() ? 18 : std::max(30, fontMetrics().horizontalAdvance(text()) + 10);
    return {w, 16};
}

void LedRectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.fillRect(r, isEnabled() ? currentColor() : currentColor().darker(150));
    p.setPen(Qt::darkGray);
    p.drawRect(r);
    if (!text().isEmpty()) {
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, text());
    }
}

// ---- AnalogDisplay

AnalogDisplay::AnalogDisplay(int precision, QWidget* parent) : QLabel(parent), precision_(precision)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMinimumWidth(60);
    render();
}

void AnalogDisplay::setValue(double v)
{
    value_ = v;
    render();
}

void AnalogDisplay::setBackgroundColor(const QColor& c)
{
    background_ = c;
    render();
}

void AnalogDisplay::render()
{
    setText(QString::number(value_, 'f', precision_));
    setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; padding: 1px 3px; }")
                      .arg(background_.name(), font_.name()));
}

// ---- AnalogOutput

AnalogOutput::AnalogOutput(QWidget* parent) : TRxSpinEdit(-1.0e9, 1.0e9, 0, 0, parent), color_(windowColor())
{
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignRight);
    setMinimumWidth(56);
}

QColor AnalogOutput::windowColor()
{
    return QApplication::palette().color(QPalette::Base);
}

void AnalogOutput::setColor(const QColor& c)
{
    color_ = c;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, c);
    setPalette(pal);
}

} // namespace hwp
