/*
 * Drives whole exchanges through RunCmdNew over a fake port and clock, and checks the result, the
 * bytes sent, the time taken and the controls left behind. A test lays a frame in the global
 * CmdBuf and sets port.onWrite to a scripted peer, which queues its answer once the frame and its
 * trailing 0x00 are written; the outcome is then in ReplyBuf and ReplyCount. The onPump hook runs
 * while the transaction waits, and there tests raise AbortFlag, call RunCmdNew again or measure
 * gaps. Time bounds are mostly in ticks of 55 ms, with a tick or two of slack above.
 */
#include "fakes/frame_bytes.h"
#include "fakes/link_fixture.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Lays the read-word frame of station 10 at 0x1000 into CmdBuf.
int layReadWord()
{
    // Six bytes and the CRC make 8. The length returned counts the CRC but not the 0x00 that
    // RunCmdNew sends after the frame, so 9 bytes reach the port.
    std::vector<uint8_t> f = withCrc({0x0A, 0x38, 0x00, 0x10, 0x00, 0x00});
    std::memcpy(CmdBuf, f.data(), f.size());
    return int(f.size());
}

// Builds a valid reply of len bytes, CRC included, so len must be at least 3. The first byte has
// to be 0x50 or below, since a higher one is dropped as noise. The rest follow a running pattern,
// so that a lost or shifted byte shows in a comparison.
std::vector<uint8_t> reply(int len, uint8_t first = 0x38)
{
    std::vector<uint8_t> r(size_t(len - 2));
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i * 7 + 1);
    r[0] = first;
    return withCrc(r);
}

// Answers a complete frame (CmdLen + 1 bytes written) after delayMs.
void answerAfter(LinkFixture& f, int cmdLen, std::vector<uint8_t> bytes, int delayMs = 0)
{
    // The port calls this for each chunk, and comparing the total written so far queues the answer
    // just once, after the last chunk. The bytes are captured by value, so the caller's vector may
    // go away, but the fixture is captured by reference. A second exchange on the same fixture
    // needs clearWritten() first.
    f.port.onWrite = [&f, cmdLen, bytes, delayMs](const std::vector<uint8_t>&) {
        if (int(f.port.written.size()) == cmdLen + 1)
            f.port.deliver(delayMs, bytes);
    };
}

struct Clocked {
    TCmdResult result;
    int64_t elapsedMs;
};

// Measures the whole call on the fixture's clock, from opening the port to closing it. Zero for
// timeOut or chunk leaves the choice to RunCmdNew: its own first-byte rule and chunks of 256
// bytes.
Clocked run(LinkFixture& f, int cmdLen, int replyLen, int timeOut = 0, int chunk = 0)
{
    int64_t t0 = f.clock.nowMs();
    TCmdResult r = RunCmdNew(cmdLen, replyLen, timeOut, chunk);
    return {r, f.clock.nowMs() - t0};
}

} // namespace

TEST(RunCmdNew, ReadWordFrameOnTheWireAndReply)
{
    LinkFixture f;
    int len = layReadWord();
    // The reply has the code before the station, the reverse of the request, and then the word
    // 0x12345678, low byte first.
    std::vector<uint8_t> r = withCrc({0x38, 0x0A, 0x78, 0x56, 0x34, 0x12});
    answerAfter(f, len, r, 20);
    CmdBuf[len + 2] = 0x77; // the transaction clears the bytes after the frame

    bool keyShownWhileWaiting = false;
    // Collects with |= because the key is hidden again by the time the call returns, so it can be
    // seen only from inside a wait.
    f.onPump = [&] { keyShownWhileWaiting |= f.ui.abortKeyVisible; };
    Clocked c = run(f, len, 8);

    EXPECT_EQ(c.result, crOk);
    EXPECT_EQ(f.port.written, (std::vector<uint8_t>{0x0A, 0x38, 0x00, 0x10, 0x00, 0x00, 0xA0, 0xB1, 0x00}));
    EXPECT_EQ(CmdBuf[len + 2], 0);
    EXPECT_EQ(std::vector<uint8_t>(ReplyBuf, ReplyBuf + 8), r);
    EXPECT_EQ(ReplyCount, 8);
    EXPECT_TRUE(keyShownWhileWaiting);
    EXPECT_FALSE(f.ui.abortKeyVisible);
    EXPECT_FALSE(AbortFlag);
    // Opened for the call and closed after it.
    EXPECT_EQ(f.port.opens, 1);
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.ui.progressMax, 8);
    EXPECT_EQ(f.ui.progressPos, 8);
}

