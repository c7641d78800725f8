/*
 * Turns Intel-hex text into one contiguous memory image, or into an error message and no bytes. A
 * first pass checks each record up to the end-of-file record and collects the data as runs of
 * consecutive addresses, with the current base addresses carried from record to record. Only then
 * are the lowest and highest addresses known, so a second pass sizes the image and copies the runs
 * into it. Limits are checked before the memory they guard is allocated.
 */
#include "intel_hex.h"

#include <algorithm>
#include <cstdio>

namespace hex2bin
{
namespace
{

// The longest record: ':' + 2 × (1 + 2 + 1 + 255 + 1) digits; a line much longer
// than that is not Intel hex, and reading it whole could take any amount of memory.
constexpr size_t kMaxLineChars = 1 + 2 * 260 + 64;

// A run of data at consecutive addresses, possibly gathered from many records. The line is that of
// the run's first record, so a message citing it may point above the record that matters.
struct Chunk {
    uint64_t address;
    std::vector<uint8_t> data;
    long line;
};

std::string at(long line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// The digit count is a minimum width: hex(5, 2) gives 0x05, while a larger value simply takes more
// digits.
std::string hex(uint64_t v, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads one line without its end; false at the end of input. `tooLong` is set
// when the line ran past the limit (the rest of it is not read).
bool readLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* sb = in.rdbuf();
    bool any = false;
    for (;;) {
        int c = sb->sbumpc();
        // A last line without a newline still counts as a line; only a call that finds nothing at
        // all returns false.
        if (c == std::char_traits<char>::eof())
            return any;
        any = true;
        if (c == '\n')
            return true;
        if (line.size() >= kMaxLineChars) {
            tooLong = true;
            return true;
        }
        line.push_back(char(c));
    }
}

} // namespace

ParseResult parseIntelHex(std::istream& in, uint64_t maxImageBytes)
{
    ParseResult r;
    // Drops bytes already placed, so a failed result never carries part of an image.
    auto fail = [&r](std::string e) {
        r.ok = false;
        r.error = std::move(e);
        r.bytes.clear();
        return r;
    };

    std::vector<Chunk> chunks;
    uint64_t segmentBase = 0; // record 02
    uint64_t linearBase = 0;  // record 04
    uint64_t dataBytes = 0;
    bool sawEnd = false;
    std::string text;
    bool tooLong = false;
    long lineNo = 0;

    // Reading stops at the end-of-file record; whatever follows it is neither read nor checked.
    while (!sawEnd && readLine(in, text, tooLong)) {
        ++lineNo;
        if (tooLong)
            return fail(at(lineNo, "line too long for an Intel-hex record"));
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (text.empty())
            continue;
        if (text[0] != ':')
            return fail(at(lineNo, "a record must start with ':'"));
        const size_t digits = text.size() - 1;
        if (digits % 2 != 0)
            return fail(at(lineNo, "odd number of hexadecimal digits"));
        std::vector<uint8_t> b(digits / 2);
        for (size_t i = 0; i < b.size(); ++i) {
            const int hi = hexDigit(text[1 + 2 * i]);
            const int lo = hexDigit(text[2 + 2 * i]);
            if (hi < 0 || lo < 0)
                return fail(at(lineNo, "not a hexadecimal digit in the record"));
            b[i] = uint8_t(hi << 4 | lo);
        }
        if (b.size() < 5)
            return fail(at(lineNo, "record too short"));
        const size_t count = b[0];
        // The five bytes around the data are the count, two address bytes, the type and the
        // checksum. This check makes reading count bytes from data stay inside the record.
        if (b.size() != count + 5)
            return fail(at(lineNo, "byte count " + std::to_string(count) + " does not match the " +
                                       std::to_string(b.size() - 5) + " data bytes of the record"));
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < b.size(); ++i)
            sum = uint8_t(sum + b[i]);
        // The checksum brings the sum of all bytes to zero modulo 256. For :0100000041BE the sum
        // is 0x42, and 0x100 - 0x42 = 0xBE. A sum of 0 gives 0x100, which the cast turns into 0.
        const uint8_t expected = uint8_t(0x100 - sum);
        if (b.back() != expected)
            return fail(at(lineNo, "bad checksum " + hex(b.back(), 2) + ", expected " + hex(expected, 2)));

        const uint64_t offset = uint64_t(b[1]) << 8 | b[2];
        const uint8_t type = b[3];
        const uint8_t* data = b.data() + 4;
        auto needCount = [&](size_t n) { return count == n; };
        switch (type) {
        case 0x00: {
            // An empty data record must not become a chunk, because its address would still
            // stretch the image's range.
            if (count == 0)
                break;
            // As binutils reads it: both bases add to the offset, and a record
            // running past 64 KiB goes on at the next address.
            const uint64_t address = linearBase + segmentBase + offset;
            // The end may equal 4 GiB exactly, so the byte at 0xFFFFFFFF is still accepted.
            if (address + count > (1ull << 32))
                return fail(at(lineNo, "data beyond the 4 GiB address space"));
            // Counts repeated addresses too, which bounds the memory held by the chunks however
            // often a file gives the same data.
            dataBytes += count;
            if (dataBytes > maxImageBytes)
                return fail(at(lineNo, "more data than the image limit of " + std::to_string(maxImageBytes) +
                                           " bytes"));
            // Records usually follow on from each other: one chunk per run.
            if (!chunks.empty() && chunks.back().address + chunks.back().data.size() == address)
                chunks.back().data.insert(chunks.back().data.end(), data, data + count);
            else
                chunks.push_back({address, std::vector<uint8_t>(data, data + count), lineNo});
            break;
        }
        case 0x01:
            if (!needCount(0))
                return fail(at(lineNo, "end-of-file record with data"));
            sawEnd = true;
            break;
        case 0x02:
            if (!needCount(2))
                return fail(at(lineNo, "extended segment address record must hold 2 bytes"));
            // A paragraph number, times 16: 0x1000 gives base 0x10000. It stays in force until the
            // next such record, and a type 04 record does not reset it.
            segmentBase = (uint64_t(data[0]) << 8 | data[1]) << 4;
            break;
        case 0x04:
            if (!needCount(2))
                return fail(at(lineNo, "extended linear address record must hold 2 bytes"));
            // The upper 16 address bits: 0x0800 gives base 0x08000000.
            linearBase = (uint64_t(data[0]) << 8 | data[1]) << 16;
            break;
        case 0x03:
        case 0x05:
            if (!needCount(4))
                return fail(at(lineNo, "start address record must hold 4 bytes"));
            break;
        default:
            return fail(at(lineNo, "unknown record type " + hex(type, 2)));
        }
    }
    if (in.bad())
        return fail("read error");
    if (!sawEnd)
        return fail("no end-of-file record (type 01): the file looks truncated");
    if (chunks.empty())
        return fail("no data records");

