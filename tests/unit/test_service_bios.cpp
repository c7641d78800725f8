// The service terminal's frames and memory transfers on the fake port.
#include "fakes/frame_bytes.h"
#include "fakes/service_fixture.h"
#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "link/varvar.h"
#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// A request of the given word counts for the form's log, progress and time-out.
T_ExtendBiosVar request(ServiceFixture& f, uint8_t out, uint8_t in, uint8_t group = 8, uint8_t command = 1)
{
    // The defaults of 8 and 1 for group and command are the numbers that appear in log lines such
    // as "ExtendBiosVar № 8, 1...".
    T_ExtendBiosVar r;
    PrepareRequest(&f.form, r, out, in);
    r.group = group;
    r.command = command;
    return r;
}

// Repeatable test bytes: the same seed gives the same sequence, so a short pattern is the
// beginning of a longer one. The unsigned arithmetic wraps by definition.
Bytes pattern(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of this kind of generator repeat after very few
        // steps.
        x = uint8_t(seed >> 16);
    }
    return b;
}

// Builds a memory read that reports to the form. The buffer is borrowed, so it must outlive the
// returned request and hold length bytes. It may be null when a file name is given, and an empty
// name means a read into memory only.
T_LoadFromTms readOf(ServiceFixture& f, uint32_t address, uint32_t length, uint8_t* buffer,
                     const QString& file = {})
{
    T_LoadFromTms r;
    r.memo_total = &f.form.total;
    r.memo_partly = &f.form.partly;
    r.progress = &f.form.bar;
    r.address = address;
    r.length = length;
    r.buffer = buffer;
    r.file_name = file;
    return r;
}

// Builds a memory write from a byte vector. The request keeps only a pointer to the bytes, so pass
// a named vector that outlives it; a temporary would leave the pointer dangling.
T_LoadToTms writeOf(ServiceFixture& f, uint32_t address, const Bytes& data)
{
    T_LoadToTms w;
    w.memo_total = &f.form.total;
    w.memo_partly = &f.form.partly;
    w.progress = &f.form.bar;
    w.address = address;
    w.length = uint32_t(data.size());
    w.data = data.data();
    return w;
}

// Scripted dialogs that can also act while a question is shown.
class HookedDialogs : public ScriptedDialogs
{
  public:
    // Runs before the scripted answer is handed back, so a change it makes to a global such as
    // InsideE is in place when the caller acts on the answer.
    std::function<void()> onQuestion;
    Answer abortRetryIgnore(const QString& text) override
    {
        if (onQuestion)
            onQuestion();
        return ScriptedDialogs::abortRetryIgnore(text);
    }
};

} // namespace

// The larger of the two counts is rounded up to 1, 2, 4, 8 or 16 words, and the frame takes 8 + 4
// * words bytes. With 2 out and 1 in that is 8 + 4 * 2 = 16; with 3 out, 4 words are sent, so 24.
TEST(ServiceFrame, SizeClassFollowsTheLargerWordCount)
{
    struct Case {
        uint8_t out, in;
        uint8_t code;
        int len;
    } cases[] = {
        {0, 0, '(', 12}, {1, 0, '(', 12},  {0, 1, '(', 12},   {2, 1, ')', 16},
        {3, 0, '*', 24}, {4, 4, '*', 24},  {5, 0, '+', 40},   {1, 8, '+', 40},
        {9, 0, ',', 72}, {0, 16, ',', 72}, {16, 16, ',', 72},
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        BenchSim sim;
        f.attach(sim);
        T_ExtendBiosVar r = request(f, c.out, c.in);
        ASSERT_TRUE(ExtendBiosVar(r)) << int(c.out) << "/" << int(c.in);
        // One byte more than the frame: a zero follows the CRC and is not part of the frame's
        // length.
        ASSERT_EQ(f.port.written.size(), size_t(c.len + 1)) << int(c.out) << "/" << int(c.in);
        EXPECT_EQ(f.port.written[1], c.code);
        EXPECT_EQ(f.port.written.back(), 0x00);
        // The reply has the request's length: the simulator answers that many bytes.
        EXPECT_EQ(f.form.bar.max, c.len);
        // The flag must be down again after a finished exchange, or the next command would stop at
        // the InsideE warning.
        EXPECT_FALSE(InsideE);
    }
}

