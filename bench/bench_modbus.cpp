// The MODBUS master window's cyclic poll against mbpoll, the reference
// master, on the same libmodbus RTU slave over socat at 115200 bps, in the
// same run. Both poll 10 ms after each reply (mbpoll's shortest poll rate,
// "Пауза между посылками" at 10); time per poll is taken from the slave's own
// log of when each request came off the line, so both are measured alike.
// The two take turns in short segments, so both see the same load of a shared
// machine; the figures are medians over the segments. Also: the window's
// reads from its buttons back to back.
// Run: build/bench/bench_modbus (add --benchmark_repetitions=5 for medians)
#include "fakes/link_fixture.h"
#include "fakes/modbus_peer.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "stands/modbus/modbus_frames.h"
#include "stands/modbus/velmor_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

constexpr int kPollMs = 10;
constexpr int kSegmentMs = 1000;
constexpr int kSegments = 5; // of each
constexpr int kBackToBack = 200;

std::vector<int64_t> requestTimes(const ModbusSlaveProcess& slave)
{
    std::vector<int64_t> t;
    for (const ModbusSlaveProcess::Event& e : slave.events())
        if (e.kind == '>')
            t.push_back(e.us);
    return t;
}

// Mean gap between the requests of a segment, its first one left out (it
// waits for the master's start).
double msPerPoll(const std::vector<int64_t>& t, size_t from, size_t to)
{
    if (to < from + 3)
        return 0;
    return double(t[to - 1] - t[from + 1]) / 1000.0 / double(to - from - 2);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void WindowPollAgainstMbpoll(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        PtyPair pty(dir.path());
        ModbusSlaveProcess slave(QStringLiteral(MODBUS_SLAVE_PATH), pty.slaveEnd(), dir.path() + "/slave.log",
                                 {.address = 1, .first = 0, .count = 64, .baud = 115200, .values = {}, .faults = {}});
        if (!pty.ok() || !slave.ok()) {
            state.SkipWithError("no slave");
            return;
        }

        ResetLinkState();
        ResetModbusRanges();
        AppDir = dir.path() + '/';
        TBComPort port;
        FakeLinkUi ui(port);
        ScriptedDialogs dialogs;
        const LinkHost saved = Link();
        Link().clock = &MonotonicClock::instance();
        Link().port = &port;
        Link().ui = &ui;
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
        port.setDevice(pty.masterEnd());
        port.setBaudRate(115200);
        AdrCon = 1;
        const int fail = TVelmorForm::failCount();
        std::vector<std::pair<size_t, size_t>> mbpollSegments, windowSegments;
        double backToBackMs = 0;
        {
            TVelmorForm w;
            w.show();
            w.RxSpinEdit7->setValue(kPollMs);

            port.open();
            QElapsedTimer b;
            b.start();
            for (int i = 0; i < kBackToBack; ++i)
                (i % 2 ? w.btnAnalog : w.btnDigital)->click();
            backToBackMs = double(b.nsecsElapsed()) / 1e6 / kBackToBack;
            port.close();

            for (int s = 0; s < kSegments; ++s) {
                // mbpoll: holding registers 16..36, the window's analog block.
                size_t from = size_t(slave.requests().size());
                QProcess mbpoll;
                mbpoll.setStandardOutputFile(QProcess::nullDevice());
                mbpoll.start(QStringLiteral("mbpoll"), {"-m",
                                                        "rtu",
                                                        "-a",
                                                        "1",
                                                        "-b",
                                                        "115200",
                                                        "-P",
                                                        "none",
                                                        "-s",
                                                        "2",
                                                        "-0",
                                                        "-r",
                                                        "16",
                                                        "-c",
                                                        "21",
                                                        "-l",
                                                        QString::number(kPollMs),
                                                        "-o",
                                                        "1",
                                                        pty.masterEnd()});
                if (!mbpoll.waitForStarted(10000)) {
                    state.SkipWithError("mbpoll did not start");
                    return;
                }
                mbpoll.waitForFinished(kSegmentMs);
                mbpoll.terminate();
                mbpoll.waitForFinished(5000);
                mbpollSegments.emplace_back(from, size_t(slave.requests().size()));

                // The window: its own poll, both blocks in turn.
                from = size_t(slave.requests().size());
                port.open();
                w.OprosC->setChecked(true);
                runFor(kSegmentMs);
                w.OprosC->setChecked(false);
                while (w.busy() || InsideE)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                port.close();
                windowSegments.emplace_back(from, size_t(slave.requests().size()));
            }
            w.reject();
        }
        Link() = saved;
        AppDir.clear();
        if (TVelmorForm::failCount() != fail || !slave.broken().isEmpty())
            state.SkipWithError("a poll failed");

        const std::vector<int64_t> t = requestTimes(slave);
        std::vector<double> mb, win, ratios;
        for (int s = 0; s < kSegments; ++s) {
            mb.push_back(msPerPoll(t, mbpollSegments[size_t(s)].first, mbpollSegments[size_t(s)].second));
            win.push_back(msPerPoll(t, windowSegments[size_t(s)].first, windowSegments[size_t(s)].second));
            ratios.push_back(mb.back() > 0 ? win.back() / mb.back() : 0);
        }
        state.counters["mbpoll_ms_per_poll"] = median(mb);
        state.counters["window_ms_per_poll"] = median(win);
        state.counters["ratio"] = median(ratios);
        state.counters["window_back_to_back_ms_per_read"] = backToBackMs;
    }
}

} // namespace

BENCHMARK(WindowPollAgainstMbpoll)->Iterations(1)->Unit(benchmark::kSecond);
