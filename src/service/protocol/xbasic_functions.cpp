/*
 * Stateless conversions between check boxes, 32-bit service words and text. The packing functions
 * return one field in its place with the other bits zero, so callers can OR several of them into
 * one argument word; the Get functions take such fields out again, and the bit strings are built
 * on GetBit.
 */
#include "xbasic_functions.h"

uint32_t BoolToBit(bool b)
{
    return b ? 1u : 0u;
}

bool BitToBool(uint32_t v)
{
    return v != 0;
}

// Bit 0 of b alone counts, so b = 2 gives 0 for any n. The mask on n matters because a shift by 32
// or more is undefined in C++.
uint32_t BitToMask(uint32_t n, uint8_t b)
{
    return uint32_t(b & 1u) << (n & 31u);
}

uint32_t GetBit(uint32_t n, uint32_t v)
{
    return (v >> (n & 31u)) & 1u;
}

uint32_t GetByte(uint32_t i, uint32_t v)
{
    return (v >> ((8u * i) & 31u)) & 0xFFu;
}

uint16_t GetHalf(uint32_t i, uint32_t v)
{
    return uint16_t(v >> ((16u * i) & 31u));
}

uint32_t HalfToLow(uint16_t h)
{
    return h;
}

uint32_t HalfToHigh(uint16_t h)
{
    return uint32_t(h) << 16;
}

uint32_t ByteToByte0(uint8_t b)
{
    return b;
}

uint32_t ByteToByte1(uint8_t b)
{
    return uint32_t(b) << 8;
}

uint32_t ByteToByte2(uint8_t b)
{
    return uint32_t(b) << 16;
}

QString IntToBinStr(uint32_t v, int count)
{
    QString s;
    if (count < 1)
        return s;
    s.reserve(count);
    for (int k = count - 1; k >= 0; --k)
        s += GetBit(uint32_t(k), v) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

QString IntToBinStrSep(uint32_t v, int count, const QString& separator)
{
    const QString digits = IntToBinStr(v, count);
    QString s;
    s.reserve(digits.size() * (1 + separator.size()));
    for (QChar c : digits) {
        s += c;
        s += separator;
    }
    return s;
}

// Scans from the end, so "a.b/c" stops at the slash and gives an empty string, as does a name that
// ends in a dot.
QString ExtractExtNoDot(const QString& fileName)
{
    // '/' joins the separators because paths here are written with it.
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName.at(i);
        if (c == QLatin1Char('.'))
            return fileName.mid(i + 1);
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
            break;
    }
    return {};
}

QString ReplaceChar(const QString& s, QChar a, QChar b)
{
    QString out = s;
    out.replace(a, b);
    return out;
}