TEST(ServiceFrame, RequestAndReplyAreByteExact)
{
    ServiceFixture f;
    // The controller address: it is the first byte of the request, while the reply carries it
    // second, after the code.
    AdrCon = 0x0A;
    T_ExtendBiosVar r = request(f, 3, 0, 7, 8);
    r.data_out[0] = 0x11223344;
    r.data_out[1] = 5;
    r.data_out[2] = 6;
    r.data_out[3] = 0xDEADBEEF; // beyond the count: sent as 0
    // Shows up in the request as the 0x01 after the group and command bytes.
    r.need_sync = true;

    Bytes reply{0x2A, 0x0A};
    for (uint32_t w : {0xA1A2A3A4u, 2u, 3u, 4u})
        putLe32(reply, w);
    // The tail of the reply: 0x01 is read back as data_synchronized and 0x35 as the status, 53.
    reply.insert(reply.end(), {0x01, 0x00, 0x35, 0x00});
    reply = withCrc(reply);
    f.port.onWrite = [&](const Bytes&) {
        // Answers only when the whole request is out: 24 bytes of frame and the closing zero.
        if (f.port.written.size() == 25)
            f.port.deliver(30, reply);
    };

    ASSERT_TRUE(ExtendBiosVarWithRetry(r));
    // Three words fall into the four-word class, hence code 0x2A and a fourth word of zeros. Words
    // go out low byte first, so 0x11223344 becomes 44 33 22 11.
    Bytes expected{0x0A, 0x2A, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 7, 8, 0x01, 0x00};
    expected = withCrc(expected);
    expected.push_back(0x00);
    EXPECT_EQ(f.port.written, expected);
    EXPECT_EQ(r.data_in[0], 0xA1A2A3A4u);
    EXPECT_EQ(r.data_in[3], 4u);
    EXPECT_TRUE(r.data_synchronized);
    EXPECT_EQ(r.status, 53); // reported, not judged
    EXPECT_EQ(f.form.partly.texts(), QStringList{"ExtendBiosVar № 7, 8...Ok!"});
    // Abort is offered once for the command and withdrawn when it ends.
    EXPECT_EQ(f.form.abortEnables, 1);
    EXPECT_FALSE(f.form.abortEnabled);
}

TEST(ServiceFrame, MoreThanSixteenWordsSendNothing)
{
    // One word too many in either direction is enough for the refusal, even when the other count
    // is 0.
    for (auto [out, in] : {std::pair<uint8_t, uint8_t>{17, 0}, {0, 17}}) {
        ServiceFixture f;
        T_ExtendBiosVar r = request(f, out, in);
        EXPECT_FALSE(ExtendBiosVarWithRetry(r));
        EXPECT_TRUE(f.port.written.empty());
        EXPECT_TRUE(f.form.total.has("data_size is too large!!!"));
        EXPECT_EQ(f.dialogs.count("data_size is too large!!!"), 1);
        // The refusal comes before Abort is enabled, as there is nothing to wait for.
        EXPECT_EQ(f.form.abortEnables, 0);
    }
}

