// The transaction on the real serial port, over a pseudo-terminal.
#include "fakes/real_link.h"
#include "fakes/sim_process.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/tbcomport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Lays a word read into CmdBuf: station, 0x38, the address low byte first, then the CRC of those 6
// bytes, also low byte first. Returns the request length. Station 10 and address 0x1000 give 0A 38
// 00 10 00 00 A0 B1.
int layReadWord(uint8_t station, uint32_t adr)
{
    uint8_t f[6] = {station, 0x38, Byte0Of(adr), Byte1Of(adr), Byte2Of(adr), Byte3Of(adr)};
    std::memcpy(CmdBuf, f, 6);
    uint16_t c = CalcCrc16(CmdBuf, 6);
    CmdBuf[6] = LoByteOf(c);
    CmdBuf[7] = HiByteOf(c);
    return 8;
}

uint32_t replyWord()
{
    // The word sits low byte first after two leading bytes: 78 56 34 12 reads as 0x12345678. The
    // cast keeps a top byte of 0x80 or more from being shifted into an int's sign bit.
    return ReplyBuf[2] | ReplyBuf[3] << 8 | ReplyBuf[4] << 16 | uint32_t(ReplyBuf[5]) << 24;
}

int64_t msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

// A pseudo-terminal whose master side the test plays itself.
struct RawPty {
    int master = -1;
    QString slave;
    RawPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~RawPty()
    {
        if (master >= 0)
            ::close(master);
    }
    // Returns as soon as n bytes are in, or with fewer once ms have passed, so callers check the
    // size. It polls in 20 ms slices to notice the time limit and does not read beyond n.
    std::vector<uint8_t> readFor(size_t n, int ms)
    {
        std::vector<uint8_t> got;
        auto t0 = std::chrono::steady_clock::now();
        while (got.size() < n && msSince(t0) < ms) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                uint8_t buf[4096];
                ssize_t k = ::read(master, buf, std::min(sizeof buf, n - got.size()));
                if (k > 0)
                    got.insert(got.end(), buf, buf + k);
            }
        }
        return got;
    }
};

// A read of ReplyLen bytes with command '4' (the memory read).
int layReadMemory(uint32_t adr, uint32_t len)
{
    // Address and length both go low byte first. The reply is 4 bytes longer than len: the tests
    // ask for 4096 and expect 4100.
    uint8_t f[10] = {10,           0x34,         Byte0Of(adr), Byte1Of(adr), Byte2Of(adr),
                     Byte3Of(adr), Byte0Of(len), Byte1Of(len), Byte2Of(len), Byte3Of(len)};
    std::memcpy(CmdBuf, f, 10);
    uint16_t c = CalcCrc16(CmdBuf, 10);
    CmdBuf[10] = LoByteOf(c);
    CmdBuf[11] = HiByteOf(c);
    return 12;
}

std::vector<uint8_t> goodReply(int len)
{
    std::vector<uint8_t> r(static_cast<size_t>(len));
    // The i / 256 term shifts the pattern by one every 256 bytes, so it repeats only after 16384
    // and a lost 256-byte chunk shows: byte 0 is 0, byte 256 is 1. The mask keeps these bytes at
    // 0x3F or below.
    for (int i = 0; i < len - 2; ++i)
        r[size_t(i)] = uint8_t((i * 31 + i / 256) & 0x3F);
    uint16_t c = CalcCrc16(r.data(), size_t(len - 2));
    r[size_t(len - 2)] = LoByteOf(c);
    r[size_t(len - 1)] = HiByteOf(c);
    return r;
}

// The link as the program runs it: waits sleep in the event loop, which the
// port's reader thread wakes, and handlers (an abort click) run meanwhile.
struct EventLoopLink : RealLink {
    explicit EventLoopLink(const QString& device) : RealLink(device)
    {
        // QCoreApplication keeps using argc and argv after its constructor, so they must live as
        // long as it does: static, not local.
        static int argc = 1;
        static char name[] = "e2e_link";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv); // lives as long as the test program
        // The base constructor has just cleared the pump, so it can only be set here; the base
        // destructor restores both hooks.
        Link().pump = [] { QCoreApplication::processEvents(); };
        Link().waitMessages = WaitForWindowMessages;
    }
};

} // namespace

