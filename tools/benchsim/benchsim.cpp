/*
 * Turns the bytes a host writes into the timed reply bytes of a simulated controller. feed()
 * gathers input in rx_, finds frames by the command table and their CRC, and logs them in
 * requests_. serve() then lets the matching handler build a payload, and shapeReply() applies the
 * armed faults and splits the result into chunks. rx_ and trailerDue_ live on between calls, so a
 * request may arrive in pieces. ArmFault() sets the triggers from text, and SimFault::take()
 * counts them down as replies fall due.
 */
#include "benchsim.h"

#include "link/crc16.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace
{

// Reads four bytes, low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before its
// shift; as a plain int, a top byte from 0x80 up would run into the sign bit.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Must come last, once the payload is complete, since the CRC covers everything in the frame so
// far. The low byte goes first, the order candidateAt() checks in requests.
void appendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = CalcCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
}

// The same bytes every time, so a test that meets a burst sees it again on a rerun.
std::vector<uint8_t> garbage(size_t n)
{
    std::vector<uint8_t> out(n);
    // Any seed but 0 would do: the shift and xor steps turn 0 into 0, and every byte would come
    // out the same. With a fixed seed, a short burst is also the beginning of a longer one.
    uint32_t x = 0x2545F491u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 11);
    }
    return out;
}

// Two digits make one byte, so 0xFFFE gives FF FE and an odd count is refused. On failure out may
// hold the bytes read so far; ArmFault() then drops them.
bool parseHexBytes(std::string_view text, std::vector<uint8_t>& out)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        // from_chars stops quietly at the first character that is no hex digit, so "1g" would pass
        // as 1 without the check on end.
        if (ec != std::errc() || end != text.data() + i + 2)
            return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

// Returns false so that a parser can report and leave in one statement. A null error just drops
// the text.
bool fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Ties a name in the text to a trigger in SimFaults through a member pointer. Two names may share
// one trigger, as burst and burstReplace do; ArmFault() then tells them apart by name.
struct FaultEntry {
    std::string_view name;
    SimFault SimFaults::*fault;
    enum { NoValue, Count, Millis, HexBytes } kind;
    int defaultAmount;
    std::string_view usage; // the name as it is given, with its value
    std::string_view help;
};
// New faults go here; ArmFault and the --help text both read this table.
const FaultEntry kFaults[] = {
    {"silent", &SimFaults::silent, FaultEntry::NoValue, 0, "silent", "no reply at all"},
    {"badCrc", &SimFaults::badCrc, FaultEntry::NoValue, 0, "badCrc", "the reply's two CRC bytes inverted"},
    {"shortBy", &SimFaults::shortBy, FaultEntry::Count, 1, "shortBy[=N]",
     "the reply's last N bytes left off (N from 1, default 1)"},
    {"burst", &SimFaults::burst, FaultEntry::Count, 300, "burst[=N]",
     "N garbage bytes after the reply (default 300; 256+ reach block reads)"},
    {"burstReplace", &SimFaults::burst, FaultEntry::Count, 300, "burstReplace[=N]",
     "N garbage bytes in place of the reply (default 300)"},
    {"noise", &SimFaults::noise, FaultEntry::HexBytes, 0, "noise[=HEX]",
     "these bytes before the reply (default FF; e.g. noise=0xFFFE)"},
    {"firstByteDelayMs", &SimFaults::firstByteDelayMs, FaultEntry::Millis, -1, "firstByteDelayMs=MS",
     "the reply's first byte held back MS ms (MS from 0)"},
    {"perByteDelayMs", &SimFaults::perByteDelayMs, FaultEntry::Millis, -1, "perByteDelayMs=MS",
     "every byte of the reply MS ms after the one before it (MS from 0)"},
};
// Both limits fit an int, which ArmFault() casts to. The timing limit also keeps every - first
// within range.
constexpr long long kMaxFaultAmount = 10'000'000;
constexpr long long kMaxFaultTiming = 1'000'000'000;

} // namespace

// The sign comes before the prefix, so "-0x10" is -16. A bare "0x" keeps its prefix and then fails
// at the x, and a second '-' fails because from_chars reads an unsigned number here.
std::optional<long long> ParseSimNumber(std::string_view text, long long lowest, long long highest)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return std::nullopt;
    unsigned long long u = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u, base);
    // Holding the magnitude to INT64_MAX keeps both the cast and the negation below from
    // overflowing.
    if (ec != std::errc() || end != text.data() + text.size() || u > (unsigned long long)INT64_MAX)
        return std::nullopt;
    const long long v = negative ? -(long long)u : (long long)u;
    if (v < lowest || v > highest)
        return std::nullopt;
    return v;
}