TEST(RunCmdNew, PortHeldOpenByLockRSStaysOpen)
{
    LinkFixture f;
    f.port.open();
    int len = layReadWord();
    answerAfter(f, len, reply(8));
    EXPECT_EQ(run(f, len, 8).result, crOk);
    EXPECT_TRUE(f.port.isOpen());
    // Still the one open made by the test: the call used the open port instead of opening it
    // again.
    EXPECT_EQ(f.port.opens, 1);
}

TEST(RunCmdNew, PauseBeforeReadingDependsOnReplyLength)
{
    // The reply is already waiting when sending ends, so the time spent is the
    // pause (and the 9 bytes' line time, under a millisecond at 115200).
    struct Case {
        // The rows sit on both sides of each limit: up to 50 bytes there is no pause, from 51 to
        // 500 it is 5 ticks (275 ms), and from 501 it is 35 ticks (1925 ms).
        int replyLen;
        int64_t minMs, maxMs;
    } cases[] = {
        {50, 0, 1},
        {51, 5 * 55, 6 * 55 + 1},
        {500, 5 * 55, 6 * 55 + 1},
        {501, 35 * 55, 37 * 55 + 1},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        int len = layReadWord();
        answerAfter(f, len, reply(c.replyLen));
        Clocked r = run(f, len, c.replyLen);
        EXPECT_EQ(r.result, crOk) << c.replyLen;
        EXPECT_GE(r.elapsedMs, c.minMs) << c.replyLen;
        EXPECT_LE(r.elapsedMs, c.maxMs) << c.replyLen;
    }
}

