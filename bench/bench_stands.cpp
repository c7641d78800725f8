// A stand polled for half an hour: 18,000 exchanges (one per 100 ms) against
// the simulator in-process on a manual clock, with the plot attached. Shows
// whether memory stays flat once the plot's history is full, and what one
// plot update (and one drawing of the plot) costs at full history.
// Run: build/bench/bench_stands
#include "fakes/link_fixture.h"
#include "platform/widgets/plot.h"
#include "stands/ain/duveda_form3.h"
#include "stands/ain/test_form_all.h"
#include "tools/benchsim/benchsim.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace
{

// This thread's processor time: what an update costs, whatever else the machine runs.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double rssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

template <class Form> void PollHalfAnHour(benchmark::State& state)
{
    const int exchanges = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        LinkFixture link;
        AppDir = dir.path() + '/';
        BenchSim sim;
        link.port.onWrite = [&](const std::vector<uint8_t>& chunk) {
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
        auto w = std::make_unique<Form>();
        w->resize(1500, 900);
        w->show();
        QCoreApplication::processEvents();

        double updateTotal = 0, updateMax = 0, drawMax = 0, drawTotal = 0, cpuTotal = 0, cpuMax = 0;
        int draws = 0;
        double rssFull = 0, rss12k = 0;
        const double rssStart = rssKb();
        QElapsedTimer all;
        all.start();
        for (int i = 1; i <= exchanges; ++i) {
            w->BitBtn12Click();
            // The fake port and the simulator keep what went over the line; the
            // program under measurement does not.
            link.port.clearWritten();
            sim.clearRequests();
            QElapsedTimer t;
            t.start();
            const double c0 = cpuMs();
            w->plot()->updateNow();
            const double cpu = cpuMs() - c0;
            const double ms = double(t.nsecsElapsed()) / 1e6;
            updateTotal += ms;
            updateMax = std::max(updateMax, ms);
            cpuTotal += cpu;
            cpuMax = std::max(cpuMax, cpu);
            // What the screen does with it, once a simulated minute.
            if (i % 600 == 0) {
                QElapsedTimer d;
                d.start();
                QPixmap p = w->plot()->view()->grab();
                const double dms = double(d.nsecsElapsed()) / 1e6;
                drawMax = std::max(drawMax, dms);
                drawTotal += dms;
                ++draws;
            }
            QCoreApplication::processEvents();
            if (i == TiPlot::kMinHistory)
                rssFull = rssKb();
            if (i == 12000)
                rss12k = rssKb();
        }
        const double seconds = double(all.nsecsElapsed()) / 1e9;
        const double rssEnd = rssKb();
        if (w->goodCount() != exchanges)
            state.SkipWithError("an exchange failed");
        state.counters["channels"] = w->plot()->channelCount();
        state.counters["points_kept"] = w->plot()->pointCount(0);
        state.counters["rss_start_MB"] = rssStart / 1024;
        state.counters["rss_history_full_MB"] = rssFull / 1024;
        state.counters["rss_end_MB"] = rssEnd / 1024;
        state.counters["rss_growth_after_full_MB"] = (rssEnd - rssFull) / 1024;
        state.counters["rss_growth_last_6000_MB"] = (rssEnd - rss12k) / 1024;
        state.counters["update_mean_ms"] = updateTotal / exchanges;
        state.counters["update_max_ms"] = updateMax;
        state.counters["update_cpu_mean_ms"] = cpuTotal / exchanges;
        state.counters["update_cpu_max_ms"] = cpuMax;
        state.counters["draw_mean_ms"] = draws ? drawTotal / draws : 0;
        state.counters["draw_max_ms"] = drawMax;
        state.counters["exchange_mean_ms"] = seconds * 1000 / exchanges;
        w.reset();
        AppDir.clear();
    }
}

} // namespace

BENCHMARK_TEMPLATE(PollHalfAnHour, TTestFormAll)->Arg(18000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(PollHalfAnHour, TDuvedaForm3)->Arg(18000)->Iterations(1)->Unit(benchmark::kSecond);