TEST(ServiceFrame, InsideEWarningsEndAfterTheEleventh)
{
    {
        ServiceFixture f;
        InsideE = true;
        // More answers than the limit needs, so it is the limit that ends the questions and not an
        // empty script. Abort and Retry alternate because both mean "check again" here.
        for (int i = 0; i < 20; ++i)
            f.dialogs.answers.push_back(i % 2 ? Dialogs::Answer::Abort : Dialogs::Answer::Retry);
        T_ExtendBiosVar r = request(f, 0, 0);
        EXPECT_FALSE(ExtendBiosVar(r));
        EXPECT_EQ(f.dialogs.count("ExtendBiosVar: InsideE = True"), 11);
        EXPECT_EQ(f.form.total.count("ExtendBiosVar: InsideE = True"), 11);
        EXPECT_TRUE(f.port.written.empty());
        EXPECT_TRUE(InsideE) << "the other exchange still holds it";
    }
    {
        ServiceFixture f;
        InsideE = true;
        // Retry brings the warning up a second time and Ignore gives up, which makes two
        // questions, well before the limit.
        f.dialogs.answers = {Dialogs::Answer::Retry, Dialogs::Answer::Ignore};
        T_ExtendBiosVar r = request(f, 0, 0);
        EXPECT_FALSE(ExtendBiosVar(r));
        EXPECT_EQ(f.dialogs.shown.size(), 2u);
    }
    {
        // The other exchange ends while the warning is shown: the frame goes out.
        ServiceFixture f;
        HookedDialogs hooked;
        BenchSim sim;
        f.attach(sim);
        InsideE = true;
        int shown = 0;
        hooked.onQuestion = [&] {
            // Cleared during the third question, so the check that follows its Retry finds the
            // port free and no fourth question is shown.
            if (++shown == 3)
                InsideE = false;
        };
        hooked.answers.assign(5, Dialogs::Answer::Retry);
        T_ExtendBiosVar r = request(f, 0, 0);
        EXPECT_TRUE(ExtendBiosVar(r));
        EXPECT_EQ(shown, 3);
        EXPECT_FALSE(InsideE);
    }
}

TEST(ServiceFrame, LeadingNoiseAboveHexFiftyIsDropped)
{
    ServiceFixture f;
    BenchSim sim;
    sim.faults().noise = {.count = 1};
    // The reply codes of these commands run from 0x28 to 0x2C, so a leading byte above 0x50 cannot
    // be the start of a reply.
    sim.faults().noiseBytes = {0x51};
    f.attach(sim);
    T_ExtendBiosVar r = request(f, 0, 1, 5, 1);
    ASSERT_TRUE(ExtendBiosVar(r));
    // The reply buffer begins with the real code, '(' for one word; had the noise byte been kept,
    // every field would sit one place too far.
    EXPECT_EQ(ReplyBuf[0], 0x28);
    EXPECT_EQ(r.data_in[0], sim.service().memoryMap[0]);
}

TEST(ServiceFrame, PortWithOutputQueuedIsLostWithoutSending)
{
    ServiceFixture f;
    f.port.open();
    // Bytes still waiting in the output queue before a new frame mean that the line no longer
    // takes data.
    f.port.outQueued = 3;
    f.ui.lockRS = true;
    T_ExtendBiosVar r = request(f, 0, 0);
    EXPECT_FALSE(ExtendBiosVarWithRetry(r));
    EXPECT_TRUE(f.port.written.empty());
    EXPECT_EQ(f.form.partly.texts(), (QStringList{"ExtendBiosVar № 8, 1...!!!Error!!!", ""}));
    // Told as the main window's transactions tell it: "LockRS" off (which
    // lets the port go) and one message.
    EXPECT_EQ(f.ui.lockRSUnchecked, 1);
    EXPECT_EQ(f.dialogs.messages(), QStringList{QString::fromUtf8(kPortLostText)});
    EXPECT_FALSE(f.port.isOpen());

    // Reporting the loss closed the port, so it is opened again to call TransferFrame directly.
    // With an empty queue and nobody answering, the result is a time-out, which sets it apart from
    // the lost port below.
    f.port.open();
    f.port.outQueued = 0;
    EXPECT_EQ(TransferFrame(nullptr, 12, 4, 1), crTimeOut);
    // Drops what the timed-out call sent, so that the last check speaks for the lost port alone.
    f.port.clearWritten();
    f.port.outQueued = 1;
    EXPECT_EQ(TransferFrame(nullptr, 12, 4, 1), crPortLost);
    EXPECT_TRUE(f.port.written.empty());
}