    // At least one chunk exists here and none is empty, so both limits get real values and the
    // span is at least 1.
    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0; // one past the last byte
    for (const Chunk& c : chunks) {
        lowest = std::min(lowest, c.address);
        highest = std::max<uint64_t>(highest, c.address + c.data.size());
    }
    // The earlier limit on data bytes does not cover gaps: two single bytes at 0 and 0xFFFFFFFF
    // span 4 GiB. This has to be checked before the image is allocated.
    const uint64_t span = highest - lowest;
    if (span > maxImageBytes)
        return fail("the data span " + hex(lowest, 8) + ".." + hex(highest - 1, 8) + " (" +
                    std::to_string(span) + " bytes) is larger than the image limit of " +
                    std::to_string(maxImageBytes) + " bytes");

    r.lowest = lowest;
    r.bytes.assign(size_t(span), 0xFF);
    // Giving one address twice is harmless when the data agree; when they
    // differ, the file is not one image and no choice between them is right.
    std::vector<bool> written(size_t(span), false);
    // Runs are placed in file order. The written flags tell a real 0xFF from gap filling, which
    // the byte value alone cannot do.
    for (const Chunk& c : chunks) {
        const size_t pos = size_t(c.address - lowest);
        for (size_t i = 0; i < c.data.size(); ++i) {
            if (written[pos + i] && r.bytes[pos + i] != c.data[i])
                return fail("address " + hex(c.address + i, 8) +
                            " is given different data twice (the second time in the run from line " +
                            std::to_string(c.line) + ")");
            r.bytes[pos + i] = c.data[i];
            written[pos + i] = true;
        }
    }
    r.ok = true;
    return r;
}

} // namespace hex2bin
