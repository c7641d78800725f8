#pragma once
// Frames as byte vectors in tests: the CRC-16 appended low byte first, as
// every request and reply of the controller protocol ends, and 32-bit fields
// low byte first.
#include "link/crc16.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> withCrc(std::vector<uint8_t> b)
{
    const uint16_t crc = CalcCrc16(b.data(), b.size());
    b.push_back(uint8_t(crc));
    b.push_back(uint8_t(crc >> 8));
    return b;
}

inline void putLe32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return le32(b.data() + at);
}
