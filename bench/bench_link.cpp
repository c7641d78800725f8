// What a transaction costs while it waits, and how soon it returns once the
// reply is complete. Run: build/bench/bench_link
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "platform/clock.h"
#include "platform/tbcomport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void WaitForReply(benchmark::State& state)
{
    const int waitMs = int(state.range(0));
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    TBComPort port;
    port.setDevice(QString::fromLocal8Bit(ptsname(master)));
    port.setBaudRate(115200);
    FakeLinkUi ui(port);
    LinkHost saved = Link();
    Link().clock = &MonotonicClock::instance();
    Link().port = &port;
    Link().ui = &ui;
    port.open();

    uint8_t reply[8] = {0x38, 0x0A, 1, 2, 3, 4, 0, 0};
    uint16_t c = CalcCrc16(reply, 6);
    reply[6] = LoByteOf(c);
    reply[7] = HiByteOf(c);

    double cpuTotal = 0, latencyTotal = 0;
    for (auto _ : state) {
        uint8_t f[6] = {0x0A, 0x38, 0, 0x10, 0, 0};
        std::memcpy(CmdBuf, f, 6);
        uint16_t k = CalcCrc16(CmdBuf, 6);
        CmdBuf[6] = LoByteOf(k);
        CmdBuf[7] = HiByteOf(k);
        std::chrono::steady_clock::time_point lastByte;
        std::thread peer([&] {
            uint8_t buf[64];
            size_t got = 0;
            while (got < 9) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 1000) > 0) {
                    ssize_t n = ::read(master, buf, sizeof buf);
                    if (n > 0)
                        got += size_t(n);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            (void)!::write(master, reply, sizeof reply);
            lastByte = std::chrono::steady_clock::now();
        });
        double cpu0 = cpuSeconds();
        TCmdResult r = RunCmdNew(8, 8, 5, 0);
        auto done = std::chrono::steady_clock::now();
        double cpu1 = cpuSeconds();
        peer.join();
        if (r != crOk)
            state.SkipWithError("transaction failed");
        cpuTotal += cpu1 - cpu0;
        latencyTotal += std::chrono::duration<double, std::micro>(done - lastByte).count();
    }
    state.counters["cpu_ms_per_call"] = cpuTotal * 1000 / double(state.iterations());
    state.counters["cpu_percent_of_wait"] = cpuTotal * 100 / (double(state.iterations()) * waitMs / 1000.0);
    state.counters["last_byte_to_return_us"] = latencyTotal / double(state.iterations());
    port.close();
    Link() = saved;
    ::close(master);
}

} // namespace

BENCHMARK(WaitForReply)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
