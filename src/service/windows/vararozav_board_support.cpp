/*
 * Formats a word at fixed width: 0x1A2B becomes $00001A2B.
 */
#include "vararozav_board_support.h"

QString DollarHex8(uint32_t value)
{
    return QStringLiteral("$") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}