TEST(LinkOnPty, ReadAndWriteWordAgainstTheSimulator)
{
    SimProcess sim({"--word", "0x1000=0x12345678"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealLink link(sim.device());

    int len = layReadWord(10, 0x1000);
    EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crOk);
    EXPECT_EQ(replyWord(), 0x12345678u);
    EXPECT_EQ(ReplyCount, 8);
    ASSERT_FALSE(sim.requests().isEmpty());
    EXPECT_EQ(sim.requests().last(), "0A 38 00 10 00 00 A0 B1");
    EXPECT_FALSE(link.port.isOpen()); // opened for the call only

    // Write a word with the port held open, then read it back.
    link.port.open();
    // Writes 0x00000301 to address 0x2000, both low byte first; the CRC covers these 10 bytes and
    // makes the request 12 long.
    uint8_t w[10] = {10, 0x39, 0x00, 0x20, 0, 0, 0x01, 0x03, 0, 0};
    std::memcpy(CmdBuf, w, 10);
    uint16_t c = CalcCrc16(CmdBuf, 10);
    CmdBuf[10] = LoByteOf(c);
    CmdBuf[11] = HiByteOf(c);
    EXPECT_EQ(RunCmdNew(12, 4, 0, 0), crOk);
    len = layReadWord(10, 0x2000);
    EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crOk);
    EXPECT_EQ(replyWord(), 0x301u);
    EXPECT_TRUE(link.port.isOpen());
}

TEST(LinkOnPty, SilentAndCorruptReplies)
{
    SimProcess sim({"--fault", "badCrc,count=1"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealLink link(sim.device());
    int len = layReadWord(10, 0x1000);
    // Only the first reply is damaged, so the same request must succeed the second time. The bad
    // reply still counts its 8 bytes.
    EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crCrcError);
    EXPECT_EQ(ReplyCount, 8);
    EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crOk);

    SimProcess silent({"--silent"});
    ASSERT_TRUE(silent.ok());
    RealLink quiet(silent.device());
    EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crTimeOut);
    EXPECT_EQ(ReplyCount, 0);
}

TEST(LinkOnPty, LongReplyArrivingDuringThePauseIsKeptWhole)
{
    RawPty pty;
    RealLink link(pty.slave);
    const int replyLen = 16 * 1024;
    std::vector<uint8_t> reply(replyLen);
    for (int i = 0; i < replyLen - 2; ++i)
        reply[size_t(i)] = uint8_t((i * 31 + i / 256) & 0x3F);
    uint16_t c = CalcCrc16(reply.data(), replyLen - 2);
    reply[replyLen - 2] = LoByteOf(c);
    reply[replyLen - 1] = HiByteOf(c);

    std::thread peer([&] {
        // Nine bytes, one more than layReadWord lays. The peer answers only when all have come, so
        // a short request ends in a failed test rather than a false success.
        auto req = pty.readFor(9, 10000);
        if (req.size() == 9)
            (void)!::write(pty.master, reply.data(), reply.size());
    });
    int len = layReadWord(10, 0x1000);
    TCmdResult r = RunCmdNew(len, replyLen, 0, 0);
    peer.join();
    EXPECT_EQ(r, crOk);
    EXPECT_EQ(ReplyCount, replyLen);
    EXPECT_EQ(std::memcmp(ReplyBuf, reply.data(), size_t(replyLen)), 0);
}

TEST(LinkOnPty, UnpluggedMidReplyEndsAsLostPort)
{
    // Bytes trickle in; then the far side vanishes.
    SimProcess sim({"--fault", "perByteDelayMs=300"});
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    RealLink link(sim.device());
    // Opened beforehand so that the 700 ms run against the reply: eight bytes 300 ms apart need
    // over 2 s, so the kill lands in the middle of it.
    link.port.open();
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sim.kill();
    });
    int len = layReadWord(10, 0x1000);
    auto t0 = std::chrono::steady_clock::now();
    TCmdResult r = RunCmdNew(len, 8, 0, 0);
    int64_t took = msSince(t0);
    unplug.join();
    EXPECT_EQ(r, crPortLost);
    EXPECT_LT(took, 10000);
    EXPECT_EQ(link.ui.lockRSUnchecked, 1);
    EXPECT_EQ(link.dialogs.count(QString::fromUtf8(kPortLostText)), 1);
}

