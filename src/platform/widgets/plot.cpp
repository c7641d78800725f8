/*
 * Points added to a channel go into its deque and mark it dirty, and a single queued updateNow()
 * draws them later. That update thins each dirty channel into the list its series shows, fits the
 * axis ranges to the bounds found while thinning, and replaces the curves. The order matters,
 * because fitAxes() reads those bounds and not the points themselves. An axis whose range changes
 * relabels itself through PlotTicks(), and a resize only alters how many ticks it may have.
 */
#include "plot.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

// For 0..10 with 7 ticks raw is 1.67 and mag is 1, so the step becomes 2 and the ticks are 0, 2,
// 4, 6, 8 and 10.
std::vector<PlotTick> PlotTicks(double lo, double hi, int maxTicks, bool wholeNumbers)
{
    std::vector<PlotTick> ticks;
    // A single tick would divide by zero below, and an empty, reversed or non-finite range has no
    // logarithm to take, so these get no ticks.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || maxTicks < 2)
        return ticks;
    // The smallest of 1, 2 and 5 times a power of ten that keeps the count in bounds.
    const double raw = (hi - lo) / (maxTicks - 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays in force when raw is above 5 * mag: a raw step of 7 gives 10.
    double step = 10 * mag;
    for (double m : {1.0, 2.0, 5.0})
        if (m * mag >= raw * (1 - 1e-9)) {
            step = m * mag;
            break;
        }
    if (wholeNumbers)
        step = std::max(step, 1.0);
    // Just enough decimals to tell neighbouring ticks apart: step 0.5 gives 1, step 20 gives 0.
    const int decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    // Tick k is k steps from zero, so the values never drift and zero is a plain "0".
    const auto first = int64_t(std::ceil(lo / step - 1e-9));
    // The slack of a billionth of a step keeps a tick lying exactly on lo or hi from being lost to
    // rounding: -1..1 with step 0.5 gives k from -2 to 2.
    const auto last = int64_t(std::floor(hi / step + 1e-9));
    for (int64_t k = first; k <= last; ++k) {
        const double v = double(k) * step;
        ticks.push_back({k == 0 ? 0.0 : v, k == 0 ? QStringLiteral("0") : QString::number(v, 'f', decimals)});
    }
    return ticks;
}

namespace
{

constexpr int kMaxXTicks = 11;
constexpr int kMaxYTicks = 7;
// Room a label needs along its axis, so a narrow plot gets fewer ticks
// rather than labels cut to "...".
constexpr int kXLabelRoom = 70;
constexpr int kYLabelRoom = 36;
// The tick settings live on the axis as dynamic properties, so that relabel() needs nothing but
// the axis when a range change calls it.
const char kMaxTicksProperty[] = "maxTicks";
const char kWholeNumbersProperty[] = "wholeNumbers";

// The old labels go first, since a category axis takes a new one only if its text is unused and
// its value lies above the last; PlotTicks() delivers them in rising order.
void relabel(QCategoryAxis* axis)
{
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    axis->setStartValue(axis->min());
    for (const PlotTick& t : PlotTicks(axis->min(), axis->max(), axis->property(kMaxTicksProperty).toInt(),
                                       axis->property(kWholeNumbersProperty).toBool()))
        axis->append(t.label, t.value);
}

// The axis labels itself with round values whenever its range changes, the
// panel's own range settings included.
QCategoryAxis* newAxis(int maxTicks, bool wholeNumbers = false)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setProperty(kMaxTicksProperty, maxTicks);
    axis->setProperty(kWholeNumbersProperty, wholeNumbers);
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis] { relabel(axis); });
    return axis;
}

// Relabels directly because a new tick count leaves the range as it was, so rangeChanged would not
// fire. An unchanged count returns early, which keeps most resize steps cheap.
void setMaxTicks(QValueAxis* axis, int maxTicks)
{
    auto* a = qobject_cast<QCategoryAxis*>(axis);
    if (!a || a->property(kMaxTicksProperty).toInt() == maxTicks)
        return;
    a->setProperty(kMaxTicksProperty, maxTicks);
    relabel(a);
}

} // namespace

TiPlot::TiPlot(QWidget* parent) : QWidget(parent), chart_(new QChart), yAxis_(newAxis(kMaxYTicks))
{
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    // Setting the range also puts the first labels on the axis, through the connection made in
    // newAxis().
    yAxis_->setRange(-1, 1);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing, false);
    // Every curve changes its shape at every update: a scene index would only be rebuilt.
    view_->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view_);
}

