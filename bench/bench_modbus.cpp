// The MODBUS master window's cyclic poll against mbpoll, the reference
// master, on the same libmodbus RTU slave over socat at 115200 bps, in the
// same run. Both poll 10 ms after each reply (mbpoll's shortest poll rate,
// "Пауза между посылками" at 10); time per poll is taken from the slave's own
// log of when each request came off the line, so both are measured alike.
// Also: the window's reads from its buttons back to back.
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

#include <memory>

namespace
{

constexpr int kPollMs = 10;
constexpr int kRunMs = 3000;
constexpr int kBackToBack = 200;

// Mean gap between requests that the slave logged from index `from` on.
double msPerPoll(const ModbusSlaveProcess& slave, size_t from, int* polls)
{
    std::vector<int64_t> t;
    for (const ModbusSlaveProcess::Event& e : slave.events())
        if (e.kind == '>')
            t.push_back(e.us);
    if (t.size() < from + 2) {
        *polls = 0;
        return 0;
    }
    *polls = int(t.size() - from);
    return double(t.back() - t[from]) / 1000.0 / double(t.size() - from - 1);
}

size_t requestCount(const ModbusSlaveProcess& slave)
{
    return size_t(slave.requests().size());
}

void WindowPollAgainstMbpoll(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        PtyPair pty(dir.path());
        ModbusSlaveProcess slave(QStringLiteral(MODBUS_SLAVE_PATH), pty.slaveEnd(), dir.path() + "/slave.log",
                                 {.address = 1, .first = 0, .count = 64, .baud = 115200, .values = {}});
        if (!pty.ok() || !slave.ok()) {
            state.SkipWithError("no slave");
            return;
        }

        // mbpoll: holding registers 16..36, the window's analog block.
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
        mbpoll.waitForFinished(kRunMs);
        mbpoll.terminate();
        mbpoll.waitForFinished(5000);
        int mbpollPolls = 0;
        const double mbpollMs = msPerPoll(slave, 1, &mbpollPolls); // its first poll waits for its start-up
        size_t windowFrom = 0;
        double backToBackMs = 0;

        // The window: its own poll, both blocks in turn.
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
        port.open();
        AdrCon = 1;
        const int fail = TVelmorForm::failCount();
        {
            TVelmorForm w;
            w.show();
            w.RxSpinEdit7->setValue(kPollMs);
            // Reads from the buttons one right after the other: no pause but the line's silence.
            QElapsedTimer b;
            b.start();
            for (int i = 0; i < kBackToBack; ++i)
                (i % 2 ? w.btnAnalog : w.btnDigital)->click();
            backToBackMs = double(b.nsecsElapsed()) / 1e6 / kBackToBack;
            windowFrom = requestCount(slave) + 1;
            w.OprosC->setChecked(true);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < kRunMs)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            w.OprosC->setChecked(false);
            while (w.busy() || InsideE)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            w.reject();
        }
        port.close();
        Link() = saved;
        AppDir.clear();
        int windowPolls = 0;
        const double windowMs = msPerPoll(slave, windowFrom, &windowPolls);
        if (TVelmorForm::failCount() != fail || !slave.broken().isEmpty())
            state.SkipWithError("a poll failed");

        state.counters["mbpoll_ms_per_poll"] = mbpollMs;
        state.counters["mbpoll_polls"] = mbpollPolls;
        state.counters["window_ms_per_poll"] = windowMs;
        state.counters["window_polls"] = windowPolls;
        state.counters["window_back_to_back_ms_per_read"] = backToBackMs;
        state.counters["ratio"] = mbpollMs > 0 ? windowMs / mbpollMs : 0;
    }
}

} // namespace

BENCHMARK(WindowPollAgainstMbpoll)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
