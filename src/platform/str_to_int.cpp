/*
 * Strips outer blanks, one sign and a base prefix, in that order, then gathers the digits in an
 * unsigned 64-bit value; a refusal quotes the text as it was typed.
 */
#include "platform/str_to_int.h"

#include "platform/app_error.h"

QString NotAnIntegerText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

namespace
{

[[noreturn]] void notANumber(const QString& text)
{
    throw AppError(NotAnIntegerText(text));
}

} // namespace

int64_t StrToInt(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    // Catches a lone sign or prefix such as "-" or "$", which would otherwise skip the loop and
    // come out as 0.
    if (t.isEmpty())
        notANumber(text);
    uint64_t v = 0;
    for (const QChar c : t) {
        int d = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            d = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            d = c.unicode() - 'A' + 10;
        if (d < 0)
            notANumber(text);
        v = v * uint64_t(base) + uint64_t(d);
        // Checked after each digit, so v is below 2^32 before the next multiply and cannot wrap,
        // however long the text.
        if (v > 0xFFFFFFFFull)
            notANumber(text);
    }
    if (negative && v > 0x80000000ull)
        notANumber(text);
    return negative ? -int64_t(v) : int64_t(v);
}

uint32_t StrToWord(const QString& text)
{
    // The conversion is modulo 2^32: "-1" gives 0xFFFFFFFF, the same word as "4294967295".
    return uint32_t(StrToInt(text));
}
