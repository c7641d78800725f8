/*
 * Takes the oscilloscope's channel table from file bytes to text, rows of cells and channel
 * settings, and from rows back to file bytes. The way in is decoding, a guess at the separator,
 * splitting into rows, then reading the channels; the way out is quoting, then encoding. The
 * functions share no state, so the caller carries the separator between steps and must parse with
 * the one the text was written with. Quoting and the byte order mark let cells that hold
 * separators, or letters outside Windows-1251, be read back.
 */
#include "oscil_channels.h"

#include "platform/ini_file.h"
#include "platform/str_to_int.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

OscilTableRows NewOscilTable()
{
    OscilTableRows rows;
    rows.push_back({QStringLiteral("Каналы"), QStringLiteral("Имя"), QStringLiteral("Q(iQMath)"),
                    QStringLiteral("Норм.Коэф.")});
    for (int r = 1; r <= kOscilTableChannels; ++r)
        rows.push_back({QStringLiteral("Ch_%1").arg(r), QStringLiteral("Канал_%1").arg(r),
                        QStringLiteral("Q0"), QStringLiteral("1.0")});
    return rows;
}

QChar DetectOscilSeparator(const QString& text)
{
    static const std::array<QChar, 10> candidates = {
        QLatin1Char(','), QLatin1Char(';'), QLatin1Char('#'), QLatin1Char('\t'), QLatin1Char('|'),
        QLatin1Char('@'), QLatin1Char('*'), QLatin1Char('-'), QLatin1Char('+'),  QLatin1Char('&')};
    // The first two lines, outside quoted fields.
    std::array<std::array<int, 10>, 2> counts{};
    int line = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size() && line < 2; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"')) {
            // A doubled quote inside a quoted field flips this twice, so the text after it still
            // counts as quoted.
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == QLatin1Char('\n')) {
            ++line;
            continue;
        }
        for (size_t c = 0; c < candidates.size(); ++c)
            if (ch == candidates[c])
                ++counts[size_t(line)][c];
    }
    // A single line, even one ended by a line feed, has nothing to agree with, so its own counts
    // decide.
    const bool twoLines = line >= 1 && text.indexOf(QLatin1Char('\n')) + 1 < text.size();
    int best = -1;
    // In "a;b;c" over "1,5;2;3" the semicolon counts 2 and 2 and wins, while the comma counts 0
    // and 1 and drops out. On a tie the earlier candidate stays.
    for (size_t c = 0; c < candidates.size(); ++c) {
        const int n = counts[0][c];
        if (n == 0 || (twoLines && counts[1][c] != n))
            continue;
        if (best < 0 || n > counts[0][size_t(best)])
            best = int(c);
    }
    return best < 0 ? QLatin1Char(',') : candidates[size_t(best)];
}

OscilTableRows ParseOscilTable(const QString& text, QChar separator)
{
    OscilTableRows rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Tells an empty quoted field at the end of the text, which leaves row and field both empty,
    // from no line at all.
    bool lineHasContent = false;
    auto endLine = [&] {
        row << field;
        rows.push_back(row);
        row.clear();
        field.clear();
        lineHasContent = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // Skipping the second quote of a pair keeps it from closing the field: "a""b"
                // reads as a"b.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // A quote opens a quoted field only while the field is empty; later in an unquoted field
        // it is an ordinary character.
        if (ch == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            lineHasContent = true;
        } else if (ch == separator) {
            row << field;
            field.clear();
            lineHasContent = true;
        } else if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // the line feed ends it
        } else if (ch == QLatin1Char('\n')) {
            endLine();
        } else {
            field += ch;
            lineHasContent = true;
        }
    }
    // The last line may lack its line feed and still gives a row.
    if (lineHasContent || !row.isEmpty() || !field.isEmpty())
        endLine();
    return rows;
}