TEST(LinkOnPty, NoiseBeforeAReplyReArmsTheFirstByteTimerUntilTwiceItsTime)
{
    // A word read at "TWait" 10 (550 ms a byte): a noise byte above 0x50
    // where the reply should begin gives the reply a fresh 550 ms, but the
    // wait for its first byte ends 1.1 s after the request however long the
    // noise goes on; Abort works all the while. That bound is the first
    // byte's alone: a reply that keeps coming within "TWait" a byte is read
    // to its end, however long after 1.1 s that is.
    struct Case {
        const char* what;
        std::vector<int> noiseAtMs; // after the request came in
        int everyMs;                // then noise every everyMs (0: none)
        int replyAtMs;              // -1: none
        int abortAtMs;              // -1: none
        TCmdResult result;
        int64_t minMs, maxMs;     // generous on the upper side: a shared machine
        int replyByteEveryMs = 0; // the reply a byte at a time, this far apart (0: at once)
    } cases[] = {
        {"noise at 300 ms, reply at 700 ms", {300}, 0, 700, -1, crOk, 690, 1000},
        {"noise at 400 ms, reply at 850 ms", {400}, 0, 850, -1, crOk, 840, 1150},
        {"noise every 300 ms", {}, 300, -1, -1, crTimeOut, 20 * 55, 21 * 55 + 400},
        {"noise every 300 ms, abort at 700 ms", {}, 300, -1, 700, crAborted, 690, 800 + 200},
        {"a byte every 400 ms from 400 ms", {}, 0, 400, -1, crOk, 3190, 3200 + 400, 400},
        {"noise at 300 ms, a byte every 400 ms from 700 ms", {300}, 0, 700, -1, crOk, 3490, 3500 + 400, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPty pty;
        EventLoopLink link(pty.slave);
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            if (pty.readFor(9, 10000).size() != 9)
                return;
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::pair<int, std::vector<uint8_t>>> script;
            for (int n : c.noiseAtMs)
                script.push_back({n, {0xFF}});
            if (c.replyAtMs >= 0 && c.replyByteEveryMs > 0) {
                const std::vector<uint8_t> reply = goodReply(8);
                for (size_t i = 0; i < reply.size(); ++i)
                    script.push_back({c.replyAtMs + int(i) * c.replyByteEveryMs, {reply[i]}});
            } else if (c.replyAtMs >= 0) {
                script.push_back({c.replyAtMs, goodReply(8)});
            }
            for (int at = c.everyMs; c.everyMs > 0 && at < 4000; at += c.everyMs)
                script.push_back({at, {0xFF}});
            std::sort(script.begin(), script.end());
            // The script ends with the call: the drip would go on for seconds.
            for (const auto& [at, bytes] : script) {
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(at));
                if (stop)
                    break;
                (void)!::write(pty.master, bytes.data(), bytes.size());
            }
        });
        if (c.abortAtMs >= 0)
            QTimer::singleShot(c.abortAtMs, [] { AbortFlag = true; }); // what AbortKey's click does
        const int len = layReadWord(10, 0x1000);
        const auto t0 = std::chrono::steady_clock::now();
        const TCmdResult r = RunCmdNew(len, 8, 0, 0);
        const int64_t took = msSince(t0);
        stop = true;
        peer.join();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(ReplyCount, c.result == crOk ? 8 : 0);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_FALSE(AbortFlag);
        if (c.result == crOk) {
            EXPECT_EQ(std::vector<uint8_t>(ReplyBuf, ReplyBuf + 8), goodReply(8));
        }
    }
}

TEST(LinkOnPty, AbortDuringALongReplysWaitActsAtOnce)
{
    RawPty pty; // a peer that never answers
    EventLoopLink link(pty.slave);
    std::chrono::steady_clock::time_point clicked;
    // The timer can fire only because the link's pump runs the event loop during the wait, and it
    // needs the QCoreApplication that link has just made sure of.
    QTimer::singleShot(1000, [&] {
        clicked = std::chrono::steady_clock::now();
        AbortFlag = true; // what AbortKey's click does
    });
    int len = layReadMemory(0x1000, 4096);
    TCmdResult r = RunCmdNew(len, 4100, 0, 0);
    auto done = std::chrono::steady_clock::now();
    EXPECT_EQ(r, crAborted);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(done - clicked).count(), 100);
    // The transaction itself clears the flag, so the next one does not start out aborted.
    EXPECT_FALSE(AbortFlag);
    EXPECT_FALSE(link.ui.abortKeyVisible);
}

TEST(LinkOnPty, ReplyOfTheWholeBufferInOneBurstDuringThePause)
{
    RawPty pty;
    EventLoopLink link(pty.slave);
    const int replyLen = 900000;
    const std::vector<uint8_t> reply = goodReply(replyLen);
    std::thread peer([&] {
        if (pty.readFor(13, 10000).size() != 13)
            return;
        size_t done = 0;
        while (done < reply.size()) {
            // One write may take only part of the 900000 bytes, so the loop goes on from what was
            // accepted; EINTR and EAGAIN mean try again, other errors end the peer.
            ssize_t w = ::write(pty.master, reply.data() + done, reply.size() - done);
            if (w > 0)
                done += size_t(w);
            else if (w < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    });
    int len = layReadMemory(0x1000, replyLen - 4);
    TCmdResult r = RunCmdNew(len, replyLen, 0, 0);
    peer.join();
    EXPECT_EQ(r, crOk);
    EXPECT_EQ(ReplyCount, replyLen);
    EXPECT_EQ(std::memcmp(ReplyBuf, reply.data(), size_t(replyLen)), 0);
    EXPECT_EQ(link.port.droppedCount(), 0);
}