std::string FaultHelp()
{
    std::string out = "faults (--fault NAME[=VALUE][,count=N][,every=K][,first=F], repeatable):\n";
    char line[256];
    for (const FaultEntry& e : kFaults) {
        // A string_view need not end in a zero byte, so the lengths are passed along, as int
        // because "%.*s" expects that.
        std::snprintf(line, sizeof line, "  %-22.*s %.*s\n", int(e.usage.size()), e.usage.data(),
                      int(e.help.size()), e.help.data());
        out += line;
    }
    out += "  none                   clears the faults given before it\n"
           "each strikes on every reply owed unless timed, after its value:\n"
           "  count=N                N strikes, then no more\n"
           "  every=K                only every K-th reply owed\n"
           "  first=F                the first strike on the F-th reply owed, then every K-th\n"
           "numbers are decimal or 0x hexadecimal; e.g.\n"
           "  benchsim --fault badCrc,count=2 --fault firstByteDelayMs=300,every=3\n";
    return out;
}

// With every = 3 and count = 2, replies 3 and 6 are hit and then count is 0. kAlways is negative,
// so it is never counted down. A trigger that is off leaves passed alone.
bool SimFault::take()
{
    if (count == 0)
        return false;
    if (++passed < std::max(every, 1))
        return false;
    passed = 0;
    if (count > 0)
        --count;
    return true;
}

// The new trigger is built aside and stored only after the whole text has passed, so a refused
// text leaves faults as they were. Arming a fault again replaces its count and timing.
bool ArmFault(SimFaults& faults, std::string_view text, std::string* error)
{
    std::vector<std::string_view> parts;
    // Even an empty text yields one empty part, so parts[0] exists.
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    std::string_view name = parts[0];
    std::string_view value;
    bool hasValue = false;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
    }

    if (name == "none" && !hasValue && parts.size() == 1) {
        faults = SimFaults{};
        return true;
    }

    const FaultEntry* entry = nullptr;
    for (const auto& e : kFaults)
        if (e.name == name)
            entry = &e;
    if (!entry)
        return fail(error, "unknown fault '" + std::string(name) + "'");

    SimFault armed;
    armed.count = SimFault::kAlways;
    armed.amount = entry->defaultAmount;
    std::vector<uint8_t> noiseBytes{0xFF};

    if (entry->kind == FaultEntry::NoValue && hasValue)
        return fail(error, "fault '" + std::string(name) + "' takes no value");
    if (entry->kind == FaultEntry::Millis && !hasValue)
        return fail(error, "fault '" + std::string(name) + "' needs a value in ms");
    if (hasValue && entry->kind == FaultEntry::HexBytes) {
        if (!parseHexBytes(value, noiseBytes))
            return fail(error, "noise needs hex bytes, e.g. FF or 0xFFFE");
    } else if (hasValue) {
        // Milliseconds may be 0, but a byte count starts at 1.
        const auto v = ParseSimNumber(value, entry->kind == FaultEntry::Millis ? 0 : 1, kMaxFaultAmount);
        if (!v)
            return fail(error,
                        "bad value '" + std::string(value) + "' for fault '" + std::string(name) + "'");
        armed.amount = int(*v);
    }

    // Kept aside until all options are read, because every may follow first. The start is then set
    // through passed: every=3,first=5 gives -2, so the fifth owed reply brings it to 3 and is hit,
    // then the eighth.
    int first = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const size_t eq = part.find('=');
        const std::string_view key = part.substr(0, eq);
        const auto parsed = eq == std::string_view::npos ? std::nullopt : ParseSimNumber(part.substr(eq + 1));
        if (!parsed)
            return fail(error, "bad option '" + std::string(part) + "' (count=N or every=K)");
        const long long v = *parsed;
        const bool inRange = v >= 1 && v <= kMaxFaultTiming;
        if (key == "count" && inRange)
            armed.count = int(v);
        else if (key == "every" && inRange)
            armed.every = int(v);
        else if (key == "first" && inRange)
            first = int(v);
        else
            return fail(error,
                        "bad option '" + std::string(part) + "' (count=N, every=K or first=F, from 1)");
    }
    // The first strike on the first-th owed reply, then every every-th after it.
    if (first > 0)
        armed.passed = armed.every - first;

    faults.*(entry->fault) = armed;
    // Both burst names arm the same trigger, so the last one given wins. The flag is set either
    // way, or a plain burst after burstReplace would still replace the reply.
    if (entry->fault == &SimFaults::burst)
        faults.burstReplaces = name == "burstReplace";
    if (entry->fault == &SimFaults::noise)
        faults.noiseBytes = noiseBytes;
    return true;
}

BenchSim::BenchSim() = default;