QString OscilTableText(const OscilTableRows& rows, QChar separator)
{
    QString out;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += separator;
            const QString& f = row.at(c);
            if (f.contains(separator) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\n')) ||
                f.contains(QLatin1Char('\r'))) {
                QString q = f;
                // Inner quotes are doubled before the outer pair is added, so the outer ones stay
                // single.
                q.replace(QLatin1String("\""), QLatin1String("\"\""));
                out += QLatin1Char('"') + q + QLatin1Char('"');
            } else {
                out += f;
            }
        }
        out += QLatin1String("\r\n");
    }
    return out;
}

QString DecodeOscilTableFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder dec("windows-1251");
    // Where Qt has no such codec, each byte becomes the character with the same code.
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}

QByteArray EncodeOscilTableFile(const QString& text)
{
    QStringEncoder enc("windows-1251");
    // The conversion to QByteArray runs the encoder at this point, so hasError below speaks for
    // the whole text.
    QByteArray bytes = enc.isValid() ? QByteArray(enc.encode(text)) : QByteArray();
    // A text that Windows-1251 cannot hold, or whose bytes would begin like
    // a byte order mark, is kept whole as UTF-8 with its mark.
    if (!enc.isValid() || enc.hasError() || bytes.startsWith("\xEF\xBB\xBF"))
        return "\xEF\xBB\xBF" + text.toUtf8();
    return bytes;
}

namespace
{

// "Q" followed by digits, the digits read as an integer; the conversion
// error otherwise.
QString readQ(const QString& cell, int* q)
{
    const QString t = cell.trimmed();
    const bool isQ = !t.isEmpty() && t.at(0).toUpper() == QLatin1Char('Q');
    const QString digits = isQ ? t.mid(1) : t;
    bool ok = isQ && !digits.isEmpty();
    // toInt alone would accept a sign; this check turns "Q-3" away, so q cannot become negative.
    for (const QChar ch : digits)
        ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    // Digits too large for an int clear ok, so "Q99999999999" is an error too and *q keeps its
    // value.
    const int n = ok ? digits.toInt(&ok) : 0;
    if (!ok)
        return NotAnIntegerText(digits);
    *q = n;
    return QString();
}

} // namespace

OscilChannelsRead ReadOscilChannels(const OscilTableRows& rows, std::vector<OscilChannel>& channels)
{
    // Growing first makes channels[r - 1] valid for each r up to 32, even if an early row stops
    // the reading.
    for (size_t i = channels.size(); i < size_t(kOscilTableChannels); ++i)
        channels.push_back({QStringLiteral("Канал_%1").arg(i + 1)});
    OscilChannelsRead read;
    for (int r = 1; r < int(rows.size()) && r <= kOscilTableChannels; ++r) {
        const QStringList& row = rows[size_t(r)];
        // Filled apart from channels and stored only once the whole row has read, so a bad
        // coefficient leaves no half-changed channel.
        OscilChannel ch;
        ch.name = row.value(1).trimmed().isEmpty() ? QStringLiteral("Канал_%1").arg(r) : row.value(1);
        bool empty = true;
        // value() gives an empty string past the end of a short row, so missing cells count as
        // blank. A row with only a name is not empty, so its Q must read.
        for (int c = 1; c < kOscilTableColumns; ++c)
            empty = empty && row.value(c).trimmed().isEmpty();
        if (!empty) {
            QString error = readQ(row.value(2), &ch.q);
            int column = 2;
            if (error.isEmpty() && !TIniFile::textToFloat(row.value(3), &ch.k)) {
                error = QStringLiteral("Cell does not contain a float value");
                column = 3;
            }
            if (!error.isEmpty()) {
                // The error text goes in last, so a percent sign in it is not taken for a place
                // marker.
                read.error = QStringLiteral("Таблица каналов: строка %1, столбец %2: %3")
                                 .arg(r)
                                 .arg(column)
                                 .arg(error);
                return read;
            }
        }
        channels[size_t(r - 1)] = ch;
        read.rows = r;
    }
    return read;
}
