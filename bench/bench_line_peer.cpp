// The simulated controller on a pseudo-terminal that spends the line time a
// real line would: each byte the host writes reaches it 11 bits' time after
// the one before, and its reply bytes leave at that pace too. A pty moves
// bytes at memory speed, so without this a measured exchange leaves out the
// very time the figures are compared with.
//
// Usage: bench_line_peer <baud>   (0: no pacing). Prints the device path as
// its first line, then serves until stdin reaches its end.
#include "tools/benchsim/benchsim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

struct Piece {
    Clock::time_point due; // when its last byte has crossed the line
    std::vector<uint8_t> bytes;
    size_t written = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const long baud = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const Ns byteTime = baud > 0 ? Ns(11'000'000'000LL / baud) : Ns(0);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const char* name = ptsname(master);
    // Held open so the line does not hang up whenever the host closes its port.
    int hold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (hold < 0 || tcgetattr(hold, &tio) != 0)
        return 1;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(hold, TCSANOW, &tio);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::printf("%s\n", name);
    std::fflush(stdout);

    BenchSim sim;
    Clock::time_point rxFree{}, txFree{};
    std::deque<Piece> out;
    uint8_t buf[65536];
    for (;;) {
        const auto now = Clock::now();
        // Due output waits for the line to take it; future output sets the
        // timeout, to the nanosecond (one byte at 256000 is 43 us).
        const bool due = !out.empty() && out.front().due <= now;
        timespec ts{};
        timespec* timeout = nullptr;
        if (!out.empty() && !due) {
            const auto left = std::chrono::duration_cast<Ns>(out.front().due - now).count();
            ts = {time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
            timeout = &ts;
        }
        pollfd fds[2] = {{master, short(POLLIN | (due ? POLLOUT : 0)), 0}, {STDIN_FILENO, POLLIN, 0}};
        const int r = ppoll(fds, 2, timeout, nullptr);
        if (r < 0 && errno != EINTR)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                return 0;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                const auto t = Clock::now();
                rxFree = std::max(rxFree, t) + byteTime * n;
                Clock::time_point at = std::max(rxFree, txFree);
                for (SimChunk& c : sim.feed(buf, size_t(n))) {
                    at += std::chrono::milliseconds(c.delayMs);
                    // In pieces, so a long reply streams as it would on the line.
                    for (size_t k = 0; k < c.bytes.size(); k += 64) {
                        const size_t len = std::min<size_t>(64, c.bytes.size() - k);
                        at += byteTime * long(len);
                        out.push_back(
                            {at,
                             std::vector<uint8_t>(c.bytes.begin() + long(k), c.bytes.begin() + long(k + len)),
                             0});
                    }
                    txFree = at;
                }
            }
        }
        while (!out.empty() && out.front().due <= Clock::now()) {
            Piece& p = out.front();
            const ssize_t w = ::write(master, p.bytes.data() + p.written, p.bytes.size() - p.written);
            if (w > 0)
                p.written += size_t(w);
            if (p.written == p.bytes.size())
                out.pop_front();
            else
                break;
        }
    }
}
