#pragma once
#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS (reflected 0xA001, no final xor) of the first n bytes.
// The service terminal compares files with controller memory using init 0xFFFA.
uint16_t CalcCrc16(const uint8_t* buf, size_t n, uint16_t init = 0xFFFF);