TEST(RunCmdNew, FirstByteTimer)
{
    struct Case {
        // The long rows take both lengths over 10000, rounded half to even, plus 3: 1.5 gives 2 +
        // 3 = 5, 2.5 also gives 5, and 3.5 gives 4 + 3 = 7. A result of 0 means that no time in
        // seconds applies and the "TWait" setting counts instead. A timeOut above 0 replaces the
        // rule altogether.
        int cmdLen, replyLen, timeOut;
        uint8_t code;
        int secs;
    } cases[] = {
        {12, 4100, 0, '4', 3}, // Round(0.4112) + 3
        {0, 5000, 0, '4', 3},  // halves go to even
        {0, 15000, 0, '3', 5}, {0, 25000, 0, '4', 5}, {0, 35000, 0, '3', 7},
        {12, 4, 0, '7', 10},   {12, 4, 0, '6', 10},   {12, 8, 0, '8', 0}, // per-byte "TWait"
        {12, 8, 7, '8', 7}, // the caller's own first-byte time-out
        {12, 4100, 2, '4', 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstByteSeconds(c.cmdLen, c.replyLen, c.timeOut, c.code), c.secs)
            << c.code << " " << c.replyLen;
}

TEST(RunCmdNew, SilentPeerTimesOutOnTheRightTimer)
{
    struct Case {
        uint8_t code;
        int replyLen, timeOut;
        // In ticks, not seconds: 10 is 550 ms, while a timeOut of 10 is in seconds and comes to
        // 182 ticks, about 10 s. The third row has both, and the timeOut wins.
        double tWait;
        int64_t minMs, maxMs;
    } cases[] = {
        {'8', 8, 0, 10, 550, 606},
        {'8', 8, 0, 3.5, 4 * 55, 5 * 55 + 1}, // "TWait" rounded half to even: 4 ticks
        {'8', 8, 10, 10, 182 * 55, 183 * 55 + 1},
        {'7', 4, 0, 10, 182 * 55, 183 * 55 + 1},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        f.ui.tWait = c.tWait;
        int len = layReadWord();
        // The code byte selects the first-byte rule, so it is enough to change it in the frame
        // already laid; the peer is silent and reads nothing of the request.
        CmdBuf[1] = c.code;
        Clocked r = run(f, len, c.replyLen, c.timeOut);
        EXPECT_EQ(r.result, crTimeOut);
        EXPECT_EQ(ReplyCount, 0);
        EXPECT_GE(r.elapsedMs, c.minMs) << c.code;
        EXPECT_LE(r.elapsedMs, c.maxMs) << c.code;
    }
}

TEST(RunCmdNew, LeadingNoiseByteIsDropped)
{
    LinkFixture f;
    int len = layReadWord();
    std::vector<uint8_t> r = reply(8);
    std::vector<uint8_t> noisy{0xFF};
    noisy.insert(noisy.end(), r.begin(), r.end());
    answerAfter(f, len, noisy);
    EXPECT_EQ(run(f, len, 8).result, crOk);
    // The reply must start at ReplyBuf[0]. Had the 0xFF been kept, the bytes would be shifted by
    // one and the CRC would fail.
    EXPECT_EQ(std::vector<uint8_t>(ReplyBuf, ReplyBuf + 8), r);
}

TEST(RunCmdNew, FullBlockWaitingAfterThePauseCompletesAtOnce)
{
    for (bool corrupt : {false, true}) {
        LinkFixture f;
        int len = layReadWord();
        std::vector<uint8_t> r = reply(256);
        // A flipped bit in the middle leaves the length right, so the exchange still ends at once,
        // now with a CRC error and the full count of 256.
        if (corrupt)
            r[100] ^= 1;
        answerAfter(f, len, r, 100); // arrives during the 5-tick pause
        Clocked c = run(f, len, 256);
        EXPECT_EQ(c.result, corrupt ? crCrcError : crOk);
        EXPECT_EQ(ReplyCount, 256);
        EXPECT_LE(c.elapsedMs, 6 * 55); // no byte timer ran out
    }
}

TEST(RunCmdNew, BurstLongerThanTheReplyNeverOverrunsIt)
{
    LinkFixture f;
    int len = layReadWord();
    std::vector<uint8_t> r = reply(300);
    std::vector<uint8_t> burst = r;
    // The first 300 bytes are a complete reply with a valid CRC, and 600 more arrive with them.
    burst.resize(900, 0x11);
    answerAfter(f, len, burst);
    // A marker just behind the reply: it changes if even one byte of the surplus is stored.
    ReplyBuf[300] = 0xEE;
    EXPECT_EQ(run(f, len, 300).result, crOk);
    EXPECT_EQ(ReplyCount, 300);
    EXPECT_EQ(ReplyBuf[300], 0xEE);
}

// ReplyCount tells how far a failed exchange got: 5 of 8 bytes end in a time-out with a count of
// 5, and a full reply with a bad CRC keeps 8. An abort, by contrast, leaves 0.
TEST(RunCmdNew, ShortAndCorruptRepliesKeepTheirCount)
{
    struct Case {
        int sent;
        bool corrupt;
        TCmdResult result;
    } cases[] = {{5, false, crTimeOut}, {8, true, crCrcError}, {0, false, crTimeOut}};
    for (const auto& c : cases) {
        LinkFixture f;
        int len = layReadWord();
        std::vector<uint8_t> r = reply(8);
        // The last byte belongs to the CRC itself, so here the data is right and the check value
        // is wrong.
        if (c.corrupt)
            r[7] ^= 0x40;
        r.resize(size_t(c.sent));
        answerAfter(f, len, r);
        EXPECT_EQ(run(f, len, 8).result, c.result);
        EXPECT_EQ(ReplyCount, c.sent);
    }
}

TEST(RunCmdNew, AbortDuringALongSend)
{
    LinkFixture f;
    const int len = 1000;
    for (int i = 0; i < len; ++i)
        CmdBuf[i] = uint8_t(i);
    size_t writtenAtAbort = 0;
    f.onPump = [&] {
        // The abort is raised once, when at least 10 bytes are out. Because writtenAtAbort is then
        // no longer 0, the hook cannot raise it again, and the check that AbortFlag is false
        // really shows that the call cleared it.
        if (f.port.written.size() >= 10 && !writtenAtAbort) {
            writtenAtAbort = f.port.written.size();
            AbortFlag = true;
        }
    };
    // A chunk of 1 sends byte by byte, which gives the hook a chance to run long before the 1001
    // bytes are out.
    Clocked c = run(f, len, 8, 0, 1);
    EXPECT_EQ(c.result, crAborted);
    EXPECT_EQ(f.port.written.size(), writtenAtAbort); // stopped after the current chunk
    EXPECT_GE(c.elapsedMs, 40);                       // 4 ms after each single byte
    EXPECT_FALSE(AbortFlag);
    EXPECT_FALSE(f.ui.abortKeyVisible);
    EXPECT_EQ(ReplyCount, 0);
    EXPECT_GE(f.port.purges, 2); // nothing stays queued for the next call
    EXPECT_FALSE(f.port.isOpen());
}

TEST(RunCmdNew, AbortEndsEveryWaitWithin100ms)
{
    // The abort button is clicked abortAtMs into the call, in a handler that
    // runs while the transaction waits.
    struct Case {
        const char* what;
        int cmdLen, replyLen, baud, chunk;
        uint8_t code;
        // The times are chosen to hit a particular wait. With a 4100-byte reply, 1000 ms falls in
        // the pause of 1925 ms and 2500 ms in the wait for the first byte, which lasts 3 s more.
        // At 9600 baud 3001 bytes need about 3 s, so 100 ms finds the frame still going out.
        int abortAtMs;
        std::function<void(LinkFixture&)> peer;
    } cases[] = {
        {"silent peer, short reply", 8, 8, 115200, 0, '8', 300, nullptr},
        {"long reply, in the 35-tick pause", 12, 4100, 115200, 0, '4', 1000, nullptr},
        {"long reply, waiting for its first byte", 12, 4100, 115200, 0, '4', 2500, nullptr},
        {"long reply, noise dripping", 12, 4100, 115200, 0, '4', 3000,
         [](LinkFixture& f) {
             // Delays add up: each delivery comes that long after the one before, so this noise
             // lasts 9 s, well past the abort.
             for (int i = 0; i < 30; ++i)
                 f.port.deliver(300, {0xFF});
         }},
        {"long reply, half of it in", 12, 4100, 115200, 0, '4', 2500,
         [](LinkFixture& f) {
             // 0x11 is below the noise limit, so these bytes count as the start of a reply, and
             // the slow ones after them keep it unfinished when the abort comes at 2500 ms.
             f.port.deliver(2000, std::vector<uint8_t>(2000, 0x11));
             for (int i = 0; i < 100; ++i)
                 f.port.deliver(40, {0x11});
         }},
        {"a long frame draining at 9600", 3000, 8, 9600, 0, '8', 100, nullptr},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        f.port.setBaudRate(c.baud);
        layReadWord();
        CmdBuf[1] = c.code;
        if (c.peer)
            f.port.onWrite = [&](const std::vector<uint8_t>&) {
                if (int(f.port.written.size()) == c.cmdLen + 1)
                    c.peer(f);
            };
        const int64_t t0 = f.clock.nowMs();
        f.onPump = [&] {
            // Asking for the visible key stands for a user, who can click it only while it is
            // shown. It also keeps the hook from raising the flag again once the call has hidden
            // the key.
            if (f.clock.nowMs() - t0 >= c.abortAtMs && f.ui.abortKeyVisible)
                AbortFlag = true;
        };
        Clocked r = run(f, c.cmdLen, c.replyLen);
        EXPECT_EQ(r.result, crAborted) << c.what;
        EXPECT_GE(r.elapsedMs, c.abortAtMs) << c.what;
        EXPECT_LE(r.elapsedMs, c.abortAtMs + 100) << c.what;
        EXPECT_FALSE(AbortFlag) << c.what;
        EXPECT_FALSE(f.ui.abortKeyVisible) << c.what;
        // Also in the case where half of the reply had arrived: an abort drops the count, unlike a
        // time-out.
        EXPECT_EQ(ReplyCount, 0) << c.what;
    }
}

TEST(RunCmdNew, DefaultChunkIs256)
{
    LinkFixture f;
    const int len = 600;
    answerAfter(f, len, reply(4));
    run(f, len, 4);
    // The 600 bytes and the trailing 0x00 make 601, sent as 256 + 256 + 89, so the extra byte
    // travels in the last chunk and not in a write of its own.
    EXPECT_EQ(f.port.writeSizes, (std::vector<int>{256, 256, 89}));
}

TEST(RunCmdNew, LostPortIsReportedOnce)
{
    struct Case {
        const char* what;
        std::function<void(LinkFixture&)> arrange;
        // Tells the two moments of loss apart: a port found unusable before sending gets no bytes
        // at all, while one that goes away during the wait has already taken the frame.
        bool sendsNothing;
    } cases[] = {
        {"output still queued",
         [](LinkFixture& f) {
             f.port.open();
             f.ui.lockRS = true;
             f.port.outQueued = 5;
         },
         true},
        {"status unreadable",
         [](LinkFixture& f) {
             f.port.open();
             f.port.outCountFails = true;
         },
         true},
        {"unplugged while waiting",
         [](LinkFixture& f) {
             f.port.onWrite = [&f](const std::vector<uint8_t>&) {
                 // Nine bytes are the whole frame with its trailing 0x00, so the port goes away
                 // when there is nothing left to send and only the reply is awaited.
                 if (f.port.written.size() == 9)
                     f.port.setLost();
             };
         },
         false},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        int len = layReadWord();
        c.arrange(f);
        EXPECT_EQ(RunCmdNew(len, 8, 0, 0), crPortLost) << c.what;
        EXPECT_EQ(f.port.written.empty(), c.sendsNothing) << c.what;
        // The loss is handled in one place whatever its cause: the lock is unchecked once, the
        // port is closed even if the test had opened it, and a single dialog appears.
        EXPECT_EQ(f.ui.lockRSUnchecked, 1) << c.what;
        EXPECT_FALSE(f.port.isOpen()) << c.what;
        EXPECT_EQ(f.dialogs.count(QString::fromUtf8(kPortLostText)), 1) << c.what;
        EXPECT_EQ(f.dialogs.shown.size(), 1u) << c.what;
        EXPECT_FALSE(f.ui.abortKeyVisible) << c.what;
    }
}

TEST(RunCmdNew, OutputThatNeverDrainsEndsAsLostPort)
{
    LinkFixture f;
    int len = layReadWord();
    // The queue is set to 9 again after the write and nothing lowers it, so the wait for sending
    // to finish has to end by its own limit.
    f.port.onWrite = [&f](const std::vector<uint8_t>&) { f.port.outQueued = 9; };
    Clocked c = run(f, len, 8);
    EXPECT_EQ(c.result, crPortLost);
    EXPECT_LE(c.elapsedMs, 2000); // line time of 9 bytes plus the margin
}

TEST(RunCmdNew, BadLengthsAreRefusedBeforeSending)
{
    struct Case {
        // One length is wrong in each row: a frame too long, an empty frame, a reply with room for
        // no more than its CRC, and a reply too long. The checks come before the port is opened,
        // hence no opens and no bytes.
        int cmdLen, replyLen;
    } cases[] = {{899998, 8}, {0, 8}, {8, 2}, {8, 900002}};
    for (const auto& c : cases) {
        LinkFixture f;
        EXPECT_THROW(RunCmdNew(c.cmdLen, c.replyLen, 0, 0), AppError) << c.cmdLen << "/" << c.replyLen;
        EXPECT_TRUE(f.port.written.empty());
        EXPECT_EQ(f.port.opens, 0);
    }
    // The largest frame that fits still goes out.
    LinkFixture f;
    answerAfter(f, kMaxFrameLen, reply(4));
    EXPECT_EQ(RunCmdNew(kMaxFrameLen, 4, 0, 0), crOk);
}

TEST(RunCmdNew, PortErrorsPassToTheCaller)
{
    {
        LinkFixture f;
        f.port.openError = QStringLiteral("Порт занят другой программой");
        int len = layReadWord();
        try {
            RunCmdNew(len, 8, 0, 0);
            FAIL() << "no exception";
        } catch (const PortError& e) {
            // The text of the open error reaches the caller unchanged.
            EXPECT_EQ(e.message(), QStringLiteral("Порт занят другой программой"));
        }
        EXPECT_FALSE(f.ui.abortKeyVisible);
    }
    {
        LinkFixture f;
        // Here the port has already been opened when the error comes, so the exception must also
        // leave it closed and the abort key hidden.
        f.port.writeFails = true;
        int len = layReadWord();
        EXPECT_THROW(RunCmdNew(len, 8, 0, 0), PortError);
        EXPECT_FALSE(f.ui.abortKeyVisible);
        EXPECT_FALSE(f.port.isOpen());
    }
}

TEST(RunCmdNew, MessagesRunAtLeastEvery50msInEveryWait)
{
    // The longest stretch without window messages, from the call's start to
    // its end, whatever it waits for.
    struct Case {
        const char* what;
        int cmdLen, replyLen, baud;
        uint8_t code;
        std::function<void(LinkFixture&, const std::vector<uint8_t>&)> peer;
        TCmdResult result;
    } cases[] = {
        {"long reply trickling byte by byte", 8, 1000, 115200, '8',
         [](LinkFixture& f, const std::vector<uint8_t>& r) {
             // A 1000-byte reply has the 35-tick pause, so the first byte is held back until 60 ms
             // after it. The rest then arrive 1 ms apart, which tests the reading loop while it is
             // never idle for long.
             f.port.deliver(35 * 55 + 60, {r[0]});
             for (size_t i = 1; i < r.size(); ++i)
                 f.port.deliver(1, {r[i]});
         },
         crOk},
        {"long reply in blocks of 256", 8, 4100, 115200, '4',
         [](LinkFixture& f, const std::vector<uint8_t>& r) {
             // 4100 bytes are 16 blocks of 256 and a last one of 4, which the std::min cuts to
             // size.
             for (size_t at = 0; at < r.size(); at += 256)
                 f.port.deliver(
                     20, std::vector<uint8_t>(r.begin() + std::ptrdiff_t(at),
                                              r.begin() + std::ptrdiff_t(std::min(at + 256, r.size()))));
         },
         crOk},
        {"silent peer, long reply", 12, 4100, 115200, '4', nullptr, crTimeOut},
        {"noise drip", 12, 4100, 115200, '4',
         [](LinkFixture& f, const std::vector<uint8_t>&) {
             for (int i = 0; i < 30; ++i)
                 f.port.deliver(300, {0xFF});
         },
         crTimeOut},
        {"a frame of chunks draining at 9600", 3000, 4, 9600, '8',
         [](LinkFixture& f, const std::vector<uint8_t>& r) { f.port.deliver(400, r); }, crOk},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        f.port.setBaudRate(c.baud);
        layReadWord();
        CmdBuf[1] = c.code;
        std::vector<uint8_t> r = reply(c.replyLen);
        if (c.peer)
            f.port.onWrite = [&](const std::vector<uint8_t>&) {
                if (int(f.port.written.size()) == c.cmdLen + 1)
                    c.peer(f, r);
            };
        // Starting from the time before the call counts the stretch up to the first pump as well.
        int64_t last = f.clock.nowMs(), longest = 0;
        f.onPump = [&] {
            longest = std::max(longest, f.clock.nowMs() - last);
            last = f.clock.nowMs();
        };
        EXPECT_EQ(run(f, c.cmdLen, c.replyLen).result, c.result) << c.what;
        // No pump marks the return, so the stretch from the last one to the end is added here.
        longest = std::max(longest, f.clock.nowMs() - last);
        EXPECT_LE(longest, 50) << c.what;
        if (c.result == crOk) {
            EXPECT_EQ(std::vector<uint8_t>(ReplyBuf, ReplyBuf + c.replyLen), r) << c.what;
        }
    }
}

TEST(RunCmdNew, DroppedNoiseReArmsTheFirstByteTimerWithinTwiceItsTime)
{
    // A noise byte (above 0x50) where the reply should begin arms the
    // first-byte timer anew, so a reply after it still counts; a drip of
    // noise ends at twice the first-byte time after the wait began.
    struct Case {
        // "TWait" is 10 ticks here, 550 ms. Noise at 300 ms moves the end of the wait to about 850
        // ms, so a reply at 700 ms still counts. In the last row noise at 900 ms would allow a
        // reply until about 1450 ms, but the limit of twice the time, 1100 ms, comes first and the
        // reply at 1200 ms is too late.
        const char* what;
        int cmdLen, replyLen;
        uint8_t code;
        std::vector<int> noiseAtMs; // each after the request
        int replyAtMs;              // -1: none
        TCmdResult result;
        int64_t minMs, maxMs;
    } cases[] = {
        {"noise at 300 ms, reply at 700 ms", 8, 8, '8', {300}, 700, crOk, 700, 702},
        {"noise at 400 ms, reply at 850 ms", 8, 8, '8', {400}, 850, crOk, 850, 852},
        {"two noise bytes, the reply 500 ms after the last", 8, 8, '8', {300, 600}, 1100, crOk, 1100, 1102},
        {"noise at 300 ms, no reply", 8, 8, '8', {300}, -1, crTimeOut, 300 + 10 * 55, 300 + 12 * 55},
        {"a reply past twice the first-byte time",
         8,
         8,
         '8',
         {300, 600, 900},
         1200,
         crTimeOut,
         20 * 55,
         21 * 55 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkFixture f;
        layReadWord();
        CmdBuf[1] = c.code;
        f.port.onWrite = [&](const std::vector<uint8_t>&) {
            if (int(f.port.written.size()) != c.cmdLen + 1)
                return;
            // The table gives times since the request, but deliver() counts from the delivery
            // before, so at holds the last one. Noise at 300 and 600 with a reply at 1100 becomes
            // gaps of 300, 300 and 500.
            int at = 0;
            for (int n : c.noiseAtMs) {
                f.port.deliver(n - at, {0xFF});
                at = n;
            }
            if (c.replyAtMs >= 0)
                f.port.deliver(c.replyAtMs - at, reply(c.replyLen));
        };
        Clocked r = run(f, c.cmdLen, c.replyLen);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(ReplyCount, c.result == crOk ? c.replyLen : 0);
        EXPECT_GE(r.elapsedMs, c.minMs);
        EXPECT_LE(r.elapsedMs, c.maxMs);
    }

    // Noise for ever, on each first-byte rule.
    struct Drip {
        int cmdLen, replyLen;
        uint8_t code;
        int everyMs;
        int64_t minMs, maxMs;
    } drips[] = {
        // 35 ticks of pause, then twice 3 s (54 ticks) for the first byte of a 4100-byte read.
        {12, 4100, '4', 300, (35 + 108) * 55, (37 + 109) * 55 + 1},
        // Twice "TWait": 20 ticks, 1.1 s.
        {8, 8, '8', 100, 20 * 55, 21 * 55 + 1},
        // Twice 10 s for a flash command.
        {12, 4, '7', 500, 364 * 55, 365 * 55 + 1},
    };
    for (const auto& c : drips) {
        LinkFixture f;
        layReadWord();
        CmdBuf[1] = c.code;
        f.port.onWrite = [&](const std::vector<uint8_t>&) {
            // 400 bytes of noise last at least 40 s, longer than the largest limit in the table,
            // so it is the limit that ends the wait and not the end of the noise.
            if (int(f.port.written.size()) == c.cmdLen + 1)
                for (int i = 0; i < 400; ++i)
                    f.port.deliver(c.everyMs, {0xFF});
        };
        Clocked r = run(f, c.cmdLen, c.replyLen);
        EXPECT_EQ(r.result, crTimeOut) << c.code;
        EXPECT_EQ(ReplyCount, 0) << c.code;
        EXPECT_GE(r.elapsedMs, c.minMs) << c.code;
        EXPECT_LE(r.elapsedMs, c.maxMs) << c.code;
    }
}

TEST(RunCmdNew, ProgressIsShownAtMostEvery50msAndAtTheEnd)
{
    LinkFixture f;
    layReadWord();
    std::vector<uint8_t> r = reply(1000);
    f.port.onWrite = [&](const std::vector<uint8_t>&) {
        // One byte every 2 ms makes the reply last 2 s, long enough for many updates.
        if (f.port.written.size() == 9)
            for (uint8_t b : r)
                f.port.deliver(2, {b});
    };
    std::vector<int64_t> times;
    f.ui.onProgress = [&] { times.push_back(f.clock.nowMs()); };
    const int64_t t0 = f.clock.nowMs();
    EXPECT_EQ(run(f, 8, 1000).result, crOk);
    const int64_t end = f.clock.nowMs();
    ASSERT_FALSE(times.empty());
    // A max and a position may go together, and the end is shown when it
    // comes; apart from that, 50 ms between updates.
    int64_t shown = t0;
    for (size_t i = 0; i < times.size(); ++i) {
        // Skips an update that shares its moment with the one before, and those at the end. The i
        // > 0 keeps the first update in the check even if it comes at t0, so showing progress
        // right at the start would fail.
        if ((times[i] == shown && i > 0) || times[i] == end)
            continue;
        EXPECT_GE(times[i] - shown, 50) << "update " << i;
        shown = times[i];
    }
    // At most two updates, a maximum and a position, for each 50 ms, and two more for the end.
    EXPECT_LE(f.ui.progressUpdates, int(2 * (f.clock.nowMs() - t0) / 50 + 2));
    EXPECT_EQ(f.ui.progressMax, 1000);
    EXPECT_EQ(f.ui.progressPos, 1000);

    // A word read shows only its end.
    LinkFixture g;
    int len = layReadWord();
    answerAfter(g, len, reply(8));
    EXPECT_EQ(run(g, len, 8).result, crOk);
    EXPECT_EQ(g.ui.progressUpdates, 2);
    EXPECT_EQ(g.ui.progressMax, 8);
    EXPECT_EQ(g.ui.progressPos, 8);
}

TEST(RunCmdNew, ACallDuringAnExchangeSendsNothingAndReturnsAtOnce)
{
    LinkFixture f;
    int len = layReadWord();
    std::vector<uint8_t> r = reply(8);
    answerAfter(f, len, r, 200);
    std::vector<TCmdResult> nested;
    f.onPump = [&] {
        // The hook runs many times during the wait, but one nested call is enough.
        if (!nested.empty())
            return;
        const size_t writtenBefore = f.port.written.size();
        const int64_t t = f.clock.nowMs();
        nested.push_back(RunCmdNew(len, 8, 0, 0));
        EXPECT_EQ(f.port.written.size(), writtenBefore);
        // The clock has not moved, so the refused call did not wait for the running one.
        EXPECT_EQ(f.clock.nowMs(), t);
        EXPECT_TRUE(f.ui.abortKeyVisible); // the running exchange keeps its controls
    };
    EXPECT_EQ(run(f, len, 8).result, crOk);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], crBusy);
    EXPECT_EQ(f.port.written.size(), size_t(len + 1));
    EXPECT_EQ(std::vector<uint8_t>(ReplyBuf, ReplyBuf + 8), r);
    EXPECT_EQ(ReplyCount, 8);
    // A busy refusal is left to the caller: no dialog appears and the lock stays as it was.
    EXPECT_TRUE(f.dialogs.shown.empty());
    EXPECT_EQ(f.ui.lockRSUnchecked, 0);
    // Once it has ended, the next call goes out as usual.
    answerAfter(f, len, r);
    // answerAfter compares the total written with 9, so without this the second frame would bring
    // it to 18 and get no answer.
    f.port.clearWritten();
    EXPECT_EQ(run(f, len, 8).result, crOk);
}

