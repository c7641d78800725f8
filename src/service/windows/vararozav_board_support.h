#pragma once
// What the board and test windows of the service terminal share: a lamp that
// can carry a centre label and be clicked (the instrument pack's LED), and the
// number formats the engineers read.
#include "service/protocol/terminal_context.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TBoardLed : public QWidget
{
    Q_OBJECT
  public:
    explicit TBoardLed(QWidget* parent = nullptr);

    bool active() const { return active_; } // lit
    void setActive(bool on);
    QString caption() const { return caption_; }
    void setCaption(const QString& text);
    // A lamp a click switches shows what the click will do.
    void refreshClickLabel() { setCaption(active_ ? QStringLiteral("Off") : QStringLiteral("On")); }

    QSize sizeHint() const override { return {34, 22}; }

  signals:
    void clicked(); // user only

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool active_ = false;
    QString caption_;
};

// "$" and eight upper-case hexadecimal digits.
QString DollarHex8(uint32_t value);
