// Loading a 256 KB DSP image into target RAM and verifying it (read-back and
// compare) over a pseudo-terminal against the simulated controller, next to
// the pauses the protocol itself imposes: 5 ticks between the prepare and the
// data frame of each loaded block; for each read block above 500 bytes 30 + 5
// ticks before its reply is read, and 5 ticks between read blocks.
// Run: build/bench/bench_maintenance
#include "fakes/real_link.h"
#include "fakes/sim_process.h"
#include "link/link_host.h"
#include "link/varvar.h"
#include "platform/tbcomport.h"
#include "unit/test_maintenance_host.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{

constexpr int kImage = 256 * 1024;
constexpr double kTick = 0.055;

double floorSeconds(int64_t block)
{
    const int64_t blocks = (kImage + block - 1) / block;
    const int64_t loadTicks = blocks * 5;
    const int64_t readTicks = blocks * (block > 500 ? 35 : block > 50 ? 5 : 0) + (blocks - 1) * 5;
    return double(loadTicks + readTicks) * kTick;
}

void LoadAndVerify256K(benchmark::State& state)
{
    const int64_t block = state.range(0);
    if (qEnvironmentVariableIsEmpty("BENCHSIM"))
        qputenv("BENCHSIM", BENCHSIM_PATH);
    SimProcess sim;
    if (!sim.ok()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    QByteArray img(kImage, 0);
    for (int i = 0; i < kImage; ++i)
        img[i] = char(uint8_t(i * 31 + i / 509));
    img[0] = char(0xAA);
    img[1] = 0x08;
    const QString file = dir.filePath("dsp.bin");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(img);
    }

    FakeMainHost host;
    FakeMainHost::Ui ui(host);
    RealLink link(sim.device(), &ui);
    TBComPort& port = link.port;
    MaintenanceTools tools(host);
    host.port = &port;
    host.tools = &tools;
    AppDir = dir.path() + "/";
    host.texts["AdrLoad"] = "$a0000";
    host.texts["AdrFlash2812"] = "$a0000"; // verify what was loaded: RAM stands in for flash
    host.texts["ESizeBlock2"] = QString::number(block);
    host.texts["Filename2812"] = file;
    host.setLockRS(true);

    double loadS = 0, verifyS = 0;
    bool ok = true;
    for (auto _ : state) {
        host.log.clear();
        const auto t0 = std::chrono::steady_clock::now();
        tools.SpeedButton10Click();
        const auto t1 = std::chrono::steady_clock::now();
        tools.bbVerifyTMSClick();
        const auto t2 = std::chrono::steady_clock::now();
        loadS = std::chrono::duration<double>(t1 - t0).count();
        verifyS = std::chrono::duration<double>(t2 - t1).count();
        ok = host.log.contains("Finish!") && host.log.last().endsWith("Verify Ok.");
    }
    port.close();
    if (!ok)
        state.SkipWithError("the load or the verification failed");
    const double floor = floorSeconds(block);
    state.counters["load_s"] = loadS;
    state.counters["verify_s"] = verifyS;
    state.counters["total_s"] = loadS + verifyS;
    state.counters["pauses_floor_s"] = floor;
    state.counters["above_floor_s"] = loadS + verifyS - floor;
}

} // namespace

BENCHMARK(LoadAndVerify256K)->Arg(4096)->Arg(65536)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
