#include "plot.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

TiPlot::TiPlot(QWidget* parent) : QWidget(parent), chart_(new QChart), yAxis_(new QValueAxis)
{
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    yAxis_->setLabelFormat(QStringLiteral("%.0f"));
    yAxis_->setRange(-1, 1);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing, false);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view_);
}

TiPlot::~TiPlot() = default;

int TiPlot::addChannel(const QString& title)
{
    Channel c;
    c.title = title;
    c.series = new QLineSeries;
    c.series->setName(title);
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

void TiPlot::attach(Channel& c)
{
    if (!xAxes_.empty())
        c.series->attachAxis(xAxes_.front());
}

void TiPlot::deleteAllChannels()
{
    for (Channel& c : channels_) {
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

int TiPlot::addXAxis(const QString& title)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    chart_->addAxis(axis, Qt::AlignBottom);
    xAxes_.push_back(axis);
    if (xAxes_.size() == 1)
        for (Channel& c : channels_)
            attach(c);
    fitAxes(true);
    return int(xAxes_.size()) - 1;
}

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
    fitAxes(true);
}

void TiPlot::addXY(int channel, double x, double y)
{
    if (channel < 0 || channel >= channelCount())
        return;
    Channel& c = channels_[size_t(channel)];
    c.points.emplace_back(x, y);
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
    if (i < 0 || i >= pointCount(channel))
        return {};
    return channels_[size_t(channel)].points[size_t(i)];
}

QPointF TiPlot::lastPoint(int channel) const
{
    const int n = pointCount(channel);
    return n > 0 ? point(channel, n - 1) : QPointF();
}

void TiPlot::scheduleUpdate()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, &TiPlot::updateNow, Qt::QueuedConnection);
}

void TiPlot::drawChannel(Channel& c)
{
    const auto& pts = c.points;
    const size_t n = pts.size();
    scratch_.clear();
    c.dirty = false;
    if (n == 0) {
        c.series->replace(scratch_);
        return;
    }
    c.x0 = c.x1 = pts.front().x();
    c.y0 = c.y1 = pts.front().y();
    auto widen = [&c](const QPointF& p) {
        c.x0 = std::min(c.x0, p.x());
        c.x1 = std::max(c.x1, p.x());
        c.y0 = std::min(c.y0, p.y());
        c.y1 = std::max(c.y1, p.y());
    };
    if (n <= size_t(kDrawnPoints)) {
        scratch_.reserve(qsizetype(n));
        for (const QPointF& p : pts) {
            widen(p);
            scratch_.append(p);
        }
    } else {
        // Each stretch contributes its lowest and its highest point, in
        // their order, so spikes stay visible however many points there are.
        const size_t stretches = kDrawnPoints / 2;
        scratch_.reserve(kDrawnPoints);
        auto it = pts.begin();
        for (size_t s = 0; s < stretches; ++s) {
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
            if (loAt == hiAt) {
                scratch_.append(*lo);
            } else {
                scratch_.append(loAt < hiAt ? *lo : *hi);
                scratch_.append(loAt < hiAt ? *hi : *lo);
            }
        }
    }
    c.series->replace(scratch_);
}

void TiPlot::fitAxes(bool exact)
{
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
        exact = true;
    }
    // Keep the ranges while the data fits them and fills most of them; a new
    // range leaves room for the next tenth, so it changes seldom.
    auto fit = [exact](double lo, double hi, double curLo, double curHi, bool growsUp, double* outLo, double* outHi) {
        const double span = std::max(hi - lo, 1.0);
        const double cur = curHi - curLo;
        const bool inside = lo >= curLo && hi <= curHi;
        const bool loose = (lo - curLo) + (curHi - hi) > 0.25 * cur;
        if (!exact && inside && !loose)
            return false;
        const double room = 0.1 * span;
        *outLo = growsUp ? lo : lo - room;
        *outHi = hi + room;
        return true;
    };
    double nx0 = 0, nx1 = 0, ny0 = 0, ny1 = 0;
    if (!xAxes_.empty() && fit(x0, x1, xAxes_.front()->min(), xAxes_.front()->max(), true, &nx0, &nx1))
        for (QValueAxis* a : xAxes_)
            a->setRange(nx0, nx1);
    if (fit(y0, y1, yAxis_->min(), yAxis_->max(), false, &ny0, &ny1))
        yAxis_->setRange(ny0, ny1);
}

void TiPlot::updateNow()
{
    updatePending_ = false;
    bool any = false;
    for (Channel& c : channels_) {
        if (c.dirty) {
            drawChannel(c);
            any = true;
        }
    }
    if (any)
        fitAxes(false);
}
