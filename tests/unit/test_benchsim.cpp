/*
 * Drives the simulator in process by feeding it raw request frames and comparing the returned
 * chunks, the request log and the stored words with expected bytes. Small helpers build the
 * frames, and the parser tests deliver the same wire bytes both in one feed and one at a time,
 * since chunking must not change the outcome. Fault tests arm one reply distortion, check its
 * shape, then check that later replies are whole again. One test forks the real executable and
 * talks to it through a pseudo-terminal. The last part exercises the CAN device, where control
 * frames set the recording state and sample frames are then pulled from it.
 */
#include "fakes/frame_bytes.h"
#include "fakes/sim_reply.h"
#include "tools/benchsim/benchsim.h"
#include "tools/benchsim/benchsim_can.h"

#include "link/crc16.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Builds the 8-byte '8' request: station, command, address low byte first, then two CRC bytes. The
// trailing zero is left out because the request log holds frames without it; callers append kZero
// for the wire.
Bytes readRequest(uint8_t adr, uint32_t address)
{
    return withCrc(
        {adr, 0x38, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)});
}

// Replies swap the first two bytes: command first, then station. The value is low byte first, so
// 0x11 from station 10 begins 38 0A 11 00 00 00 before the CRC.
Bytes readReply(uint8_t adr, uint32_t value)
{
    return withCrc(
        {0x38, adr, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

// Takes the left operand by value, so appending changes a private copy and constants such as kZero
// can be joined freely.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SimChunk> feed(BenchSim& sim, const Bytes& b)
{
    return sim.feed(b.data(), b.size());
}

// Gathers the chunks from all single-byte feeds, so the result can be compared with that of one
// large feed. It works only if the simulator keeps partial frames between calls.
std::vector<SimChunk> feedByteByByte(BenchSim& sim, const Bytes& b)
{
    std::vector<SimChunk> all;
    for (uint8_t byte : b) {
        auto part = sim.feed(&byte, 1);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The zero byte the host sends after a frame. It is outside the CRC and no part of the logged
// request.
const Bytes kZero{0x00};

} // namespace

TEST(BenchSim, ReadAndWriteWordFramesAreByteExact)
{
    BenchSim sim;
    sim.setWord(0x1000, 0x12345678);

    // These frames are literal bytes and do not go through withCrc, so they pin the CRC and its
    // byte order independently of the helper that most other tests rely on.
    auto reply = feed(sim, {0x0A, 0x38, 0x00, 0x10, 0x00, 0x00, 0xA0, 0xB1, 0x00});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].delayMs, 0);
    EXPECT_EQ(reply[0].bytes, (Bytes{0x38, 0x0A, 0x78, 0x56, 0x34, 0x12, 0xF2, 0xDF}));
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0], (Bytes{0x0A, 0x38, 0x00, 0x10, 0x00, 0x00, 0xA0, 0xB1}));

    // Write 0x12345678 to 0x2000 at station 10, then read it back.
    reply = feed(sim, {0x0A, 0x39, 0x00, 0x20, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x21, 0xC9, 0x00});
    // A write is acknowledged with command, station and CRC only, four bytes without the value.
    // The stored word is therefore checked separately, directly and by reading it back.
    EXPECT_EQ(joined(reply), (Bytes{0x39, 0x0A, 0x93, 0xE7}));
    EXPECT_EQ(sim.word(0x2000), 0x12345678u);
    EXPECT_EQ(joined(feed(sim, readRequest(0x0A, 0x2000) + kZero)), readReply(0x0A, 0x12345678));

    // An address that was never written reads as 0 and still gets a normal reply. This one is the
    // last aligned word of the 32-bit range.
    EXPECT_EQ(joined(feed(sim, readRequest(0x0A, 0xFFFFFFFC) + kZero)), readReply(0x0A, 0))
        << "never written";
}

