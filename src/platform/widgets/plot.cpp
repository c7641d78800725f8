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
    fitAxes();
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
    if (n <= size_t(kDrawnPoints)) {
        scratch_.reserve(qsizetype(n));
        for (const QPointF& p : pts)
            scratch_.append(p);
    } else {
        // Each stretch contributes its lowest and its highest point, in
        // their order, so spikes stay visible however many points there are.
        const size_t stretches = kDrawnPoints / 2;
        scratch_.reserve(kDrawnPoints);
        for (size_t s = 0; s < stretches; ++s) {
            const size_t from = s * n / stretches;
            const size_t to = (s + 1) * n / stretches;
            size_t lo = from, hi = from;
            for (size_t i = from + 1; i < to; ++i) {
                if (pts[i].y() < pts[lo].y())
                    lo = i;
                if (pts[i].y() > pts[hi].y())
                    hi = i;
            }
            scratch_.append(pts[std::min(lo, hi)]);
            if (lo != hi)
                scratch_.append(pts[std::max(lo, hi)]);
        }
    }
    c.series->replace(scratch_);
    c.dirty = false;
}

void TiPlot::fitAxes()
{
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const Channel& c : channels_) {
        for (const QPointF& p : c.points) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    }
    if (x0 > x1) {
        x0 = 0;
        x1 = 1;
        y0 = -1;
        y1 = 1;
    }
    if (x0 == x1) {
        x0 -= 1;
        x1 += 1;
    }
    if (y0 == y1) {
        y0 -= 1;
        y1 += 1;
    } else {
        const double pad = (y1 - y0) * 0.05;
        y0 -= pad;
        y1 += pad;
    }
    for (QValueAxis* a : xAxes_)
        a->setRange(x0, x1);
    yAxis_->setRange(y0, y1);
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
        fitAxes();
}