TEST(ServiceFrame, PortErrorPassesOutAndLeavesNothingRaised)
{
    ServiceFixture f;
    f.port.openError = QStringLiteral("Порт занят другой программой");
    T_ExtendBiosVar r = request(f, 0, 0);
    // The exception leaves even the retry wrapper, so the flag, the Abort button and the abort key
    // have to be reset on the way out.
    EXPECT_THROW(ExtendBiosVarWithRetry(r), PortError);
    EXPECT_FALSE(InsideE);
    EXPECT_FALSE(f.form.abortEnabled);
    EXPECT_FALSE(f.ui.abortKeyVisible);

    // Now the port opens and the write fails, so the error arises later, in the middle of an
    // exchange.
    f.port.openError.clear();
    f.port.writeFails = true;
    Bytes buf(10);
    T_LoadFromTms read = readOf(f, 0, 10, buf.data());
    EXPECT_THROW(LoadFromTmsWithRetry(read), PortError);
    EXPECT_FALSE(InsideE);
}

TEST(ServiceFrame, AbortEndsTheWaitAsATimeOutAndNeverReachesTheNextCommand)
{
    ServiceFixture f;
    BenchSim sim;
    sim.faults().silent = {.count = 1};
    f.attach(sim);
    // "Abort" pressed while the frame waits for its reply.
    int pumpsWhileEnabled = 0;
    // Counts only the message runs during which Abort is enabled, so the press falls inside the
    // wait and not before it.
    f.onPump = [&] {
        if (f.form.abortEnabled && ++pumpsWhileEnabled == 20)
            TerminalAbort = -1;
    };
    T_ExtendBiosVar r = request(f, 0, 0);
    const int64_t t0 = f.clock.nowMs();
    EXPECT_FALSE(ExtendBiosVarWithRetry(r));
    EXPECT_LT(f.clock.nowMs() - t0, 5000) << "not the 40 s time-out";
    // The press is used up by the command it ended.
    EXPECT_EQ(TerminalAbort, 0);
    EXPECT_FALSE(f.form.abortEnabled);
    EXPECT_EQ(f.form.partly.texts().first(), "ExtendBiosVar № 8, 1...!!!Error!!!");

    // A press that came too late for its frame does not end the next one.
    f.onPump = nullptr;
    // Set before the command starts, as a late press would be. The command must clear it at its
    // start, or its own wait would end at once.
    TerminalAbort = -1;
    T_ExtendBiosVar next = request(f, 0, 0);
    EXPECT_TRUE(ExtendBiosVarWithRetry(next));
    EXPECT_EQ(TerminalAbort, 0);
}

TEST(ServiceFrame, FirstByteWaits)
{
    // A silent controller: the time the frame takes is its first-byte timer.
    struct Case {
        const char* what;
        std::function<void(ServiceFixture&)> run;
        // The waits are counted in ticks of 55 ms, so the limits are the whole ticks on either
        // side of the nominal time: 2000 / 55 is 36.4, giving 36 to 37 ticks, and 3000 / 55 is
        // 54.5, giving 54 to 55.
        int64_t minMs, maxMs;
    } cases[] = {
        {"command, Tune_Programm_TimeWait 2 s",
         [](ServiceFixture& f) {
             // The fraction is rounded away: 2.4 waits 2 s.
             f.form.timeWait = 2.4;
             T_ExtendBiosVar r = request(f, 0, 0);
             ExtendBiosVar(r);
         },
         36 * 55, 37 * 55 + 1},
        {"memory read of 4096: 100 ms, 5 ms, then Round(4112 / 10000) + 3 s",
         [](ServiceFixture& f) {
             // 4112 / 10000 rounds to 0, which leaves 3 s. The fixed pauses add 205 ms, so the
             // read takes from 3175 to 3231 ms.
             Bytes buf(4096);
             T_LoadFromTms r = readOf(f, 0x1000, 4096, buf.data());
             LoadFromTms(r);
         },
         100 + 100 + 5 + 54 * 55, 100 + 100 + 5 + 55 * 55 + 1},
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        const int64_t t0 = f.clock.nowMs();
        c.run(f);
        const int64_t ms = f.clock.nowMs() - t0;
        EXPECT_GE(ms, c.minMs) << c.what;
        EXPECT_LE(ms, c.maxMs) << c.what;
    }
}