TEST(BenchSim, TrailingZeroIsDiscardedHoweverTheBytesArrive)
{
    // Station 0 starts with a 0x00 byte: exactly one zero after a frame is the
    // host's, the next one belongs to the following frame.
    const Bytes a = readRequest(0x0A, 0x1000);
    const Bytes b = readRequest(0x00, 0x1004);
    const Bytes expected = readReply(0x0A, 0x11) + readReply(0x00, 0x22);

    for (bool oneByteAtATime : {false, true}) {
        SCOPED_TRACE(oneByteAtATime ? "byte by byte" : "both frames in one feed");
        // A fresh simulator for each pass keeps the request log and any half-parsed input of the
        // first pass out of the second.
        BenchSim sim;
        sim.setWord(0x1000, 0x11);
        sim.setWord(0x1004, 0x22);
        const Bytes wire = a + kZero + b + kZero;
        const auto reply = oneByteAtATime ? feedByteByByte(sim, wire) : feed(sim, wire);
        EXPECT_EQ(joined(reply), expected);
        EXPECT_EQ(sim.requests(), (std::vector<Bytes>{a, b}));
    }

    // The frame and its zero in separate writes.
    BenchSim sim;
    // The reply is due as soon as the CRC is complete, before the zero arrives. That later zero
    // must yield nothing, yet it has to use up the one discard, or the leading 0x00 of the next
    // frame's station would be handled wrongly.
    EXPECT_EQ(joined(feed(sim, a)), readReply(0x0A, 0));
    EXPECT_TRUE(feed(sim, kZero).empty());
    EXPECT_EQ(joined(feed(sim, b + kZero)), readReply(0x00, 0));
}

TEST(BenchSim, TrailingZeroIsNotMistakenForAFrameStart)
{
    // Zero followed by the first bytes of this write to station 0x38 happens
    // to read as a well-formed '8' request for station 0 (CRC 0x0000); if the
    // zero were kept, that phantom would be answered and the write lost.
    const Bytes write{0x38, 0x39, 0xA2, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xE3};
    // The phantom would be 00 38 39 A2 12 00 00 00: station 0, command '8', address 0x0012A239 and
    // CRC bytes 00 00. It completes after only seven bytes of the real write, so it would win over
    // the 12-byte frame.
    for (bool oneByteAtATime : {false, true}) {
        BenchSim sim;
        // Unwritten words read as 0, which is also the value being written. Presetting 5 makes the
        // final check prove that the write took effect.
        sim.setWord(0x12A2, 5);
        const Bytes wire = readRequest(0x0A, 0) + kZero + write + kZero;
        const auto reply = oneByteAtATime ? feedByteByByte(sim, wire) : feed(sim, wire);
        EXPECT_EQ(joined(reply), readReply(0x0A, 0) + Bytes({0x39, 0x38, 0x12, 0x32}));
        EXPECT_EQ(sim.word(0x12A2), 0u);
    }
}

