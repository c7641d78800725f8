#pragma once
// What the board and test windows of the service terminal share: the number
// formats the engineers read.
#include "service/protocol/terminal_context.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

// "$" and eight upper-case hexadecimal digits.
QString DollarHex8(uint32_t value);
