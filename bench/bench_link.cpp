// What the link costs as a user meets it: word reads through the main
// window, a stand window's poll, a load and verify, and a wait for a reply
// that never comes, on the real serial port over a pseudo-terminal. The peer
// (bench_line_peer) is the simulated controller spending the line time of a
// real line at the given rate, or none when the rate is 0; it runs in a
// process of its own, so the processor figures are this program's alone.
// Run: build/bench/bench_link [--benchmark_filter=...]
#include "fakes/scripted_dialogs.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "link/link_host.h"
#include "link/port_controls.h"
#include "link/varvar.h"
#include "mainwindow/date_trans.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/log_memo.h"
#include "stands/ain/duveda_form3.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

using SteadyClock = std::chrono::steady_clock;

// This process's processor time, all threads (the port's reader included).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double secondsSince(SteadyClock::time_point t0)
{
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// 11 bits a byte at 8N2.
double lineMs(int bytes, int baud)
{
    return bytes * 11.0 * 1000.0 / baud;
}

// bench_line_peer in its own process; it ends when its stdin closes.
class LinePeer
{
  public:
    explicit LinePeer(int baud)
    {
        proc_.setProgram(QCoreApplication::applicationDirPath() + "/bench_line_peer");
        proc_.setArguments({QString::number(baud)});
        proc_.start();
        if (proc_.waitForStarted(5000) && proc_.waitForReadyRead(5000))
            device_ = QString::fromLocal8Bit(proc_.readLine()).trimmed();
    }
    ~LinePeer()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(3000);
    }
    QString device() const { return device_; }

  private:
    QProcess proc_;
    QString device_;
};

// The links as the program sets them up: messages run while a transaction
// waits, in the event loop that the port's reader thread wakes.
struct ProgramLink {
    LinkHost saved = Link();
    ScriptedDialogs dialogs;
    ProgramLink()
    {
        ResetLinkState();
        Link().clock = &MonotonicClock::instance();
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
    }
    ~ProgramLink() { Link() = saved; }
};

// The main window on the peer, mapped as COM5 in the window's folder.
struct WindowOnPeer : ProgramLink {
    QTemporaryDir dir;
    LinePeer peer;
    std::unique_ptr<TDateTrans> w;
    bool ok = false;

