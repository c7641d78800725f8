#pragma once
// The instruments of the Hwp board window: its lamps, a read-only value
// display with its own background, and an editable number box whose
// background marks a failed check. Each reports a change of its value whether the user or the program
// made it.
#include "platform/widgets/controls.h"
#include "platform/widgets/led_rectangle.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>

namespace hwp
{

// The window's lamps: red when lit (a failed check), green when dark, as
// narrow as their text allows.
class LedRectangle : public TiLedRectangle
{
    Q_OBJECT
  public:
    explicit LedRectangle(QWidget* parent = nullptr);
};

class AnalogDisplay : public QLabel
{
    Q_OBJECT
  public:
    explicit AnalogDisplay(int precision = 0, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double v);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);

  private:
    void render();
    double value_ = 0;
    int precision_;
    QColor background_{Qt::black};
    QColor font_{Qt::cyan};
};

class AnalogOutput : public TRxSpinEdit
{
    Q_OBJECT
  public:
    explicit AnalogOutput(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& c);
    // The colour of an edit that marks nothing.
    static QColor windowColor();

  private:
    QColor color_;
};

} // namespace hwp
