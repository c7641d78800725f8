/*
 * Simulates a serial port on a clock the test supplies, so that timing is computed. Input queued
 * by deliver waits in pending_ until its time, and arrive moves it to in_ before the queue is
 * counted, read or cleared. Output is only a moment, lineFreeAtMs_, at which the line falls idle;
 * write pushes it on and draining turns it back into bytes.
 */
#include "fake_port.h"

#include "platform/app_error.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

void FakePort::open()
{
    if (!openError.isEmpty())
        throw PortError(openError);
    open_ = true;
    lost_ = false;
    ++opens;
}

void FakePort::close()
{
    if (open_)
        ++closes;
    arrive();
    open_ = false;
    in_.clear();
    lineFreeAtMs_ = 0;
}

long FakePort::draining()
{
    const double left = lineFreeAtMs_ - double(clock_.nowMs());
    if (left <= 0)
        return 0;
    // Reverses the sum in write: 10 bytes at 9600 baud take about 11.46 ms, which counts as 10
    // bytes again, fewer as time passes.
    return long(std::ceil(left * baud_ / 11000.0));
}

long FakePort::outCount()
{
    if (outCountFails)
        return -1;
    return outQueued + draining();
}

void FakePort::arrive()
{
    int64_t now = clock_.nowMs();
    while (!pending_.empty() && pending_.front().at <= now) {
        // Input that falls due while the port is closed is dropped, not kept for the next open.
        if (open_)
            for (uint8_t b : pending_.front().bytes)
                in_.push_back(b);
        pending_.pop_front();
    }
}

long FakePort::inCount()
{
    arrive();
    return long(in_.size());
}

int FakePort::read(uint8_t* buf, int n)
{
    arrive();
    int k = std::min<int>(n, int(in_.size()));
    for (int i = 0; i < k; ++i) {
        buf[i] = in_.front();
        in_.pop_front();
    }
    return k;
}

void FakePort::write(const uint8_t* buf, int n)
{
    if (writeFails || !open_ || lost_)
        throw PortError(QStringLiteral("Ошибка записи в порт"));
    const double now = double(clock_.nowMs());
    lineFreeAtMs_ = std::max(lineFreeAtMs_, now) + double(n) * 11000.0 / std::max(baud_, 1);
    std::vector<uint8_t> chunk(buf, buf + n);
    written.insert(written.end(), chunk.begin(), chunk.end());
    writeSizes.push_back(n);
    if (onWrite)
        onWrite(chunk);
}

void FakePort::purge()
{
    ++purges;
    arrive();
    in_.clear();
    lineFreeAtMs_ = 0; // the driver drops what was still to go out
}

void FakePort::waitForInput(int ms)
{
    arrive();
    if (!in_.empty() || lost_)
        return;
    int64_t until = clock_.nowMs() + std::max(ms, 0);
    // Sleeps no further than the next delivery, so input ends the wait early.
    if (!pending_.empty())
        until = std::min(until, pending_.front().at);
    clock_.sleepMs(int(until - clock_.nowMs()));
    arrive();
}

bool FakePort::waitOutputEmpty(int ms)
{
    if (outCountFails)
        return false;
    if (outQueued > 0) {
        clock_.sleepMs(ms);
        return false;
    }
    const double left = lineFreeAtMs_ - double(clock_.nowMs());
    if (left <= 0)
        return true;
    clock_.sleepMs(std::min(ms, int(std::ceil(left))));
    return draining() == 0;
}

void FakePort::deliver(int delayMs, const std::vector<uint8_t>& bytes)
{
    int64_t from = clock_.nowMs();
    // Delays count from the last queued chunk, which keeps the queue in time order: delays of 10
    // and 5 arrive at 10 and 15.
    if (!pending_.empty())
        from = std::max(from, pending_.back().at);
    pending_.push_back({from + std::max(delayMs, 0), bytes});
}