    explicit WindowOnPeer(int peerBaud, int rateItem) : peer(peerBaud)
    {
        if (peer.device().isEmpty())
            return;
        QFile cat(dir.path() + "/comports.ini");
        if (!cat.open(QIODevice::WriteOnly))
            return;
        cat.write("[Ports]\r\nCOM5=" + peer.device().toLocal8Bit() + "\r\n");
        cat.close();
        QFile ini(dir.path() + "/2812.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.close();
        w = std::make_unique<TDateTrans>(dir.path() + '/');
        w->show();
        QCoreApplication::processEvents();
        int entry = -1;
        for (int i = 0; i < w->cbPort->count(); ++i)
            if (w->cbPort->itemText(i).endsWith("(COM5)") || w->cbPort->itemText(i) == "COM5")
                entry = i;
        if (entry < 0)
            return;
        w->cbPort->setCurrentIndex(entry);
        emit w->cbPort->activated(entry);
        w->RGBaud->setItemIndex(rateItem);
        w->CBLockRS->setChecked(true);
        ok = w->BCommPort1->isOpen() || (w->BitBtn5->click(), lastLine() == "Read data...Ok.");
    }
    QString lastLine() const { return w->Memo1->lineText(w->Memo1->lineCount() - 1); }
};

int rateItem(int baud)
{
    return baud == 256000 ? 6 : 4; // "BaudRS": 9600 .. 115200, 128000, 256000
}

// The word tab's read button to "Ok." in the log, with the port held open
// ("LockRS"), as a user clicks it. Arg 0: the rate; arg 1: whether the peer
// spends the line time (0: a bare pty, which shows what the program adds).
void WindowWordRead(benchmark::State& state)
{
    const int baud = int(state.range(0));
    const bool paced = state.range(1) != 0;
    WindowOnPeer on(paced ? baud : 0, rateItem(baud));
    if (!on.ok) {
        state.SkipWithError("the window could not read a word from the peer");
        return;
    }
    on.w->AdrIn->setText("$1000");
    std::vector<double> clickMs, withPaintMs;
    for (auto _ : state) {
        const auto t0 = SteadyClock::now();
        on.w->BitBtn5->click();
        const double click = secondsSince(t0) * 1000;
        QCoreApplication::processEvents(); // what the click left to paint
        withPaintMs.push_back(secondsSince(t0) * 1000);
        clickMs.push_back(click);
        if (on.lastLine() != "Read data...Ok.") {
            state.SkipWithError("a read failed");
            break;
        }
    }
    const double line = lineMs(17, baud);
    state.counters["line_ms"] = line;
    state.counters["median_ms"] = median(clickMs);
    state.counters["median_with_paint_ms"] = median(withPaintMs);
    state.counters["ratio_to_line"] = (paced ? median(clickMs) : median(clickMs) + line) / line;
}

// Back-to-back reads through the window for 10 s against a peer that spends
// the line time: the share of a core this program uses.
void WindowBackToBack10s(benchmark::State& state)
{
    const int baud = int(state.range(0));
    WindowOnPeer on(baud, rateItem(baud));
    if (!on.ok) {
        state.SkipWithError("the window could not read a word from the peer");
        return;
    }
    on.w->AdrIn->setText("$1000");
    for (auto _ : state) {
        int reads = 0;
        const double c0 = cpuSeconds();
        const auto t0 = SteadyClock::now();
        while (secondsSince(t0) < 10) {
            on.w->BitBtn5->click();
            QCoreApplication::processEvents();
            ++reads;
        }
        const double wall = secondsSince(t0);
        state.counters["cpu_percent"] = (cpuSeconds() - c0) * 100 / wall;
        state.counters["reads"] = reads;
        state.counters["ms_per_read"] = wall * 1000 / reads;
        if (on.lastLine() != "Read data...Ok.")
            state.SkipWithError("a read failed");
    }
}

// TDuvedaForm3 polling every 100 ms (its default) for 10 s, the port held by
// the main window, against the simulator spending the line time.
void StandPoll10s(benchmark::State& state)
{
    const int baud = int(state.range(0));
    WindowOnPeer on(baud, rateItem(baud));
    if (!on.ok) {
        state.SkipWithError("the window could not read a word from the peer");
        return;
    }
    AppDir = on.dir.path() + '/';
    for (auto _ : state) {
        TDuvedaForm3 stand(on.w.get());
        stand.show();
        QCoreApplication::processEvents();
        const int good0 = stand.goodCount();
        const double c0 = cpuSeconds();
        const auto t0 = SteadyClock::now();
        stand.findChild<QCheckBox*>("OprosC")->setChecked(true);
        while (secondsSince(t0) < 10)
            WaitForWindowMessages(100);
        stand.findChild<QCheckBox*>("OprosC")->setChecked(false);
        const double wall = secondsSince(t0);
        state.counters["cpu_percent"] = (cpuSeconds() - c0) * 100 / wall;
        state.counters["polls"] = stand.goodCount() - good0;
        state.counters["failed"] = stand.failCount();
        while (stand.busy())
            WaitForWindowMessages(10);
        stand.reject();
    }
    AppDir.clear();
}

// A 256 KB DSP image loaded into RAM and verified, in 4 KB blocks, through
// the main window's buttons, against the floor: the line time of every byte
// both ways plus the pauses of the protocol, each pause of n ticks counted at
// its mean of n + 0.5.
void LoadVerify256K(benchmark::State& state)
{
    const int baud = int(state.range(0));
    constexpr int kImage = 256 * 1024, kBlock = 4096;
    WindowOnPeer on(baud, rateItem(baud));
    if (!on.ok) {
        state.SkipWithError("the window could not read a word from the peer");
        return;
    }
    AppDir = on.dir.path() + '/';
    QByteArray img(kImage, 0);
    for (int i = 0; i < kImage; ++i)
        img[i] = char(uint8_t(i * 31 + i / 509));
    img[0] = char(0xAA);
    img[1] = 0x08;
    const QString file = on.dir.filePath("dsp.bin");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(img) != img.size()) {
            state.SkipWithError("no image file");
            return;
        }
    }
    on.w->Filename2812->setFileName(file);
    on.w->AdrLoad->setText("$a0000");
    on.w->AdrFlash2812->setText("$a0000"); // what was loaded: RAM stands in for flash
    on.w->ESizeBlock2->setText(QString::number(kBlock));

    const int blocks = kImage / kBlock;
    const double tick = 0.055, byteS = 11.0 / baud;
    // Load: prepare (12 + 0x00 out, 4 in), 5 ticks, data (4100 + 0x00 out, 4 in).
    const double loadFloor = blocks * ((13 + 4 + 4101 + 4) * byteS + 5.5 * tick);
    // Verify: read (12 + 0x00 out), then 30 + 5 ticks during which the reply
    // of 4100 bytes comes in (it is shorter than the pause), 5 ticks between blocks.
    const double verifyFloor =
        blocks * (13 * byteS + std::max((30.5 + 5.5) * tick, 4100 * byteS)) + (blocks - 1) * 5.5 * tick;
    const double floorS = loadFloor + verifyFloor;
    // The same with the verify's pauses as the tick timers make them: each is
    // armed within a tick of the previous one's end, so 30 ticks last 31 and
    // the 5 after them, and the 5 between blocks, 6 each.
    const double verifyTickFloor =
        blocks * (13 * byteS + std::max((31.0 + 6.0) * tick, 4100 * byteS)) + (blocks - 1) * 6.0 * tick;
    for (auto _ : state) {
        const auto t0 = SteadyClock::now();
        on.w->BitBtn12->click();
        const double loadS = secondsSince(t0);
        const auto t1 = SteadyClock::now();
        on.w->bbVerifyTMS->click();
        const double verifyS = secondsSince(t1);
        const QStringList log = on.w->Memo1->allLines();
        if (!log.contains("Finish!") || !log.last().endsWith("Verify Ok.")) {
            state.SkipWithError("the load or the verification failed");
            break;
        }
        state.counters["load_s"] = loadS;
        state.counters["verify_s"] = verifyS;
        state.counters["total_s"] = loadS + verifyS;
        state.counters["floor_s"] = floorS;
        state.counters["load_ratio"] = loadS / loadFloor;
        state.counters["verify_ratio"] = verifyS / verifyFloor;
        state.counters["ratio_to_tick_floor"] = (loadS + verifyS) / (loadFloor + verifyTickFloor);
        state.counters["ratio_to_floor"] = (loadS + verifyS) / floorS;
    }
    AppDir.clear();
}

