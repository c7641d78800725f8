// The controller's memory transfers ('4', ':' then '3') and the service
// terminal's command frames, on the simulator's 16-bit word memory.
#include "benchsim.h"

#include "link/crc16.h"

#include <algorithm>

namespace
{

// Transfers larger than the host's command buffer are never asked for by the
// terminal; refusing them keeps a corrupt length from eating the simulator.
constexpr uint32_t kMaxTransfer = 900000;
// ROM images, CRC ranges and copies are bounded the same way.
constexpr uint64_t kMaxRange = 16u << 20;

// Sent by serviceFrame in place of running the command; the other two statuses come out of
// runServiceCommand.
constexpr uint16_t kStatusNotSynchronized = 53;
constexpr uint16_t kStatusBadArgument = 2;
constexpr uint16_t kStatusVerifyFailed = 3;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Number of 32-bit words a frame carries each way: the code fixes the arguments in the request and
// the results in the reply alike. A code not listed counts as 16, the size of serviceFrame's
// arrays, so no code can index past them.
int frameWords(uint8_t code)
{
    switch (code) {
    case 0x28:
        return 1;
    case 0x29:
        return 2;
    case 0x2A:
        return 4;
    case 0x2B:
        return 8;
    default:
        return 16;
    }
}

// Returns false so that a parser can report and leave in one statement; a null error drops the
// text.
bool fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

} // namespace

// Parses one scripted answer: "1,5=7,8/3" makes group 1, command 5 answer words 7 and 8 with
// status 3. The '=' part may be absent, which leaves the word list empty. The entry is stored only
// after everything has parsed, so a bad text changes nothing, and a repeated G,C replaces the
// earlier answer.
bool ScriptServiceResult(SimService& service, std::string_view text, std::string* error)
{
    const size_t eq = text.find('=');
    const std::string_view key = text.substr(0, eq);
    const size_t comma = key.find(',');
    const auto group =
        comma == std::string_view::npos ? std::nullopt : ParseSimNumber(key.substr(0, comma), 0, 255);
    const auto command =
        comma == std::string_view::npos ? std::nullopt : ParseSimNumber(key.substr(comma + 1), 0, 255);
    if (!group || !command)
        return fail(error, "service result needs G,C=w0,w1,...[/status]");

    SimServiceResult result;
    std::string_view rest = eq == std::string_view::npos ? std::string_view{} : text.substr(eq + 1);
    // The status is cut off first, so the word loop below sees only the comma list.
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        const auto status = ParseSimNumber(rest.substr(slash + 1), 0, 0xFFFF);
        if (!status)
            return fail(error, "bad status in '" + std::string(text) + "'");
        result.status = uint16_t(*status);
        rest = rest.substr(0, slash);
    }
    while (!rest.empty()) {
        const size_t next = rest.find(',');
        const auto w = ParseSimNumber(rest.substr(0, next), 0, 0xFFFFFFFF);
        if (!w)
            return fail(error, "bad word in '" + std::string(text) + "'");
        result.words.push_back(uint32_t(*w));
        if (result.words.size() > 16)
            return fail(error, "at most 16 result words");
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
    service.scripted[{uint8_t(*group), uint8_t(*command)}] = result;
    return true;
}

// mem_ takes precedence over words_, whose values are cut to their low 16 bits; an address in
// neither reads as 0.
uint16_t BenchSim::memWord(uint32_t adr) const
{
    if (const auto m = mem_.find(adr); m != mem_.end())
        return m->second;
    if (const auto w = words_.find(adr); w != words_.end())
        return uint16_t(w->second);
    return 0;
}

void BenchSim::setMemWord(uint32_t adr, uint16_t value)
{
    mem_[adr] = value;
    // Drops the words_ entry for this address, so an address written here lives in mem_ alone.
    if (!words_.empty())
        words_.erase(adr);
}

// Addresses count 16-bit words while n counts bytes, high byte first: 0x1234 at adr gives 0x12,
// 0x34. An odd n ends on the high byte of its last word.
std::vector<uint8_t> BenchSim::memBytes(uint32_t adr, size_t n) const
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t w = memWord(uint32_t(adr + i / 2));
        out[i] = i % 2 == 0 ? uint8_t(w >> 8) : uint8_t(w);
    }
    return out;
}