TiPlot::~TiPlot() = default;

void TiPlot::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitTicksToSize();
}

// A plot 200 high gets 200 / 36 = 5 ticks on the Y axis. The lower bound of 2 is the least
// PlotTicks() accepts.
void TiPlot::fitTicksToSize()
{
    setMaxTicks(yAxis_, std::clamp(height() / kYLabelRoom, 2, kMaxYTicks));
    for (QValueAxis* a : xAxes_)
        setMaxTicks(a, std::clamp(width() / kXLabelRoom, 2, kMaxXTicks));
}

int TiPlot::addChannel(const QString& title)
{
    Channel c;
    c.title = title;
    c.series = new QLineSeries;
    c.series->setName(title);
    // The series has to be in the chart before it can be attached to an axis.
    chart_->addSeries(c.series);
    // Thin lines take the painter's fast path; curves of many points stay cheap.
    QPen pen = c.series->pen();
    pen.setWidth(1);
    pen.setCosmetic(true);
    c.series->setPen(pen);
    c.series->attachAxis(yAxis_);
    attach(c);
    channels_.push_back(std::move(c));
    return int(channels_.size()) - 1;
}

// Curves follow the first X axis only. A channel added before there is one stays unattached until
// addXAxis() creates it.
void TiPlot::attach(Channel& c)
{
    if (!xAxes_.empty())
        c.series->attachAxis(xAxes_.front());
}

void TiPlot::deleteAllChannels()
{
    for (Channel& c : channels_) {
        // Removing a series hands its ownership back from the chart, hence the delete. An update
        // still queued finds no dirty channel and does nothing.
        chart_->removeSeries(c.series);
        delete c.series;
    }
    channels_.clear();
}

QString TiPlot::channelTitle(int channel) const
{
    if (channel < 0 || channel >= channelCount())
        return {};
    return channels_[size_t(channel)].title;
}

int TiPlot::addXAxis(const QString& title, bool wholeNumbers)
{
    QValueAxis* axis = newAxis(kMaxXTicks, wholeNumbers);
    axis->setTitleText(title);
    chart_->addAxis(axis, Qt::AlignBottom);
    xAxes_.push_back(axis);
    fitTicksToSize();
    if (xAxes_.size() == 1)
        for (Channel& c : channels_)
            attach(c);
    // Fitted exactly, so the new axis starts with the same range as the others; a range fixed
    // earlier by setXRange() is applied here too.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    fitAxes(true, &x0, &x1, &y0, &y1);
    setRanges(x0, x1, y0, y1);
    return int(xAxes_.size()) - 1;
}

// The channels keep their points, and the next addXAxis() attaches them again because it then
// makes the first axis.
void TiPlot::deleteAllXAxes()
{
    for (QValueAxis* a : xAxes_) {
        chart_->removeAxis(a);
        delete a;
    }
    xAxes_.clear();
}

void TiPlot::reset()
{
    for (Channel& c : channels_) {
        c.points.clear();
        c.points.shrink_to_fit();
        c.dirty = true;
    }
    updateNow();
    // updateNow() returns early when there are no channels, so the axes are put back here: to
    // 0..1.1 and -1.2..1.2, unless a range is fixed.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    fitAxes(true, &x0, &x1, &y0, &y1);
    setRanges(x0, x1, y0, y1);
}

void TiPlot::addXY(int channel, double x, double y)
{
    if (channel < 0 || channel >= channelCount())
        return;
    Channel& c = channels_[size_t(channel)];
    c.points.emplace_back(x, y);
    // The limit is never below kMinHistory, so the oldest points go and the one just added stays.
    while (int(c.points.size()) > historyLimit_)
        c.points.pop_front();
    c.dirty = true;
    scheduleUpdate();
}

void TiPlot::setHistoryLimit(int points)
{
    historyLimit_ = std::max(points, int(kMinHistory));
    for (Channel& c : channels_) {
        while (int(c.points.size()) > historyLimit_) {
            c.points.pop_front();
            c.dirty = true;
        }
    }
    scheduleUpdate();
}

int TiPlot::pointCount(int channel) const
{
    if (channel < 0 || channel >= channelCount())
        return 0;
    return int(channels_[size_t(channel)].points.size());
}

QPointF TiPlot::point(int channel, int i) const
{
    // pointCount() is 0 for a channel that does not exist, so this check covers a bad channel as
    // well as a bad index.
    if (i < 0 || i >= pointCount(channel))
        return {};
    return channels_[size_t(channel)].points[size_t(i)];
}

