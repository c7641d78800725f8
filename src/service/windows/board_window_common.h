#pragma once
// What the insulation, speed-sensor and error-buffer windows share: the
// instrument pack's arrow lamp, the plots' scrolling x axis and the number
// format engineers read.
#include "platform/widgets/led_rectangle.h"
#include "service/protocol/terminal_context.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TiPlot;

namespace board_windows
{

// An arrow lamp: the rectangular lamp's state, colours and click, drawn as an arrow.
class TiLedArrow : public TiLedRectangle
{
    Q_OBJECT
  public:
    explicit TiLedArrow(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

// The x axis of a plot fed one sample at a time: the plot shows `span`
// from `min`, and once the newest sample is past 70 % of the span, the axis
// follows it.
struct ScrollingAxis {
    double min = 0;
    double span = 100;
    TiPlot* plot = nullptr;
    // Gives the plot its x axis and shows the span on it.
    void attach(TiPlot* p);
    void reset(double newSpan);
    void follow(double n);

  private:
    void show();
};

// A real number the way the bench always wrote them: up to 15 significant digits.
QString GeneralReal(double v);

// The user action of a button: the busy rule, and any error shown in a message box.
void BoardAction(const std::function<void()>& body);

} // namespace board_windows