// The inverse of memBytes: bytes 0x12, 0x34 become the word 0x1234.
void BenchSim::storeMemBytes(uint32_t adr, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; i += 2) {
        const uint32_t a = uint32_t(adr + i / 2);
        // An odd last byte keeps the low byte the word had.
        const uint8_t lo = i + 1 < n ? data[i + 1] : uint8_t(memWord(a));
        setMemWord(a, uint16_t(data[i] << 8 | lo));
    }
}

// The frame holds a word address at offset 2 and a byte count at offset 6. A refused count leaves
// the payload untouched.
bool BenchSim::readMemory(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    const uint32_t count = le32(frame + 6);
    if (count == 0 || count > kMaxTransfer)
        return false;
    const std::vector<uint8_t> bytes = memBytes(le32(frame + 2), count);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return true;
}

// First half of a load: it only remembers where the data goes, and loadData does the writing.
// Unlike readMemory it accepts a length of zero.
bool BenchSim::prepareLoad(const uint8_t* frame, std::vector<uint8_t>&)
{
    const uint32_t length = le32(frame + 6);
    if (length > kMaxTransfer)
        return false;
    loadPending_ = true;
    loadAddress_ = le32(frame + 2);
    loadLength_ = length;
    return true;
}

size_t BenchSim::loadDataLength() const
{
    // The 4 bytes on top of the data include the two that loadData skips at the front. Zero means
    // no load is pending, whereas a pending load of zero bytes still gives 4.
    return loadPending_ ? size_t(loadLength_) + 4 : 0;
}

// Takes its length from prepareLoad and not from the frame, so the caller must have
// loadDataLength() bytes at hand. Clearing the flag makes each prepared load good for one data
// frame.
bool BenchSim::loadData(const uint8_t* frame, std::vector<uint8_t>&)
{
    storeMemBytes(loadAddress_, frame + 2, loadLength_);
    loadPending_ = false;
    return true;
}

// After two leading bytes come n argument words, then group, command and a flag byte. With code
// 0x29, n is 2: arguments at 2 to 9, group at 10, command at 11, flags at 12. The reply is n
// result words plus two 16-bit words, here 12 bytes.
bool BenchSim::serviceFrame(const uint8_t* frame, std::vector<uint8_t>& payload)
{
    const int n = frameWords(frame[1]);
    // Zeroed because commands may read arguments a short frame didn't carry, and a refused command
    // still sends its results.
    uint32_t args[16] = {};
    uint32_t results[16] = {};
    for (int i = 0; i < n; ++i)
        args[i] = le32(frame + 2 + 4 * i);
    const uint8_t group = frame[2 + 4 * n];
    const uint8_t command = frame[3 + 4 * n];
    const bool needSync = (frame[4 + 4 * n] & 1) != 0;

    // Logged before the synchronization check, so refused commands show up too.
    service_.served.emplace_back(group, command);
    uint16_t status = kStatusNotSynchronized;
    if (!needSync || service_.synchronized)
        status = runServiceCommand(group, command, args, results);

    for (int i = 0; i < n; ++i)
        putLe32(payload, results[i]);
    // Read after the command has run, so the reply to Set Data Synchronized already carries 1.
    putLe16(payload, service_.synchronized ? 1 : 0);
    putLe16(payload, status);
    return true;
}