TEST(BenchSim, BadInputStaysSilentAndTheNextGoodFrameIsAnswered)
{
    Bytes badCrc = readRequest(0x0A, 0x1000);
    // Byte 6 is the first CRC byte of the 8-byte request, so the frame keeps a valid shape and
    // fails on the checksum alone.
    badCrc[6] ^= 0x01;
    const Bytes good = readRequest(0x0A, 0x1000);
    struct Case {
        const char* name;
        Bytes before;
    } cases[] = {
        {"bad CRC", badCrc + kZero},
        {"unknown command", withCrc({0x0A, 0x77, 0x00, 0x10}) + kZero},
        {"line noise", {0xFF, 0xFF, 0x00}},
        // A stray byte makes the station address look like a '9' command code:
        // that 12-byte start must not hold the real request back.
        {"stray byte before a station that is a command code", {0x55}},
        {"truncated frame", Bytes(good.begin(), good.begin() + 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool oneByteAtATime : {false, true}) {
            BenchSim sim;
            sim.setWord(0x1000, 0xCAFE);
            // With station 0x39 the stray 0x55 makes the stream start 55 39, like a 12-byte write.
            // Stray byte, request and zero come to just 10 bytes, so a parser that waited for all
            // 12 would never answer.
            const uint8_t station = std::string(c.name).starts_with("stray") ? 0x39 : 0x0A;
            const Bytes request = readRequest(station, 0x1000);
            auto first = oneByteAtATime ? feedByteByByte(sim, c.before) : feed(sim, c.before);
            EXPECT_TRUE(first.empty());
            // Rejected bytes must not reach the log either; it holds only frames that passed the
            // CRC, which is why the later check expects exactly one entry.
            EXPECT_TRUE(sim.requests().empty());
            auto second = oneByteAtATime ? feedByteByByte(sim, request + kZero) : feed(sim, request + kZero);
            EXPECT_EQ(joined(second), readReply(station, 0xCAFE));
            EXPECT_EQ(sim.requests(), std::vector<Bytes>{request});
        }
    }
}

TEST(BenchSim, IncompleteFrameWaitsForTheRest)
{
    BenchSim sim;
    const Bytes req = readRequest(0x0A, 0x1000);
    // Seven of the eight bytes arrive, so only the second CRC byte is missing. The partial frame
    // must be kept, not dropped as damaged.
    EXPECT_TRUE(feed(sim, Bytes(req.begin(), req.begin() + 7)).empty());
    EXPECT_EQ(joined(feed(sim, Bytes{req[7], 0x00})), readReply(0x0A, 0));
}

TEST(BenchSim, ConfiguredStationIgnoresOthersButLogsTheirFrames)
{
    BenchSim sim;
    sim.setStation(10);
    EXPECT_TRUE(feed(sim, readRequest(11, 0) + kZero).empty());
    EXPECT_EQ(joined(feed(sim, readRequest(10, 0) + kZero)), readReply(10, 0));
    // Both frames are logged although only the one for station 10 was answered: logging comes with
    // a valid frame, not with a reply.
    EXPECT_EQ(sim.requests().size(), 2u);
    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
    // Station -1 goes back to answering any address, the same behaviour a new simulator shows in
    // the tests above.
    sim.setStation(-1);
    EXPECT_EQ(joined(feed(sim, readRequest(11, 0) + kZero)), readReply(11, 0));
}

TEST(BenchSim, EachFaultShapesOneReplyAndTheNextIsClean)
{
    const Bytes good = readReply(0x0A, 0x01020304);
    Bytes flipped = good;
    // Bytes 6 and 7 are the reply's CRC. The badCrc fault is expected to invert both and leave the
    // six bytes before them intact.
    flipped[6] ^= 0xFF;
    flipped[7] ^= 0xFF;
    const auto one = [](int amount = 0) { return SimFault{.count = 1, .amount = amount}; };

    // Each case pairs a function that arms the faults with one that checks the chunks. The reply
    // is 8 bytes, so shortBy 3 leaves 5, while shortBy 50 exceeds the length and must give no
    // chunk at all instead of underflowing.
    struct Case {
        const char* name;
        std::function<void(SimFaults&)> arm;
        std::function<void(const std::vector<SimChunk>&)> check;
    } cases[] = {
        {"silent", [&](SimFaults& f) { f.silent = one(); }, [&](const auto& r) { EXPECT_TRUE(r.empty()); }},
        {"badCrc", [&](SimFaults& f) { f.badCrc = one(); },
         [&](const auto& r) { EXPECT_EQ(joined(r), flipped); }},
        {"shortBy", [&](SimFaults& f) { f.shortBy = one(3); },
         [&](const auto& r) { EXPECT_EQ(joined(r), Bytes(good.begin(), good.begin() + 5)); }},
        {"shortBy the whole reply", [&](SimFaults& f) { f.shortBy = one(50); },
         [&](const auto& r) { EXPECT_TRUE(r.empty()); }},
        {"noise",
         [&](SimFaults& f) {
             f.noise = one();
             f.noiseBytes = {0xFF, 0xFE};
         },
         [&](const auto& r) {
             EXPECT_EQ(joined(r), Bytes({0xFF, 0xFE}) + good);
         }},
        {"firstByteDelayMs", [&](SimFaults& f) { f.firstByteDelayMs = one(500); },
         [&](const auto& r) {
             // ASSERT in a lambda returns from that lambda only. It protects the indexing below
             // it, while the loop still goes on to the second request.
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].delayMs, 500);
             EXPECT_EQ(r[0].bytes, good);
         }},
        {"perByteDelayMs, with a first-byte delay",
         [&](SimFaults& f) {
             f.perByteDelayMs = one(7);
             f.firstByteDelayMs = one(500);
         },
         [&](const auto& r) {
             // A per-byte delay splits the reply into one chunk per byte, eight here, because a
             // delay belongs to a chunk.
             ASSERT_EQ(r.size(), good.size());
             EXPECT_EQ(joined(r), good);
             // The first-byte delay replaces the per-byte delay for byte 0 and is not added to it:
             // 500, not 507. Without it, byte 0 waits 7 like the others.
             EXPECT_EQ(r[0].delayMs, 500);
             for (size_t i = 1; i < r.size(); ++i)
                 EXPECT_EQ(r[i].delayMs, 7);
         }},
        {"perByteDelayMs alone", [&](SimFaults& f) { f.perByteDelayMs = one(7); },
         [&](const auto& r) {
             ASSERT_EQ(r.size(), good.size());
             EXPECT_EQ(r[0].delayMs, 7);
         }},
        {"burst after the reply", [&](SimFaults& f) { f.burst = one(300); },
         [&](const auto& r) {
             const Bytes all = joined(r);
             // The burst follows the intact reply in the same answer, 8 + 300 = 308 bytes. With
             // burstReplaces set, only the burst's own bytes are left.
             ASSERT_EQ(all.size(), good.size() + 300);
             EXPECT_EQ(Bytes(all.begin(), all.begin() + 8), good);
         }},
        {"burst in place of the reply",
         [&](SimFaults& f) {
             f.burst = one(256);
             f.burstReplaces = true;
         },
         [&](const auto& r) {
             const Bytes all = joined(r);
             ASSERT_EQ(all.size(), 256u);
             EXPECT_NE(Bytes(all.begin(), all.begin() + 8), good);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BenchSim sim;
        sim.setWord(0x1000, 0x01020304);
        c.arm(sim.faults());
        c.check(feed(sim, readRequest(0x0A, 0x1000) + kZero));
        // Every case armed count = 1, so the same request must now give one undelayed, unaltered
        // chunk. A fault that failed to use up its count would show here.
        const auto next = feed(sim, readRequest(0x0A, 0x1000) + kZero);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].delayMs, 0);
        EXPECT_EQ(next[0].bytes, good);
    }
}