QPointF TiPlot::lastPoint(int channel) const
{
    const int n = pointCount(channel);
    return n > 0 ? point(channel, n - 1) : QPointF();
}

// However many points arrive before the event loop runs, one call is queued. Being queued on this
// object, it is dropped if the plot is destroyed first.
void TiPlot::scheduleUpdate()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, &TiPlot::updateNow, Qt::QueuedConnection);
}

// Rounded down to an even number because thin() draws in pairs: 10 channels get 600 each, 13 get
// 460 (from 461), and from 60 on each gets 100, even if the sum then exceeds the budget.
int TiPlot::drawnPerChannel() const
{
    const int n = std::max(channelCount(), 1);
    return std::clamp(kDrawnBudget / n, int(kMinDrawnPerChannel), int(kMaxDrawnPerChannel)) / 2 * 2;
}

void TiPlot::thin(Channel& c)
{
    const auto& pts = c.points;
    const size_t n = pts.size();
    QList<QPointF>& out = c.drawn;
    out.clear();
    c.dirty = false;
    // The bounds keep their old values here, which is harmless because fitAxes() skips channels
    // without points.
    if (n == 0)
        return;
    c.x0 = c.x1 = pts.front().x();
    c.y0 = c.y1 = pts.front().y();
    auto widen = [&c](const QPointF& p) {
        c.x0 = std::min(c.x0, p.x());
        c.x1 = std::max(c.x1, p.x());
        c.y0 = std::min(c.y0, p.y());
        c.y1 = std::max(c.y1, p.y());
    };
    const size_t drawn = size_t(drawnPerChannel());
    if (n <= drawn) {
        out.reserve(qsizetype(n));
        for (const QPointF& p : pts) {
            widen(p);
            out.append(p);
        }
        return;
    }
    // Each stretch contributes its lowest and its highest point, in their
    // order, so spikes stay visible however many points there are.
    const size_t stretches = drawn / 2;
    out.reserve(qsizetype(drawn));
    auto it = pts.begin();
    for (size_t s = 0; s < stretches; ++s) {
        // Computed from running totals so that the lengths add up to exactly n: 1000 points in 300
        // stretches give 3, 3, 4 and so on. As n exceeds drawn, no stretch is shorter than 2.
        const size_t len = (s + 1) * n / stretches - s * n / stretches;
        auto lo = it, hi = it;
        size_t loAt = 0, hiAt = 0;
        for (size_t i = 0; i < len; ++i, ++it) {
            widen(*it);
            if (it->y() < lo->y()) {
                lo = it;
                loAt = i;
            }
            if (it->y() > hi->y()) {
                hi = it;
                hiAt = i;
            }
        }
        // The comparisons above are strict, so in a flat stretch both stay at its first point,
        // which is then drawn once.
        if (loAt == hiAt) {
            out.append(*lo);
        } else {
            out.append(loAt < hiAt ? *lo : *hi);
            out.append(loAt < hiAt ? *hi : *lo);
        }
    }
}

// Fills in the ranges to show and returns whether they differ enough from the current ones to be
// set. Hidden channels count too.
bool TiPlot::fitAxes(bool exact, double* nx0, double* nx1, double* ny0, double* ny1) const
{
    // The bounds start out reversed, so x0 > x1 afterwards means that no channel had a point.
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const Channel& c : channels_) {
        if (c.points.empty())
            continue;
        x0 = std::min(x0, c.x0);
        x1 = std::max(x1, c.x1);
        y0 = std::min(y0, c.y0);
        y1 = std::max(y1, c.y1);
    }
    if (x0 > x1) {
        x0 = 0;
        x1 = 1;
        y0 = -1;
        y1 = 1;
        // Has to be set before the lambda below, which captures it by value.
        exact = true;
    }
    // Keep a range while the data fits it and fills most of it; a new range
    // leaves room for the next tenth, so it changes seldom.
    auto fit = [exact](double lo, double hi, double curLo, double curHi, bool growsUp, double* outLo,
                       double* outHi) {
        // Data of a single value still gets a visible range: 5 alone on the Y axis becomes
        // 4.9..5.1.
        const double span = std::max(hi - lo, 1.0);
        const double cur = curHi - curLo;
        const bool inside = lo >= curLo && hi <= curHi;
        // Loose means that over a quarter of the range is unused. With 0..110 shown on X, data up
        // to 100 keeps it, while data up to 120 gives 0..132.
        const bool loose = (lo - curLo) + (curHi - hi) > 0.25 * cur;
        *outLo = curLo;
        *outHi = curHi;
        if (!exact && inside && !loose)
            return false;
        const double room = 0.1 * span;
        *outLo = growsUp ? lo : lo - room;
        *outHi = hi + room;
        return true;
    };
    const double cx0 = xAxes_.empty() ? 0 : xAxes_.front()->min();
    const double cx1 = xAxes_.empty() ? 1 : xAxes_.front()->max();
    bool xChanged = !xAxes_.empty() && fit(x0, x1, cx0, cx1, true, nx0, nx1);
    bool yChanged = fit(y0, y1, yAxis_->min(), yAxis_->max(), false, ny0, ny1);
    // A fixed range overrides the fit, and counts as a change only while the axis shows something
    // else.
    if (fixedX_) {
        *nx0 = fx0_;
        *nx1 = fx1_;
        xChanged = !xAxes_.empty() && (cx0 != fx0_ || cx1 != fx1_);
    }
    if (fixedY_) {
        *ny0 = fy0_;
        *ny1 = fy1_;
        yChanged = yAxis_->min() != fy0_ || yAxis_->max() != fy1_;
    }
    if (xAxes_.empty()) {
        *nx0 = cx0;
        *nx1 = cx1;
    }
    return xChanged || yChanged;
}

