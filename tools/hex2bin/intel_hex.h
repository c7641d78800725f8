#pragma once
// Intel-hex reading for the hex2bin converter: records 00, 01, 02 and 04 build
// the image, 03 and 05 (start addresses) are checked and ignored. The image runs
// from the lowest to the highest address used, gaps filled with 0xFF.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace hex2bin
{

// Far above any image the bench loads; it keeps a stray record at a high
// address from producing a file of gigabytes.
constexpr uint64_t kMaxImageBytes = 64ull << 20;

struct ParseResult {
    bool ok = false;
    uint64_t lowest = 0;        // address of bytes[0]
    std::vector<uint8_t> bytes; // the image
    std::string error;          // "line N: ..." when !ok
};

ParseResult parseIntelHex(std::istream& in, uint64_t maxImageBytes = kMaxImageBytes);

} // namespace hex2bin
