/*
 * Sets up the Hwp window's lamps, value display and number box. The display keeps its value and
 * background as fields and redraws both through render on a change, while the number box shows its
 * mark through its own palette.
 */
#include "hwp_instruments.h"

#include "platform/ticks.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace hwp
{

// ---- LedRectangle

LedRectangle::LedRectangle(QWidget* parent) : TiLedRectangle(parent)
{
    setActiveColor(Qt::red);
    setInactiveColor(Qt::green);
    setPreferredSize({18, 16});
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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
    // Rounds half to even before formatting, so with precision 0 a value of 2.5 shows as 2 and 3.5
    // as 4.
    setText(QString::number(RoundHalfEvenTo(value_, precision_), 'f', precision_));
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
    // Changes a copy of this widget's palette, so other edits keep their background; color_ holds
    // the same colour for callers that ask for the mark.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, c);
    setPalette(pal);
}

} // namespace hwp