void TiPlot::setXRange(double lo, double hi)
{
    fixedX_ = true;
    fx0_ = lo;
    // An empty or reversed range is widened to one unit, so 5..5 shows 5..6. Without an X axis the
    // values wait for addXAxis().
    fx1_ = hi > lo ? hi : lo + 1;
    for (QValueAxis* a : xAxes_)
        a->setRange(fx0_, fx1_);
}

std::pair<double, double> TiPlot::xRange() const
{
    if (xAxes_.empty())
        return {0, 0};
    return {xAxes_.front()->min(), xAxes_.front()->max()};
}

void TiPlot::setYRange(double lo, double hi)
{
    fixedY_ = true;
    fy0_ = lo;
    fy1_ = hi > lo ? hi : lo + 1;
    yAxis_->setRange(fy0_, fy1_);
}

void TiPlot::clearYRange()
{
    fixedY_ = false;
    // updateNow() does not look at the axes unless some channel is dirty, so all are marked to
    // have the Y range fitted again.
    for (Channel& c : channels_)
        c.dirty = true;
    scheduleUpdate();
}

// A hidden channel still collects points; its legend marker is switched along with the curve.
void TiPlot::setChannelVisible(int channel, bool on)
{
    if (channel < 0 || channel >= channelCount())
        return;
    QLineSeries* series = channels_[size_t(channel)].series;
    series->setVisible(on);
    for (QLegendMarker* m : chart_->legend()->markers(series))
        m->setVisible(on);
}

bool TiPlot::channelVisible(int channel) const
{
    return channel >= 0 && channel < channelCount() && channels_[size_t(channel)].series->isVisible();
}

void TiPlot::setChannelTitle(int channel, const QString& title)
{
    if (channel < 0 || channel >= channelCount())
        return;
    channels_[size_t(channel)].title = title;
    channels_[size_t(channel)].series->setName(title);
}

void TiPlot::setLegendVisible(bool on)
{
    chart_->legend()->setVisible(on);
}

void TiPlot::setRanges(double x0, double x1, double y0, double y1)
{
    for (QValueAxis* a : xAxes_)
        a->setRange(x0, x1);
    yAxis_->setRange(y0, y1);
}

void TiPlot::updateNow()
{
    // Cleared first, so that points added from here on queue an update of their own.
    updatePending_ = false;
    std::vector<Channel*> changed;
    for (Channel& c : channels_) {
        if (c.dirty) {
            thin(c);
            changed.push_back(&c);
        }
    }
    if (changed.empty())
        return;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (fitAxes(false, &x0, &x1, &y0, &y1)) {
        // New ranges make every curve lay itself out again; an empty curve
        // skips that, so the curves are emptied first and laid out once.
        for (Channel& c : channels_)
            if (c.series->count() > 0)
                c.series->clear();
        setRanges(x0, x1, y0, y1);
        for (Channel& c : channels_)
            c.series->replace(c.drawn);
        return;
    }
    // With the ranges kept, only the channels that got new points are handed to the chart.
    for (Channel* c : changed)
        c->series->replace(c->drawn);
}