TEST(BenchSim, FaultPeriodAndCountPickTheRepliesHit)
{
    BenchSim sim;
    // With every = 3 the third and sixth replies are hit. The ninth would be next, but count = 2
    // is spent by then, giving "..X..X....".
    sim.faults().badCrc = {.count = 2, .every = 3};
    sim.setStation(1);
    std::string pattern;
    for (int i = 0; i < 10; ++i) {
        // If requests for station 2 advanced the fault's counter, the period would run twice as
        // fast and the pattern would shift.
        feed(sim, readRequest(2, 0) + kZero); // not ours: owes no reply, counts for nothing
        const Bytes r = joined(feed(sim, readRequest(1, 0) + kZero));
        pattern += r == readReply(1, 0) ? '.' : 'X';
    }
    EXPECT_EQ(pattern, "..X..X....");

    // kAlways never runs out, so replies 2, 4 and 6 stay silent for as long as requests come.
    sim.faults().silent = {.count = SimFault::kAlways, .every = 2};
    pattern.clear();
    for (int i = 0; i < 6; ++i)
        pattern += feed(sim, readRequest(1, 0) + kZero).empty() ? 'S' : '.';
    EXPECT_EQ(pattern, ".S.S.S");
}

TEST(BenchSim, FaultsFromTheCommandLine)
{
    SimFaults f;
    // Without a count option the fault stays armed for good. Successive ArmFault calls add to the
    // same SimFaults, so the faults armed here remain until "none" clears them.
    ASSERT_TRUE(ArmFault(f, "firstByteDelayMs=500"));
    EXPECT_EQ(f.firstByteDelayMs.count, SimFault::kAlways);
    EXPECT_EQ(f.firstByteDelayMs.amount, 500);
    ASSERT_TRUE(ArmFault(f, "badCrc,every=3,count=2"));
    EXPECT_EQ(f.badCrc.count, 2);
    EXPECT_EQ(f.badCrc.every, 3);
    ASSERT_TRUE(ArmFault(f, "noise=0xFFFE"));
    EXPECT_EQ(f.noiseBytes, (Bytes{0xFF, 0xFE}));
    // burstReplace has no field of its own: it arms burst and sets the burstReplaces flag.
    ASSERT_TRUE(ArmFault(f, "burstReplace=256,count=1"));
    EXPECT_TRUE(f.burstReplaces);
    EXPECT_EQ(f.burst.amount, 256);
    // A bare shortBy means one byte, whereas an explicit shortBy=0 is refused below.
    ASSERT_TRUE(ArmFault(f, "shortBy"));
    EXPECT_EQ(f.shortBy.amount, 1);
    ASSERT_TRUE(ArmFault(f, "none"));
    EXPECT_EQ(f.badCrc.count, 0);
    EXPECT_EQ(f.firstByteDelayMs.count, 0);

    // The refused forms cover unknown names, a value where none is taken, a required value left
    // out, out-of-range or malformed numbers, half a hex byte, and bad options. "none" takes no
    // value either.
    for (const char* bad : {"bogus", "badCrc=1", "firstByteDelayMs", "firstByteDelayMs=-5",
                            "firstByteDelayMs=abc", "shortBy=0", "noise=F", "noise=GG", "silent,count=0",
                            "silent,every=0", "silent,foo=1", "silent,count", "", "none=1"}) {
        std::string error;
        EXPECT_FALSE(ArmFault(f, bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(f.silent.count, 0) << "a refused fault arms nothing";
}

// Every fault line of --help, written the way it shows, is one ArmFault takes.
TEST(BenchSim, HelpListsFaultsAsTheyAreArmed)
{
    const std::string help = FaultHelp();
    int listed = 0;
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = help.substr(at, end - at);
        if (!line.starts_with("  ") || line.starts_with("  benchsim"))
            continue;
        // The usage runs from column 2 to the next space. If there is none, npos - 2 is still a
        // huge length, so substr simply takes the rest of the line.
        std::string usage = line.substr(2, line.find(' ', 2) - 2);
        // These lines describe options that follow a fault after a comma; alone they are not
        // faults and ArmFault is not expected to take them.
        if (usage.starts_with("count=") || usage.starts_with("every=") || usage.starts_with("first="))
            continue;
        ++listed;
        if (usage == "none") {
            SimFaults f;
            EXPECT_TRUE(ArmFault(f, usage));
            continue;
        }
        // "name[=N]" both bare and with a value; "name=MS" with one.
        for (const std::string_view from : {"[=N]", "[=HEX]", "=MS"}) {
            const size_t p = usage.find(from);
            if (p == std::string::npos)
                continue;
            SimFaults f;
            // Brackets mark an optional value, so the bare name must be accepted too. With "=MS"
            // the value is required and the bare form is not tried.
            if (from != "=MS") {
                EXPECT_TRUE(ArmFault(f, usage.substr(0, p))) << usage;
            }
            // Turns the placeholder into a real value: "shortBy[=N]" becomes "shortBy=5", and a
            // hex placeholder becomes "=0xFFFE". The result holds no further placeholder, so the
            // remaining passes skip it.
            usage = usage.substr(0, p) + (from == "[=HEX]" ? "=0xFFFE" : "=5");
        }
        SimFaults f;
        std::string error;
        EXPECT_TRUE(ArmFault(f, usage + ",count=2,every=3,first=2", &error)) << usage << ": " << error;
    }
    // The count includes "none". It also keeps the test from passing emptily: if the help layout
    // changed and no line matched, the loop would check nothing.
    EXPECT_EQ(listed, 9) << help;
    EXPECT_NE(help.find("benchsim --fault "), std::string::npos) << "an example";
}

TEST(BenchSim, OneNumberParserForEveryOption)
{
    // Both limits are inclusive and nullopt means refused. A sign goes before the 0x prefix, so
    // "-0x10" is -16 but "0x-5" is refused. Twenty nines must be refused even with the full 64-bit
    // range allowed, which rules out clamping to the largest value.
    struct Case {
        const char* text;
        long long lowest, highest;
        std::optional<long long> want;
    } cases[] = {
        {"0", 0, 255, 0},
        {"255", 0, 255, 255},
        {"256", 0, 255, std::nullopt},
        {"0x1F", 0, 255, 31},
        {"0XfF", 0, 255, 255},
        {"-1", 0, 255, std::nullopt},
        {"-1", -0xFFFFFFFFll, 0xFFFFFFFFll, -1},
        {"-0x10", -100, 100, -16},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFll, 0xFFFFFFFFll},
        {"0x100000000", 0, 0xFFFFFFFFll, std::nullopt},
        {"99999999999999999999", INT64_MIN, INT64_MAX, std::nullopt},
        {"010", 0, 255, 10}, // decimal, never octal
        {"", 0, 255, std::nullopt},
        {"0x", 0, 255, std::nullopt},
        {"-", -5, 5, std::nullopt},
        {"+5", 0, 255, std::nullopt},
        {" 5", 0, 255, std::nullopt},
        {"5 ", 0, 255, std::nullopt},
        {"12abc", 0, 255, std::nullopt},
        {"0x-5", -10, 10, std::nullopt},
        {"--5", -10, 10, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSimNumber(c.text, c.lowest, c.highest), c.want) << '"' << c.text << '"';
}

// The executable itself, once: the line on stdout, the catalogue, a reply over
// the pseudo-terminal, and a host that closes and reopens the port.
namespace
{

// Owns the forked process and the parent's pipe ends, with -1 meaning nothing to release. The
// destructor also runs when an ASSERT leaves the test early, so no simulator stays behind.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;

    ~Child()
    {
        if (toChild >= 0)
            ::close(toChild);
        if (fromChild >= 0)
            ::close(fromChild);
        // The guard matters: kill with pid -1 would signal every process the user may signal, and
        // with 0 the whole process group.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Reads until n bytes or the deadline; generous, a loaded machine must not fail it.
Bytes readFor(int fd, size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, so a signal does not
        // end the read early.
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        uint8_t buf[256];
        // Never takes more than is still wanted. Bytes beyond n stay in the descriptor for the
        // next call, which reading the device line one byte at a time depends on.
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        // End of file or an error returns what has arrived so far; callers notice by the size or
        // the contents.
        if (r <= 0)
            break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

} // namespace

TEST(BenchSimExecutable, ServesAPseudoTerminal)
{
    const char* exe = std::getenv("BENCHSIM");
    if (!exe)
        GTEST_SKIP() << "BENCHSIM not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ini = QDir(dir.path()).filePath("comports.ini").toStdString();

    // Each process must close the ends it does not use. A copy of in[1] left in the child would
    // keep its own stdin from ever reaching end of file, and a copy of out[1] in the parent would
    // hide the child's death from readFor.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    Child child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    // The child must not return into the test. If exec fails, _exit ends it with 127 without
    // running destructors or the rest of the test run.
    if (child.pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(exe, exe, "--com-ini", ini.c_str(), "--com", "7", "--stdin-control", "--word",
                "0x1000=0x12345678", "--fault", "badCrc,count=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    child.toChild = in[1];
    child.fromChild = out[0];

    std::string device;
    // Stops at the newline, or on an empty read if the child exits or stays quiet until the
    // deadline; the prefix check then reports what was received.
    for (Bytes c; (c = readFor(child.fromChild, 1)).size() == 1 && c[0] != '\n';)
        device += char(c[0]);
    ASSERT_TRUE(device.starts_with("/dev/")) << device;

    QFile catalogue(QString::fromStdString(ini));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
    // Read as soon as the device line is in, so the port entry has to be in the file before the
    // path is printed.
    EXPECT_TRUE(QString::fromUtf8(catalogue.readAll()).contains(QString::fromStdString("COM7=" + device)));

    const Bytes request = readRequest(0x0A, 0x1000) + kZero;
    Bytes badReply = readReply(0x0A, 0x12345678);
    badReply[6] ^= 0xFF;
    badReply[7] ^= 0xFF;
    // One open and close per expected reply. Only the first has inverted CRC bytes, since badCrc
    // was armed with count=1, and reopening the port must not arm it again.
    for (const Bytes& expected : {badReply, readReply(0x0A, 0x12345678), readReply(0x0A, 0x12345678)}) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        // O_NONBLOCK leaves the waiting to poll in readFor, where the deadline applies.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
        EXPECT_EQ(readFor(fd, expected.size()), expected);
        ::close(fd);
    }

    ::close(child.toChild);
    // Already closed; without the reset the destructor would close that number again, possibly
    // after it had been reused.
    child.toChild = -1;
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to 10 seconds instead of blocking. If the child is still running, status stays
    // -1, which does not read as a normal exit, and the destructor then terminates it.
    while (::waitpid(child.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << "stdin EOF must end it";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child has been reaped, so its pid must not be signalled or waited for again.
    child.pid = -1;
}

// ---- the panel's equipment on the CAN bus

namespace
{
// Channels, points and control bits are 16-bit words with the high byte first, unlike the serial
// frames. The bits go in bytes 6 and 7.
SimCanFrame controlFrame(uint16_t bits, uint16_t channels, uint16_t points)
{
    SimCanFrame f;
    f.id = 0xEEEE01 + 16;
    f.data[0] = uint8_t(channels >> 8);
    f.data[1] = uint8_t(channels);
    f.data[2] = uint8_t(points >> 8);
    f.data[3] = uint8_t(points);
    f.data[4] = 0xE0;
    f.data[6] = uint8_t(bits >> 8);
    f.data[7] = uint8_t(bits);
    return f;
}
} // namespace

TEST(BenchSimCan, RecordsAsTheControlFramesSay)
{
    SimCanDevice d;
    EXPECT_TRUE(d.nextSamples(100).empty()); // off
    d.receive(controlFrame(0x01, 2, 4));     // on, free-running: 8 samples, 3 frames a buffer
    // The argument counts frames, not samples. Two channels of 4 points give 8 samples, and at
    // three to a frame that takes 3 frames, so 7 frames are two full buffers plus the start of a
    // third.
    std::vector<SimCanFrame> got = d.nextSamples(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].id, 0xEEEE01u);
    // Byte 5 numbers the frame within its buffer and restarts at 0, as frame 3 shows.
    EXPECT_EQ(got[1].data[5], 1);
    EXPECT_EQ(got[3].data[5], 0); // the next buffer follows at once
    // Only completed buffers count; the third has been started but not finished.
    EXPECT_EQ(d.buffersSent(), 2);
    // Frame 1 holds positions 3, 4, 5: sine point 3 and ramp points 0 and 1.
    auto word = [](const SimCanFrame& f, int at) { return int16_t(f.data[at] << 8 | f.data[at + 1]); };
    // A frame's first sample sits in bytes 6 and 7, the next two in bytes 0 to 3. Channels follow
    // one another, so with 4 points position 3 is channel 0 point 3 and position 4 is channel 1
    // point 0.
    EXPECT_EQ(word(got[1], 6), SimCanDevice::waveform(0, 3, 4));
    EXPECT_EQ(word(got[1], 0), -16000);
    EXPECT_EQ(word(got[1], 2), SimCanDevice::waveform(1, 1, 4));
    // Frame 2 covers positions 6, 7 and 8. Position 8 does not exist, so its slot must be zero and
    // not the start of the next buffer.
    EXPECT_EQ(word(got[2], 2), 0); // past the 8 samples

    // Request mode: one buffer per request (bit 2).
    SimCanDevice r;
    r.receive(controlFrame(0x03, 2, 4));
    // Bits 0 and 1 switch on request mode, but without bit 2 nothing has been asked for yet.
    EXPECT_TRUE(r.nextSamples(10).empty());
    r.receive(controlFrame(0x07, 2, 4));
    EXPECT_EQ(r.nextSamples(10).size(), 3u);
    EXPECT_TRUE(r.nextSamples(10).empty());
    // Switched off mid-buffer: nothing more.
    r.receive(controlFrame(0x07, 2, 4));
    // Sending 0x07 again starts another buffer although bit 2 was already set before, so each
    // received frame with that bit is a request, not just a change from 0 to 1.
    EXPECT_EQ(r.nextSamples(1).size(), 1u);
    r.receive(controlFrame(0x00, 2, 4));
    EXPECT_TRUE(r.nextSamples(10).empty());

    // Output frames come back as input frames with the same words.
    SimCanFrame out;
    out.id = 0xEEEE01 + 17;
    out.data[4] = 0xE0;
    out.data[7] = 9;
    // The answer comes straight from receive, not through nextSamples. Its id is 16 below the
    // output frame's: 0xEEEE12 in, 0xEEEE02 back.
    const auto answer = d.receive(out);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].id, 0xEEEE02u);
    EXPECT_EQ(answer[0].data[7], 9);
}
