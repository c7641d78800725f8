#pragma once
// Small conversions the service windows use to pack check boxes into argument
// words, take bits, bytes and halves out of result words, show words as bit
// strings and look at file extensions. Shift counts are taken modulo 32, as
// the controller's tools always did.
#include <QChar>
#include <QString>

#include <cstdint>

uint32_t BoolToBit(bool b);
bool BitToBool(uint32_t v);
// (b and 1) shifted left by n.
uint32_t BitToMask(uint32_t n, uint8_t b);
uint32_t GetBit(uint32_t n, uint32_t v);
// Byte i (0 is the least significant).
uint32_t GetByte(uint32_t i, uint32_t v);
// Half i (0 is the low 16 bits).
uint16_t GetHalf(uint32_t i, uint32_t v);
uint32_t HalfToLow(uint16_t h);
uint32_t HalfToHigh(uint16_t h);
uint32_t ByteToByte0(uint8_t b);
uint32_t ByteToByte1(uint8_t b);
uint32_t ByteToByte2(uint8_t b);

// The low `count` bits of v, most significant first; empty for a count below 1.
QString IntToBinStr(uint32_t v, int count);
// The same with `separator` after every digit.
QString IntToBinStrSep(uint32_t v, int count, const QString& separator);

// The text after the last '.', when that dot is not followed by a folder or
// drive separator ('\', '/' or ':'); else empty. Compared case-sensitively by
// the callers, so "image.MCS" gives "MCS".
QString ExtractExtNoDot(const QString& fileName);
QString ReplaceChar(const QString& s, QChar a, QChar b);