// New commands go here: the code, the frame length and the handler.
const std::vector<BenchSim::Command>& BenchSim::commandTable()
{
    // Built on the first call and left unchanged, since candidateAt() hands out pointers to its
    // rows.
    static const std::vector<Command> kCommands = {
        {0x38, 8, &BenchSim::readWord},   // '8' read word
        {0x39, 12, &BenchSim::writeWord}, // '9' write word
        // Test stands
        {0x41, 28, &BenchSim::standA},                                   // 'A' remote control
        {0x42, 20, &BenchSim::standB},                                   // 'B' control with IO test words
        {0x43, 12, &BenchSim::standC},                                   // 'C' test
        {0x43, 44, &BenchSim::standAps},                                 // 'C' APS imitation
        {0x41, 0, &BenchSim::panelFrame, &BenchSim::panelRequestLength}, // 'A' / 'B' configurable panel
        {0x42, 0, &BenchSim::panelFrame, &BenchSim::panelRequestLength},
        {0x34, 12, &BenchSim::readMemory},                         // '4' read memory
        {0x3A, 12, &BenchSim::prepareLoad},                        // ':' prepare load
        {0x33, 0, &BenchSim::loadData, &BenchSim::loadDataLength}, // '3' load data
        {0x28, 12, &BenchSim::serviceFrame}, // service frames of 1, 2, 4, 8 and 16 words
        {0x29, 16, &BenchSim::serviceFrame},
        {0x2A, 24, &BenchSim::serviceFrame},
        {0x2B, 40, &BenchSim::serviceFrame},
        {0x2C, 72, &BenchSim::serviceFrame},
        {0x37, 16, &BenchSim::flashCopy},    // '7' copy RAM into flash
        {0x35, 8, &BenchSim::startProgram},  // '5' start
        {0x3C, 18, &BenchSim::biosFunction}, // '<' BIOS service function
    };
    return kCommands;
}

bool BenchSim::readWord(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    putLe32(payload, word(le32(frame + 2)));
    return true;
}

// Appends nothing, so the acknowledgement is the two header bytes and the CRC.
bool BenchSim::writeWord(const uint8_t* frame, std::vector<uint8_t>&)
{
    setWord(le32(frame + 2), le32(frame + 6));
    return true;
}

uint32_t BenchSim::word(uint32_t adr) const
{
    if (const auto it = words_.find(adr); it != words_.end())
        return it->second;
    const auto m = mem_.find(adr);
    return m == mem_.end() ? 0 : m->second;
}

// Drops the 16-bit entry so that an address written here has its value in words_ alone, where
// word() looks first.
void BenchSim::setWord(uint32_t adr, uint32_t value)
{
    words_[adr] = value;
    mem_.erase(adr);
}

// Judges whether a frame starts at pos. cmd and len are set for Good and Incomplete only. Where a
// code has several rows, one with a matching CRC wins at once: with 20 bytes of a 'C' request, the
// 12-byte form is checked, and if its CRC fails the 44-byte form makes the start Incomplete.
BenchSim::Candidate BenchSim::candidateAt(size_t pos, const Command** cmd, size_t* len) const
{
    const size_t have = rx_.size() - pos;
    if (have < 2)
        return Candidate::Incomplete;
    Candidate best = Candidate::Invalid;
    for (const Command& c : commandTable()) {
        if (c.code != rx_[pos + 1])
            continue;
        const size_t n = requestLength(c);
        // Too short for station, code and CRC, as when lengthOf gives 0. Skipping it also keeps n
        // - 2 from wrapping.
        if (n < 4)
            continue;
        if (have < n) {
            // The longest open form is reported, because feed() compares the length with
            // kLongFrame.
            if (best == Candidate::Invalid || n > *len) {
                best = Candidate::Incomplete;
                *cmd = &c;
                *len = n;
            }
            continue;
        }
        const uint8_t* f = rx_.data() + pos;
        const uint16_t crc = CalcCrc16(f, n - 2);
        if (f[n - 2] == uint8_t(crc) && f[n - 1] == uint8_t(crc >> 8)) {
            *cmd = &c;
            *len = n;
            return Candidate::Good;
        }
    }
    return best;
}

