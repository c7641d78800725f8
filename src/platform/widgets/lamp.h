#pragma once
// A status lamp: a small round light that is either lit or not, each state
// with its own colour (the stands light theirs red on green, the link lamp
// purple on green).
#include <QColor>
#include <QWidget>

class TApdStatusLight : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool lit READ lit WRITE setLit)
  public:
    explicit TApdStatusLight(QWidget* parent = nullptr);

    bool lit() const { return lit_; }
    void setLit(bool on);

    QColor litColor() const { return litColor_; }
    void setLitColor(const QColor& c);
    QColor notLitColor() const { return notLitColor_; }
    void setNotLitColor(const QColor& c);
    // The colour the lamp shows now.
    QColor currentColor() const { return lit_ ? litColor_ : notLitColor_; }

    QSize sizeHint() const override { return {14, 14}; }
    QSize minimumSizeHint() const override { return {10, 10}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool lit_ = false;
    QColor litColor_{Qt::red};
    QColor notLitColor_{Qt::green};
};
