/*
 * Works bit by bit without a table; n of 0 returns init unchanged.
 */
#include "crc16.h"

uint16_t CalcCrc16(const uint8_t* buf, size_t n, uint16_t init)
{
    uint16_t crc = init;
    for (size_t i = 0; i < n; ++i) {
        crc ^= buf[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}
