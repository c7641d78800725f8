#pragma once
// A push button with a lamp of its own: a click inverts the lamp first, then
// runs whatever the window connected to the click.
#include <QColor>
#include <QPushButton>

class TLampButton : public QPushButton
{
    Q_OBJECT
  public:
    TLampButton(const QString& text, const QColor& litColor, QWidget* parent = nullptr);

    bool lampLit() const { return lit_; }
    void setLampLit(bool on);
    QColor litColor() const { return litColor_; }

  private:
    void repaintLamp();

    QColor litColor_;
    bool lit_ = false;
};
