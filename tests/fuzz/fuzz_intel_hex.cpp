// The Intel-hex reader on any text, and on files built from a known image.
// Any text: a rejected file names its line and leaves no image; an accepted
// one stays within the limit and, written out again as records, reads back
// as the same image. Built files: records of data, segment and linear bases
// put every byte where the address rules say, gaps read as 0xFF, and two
// records that disagree on a byte make the file rejected.
#include "fuzz_support.h"

#include "intel_hex.h"

#include <map>
#include <sstream>

namespace
{

std::string record(uint8_t type, uint16_t offset, const uint8_t* data, size_t n)
{
    static const char* digits = "0123456789ABCDEF";
    std::string r = ":";
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        r += digits[b >> 4];
        r += digits[b & 15];
        sum = uint8_t(sum + b);
    };
    put(uint8_t(n));
    put(uint8_t(offset >> 8));
    put(uint8_t(offset));
    put(type);
    for (size_t i = 0; i < n; ++i)
        put(data[i]);
    put(uint8_t(0x100 - sum));
    return r + "\r\n";
}

// The image as records of up to 32 bytes, with a linear base record at every 64 KiB.
std::string writeImage(uint64_t lowest, const std::vector<uint8_t>& bytes)
{
    std::string out;
    uint64_t base = UINT64_MAX;
    for (size_t i = 0; i < bytes.size();) {
        const uint64_t a = lowest + i;
        if ((a >> 16) != base) {
            base = a >> 16;
            const uint8_t b[2] = {uint8_t(base >> 8), uint8_t(base)};
            out += record(4, 0, b, 2);
        }
        const size_t n = std::min<size_t>({32, bytes.size() - i, size_t(0x10000 - (a & 0xFFFF))});
        out += record(0, uint16_t(a), bytes.data() + i, n);
        i += n;
    }
    return out + ":00000001FF\r\n";
}

hex2bin::ParseResult parse(const std::string& text, uint64_t limit)
{
    std::istringstream in(text);
    return hex2bin::parseIntelHex(in, limit);
}

void anyText(const std::string& text, uint64_t limit)
{
    const hex2bin::ParseResult r = parse(text, limit);
    if (!r.ok) {
        FUZZ_CHECK(r.bytes.empty() && !r.error.empty(), QString::fromStdString(r.error));
        return;
    }
    FUZZ_CHECK(!r.bytes.empty() && r.bytes.size() <= limit, QString::number(r.bytes.size()));
    FUZZ_CHECK(r.lowest + r.bytes.size() <= (1ull << 32), QString::number(r.lowest));
    const hex2bin::ParseResult again = parse(writeImage(r.lowest, r.bytes), limit);
    FUZZ_CHECK(again.ok && again.lowest == r.lowest && again.bytes == r.bytes,
               QString::fromStdString(again.error));
}

void builtFile(FuzzedDataProvider& in, uint64_t limit)
{
    std::string text;
    std::map<uint64_t, uint8_t> expected;
    bool conflict = false, any = false;
    uint64_t segment = 0, linear = 0, dataBytes = 0;
    const int records = in.ConsumeIntegralInRange<int>(0, 24);
    for (int k = 0; k < records; ++k) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            // Any segment now and then; mostly low ones, so spans stay quick to compare.
            const uint16_t v = in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>()
                                                : in.ConsumeIntegralInRange<uint16_t>(0, 0x1FF);
            const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
            text += record(2, 0, b, 2);
            segment = uint64_t(v) << 4;
            break;
        }
        case 1: {
            // Small linear bases, so images stay within reach of the limit.
            const uint16_t v = in.ConsumeIntegralInRange<uint16_t>(0, 3);
            const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
            text += record(4, 0, b, 2);
            linear = uint64_t(v) << 16;
            break;
        }
        case 2: {
            const uint8_t b[4] = {1, 2, 3, 4};
            text += record(in.ConsumeBool() ? 3 : 5, 0, b, 4);
            break;
        }
        default: {
            const uint16_t offset = in.ConsumeIntegral<uint16_t>();
            const std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<int>(0, 40));
            text += record(0, offset, data.data(), data.size());
            dataBytes += data.size();
            for (size_t i = 0; i < data.size(); ++i) {
                const uint64_t a = linear + segment + offset + i;
                auto [it, fresh] = expected.emplace(a, data[i]);
                if (!fresh && it->second != data[i])
                    conflict = true;
                any = true;
            }
        }
        }
    }
    text += ":00000001FF\n";
    if (in.ConsumeBool())
        text += "trailing text after the end record is never read\n";

    const hex2bin::ParseResult r = parse(text, limit);
    const uint64_t span = any ? expected.rbegin()->first + 1 - expected.begin()->first : 0;
    const bool shouldPass = any && !conflict && span <= limit && dataBytes <= limit;
    FUZZ_CHECK(r.ok == shouldPass, QString::fromStdString(text + "\n" + r.error));
    if (!r.ok)
        return;
    FUZZ_CHECK(r.lowest == expected.begin()->first && r.bytes.size() == span, QString::number(r.lowest));
    std::vector<uint8_t> image(size_t(span), 0xFF);
    for (const auto& [address, byte] : expected)
        image[size_t(address - r.lowest)] = byte;
    FUZZ_CHECK(r.bytes == image, QString::fromStdString(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A small limit now and then, so both limit checks are reached.
    const uint64_t limit = data[0] & 0x80 ? 1 + (data[0] & 0x7F) * 37 : hex2bin::kMaxImageBytes;
    if (data[0] & 0x40) {
        FuzzedDataProvider in(data + 1, size - 1);
        builtFile(in, limit);
    } else {
        anyText(std::string(reinterpret_cast<const char*>(data + 1), size - 1), limit);
    }
    return 0;
}