TEST(ServiceRead, ChunksOf4096AtHalfTheByteStep)
{
    ServiceFixture f;
    BenchSim sim;
    f.attach(sim);
    const Bytes data = pattern(10000);
    sim.storeMemBytes(0xA0000, data.data(), data.size());

    Bytes buf(10000);
    T_LoadFromTms r = readOf(f, 0xA0000, 10000, buf.data());
    ASSERT_TRUE(LoadFromTmsWithRetry(r));
    EXPECT_EQ(buf, data);
    ASSERT_EQ(sim.requests().size(), 3u);
    // Addresses advance by half the byte count: after 4096 bytes the next request starts 0x800
    // further on. The lengths add up as 4096 + 4096 + 1808 = 10000.
    const uint32_t expected[3][2] = {{0xA0000, 4096}, {0xA0800, 4096}, {0xA1000, 1808}};
    for (int i = 0; i < 3; ++i) {
        const Bytes& q = sim.requests()[size_t(i)];
        EXPECT_EQ(q[1], '4');
        EXPECT_EQ(le32(q, 2), expected[i][0]) << i;
        EXPECT_EQ(le32(q, 6), expected[i][1]) << i;
    }
    // The end shown is the start plus the number of bytes: 0xA1000 + 1808 = 0xA1710.
    EXPECT_EQ(f.form.partly.texts(),
              (QStringList{"Read memory : 0A0000 - 0A1000...Ok!", "Read memory : 0A0800 - 0A1800...Ok!",
                           "Read memory : 0A1000 - 0A1710...Ok!"}));
    EXPECT_FALSE(InsideE);
}

TEST(ServiceRead, LongReplyLetsWindowMessagesRunWhileItIsRead)
{
    // 4100 bytes arriving in blocks of 256 every 20 ms: all kept, and the
    // window gets its messages at least every 50 ms meanwhile.
    ServiceFixture f;
    BenchSim sim;
    const Bytes data = pattern(4096);
    sim.storeMemBytes(0x4000, data.data(), data.size());
    // Cuts the simulator's reply into blocks; 4100 bytes make 16 full blocks and one of 4 bytes.
    f.port.onWrite = [&](const Bytes& chunk) {
        for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
            for (size_t at = 0; at < c.bytes.size(); at += 256)
                f.port.deliver(20,
                               Bytes(c.bytes.begin() + std::ptrdiff_t(at),
                                     c.bytes.begin() + std::ptrdiff_t(std::min(at + 256, c.bytes.size()))));
    };
    // Starting from the present time makes the stretch before the first message run count too.
    int64_t last = f.clock.nowMs(), longest = 0;
    f.onPump = [&] {
        longest = std::max(longest, f.clock.nowMs() - last);
        last = f.clock.nowMs();
    };
    Bytes buf(4096);
    T_LoadFromTms r = readOf(f, 0x4000, 4096, buf.data());
    ASSERT_TRUE(LoadFromTms(r));
    EXPECT_EQ(buf, data);
    EXPECT_LE(longest, 50);
}

TEST(ServiceRead, ShortReadAsksAHundredAndKeepsItsOwn)
{
    ServiceFixture f;
    BenchSim sim;
    f.attach(sim);
    const Bytes data = pattern(100);
    sim.storeMemBytes(0x2000, data.data(), data.size());
    // Ten bytes longer than the read, with a known filling, so that a write past the 50 requested
    // bytes shows.
    Bytes buf(60, 0xEE);
    T_LoadFromTms r = readOf(f, 0x2000, 50, buf.data());
    ASSERT_TRUE(LoadFromTms(r));
    ASSERT_EQ(sim.requests().size(), 1u);
    // The frame asks for 100 bytes although the caller wants 50; the surplus must be dropped and
    // not copied.
    EXPECT_EQ(le32(sim.requests()[0], 6), 100u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 50), Bytes(data.begin(), data.begin() + 50));
    EXPECT_EQ(buf[50], 0xEE);
}

