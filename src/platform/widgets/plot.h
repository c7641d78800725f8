#pragma once
// The plot of the stand windows and the panels: numbered channels (curves)
// drawn over one X axis, points added one at a time.
//
// Each channel keeps only its newest historyLimit() points (at least
// kMinHistory), so a plot fed for a whole shift stays fast and its memory
// flat. What is drawn is thinned to a few hundred points a channel (the
// lowest and highest value of each stretch), which a screen cannot tell
// apart from the full curve. Added points are drawn together once the
// program returns to its event loop, or at once with updateNow(). The axes
// grow in steps, so most new points do not make the chart lay out anew.
#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <deque>
#include <utility>
#include <vector>

// Axis ticks: evenly spaced round values (1, 2 or 5 times a power of ten)
// inside lo..hi, at most maxTicks of them; with whole numbers, no step below 1
// (an axis that counts things has no 1.5).
struct PlotTick {
    double value;
    QString label;
};
std::vector<PlotTick> PlotTicks(double lo, double hi, int maxTicks, bool wholeNumbers = false);

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class TiPlot : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int kMinHistory = 10000;
    // Points drawn at most, over all channels (pairs of lowest and highest
    // of a stretch), and at least and at most per channel: what a chart
    // redraws per update stays the same however many points are kept.
    static constexpr int kDrawnBudget = 6000;
    static constexpr int kMinDrawnPerChannel = 100;
    static constexpr int kMaxDrawnPerChannel = 600;
    int drawnPerChannel() const;

    explicit TiPlot(QWidget* parent = nullptr);
    ~TiPlot() override;

    // Returns the new channel's index (channels count from 0).
    int addChannel(const QString& title = {});
    void deleteAllChannels();
    int channelCount() const { return int(channels_.size()); }
    QString channelTitle(int channel) const;

    // An axis of whole numbers (a count) is labelled in whole numbers only.
    int addXAxis(const QString& title = {}, bool wholeNumbers = false);
    void deleteAllXAxes();
    int xAxisCount() const { return int(xAxes_.size()); }

    // Empties every channel; channels and axes stay.
    void reset();
    // A point on a channel that does not exist is dropped.
    void addXY(int channel, double x, double y);

    void setHistoryLimit(int points); // raised to kMinHistory when below it
    int historyLimit() const { return historyLimit_; }
    int pointCount(int channel) const;
    // Point i of the channel, oldest first.
    QPointF point(int channel, int i) const;
    QPointF lastPoint(int channel) const;

    // Draws what was added since the last drawing.
    void updateNow();

    // An axis given a range keeps it whatever the points are; clearing
    // gives it back to the points.
    void setXRange(double lo, double hi);
    // The range the first x axis shows (0..0 without one).
    std::pair<double, double> xRange() const;
    void setYRange(double lo, double hi);
    void clearYRange();
    // Shown channels are drawn and listed in the legend; hidden ones neither.
    void setChannelVisible(int channel, bool on);
    bool channelVisible(int channel) const;
    void setChannelTitle(int channel, const QString& title);
    void setLegendVisible(bool on);

    QChart* chart() const { return chart_; }
    QChartView* view() const { return view_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void fitTicksToSize();
    struct Channel {
        QString title;
        QLineSeries* series = nullptr;
        std::deque<QPointF> points;
        QList<QPointF> drawn; // what the series shows
        bool dirty = false;
        // Bounds of the points, found while they are thinned for drawing.
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    void scheduleUpdate();
    void attach(Channel& c);
    void thin(Channel& c);
    // New axis ranges, when the data no longer fits the current ones (or exact).
    bool fitAxes(bool exact, double* x0, double* x1, double* y0, double* y1) const;
    void setRanges(double x0, double x1, double y0, double y1);

    QChart* chart_;
    QChartView* view_;
    QValueAxis* yAxis_;
    std::vector<QValueAxis*> xAxes_;
    std::vector<Channel> channels_;
    int historyLimit_ = kMinHistory;
    bool fixedX_ = false, fixedY_ = false;
    double fx0_ = 0, fx1_ = 1, fy0_ = -1, fy1_ = 1;
    bool updatePending_ = false;
};
