#pragma once
// The instrument pack's rectangular LED: lit or dark, each state with its own
// colour, a centre text, and a click that only reports itself (the window
// decides what the lamp shows). The text is drawn black or white, whichever
// reads better on the colour the lamp shows, so it stays legible on every
// lamp colour a window picks.
#include <QAbstractButton>
#include <QColor>

class QTimer;

// WCAG relative luminance of a colour (0 black .. 1 white).
double RelativeLuminance(const QColor& c);
// WCAG contrast ratio of two colours (1 .. 21).
double ContrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever contrasts more with the background (at least 4.58:1).
QColor ReadableTextColor(const QColor& background);

class TiLedRectangle : public QAbstractButton
{
    Q_OBJECT
  public:
    explicit TiLedRectangle(QWidget* parent = nullptr);

    bool active() const { return active_; }
    void setActive(bool on);
    QString centerText() const { return text(); }
    void setCenterText(const QString& t) { setText(t); }
    // The centre text of a lamp that shows its own state by a pair of words.
    void showState(const QString& onText, const QString& offText) { setText(active_ ? onText : offText); }

    void setActiveColor(const QColor& c);
    void setInactiveColor(const QColor& c);
    QColor currentColor() const { return active_ ? activeColor_ : inactiveColor_; }
    // What is painted: the current colour, dimmed while the lamp is disabled.
    QColor shownColor() const;
    QColor textColor() const { return ReadableTextColor(shownColor()); }

    // The size the lamp asks for when its text is narrower.
    void setPreferredSize(const QSize& s);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool active_ = false;
    QColor activeColor_{Qt::green};
    QColor inactiveColor_{QColor(0, 0x55, 0)};
    QSize preferred_{40, 20};
};

// A lamp that switches a timer, as the automatic refreshes have it: a click
// toggles the lamp, and the timer runs exactly while the lamp is lit.
void SwitchTimerLamp(TiLedRectangle& lamp, QTimer& timer);