TEST(ServiceRead, ElevenCrcErrorsInARowEndTheRead)
{
    struct Case {
        std::vector<int> badRuns; // consecutive bad replies before each good one
        bool ok;
        size_t requests;
    } cases[] = {
        {{11}, false, 11}, {{10, 10, 10}, true, 33}, // a good chunk in between starts the count again
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        BenchSim sim;
        f.attach(sim);
        std::vector<bool> bad;
        for (int run : c.badRuns) {
            bad.insert(bad.end(), size_t(run), true);
            // A good reply closes each run. Three runs of 10 thus make 3 * (10 + 1) = 33 requests,
            // one good reply for each of the three chunks.
            bad.push_back(false);
        }
        size_t reply = 0;
        // Corrupts the reply's CRC according to the plan, one reply at a time.
        f.port.onWrite = [&](const Bytes& chunk) {
            for (SimChunk& s : sim.feed(chunk.data(), chunk.size())) {
                // Replies beyond the plan pass unchanged. Flipping the last byte spoils the CRC
                // and leaves the length right, so the error is a CRC error and not a time-out.
                if (reply < bad.size() && bad[reply])
                    s.bytes.back() ^= 0xFF;
                ++reply;
                f.port.deliver(s.delayMs, s.bytes);
            }
        };
        Bytes buf(3 * 4096);
        T_LoadFromTms r = readOf(f, 0x1000, uint32_t(buf.size()), buf.data());
        EXPECT_EQ(LoadFromTms(r), c.ok);
        EXPECT_EQ(sim.requests().size(), c.requests);
        // The text names the first chunk, so it is found once in both cases; only the failing case
        // reaches an eleventh error.
        EXPECT_EQ(f.form.partly.count("Read memory : 001000 - 002000...10 Error CRC"), 1);
        EXPECT_EQ(f.form.partly.has("Read memory : 001000 - 002000...11 Error CRC"), !c.ok);
        EXPECT_FALSE(InsideE);
    }
}

TEST(ServiceRead, FileIsReplacedOnlyByACompleteRead)
{
    QTemporaryDir dir;
    const QString name = QDir(dir.path()).filePath("dump.bin");
    auto contents = [&] {
        QFile file(name);
        // The marker tells a missing file from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const Bytes data = pattern(5000);

    {
        // Fails on the second chunk: the earlier file stays as it was.
        ServiceFixture f;
        BenchSim sim;
        // Silences the second reply, so the first 4096 bytes have already arrived when the read
        // fails.
        sim.faults().silent = {.count = 1, .every = 2};
        f.attach(sim);
        Bytes buf(5000);
        T_LoadFromTms r = readOf(f, 0, 5000, buf.data(), name);
        EXPECT_FALSE(LoadFromTms(r));
        EXPECT_EQ(contents(), QByteArray("old"));
        // The second chunk starts at 0x800 and holds the remaining 5000 - 4096 = 904 bytes, 0x388,
        // hence the end at 0xB88.
        EXPECT_TRUE(f.form.partly.has("Read memory : 000800 - 000B88...!!!Unknown Error !!!"));
    }
    {
        // A zero length is refused before the file is touched.
        ServiceFixture f;
        T_LoadFromTms r = readOf(f, 0, 0, nullptr, name);
        EXPECT_FALSE(LoadFromTms(r));
        EXPECT_EQ(contents(), QByteArray("old"));
        EXPECT_TRUE(f.port.written.empty());
    }
    {
        ServiceFixture f;
        BenchSim sim;
        sim.storeMemBytes(0, data.data(), data.size());
        f.attach(sim);
        // No buffer here: the file alone receives the data.
        T_LoadFromTms r = readOf(f, 0, 5000, nullptr, name);
        EXPECT_TRUE(LoadFromTms(r));
        EXPECT_EQ(contents(), QByteArray(reinterpret_cast<const char*>(data.data()), 5000));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"dump.bin"})
            << "no temporary file left";
    }
}