// A word read on the port alone (no window), held open or opened and closed
// by each call: what opening and closing the port adds without "LockRS".
// Arg 1: whether the port is held open; arg 2: whether the peer spends the
// line time.
void WordReadOpenClose(benchmark::State& state)
{
    const int baud = int(state.range(0));
    const bool lockRS = state.range(1) != 0;
    const bool paced = state.range(2) != 0;
    ProgramLink link;
    LinePeer peer(paced ? baud : 0);
    TBComPort port;
    port.setDevice(peer.device());
    port.setBaudRate(baud);
    Link().port = &port;
    if (lockRS)
        port.open();
    std::vector<double> ms;
    for (auto _ : state) {
        const int len = [] {
            const uint8_t f[6] = {0x0A, 0x38, 0x00, 0x10, 0x00, 0x00};
            std::memcpy(CmdBuf, f, 6);
            const uint16_t c = CalcCrc16(CmdBuf, 6);
            CmdBuf[6] = LoByteOf(c);
            CmdBuf[7] = HiByteOf(c);
            return 8;
        }();
        const auto t0 = SteadyClock::now();
        const TCmdResult r = RunCmdNew(len, 8, 0, 0);
        ms.push_back(secondsSince(t0) * 1000);
        if (r != crOk) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    port.close();
    const double line = lineMs(17, baud);
    state.counters["line_ms"] = line;
    state.counters["median_ms"] = median(ms);
    state.counters["ratio_to_line"] = (paced ? median(ms) : median(ms) + line) / line;
}

// Ten seconds waiting for a first byte that never comes (a service function's
// time-out): the share of a core the wait costs.
void FirstByteWait10s(benchmark::State& state)
{
    ProgramLink link;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    TBComPort port;
    port.setDevice(QString::fromLocal8Bit(ptsname(master)));
    port.setBaudRate(115200);
    Link().port = &port;
    port.open();
    for (auto _ : state) {
        const uint8_t f[6] = {0x0A, 0x3C, 0, 0, 0, 0};
        std::memcpy(CmdBuf, f, 6);
        const uint16_t c = CalcCrc16(CmdBuf, 6);
        CmdBuf[6] = LoByteOf(c);
        CmdBuf[7] = HiByteOf(c);
        const double c0 = cpuSeconds();
        const auto t0 = SteadyClock::now();
        const TCmdResult r = RunCmdNew(8, 16, 10, 0);
        const double wall = secondsSince(t0);
        state.counters["cpu_percent"] = (cpuSeconds() - c0) * 100 / wall;
        state.counters["wait_s"] = wall;
        if (r != crTimeOut)
            state.SkipWithError("the silent peer answered");
    }
    port.close();
    ::close(master);
}

} // namespace

BENCHMARK(WindowWordRead)
    ->Args({115200, 0})
    ->Args({256000, 0})
    ->Args({115200, 1})
    ->Args({256000, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WordReadOpenClose)
    ->Args({115200, 1, 1})
    ->Args({115200, 0, 1})
    ->Args({115200, 1, 0})
    ->Args({115200, 0, 0})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WindowBackToBack10s)->Arg(115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(FirstByteWait10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(StandPoll10s)->Arg(115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(LoadVerify256K)->Arg(115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