std::vector<SimChunk> BenchSim::feed(const uint8_t* data, size_t n)
{
    if (boot_.enabled)
        return feedBootRom(data, n);
    std::vector<SimChunk> out;
    rx_.insert(rx_.end(), data, data + n);

    for (;;) {
        // The 0x00 that closes a request may come in a later feed, so the flag waits for the next
        // byte. At most one zero is dropped, and any other byte clears the flag and stays as the
        // start of new input.
        if (trailerDue_ && !rx_.empty()) {
            if (rx_[0] == 0x00)
                rx_.erase(rx_.begin());
            trailerDue_ = false;
        }
        if (rx_.empty())
            break;

        // Take the first good frame anywhere in the input. A start that is
        // still incomplete is kept, but it must not hold up a good frame
        // behind it: a stray byte whose successor happens to be a command
        // code would otherwise swallow the next request until the host
        // sends another one, and the reply would then answer the wrong request.
        // A long data frame still arriving is waited for whole: its data
        // could hold bytes that look like a short frame of their own.
        size_t keepFrom = rx_.size();
        // rx_.size() stands for "none found", here and in keepFrom. With no start worth keeping,
        // the erase below therefore empties the buffer.
        size_t goodAt = rx_.size();
        size_t goodLen = 0;
        const Command* goodCmd = nullptr;
        for (size_t pos = 0; pos < rx_.size(); ++pos) {
            const Command* cmd = nullptr;
            size_t len = 0;
            const Candidate c = candidateAt(pos, &cmd, &len);
            if (c == Candidate::Good) {
                goodAt = pos;
                goodCmd = cmd;
                goodLen = len;
                break;
            }
            // Only the earliest open start is kept; everything from there on stays in the buffer,
            // later starts included.
            if (c == Candidate::Incomplete && keepFrom == rx_.size()) {
                keepFrom = pos;
                if (len > kLongFrame)
                    break;
            }
        }

        if (!goodCmd) {
            rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(keepFrom));
            break;
        }

        const size_t len = goodLen;
        // Copied out before the erase, since the handlers work on a pointer into the frame. The
        // erase also removes whatever stood ahead of it, open starts included.
        const std::vector<uint8_t> frame(rx_.begin() + std::ptrdiff_t(goodAt),
                                         rx_.begin() + std::ptrdiff_t(goodAt + len));
        rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(goodAt + len));
        trailerDue_ = true;
        // Logged before serve() looks at the station, so frames for other stations are recorded
        // too.
        requests_.push_back(frame);
        serve(frame.data(), *goodCmd, out);
    }
    return out;
}

void BenchSim::serve(const uint8_t* frame, const Command& cmd, std::vector<SimChunk>& out)
{
    const uint8_t adr = frame[0];
    if (station_ >= 0 && adr != station_)
        return;
    std::vector<uint8_t> reply{cmd.code, adr};
    // A handler that declines ends it here: no reply is owed, so no fault trigger counts it.
    if (!(this->*cmd.handler)(frame, reply))
        return;
    appendCrc(reply);
    shapeReply(std::move(reply), out);
}

void BenchSim::shapeReply(std::vector<uint8_t> reply, std::vector<SimChunk>& out)
{
    SimFaults& f = faults_;
    // Every trigger counts this reply, whichever of them strike.
    const bool silent = f.silent.take();
    const bool badCrc = f.badCrc.take();
    const bool shortBy = f.shortBy.take();
    const bool burst = f.burst.take();
    const bool noise = f.noise.take();
    const bool firstDelay = f.firstByteDelayMs.take();
    const bool perByte = f.perByteDelayMs.take();

    if (silent)
        return;
    // The steps run in this order on purpose of the result: the CRC is inverted while it still
    // ends the reply, and a later shortBy may cut those very bytes off.
    if (badCrc) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0xFF;
    }
    // The cut is held to the reply's size, so shortBy=100 on an 8-byte reply leaves nothing
    // instead of wrapping around.
    if (shortBy)
        reply.resize(reply.size() - std::min(reply.size(), size_t(std::max(f.shortBy.amount, 1))));
    if (burst) {
        const auto junk = garbage(size_t(std::max(f.burst.amount, 1)));
        if (f.burstReplaces)
            reply = junk;
        else
            reply.insert(reply.end(), junk.begin(), junk.end());
    }
    // Comes after the burst step, so noise also goes ahead of a burst that took the reply's place.
    if (noise)
        reply.insert(reply.begin(), f.noiseBytes.begin(), f.noiseBytes.end());
    // Reached when shortBy took everything and neither burst nor noise put bytes back; no empty
    // chunk is sent.
    if (reply.empty())
        return;

    const int firstMs = firstDelay ? std::max(f.firstByteDelayMs.amount, 0) : 0;
    if (!perByte) {
        out.push_back({firstMs, std::move(reply)});
        return;
    }
    const int gapMs = std::max(f.perByteDelayMs.amount, 0);
    // Each pause counts from the byte before. With a first delay of 300 and a gap of 20 the pauses
    // are 300, 20, 20 and so on; without a first delay the first byte waits 20 as well.
    for (size_t i = 0; i < reply.size(); ++i)
        out.push_back({i == 0 && firstDelay ? firstMs : gapMs, {reply[i]}});
}