TEST(ServiceRead, InsideEWarningsHaveNoLimit)
{
    ServiceFixture f;
    HookedDialogs hooked;
    BenchSim sim;
    f.attach(sim);
    InsideE = true;
    int shown = 0;
    hooked.onQuestion = [&] {
        // Thirty questions go well past the eleven at which ExtendBiosVar gives up; a memory read
        // keeps asking for as long as the answer is Abort.
        if (++shown == 30)
            InsideE = false;
    };
    hooked.answers.assign(30, Dialogs::Answer::Abort);
    Bytes buf(200);
    T_LoadFromTms r = readOf(f, 0, 200, buf.data());
    EXPECT_TRUE(LoadFromTms(r));
    EXPECT_EQ(f.form.total.count("ExtendBios: InsideE = True"), 30);
}

TEST(ServiceWrite, PrepareThenDataFramesAndTheLengthField)
{
    ServiceFixture f;
    BenchSim sim;
    f.attach(sim);
    AdrCon = 3;
    QString lengthLoad;
    BiosHooks().setLengthLoad = [&](const QString& t) { lengthLoad = t; };
    const Bytes data = pattern(3000);

    // No window message may run between the prepare reply and the data frame.
    int64_t prepareDoneAt = -1, dataAt = -1;
    std::vector<int64_t> pumpTimes;
    f.port.onWrite = [&](const Bytes& chunk) {
        // This check stands before the simulator is fed, so the prepare frame's own write cannot
        // pass for the data frame. The first write after the prepare reply was queued is taken as
        // the start of the data.
        if (prepareDoneAt >= 0 && dataAt < 0)
            dataAt = f.clock.nowMs();
        for (const SimChunk& c : sim.feed(chunk.data(), chunk.size())) {
            f.port.deliver(c.delayMs, c.bytes);
            if (prepareDoneAt < 0)
                prepareDoneAt = f.clock.nowMs();
        }
    };
    f.onPump = [&] { pumpTimes.push_back(f.clock.nowMs()); };

    T_LoadToTms w = writeOf(f, 0x123456, data);
    ASSERT_EQ(LoadToTms(w), kLoadToTmsDone);
    // 3000 in hexadecimal, eight digits after a dollar sign.
    EXPECT_EQ(lengthLoad, "$00000BB8");

    ASSERT_EQ(sim.requests().size(), 2u);
    // Address 3, code ':', then the memory address and the byte count, each as four bytes with the
    // low byte first.
    EXPECT_EQ(sim.requests()[0], withCrc({3, ':', 0x56, 0x34, 0x12, 0x00, 0xB8, 0x0B, 0x00, 0x00}));
    Bytes load{3, '3'};
    load.insert(load.end(), data.begin(), data.end());
    EXPECT_EQ(sim.requests()[1], withCrc(load));
    // Sent in pieces of 1024: the 12-byte prepare frame, then 3005 bytes.
    EXPECT_EQ(f.port.writeSizes, (std::vector<int>{13, 1024, 1024, 957}));
    // At least 20 ticks of 55 ms, 1100 ms, lie between the two frames. The start is taken when the
    // reply is queued, so its travel time is included and only a lower limit can be checked.
    EXPECT_GE(dataAt - prepareDoneAt, 20 * 55);
    for (int64_t t : pumpTimes)
        EXPECT_FALSE(t > dataAt - 20 * 55 && t < dataAt) << "a message ran during the pause at " << t;
    EXPECT_EQ(sim.memBytes(0x123456, 3000), data);
    EXPECT_EQ(f.form.partly.texts(), (QStringList{"Prepare load...Ok!", "Load...Ok!"}));
}

TEST(ServiceWrite, TooLongForTheCommandBufferIsRefusedBeforeSending)
{
    ServiceFixture f;
    bool lengthShown = false;
    BiosHooks().setLengthLoad = [&](const QString&) { lengthShown = true; };
    T_LoadToTms w;
    w.memo_total = &f.form.total;
    w.memo_partly = &f.form.partly;
    // A data frame adds four bytes to its data: address, code and two of CRC. This length is
    // therefore one byte over the limit.
    w.length = uint32_t(kMaxFrameLen - 3);
    Bytes big(w.length);
    w.data = big.data();
    EXPECT_EQ(LoadToTms(w), kLoadToTmsTooLong);
    EXPECT_FALSE(LoadToTmsWithRetry(w));
    EXPECT_TRUE(f.port.written.empty());
    EXPECT_FALSE(lengthShown);
    // One dialog for each of the two calls: the retry wrapper shows a plain message and does not
    // ask, since trying again could not help.
    EXPECT_EQ(f.dialogs.shown.size(), 2u);
    EXPECT_EQ(f.dialogs.shown[0].kind, "message");

    // The largest that fits goes out.
    BenchSim sim;
    f.attach(sim);
    w.length = uint32_t(kMaxFrameLen - 4);
    EXPECT_EQ(LoadToTms(w), kLoadToTmsDone);
}

