#pragma once
// What the insulation, speed-sensor and error-buffer windows share: the
// instrument pack's lamps (a rectangle with a centre text that the user
// clicks, an arrow), the plots' scrolling x axis and the number format engineers read.
#include "service/protocol/terminal_context.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace board_windows
{

// A rectangular lamp with a centre text; a click by the user only reports it,
// the window decides what the lamp shows.
class TiLedRectangle : public QWidget
{
    Q_OBJECT
  public:
    explicit TiLedRectangle(QWidget* parent = nullptr);

    bool active() const { return active_; }
    void setActive(bool on);
    QString centerText() const { return text_; }
    void setCenterText(const QString& text);
    void setActiveColor(const QColor& c);
    void setInactiveColor(const QColor& c);
    QColor activeColor() const { return activeColor_; }
    QColor inactiveColor() const { return inactiveColor_; }
    QColor currentColor() const { return active_ ? activeColor_ : inactiveColor_; }
    // The centre text of a lamp that shows its own state by a pair of words.
    void showState(const QString& onText, const QString& offText)
    {
        setCenterText(active_ ? onText : offText);
    }

    QSize sizeHint() const override { return {40, 20}; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool active_ = false;
    QString text_;
    QColor activeColor_{Qt::green};
    QColor inactiveColor_{QColor(0, 0x55, 0)};
};

// An arrow lamp: lit or dark; a click by the user only reports it.
class TiLedArrow : public QWidget
{
    Q_OBJECT
  public:
    explicit TiLedArrow(QWidget* parent = nullptr);
    bool active() const { return active_; }
    void setActive(bool on);
    QSize sizeHint() const override { return {60, 20}; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool active_ = false;
};

// The x axis of a plot fed one sample at a time: once the newest sample is
// past 70 % of the span, the axis follows it.
struct ScrollingAxis {
    double min = 0;
    double span = 100;
    void reset(double newSpan)
    {
        min = 0;
        span = newSpan;
    }
    void follow(double n)
    {
        if (n > 0.7 * span)
            min = n - 0.7 * span;
    }
};

// A real number the way the bench always wrote them: up to 15 significant digits.
QString GeneralReal(double v);

// The user action of a button: the busy rule, and any error shown in a message box.
void BoardAction(const std::function<void()>& body);

} // namespace board_windows
