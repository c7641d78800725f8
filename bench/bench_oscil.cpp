// The CAN oscilloscope's redraw at the most the tab allows: 32 channels of
// 2000 points. A complete buffer is laid into the panel through its sample
// frames, then redrawn: the plot emptied and filled again (what a complete
// buffer costs the CAN cycle) and, separately, painted once (what the screen
// then does with it).
// Run: build/bench/bench_oscil
#include "link/varvar.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/plot.h"
#include "stands/panel/duveda_form2o.h"

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>

namespace
{

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Panel {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    std::unique_ptr<TDuvedaForm2o> w;

    explicit Panel(bool real)
    {
        AppDir = dir.path() + '/';
        QDir::setCurrent(dir.path());
        QFile f(AppDir + "p.ini");
        if (f.open(QIODevice::WriteOnly))
            f.write("[SETUP]\r\n");
        f.close();
        w = std::make_unique<TDuvedaForm2o>();
        w->MyIniFile = AppDir + "p.ini";
        w->MyValueIniFile = AppDir + "p_values.ini";
        w->MyCreate(nullptr);
        w->show();
        // The screen the tab is made for; after the showing, which restores a placement.
        w->resize(1366, 768);
        QCoreApplication::processEvents();
        w->PageReadINAll->setCurrentWidget(w->tsOscil);
        w->rxCountOscilCh->setValue(kOscilMaxChannels);
        w->rxOscilPeriod->setValue(kOscilMaxPoints);
        w->vrRealOscil->setChecked(real);
        // Every channel its own curve: sines of rising frequency.
        const int n = kOscilMaxChannels * kOscilMaxPoints;
        for (int frame = 0; 3 * frame < n; ++frame) {
            TCanFrame f;
            f.Data[4] = uint8_t(frame >> 8);
            f.Data[5] = uint8_t(frame);
            const int at[3] = {6, 0, 2};
            for (int k = 0; k < 3; ++k) {
                const int p = 3 * frame + k;
                const int c = p / kOscilMaxPoints, i = p % kOscilMaxPoints;
                const auto v = int16_t(
                    std::lround(30000.0 * std::sin(2 * std::numbers::pi * (c + 1) * i / kOscilMaxPoints)));
                f.Data[at[k]] = uint8_t(uint16_t(v) >> 8);
                f.Data[at[k] + 1] = uint8_t(v);
            }
            w->UnpackOscilFrame(f);
        }
        QCoreApplication::processEvents();
    }
    ~Panel()
    {
        w.reset();
        QDir::setCurrent(oldCwd);
        AppDir.clear();
    }
};

void OscilRedraw32x2000(benchmark::State& state)
{
    Panel panel(state.range(0) != 0);
    TDuvedaForm2o& w = *panel.w;
    double cpuTotal = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double c0 = cpuMs();
        w.InitGraph2();
        w.DrawGraph2();
        cpuTotal += cpuMs() - c0;
        ++runs;
    }
    if (w.iPlot2->pointCount(kOscilMaxChannels - 1) != kOscilMaxPoints)
        state.SkipWithError("the plot does not hold the buffer");
    state.counters["channels"] = kOscilMaxChannels;
    state.counters["points"] = kOscilMaxPoints;
    state.counters["redraw_cpu_ms"] = runs ? cpuTotal / double(runs) : 0;
}

void OscilPaint32x2000(benchmark::State& state)
{
    Panel panel(false);
    TDuvedaForm2o& w = *panel.w;
    w.InitGraph2();
    w.DrawGraph2();
    for (auto _ : state) {
        QPixmap p = w.iPlot2->view()->grab();
        benchmark::DoNotOptimize(p);
    }
    state.counters["plot_w"] = w.iPlot2->width();
    state.counters["plot_h"] = w.iPlot2->height();
}

} // namespace

BENCHMARK(OscilRedraw32x2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OscilPaint32x2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