uint16_t BenchSim::runServiceCommand(uint8_t group, uint8_t command, const uint32_t* args, uint32_t* results)
{
    SimService& s = service_;
    // A scripted answer replaces the built-in command entirely, side effects included: with 8,2
    // scripted, that command no longer sets synchronized. Results past the scripted words stay
    // zero.
    if (const auto it = s.scripted.find({group, command}); it != s.scripted.end()) {
        std::copy_n(it->second.words.begin(), std::min<size_t>(it->second.words.size(), 16), results);
        return it->second.status;
    }

    // Looked up on demand, since only the ROM commands use the first two arguments as a board key.
    // An unknown board is created on first use, even by a read.
    auto board = [&]() -> SimBoard& { return s.boards[{int32_t(args[0]), int32_t(args[1])}]; };
    switch (group << 8 | command) {
    case 0x0101: { // Write to Rom: type, index, ROM offset, RAM address, length in bytes
        // Summed in 64 bits: in 32, offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass the
        // limit.
        const uint64_t end = uint64_t(args[2]) + args[4];
        if (end > kMaxRange)
            return kStatusBadArgument;
        SimBoard& b = board();
        // Grows only, filling any gap before the offset with 0xFF.
        if (b.rom.size() < end)
            b.rom.resize(size_t(end), 0xFF);
        const std::vector<uint8_t> bytes = memBytes(args[3], args[4]);
        std::copy(bytes.begin(), bytes.end(), b.rom.begin() + std::ptrdiff_t(args[2]));
        return 0;
    }
    case 0x0102:   // Read from Rom
    case 0x0103: { // Verify Rom
        const uint64_t end = uint64_t(args[2]) + args[4];
        if (end > kMaxRange)
            return kStatusBadArgument;
        SimBoard& b = board();
        // Bytes past the end of the stored ROM count as 0xFF, so verifying a never written range
        // succeeds against RAM full of 0xFF.
        std::vector<uint8_t> bytes(args[4], 0xFF);
        for (size_t i = 0; i < bytes.size() && args[2] + i < b.rom.size(); ++i)
            bytes[i] = b.rom[args[2] + i];
        if (command == 2) {
            storeMemBytes(args[3], bytes.data(), bytes.size());
            return 0;
        }
        return memBytes(args[3], args[4]) == bytes ? 0 : kStatusVerifyFailed;
    }
    // Stamp, serial and reserve are kept beside the ROM bytes, so Read from Rom doesn't show them.
    case 0x0105: { // Write Stamp to Rom
        SimBoard& b = board();
        b.stamp = args[2];
        b.serial = args[3];
        b.reserve = args[4];
        return 0;
    }
    case 0x0106: { // Read Stamp from Rom
        const SimBoard& b = board();
        results[0] = b.stamp;
        results[1] = b.serial;
        results[2] = b.reserve;
        return 0;
    }
    case 0x0107: // Get rom protocol type
        results[0] = board().romProtocol;
        return 0;
    case 0x0501: // Read Controller parameters
        // Eight results are filled, but a frame with a smaller code returns just the first n of
        // them.
        std::copy_n(s.memoryMap, 8, results);
        return 0;
    case 0x0601: // Read Project parameters
        results[0] = s.boardMask;
        return 0;
    case 0x0604:
        s.estop0 = args[0];
        return 0;
    case 0x0605:
        s.assertUse = args[0];
        return 0;
    case 0x0606:
        s.continueOnError = args[0];
        return 0;
    // Opens the gate in serviceFrame. While unsynchronized, this command must itself come with
    // flag bit 0 clear, or it is refused as well.
    case 0x0802: // Set Data Synchronized
        s.synchronized = true;
        return 0;
    case 0x0B01: // Error buffer: synchronize, info, message address, clear
    case 0x0B02:
    case 0x0B03:
    case 0x0B04:
        return errorRingCommand(command, args, results);
    case 0x0C01: { // Compute crc: type (3 = 16-bit), address, length in bytes, initial value
        if (args[0] != 3 || args[2] > kMaxRange)
            return kStatusBadArgument;
        uint16_t crc = uint16_t(args[3]);
        // Works in pieces, carrying the CRC from one to the next. The piece size must stay even,
        // because done / 2 is a word address: 5000 bytes go as 4096 and 904, the second from
        // address + 2048. A length of zero returns the low 16 bits of the initial value.
        for (uint64_t done = 0; done < args[2];) {
            const size_t piece = size_t(std::min<uint64_t>(args[2] - done, 4096));
            const std::vector<uint8_t> bytes = memBytes(uint32_t(args[1] + done / 2), piece);
            crc = CalcCrc16(bytes.data(), bytes.size(), crc);
            done += piece;
        }
        results[0] = crc;
        return 0;
    }
    case 0x0D01: // Controller.Fpga.Test_io Synchronize
    case 0x0D02: // Test run
        return ioTestCommand(command, results);
    case 0x0E08: // Controller memory: copy, RAM to flash, in 16-bit words
        // The count is in words here, so the same limit admits twice the bytes it does for a CRC.
        if (args[2] > kMaxRange)
            return kStatusBadArgument;
        for (uint32_t i = 0; i < args[2]; ++i)
            setMemWord(args[1] + i, memWord(args[0] + i));
        return 0;
    default:
        // Every other command of the terminal is acknowledged with zero results.
        return 0;
    }
}
