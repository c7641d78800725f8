#pragma once
// Integers typed into the windows' edits: decimal, or hexadecimal
// after "$" (or "0x"), with an optional sign. Text that is no such number, or
// a number that does not fit 32 bits, raises the familiar conversion error
// "'<text>' is not a valid integer value" (an AppError).
#include <QString>

#include <cstdint>

// The conversion error's text for text that is no integer.
QString NotAnIntegerText(const QString& text);

// From -2147483648 to 4294967295: a word may be typed signed or unsigned.
int64_t StrToInt(const QString& text);
// The number's 32-bit pattern, as it goes into an argument word.
uint32_t StrToWord(const QString& text);
