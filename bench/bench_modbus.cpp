// The MODBUS master window's cyclic poll against mbpoll, the reference
// master, on the same libmodbus RTU slave over socat at 115200 bps, in the
// same run. Both poll 10 ms after each reply (mbpoll's shortest poll rate,
// "Пауза между посылками" at 10). Time per poll is taken two ways: from the
// slave's own log of when each request came off the line (both measured
// alike), and as a user sees it, from the window's own counters of accepted
// polls over the wall time they took. The window runs on a bare port or on
// the program's main window (its "LockRS", AbortKey and progress bar), with
// the port held open by "LockRS" or opened for every exchange as the window
// has it by default: a bare port held open hides what the others cost. The
// two masters take turns in short segments, so both see the same load of a
// shared machine; the figures are medians over the segments. Also: the
// window's reads from its buttons back to back.
// Run: build/bench/bench_modbus (add --benchmark_repetitions=5 for medians)
#include "fakes/link_fixture.h"
#include "fakes/modbus_peer.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "stands/modbus/modbus_frames.h"
#include "stands/modbus/velmor_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

constexpr int kPollMs = 10;
constexpr int kSegmentMs = 2000;
constexpr int kSegments = 3; // of each
// The window's counters are read this long after its poll starts and again
// when it stops: the polls it accepted in between, per second, are what a
// user sees.
constexpr int kCountFromMs = 100;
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

int accepted()
{
    return TVelmorForm::goodCount() + TVelmorForm::failCount();
}

// Args: whether "LockRS" holds the port open between the window's
// exchanges; whether the window's link is the program's main window (1) or
// a bare port (0).
void WindowPollAgainstMbpoll(benchmark::State& state)
{
    const bool lockRS = state.range(0) != 0;
    const bool mainWindow = state.range(1) != 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        PtyPair pty(dir.path());
        ModbusSlaveProcess slave(
            QStringLiteral(MODBUS_SLAVE_PATH), pty.slaveEnd(), dir.path() + "/slave.log",
            {.address = 1, .first = 0, .count = 64, .baud = 115200, .values = {}, .faults = {}});
        if (!pty.ok() || !slave.ok()) {
            state.SkipWithError("no slave");
            return;
        }

        ResetLinkState();
        ResetModbusRanges();
        AppDir = dir.path() + '/';
        ScriptedDialogs dialogs;
        const LinkHost saved = Link();
        Link().clock = &MonotonicClock::instance();
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
        // As the user has it: a COM number of the catalogue.
        TIniFile(AppDir + "comports.ini").writeString("Ports", QStringLiteral("COM7"), pty.masterEnd());
        TBComPort bare;
        FakeLinkUi ui(bare);
        std::unique_ptr<TDateTrans> main;
        if (mainWindow) {
            // The port, "BaudRS", "LockRS", AbortKey and the progress bar of
            // the program's main window.
            TIniFile(AppDir + "2812.ini").writeString("Bench", "Made", "1");
            main = std::make_unique<TDateTrans>(AppDir);
            main->show();
            QCoreApplication::processEvents();
            for (int i = 0; i < main->cbPort->count(); ++i)
                if (main->cbPort->itemText(i).endsWith("(COM7)") || main->cbPort->itemText(i) == "COM7") {
                    main->cbPort->setCurrentIndex(i);
                    emit main->cbPort->activated(i);
                }
            main->RGBaud->setItemIndex(4); // 115200
            if (!main->BCommPort1->device().endsWith("/master")) {
                state.SkipWithError("the main window did not take the port");
                return;
            }
        } else {
            bare.setCatalogueDir(AppDir);
            bare.setPortNumber(7);
            bare.setBaudRate(115200);
            Link().port = &bare;
            Link().ui = &ui;
        }
        SerialPort& port = *Link().port;
        // Holds the port open between exchanges, or lets it go for mbpoll.
        auto hold = [&](bool on) {
            if (main)
                main->CBLockRS->setChecked(on);
            else if (on)
                port.open();
            else
                port.close();
        };
        AdrCon = 1;
        const int fail = TVelmorForm::failCount();
        std::vector<std::pair<size_t, size_t>> mbpollSegments, windowSegments;
        std::vector<double> counted; // ms per accepted poll, by the window's counters
        double backToBackMs = 0;
        {
            TVelmorForm w;
            w.show();
            w.RxSpinEdit7->setValue(kPollMs);

            hold(true);
            QElapsedTimer b;
            b.start();
            for (int i = 0; i < kBackToBack; ++i)
                (i % 2 ? w.btnAnalog : w.btnDigital)->click();
            backToBackMs = double(b.nsecsElapsed()) / 1e6 / kBackToBack;
            hold(false);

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
                if (lockRS)
                    hold(true);
                w.OprosC->setChecked(true);
                runFor(kCountFromMs);
                const int before = accepted();
                QElapsedTimer wall;
                wall.start();
                runFor(kSegmentMs - kCountFromMs);
                const int polls = accepted() - before;
                counted.push_back(polls > 0 ? double(wall.nsecsElapsed()) / 1e6 / polls : 0);
                w.OprosC->setChecked(false);
                while (w.busy() || InsideE)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                hold(false);
                windowSegments.emplace_back(from, size_t(slave.requests().size()));
            }
            w.reject();
        }
        main.reset();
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
        // As a user sees it: the window's own count of accepted polls over
        // the time they took, against mbpoll's time per poll.
        state.counters["window_ms_per_counted_poll"] = median(counted);
        state.counters["ratio_counted"] = median(mb) > 0 ? median(counted) / median(mb) : 0;
        state.counters["window_back_to_back_ms_per_read"] = backToBackMs;
    }
}

} // namespace

BENCHMARK(WindowPollAgainstMbpoll)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