TEST(RunCmdNew, AFrameLaidDuringAChunkedSendChangesNothingStillToGo)
{
    LinkFixture f;
    const int len = 600;
    std::vector<uint8_t> frame(size_t(len) + 1, 0x00); // and its trailing 0x00
    for (int i = 0; i < len; ++i)
        frame[size_t(i)] = CmdBuf[i] = uint8_t(i * 7);
    answerAfter(f, len, reply(4));
    std::vector<TCmdResult> refused;
    f.onPump = [&] {
        // True only in the middle of the send, after the first chunk and before the last, and only
        // once. Chunks of 1 byte leave nearly the whole frame still to go at that moment.
        if (!f.port.written.empty() && f.port.written.size() < frame.size() && refused.empty()) {
            // What a stand's poll does when its timer fires now.
            std::memset(CmdBuf, 0xEE, size_t(len));
            refused.push_back(RunCmdNew(8, 8, 0, 0));
        }
    };
    EXPECT_EQ(run(f, len, 4, 0, 1).result, crOk);
    // Shows that the hook did run in the middle of the send; without it the comparison below could
    // pass with CmdBuf never overwritten.
    ASSERT_EQ(refused, std::vector<TCmdResult>{crBusy});
    // The wire carries the frame as it was when the call began, although CmdBuf was filled with
    // 0xEE on the way.
    EXPECT_EQ(f.port.written, frame);
}