TEST(ServiceWrite, RetryAnswers)
{
    // The controller misses the first reply of the step; Abort and Retry go on, Ignore and a closed dialog
    // stop.
    struct Case {
        int silentReply; // 1 the prepare, 2 the data
        Dialogs::Answer answer;
        bool ok;
        const char* text;
    } cases[] = {
        {1, Dialogs::Answer::Abort, true, "Подготовка загрузки данных: Ошибка !!!"},
        {1, Dialogs::Answer::Retry, true, "Подготовка загрузки данных: Ошибка !!!"},
        {2, Dialogs::Answer::Retry, true, "Загрузка данных: Ошибка !!!"},
        {2, Dialogs::Answer::Ignore, false, "Загрузка данных: Ошибка !!!"},
        {1, Dialogs::Answer::Cancel, false, "Подготовка загрузки данных: Ошибка !!!"},
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        BenchSim sim;
        // The one silent reply is the first or the second, which picks the step that fails.
        sim.faults().silent = {.count = 1, .every = c.silentReply};
        f.attach(sim);
        f.dialogs.answers = {c.answer};
        const Bytes data = pattern(40);
        T_LoadToTms w = writeOf(f, 0x100, data);
        EXPECT_EQ(LoadToTmsWithRetry(w), c.ok) << c.text;
        EXPECT_EQ(f.dialogs.messages(), QStringList{c.text});
        EXPECT_TRUE(f.form.total.has(c.text));
        // Tried again from the prepare frame.
        EXPECT_EQ(sim.requests().size(), size_t(c.ok ? c.silentReply + 2 : c.silentReply));
    }
    {
        ServiceFixture f;
        BenchSim sim;
        sim.faults().silent = {.count = 1};
        f.attach(sim);
        f.dialogs.answers = {Dialogs::Answer::Abort};
        Bytes buf(100);
        T_LoadFromTms r = readOf(f, 0, 100, buf.data());
        EXPECT_TRUE(LoadFromTmsWithRetry(r));
        EXPECT_EQ(f.dialogs.messages(), QStringList{"Ошибка в команде LoadFromTms !"});
        f.dialogs.shown.clear();
        // The single silent reply was used up by the first read, so it is set again for the Ignore
        // case.
        sim.faults().silent = {.count = 1};
        f.dialogs.answers = {Dialogs::Answer::Ignore};
        EXPECT_FALSE(LoadFromTmsWithRetry(r));
    }
}

TEST(ServiceCrc, InitialValueReplacesFFFF)
{
    const Bytes data{0x01, 0x02, 0x03, 0xA5};
    // Both CRC functions must agree, and starting from 0xFFFF must give the same value again.
    EXPECT_EQ(crc16(data.data(), 4), CalcCrc16(data.data(), 4));
    EXPECT_EQ(crc16_with_init(0xFFFF, data.data(), 4), CalcCrc16(data.data(), 4));
    // Would fail if the initial value were ignored.
    EXPECT_NE(crc16_with_init(0xFFFA, data.data(), 4), crc16(data.data(), 4));
    // Running on from a partial result gives the CRC of the whole.
    EXPECT_EQ(crc16_with_init(crc16_with_init(0xFFFA, data.data(), 2), data.data() + 2, 2),
              crc16_with_init(0xFFFA, data.data(), 4));
    // The standard check value of CRC-16/MODBUS.
    const char* check = "123456789";
    // Nine bytes: the string's closing zero is left out.
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x4B37);
}
