#pragma once
// What the board and test windows of the service terminal share: the number
// formats the engineers read.
#include <QString>

#include <cstdint>

// "$" and eight upper-case hexadecimal digits.
QString DollarHex8(uint32_t value);
