// The settings file reader and writer on any bytes: whatever a file holds,
// one write changes only the key it names. The written key reads back as
// written, every other key reads as before, and a second reader of the file
// on disk sees exactly what the writer's copy holds. A write that fails
// leaves the file's bytes as they were, and one that succeeds keeps every
// line it did not change byte for byte, in each encoding the reader takes
// (Windows-1251, UTF-8, UTF-16LE and UTF-16BE after their marks, invalid
// bytes and an odd last byte of UTF-16 included).
#include "fuzz_support.h"

#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <cmath>
#include <vector>

namespace
{

// One key as the reader reports it, its value held as text. Lists of these are the snapshots that
// the checks compare.
struct Entry {
    QString section, key, value;
};

// The default passed to readString to tell an absent key from an empty value. pickText has no \x01
// in its alphabets, so a value written here can never equal it.
const QString kMissing = QStringLiteral("\x01missing");

// Entries come in the reader's own order of sections and keys, so two dumps can be compared index
// by index.
std::vector<Entry> dump(const TIniFile& ini)
{
    std::vector<Entry> out;
    for (const QString& s : ini.readSections())
        for (const QString& k : ini.readSection(s))
            out.push_back({s, k, ini.readString(s, k, kMissing)});
    return out;
}

// Case is ignored because recase may have changed the written name. An exact comparison would take
// [Abc] and [ABC] for different sections and report the intended change as damage.
bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString describe(const std::vector<Entry>& d)
{
    QString t;
    for (const Entry& e : d)
        t += QStringLiteral("[%1] %2=%3\n").arg(e.section, e.key, e.value);
    return t;
}

// Names and values the writer must carry through unchanged: no line breaks,
// no blanks at the ends, no enclosing quotes, no character Windows-1251 lacks.
QString pickText(FuzzedDataProvider& in, bool name)
{
    static const QString nameChars = QStringLiteral("abcxyzABCXYZ_09.- абвэюяАБВЭЮЯёЁ");
    static const QString valueChars = QStringLiteral("abcXYZ019 .,-+=;[]'\"$абвЯЁ№\t");
    const QString& chars = name ? nameChars : valueChars;
    const int len = in.ConsumeIntegralInRange<int>(name ? 1 : 0, 12);
    QString t;
    for (int i = 0; i < len; ++i)
        t += chars.at(in.ConsumeIntegralInRange<int>(0, int(chars.size()) - 1));
    // Each pass drops only the closing quote and trims again, until the two ends no longer match:
    // "a"" becomes "a" and then "a, which keeps its opening quote. A lone quote stays, as the size
    // test stops there.
    for (t = t.trimmed(); t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front();)
        t = t.chopped(1).trimmed();
    // A name made only of blanks trims to nothing, and a key or section needs a name.
    if (name && t.isEmpty())
        t = QStringLiteral("k");
    return t;
}

// The same name as a user may have typed it in another case.
QString recase(const QString& s, int how)
{
    return how == 1 ? s.toUpper() : how == 2 ? s.toLower() : s;
}

// The fuzz target casts a number from 0 to 5 to this type, so that range must follow any change in
// the enumerators.
enum class Op { String, Integer, Float, Bool, DeleteKey, EraseSection };

// The file's bytes cut into lines on their own, as an editor sees them: the
// mark, the lines with their ends, and an odd last byte of UTF-16.
struct ByteLines {
    QByteArray mark, tail;
    enum End { None, Cr, Lf, CrLf };
    struct Line {
        QByteArray text;
        End end;
    };
    std::vector<Line> lines;
};

ByteLines cut(const QByteArray& bytes)
{
    ByteLines out;
    int unit = 1;
    int low = 0; // where the low byte of a UTF-16 unit stands
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.mark = bytes.left(3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        out.mark = bytes.left(2);
        unit = 2;
        low = bytes.startsWith("\xFE\xFF") ? 1 : 0;
    }
    QByteArray body = bytes.mid(out.mark.size());
    if (body.size() % unit) {
        out.tail = body.right(1);
        body.chop(1);
    }
    const auto is = [&](qsizetype i, char c) {
        return i + unit <= body.size() && body[i + low] == c && (unit == 1 || body[i + 1 - low] == 0);
    };
    qsizetype at = 0;
    while (at < body.size()) {
        qsizetype end = at;
        while (end < body.size() && !is(end, '\n') && !is(end, '\r'))
            end += unit;
        qsizetype next = end;
        ByteLines::End kind = ByteLines::None;
        if (is(end, '\r')) {
            next += unit;
            kind = ByteLines::Cr;
            if (is(next, '\n')) {
                next += unit;
                kind = ByteLines::CrLf;
            }
        } else if (is(end, '\n')) {
            next += unit;
            kind = ByteLines::Lf;
        }
        out.lines.push_back({body.mid(at, end - at), kind});
        at = next;
    }
    return out;
}

// A kept line reads the same; a last line without its end may gain one when
// lines are added after it, and a lone CR end becomes CR LF where a blank
// line ending in LF comes to follow it (no bytes can hold CR, then LF, as two
// line ends).
bool kept(const std::vector<ByteLines::Line>& was, size_t i, const std::vector<ByteLines::Line>& now,
          size_t j)
{
    const ByteLines::Line &w = was[i], &n = now[j];
    if (w.text != n.text)
        return false;
    if (w.end == n.end || (i + 1 == was.size() && w.end == ByteLines::None))
        return true;
    return w.end == ByteLines::Cr && n.end == ByteLines::CrLf && j + 1 < now.size() &&
           now[j + 1].text.isEmpty() && now[j + 1].end == ByteLines::Lf;
}

// What one write may change: a write of a key replaces at most one line and
// adds at most three (a blank, a section header, the key); a deletion only
// drops lines.
QString changedTooMuch(const QByteArray& before, const QByteArray& after, bool deletes)
{
    const ByteLines b = cut(before), a = cut(after);
    if (a.mark != b.mark || a.tail != b.tail)
        return QStringLiteral("the mark or the odd last byte changed");
    const size_t nb = b.lines.size(), na = a.lines.size();
    if (deletes) {
        size_t j = 0;
        for (size_t i = 0; i < nb && j < na; ++i)
            if (kept(b.lines, i, a.lines, j))
                ++j;
        return j == na ? QString()
                       : QStringLiteral("line %1 after a deletion is not one of the file's").arg(j + 1);
    }
    size_t head = 0;
    while (head < nb && head < na && kept(b.lines, head, a.lines, head))
        ++head;
    size_t back = 0;
    while (back < nb - head && back < na - head && kept(b.lines, nb - 1 - back, a.lines, na - 1 - back))
        ++back;
    if (nb - head - back > 1 || na - head - back > 3)
        return QStringLiteral("lines %1 to %2 of %3 changed").arg(head + 1).arg(nb - back).arg(nb);
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzsupport::CountingDialogs quiet;
    setDialogs(&quiet);
    FuzzedDataProvider in(data, size);
    const Op op = Op(in.ConsumeIntegralInRange<int>(0, 5));
    const int target =
        in.ConsumeIntegralInRange<int>(0, 2); // an existing key, an existing section, a new one
    const int pick = in.ConsumeIntegral<uint16_t>();
    const QString newSection = pickText(in, true);
    const QString newKey = pickText(in, true);
    const QString value = pickText(in, false);
    const int intValue = in.ConsumeIntegral<int>();
    const double floatValue = in.ConsumeFloatingPoint<double>();
    const bool boolValue = in.ConsumeBool();
    const int sectionCase = in.ConsumeIntegralInRange<int>(0, 2);
    const int keyCase = in.ConsumeIntegralInRange<int>(0, 2);
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    const QByteArray file(rest.data(), qsizetype(rest.size()));

    const QString path = fuzzsupport::scratchDir() + QStringLiteral("fuzz.ini");
    FUZZ_CHECK(fuzzsupport::writeBytes(path, file), path);

    TIniFile ini(path);
    const std::vector<Entry> before = dump(ini);
    const QStringList sectionsBefore = ini.readSections();

    QString S = newSection, K = newKey;
    if (target == 0 && !before.empty()) {
        const Entry& e = before[size_t(pick) % before.size()];
        S = e.section;
        K = e.key;
    } else if (target == 1 && !sectionsBefore.isEmpty()) {
        S = sectionsBefore[pick % sectionsBefore.size()];
    }
    S = recase(S, sectionCase);
    K = recase(K, keyCase);

    const QString oldValue = ini.readString(S, K, kMissing);
    bool failed = false;
    try {
        switch (op) {
        case Op::String:
            ini.writeString(S, K, value);
            break;
        case Op::Integer:
            ini.writeInteger(S, K, intValue);
            break;
        case Op::Float:
            ini.writeFloat(S, K, std::isfinite(floatValue) ? floatValue : 0.5);
            break;
        case Op::Bool:
            ini.writeBool(S, K, boolValue);
            break;
        case Op::DeleteKey:
            ini.deleteKey(S, K);
            break;
        case Op::EraseSection:
            ini.eraseSection(S);
            break;
        }
    } catch (const AppError&) {
        failed = true;
    }
    const QString where = QStringLiteral("[%1] %2 op %3").arg(S, K).arg(int(op));

    if (failed) {
        FUZZ_CHECK(fuzzsupport::readBytes(path) == file,
                   QStringLiteral("a failed write changed the file: ") + where);
        return 0;
    }

    // The key that was written.
    switch (op) {
    case Op::String:
        FUZZ_CHECK(ini.readString(S, K, kMissing) == value, where + QStringLiteral(" wrote '") + value +
                                                                QStringLiteral("' read '") +
                                                                ini.readString(S, K, kMissing) + '\'');
        if (oldValue == value)
            FUZZ_CHECK(fuzzsupport::readBytes(path) == file,
                       QStringLiteral("an unchanged value rewrote the file"));
        break;
    case Op::Integer:
        FUZZ_CHECK(ini.readInteger(S, K, intValue ^ 1) == intValue, where);
        FUZZ_CHECK(ini.readString(S, K, kMissing) == QString::number(intValue), where);
        break;
    case Op::Float: {
        const double x = std::isfinite(floatValue) ? floatValue : 0.5;
        const double back = ini.readFloat(S, K, std::nan(""));
        FUZZ_CHECK(ini.readString(S, K, kMissing) == TIniFile::floatToText(x), where);
        FUZZ_CHECK(std::abs(back - x) <= 1e-14 * std::abs(x) || std::abs(back - x) <= 1e-300,
                   where + QStringLiteral(" %1 read back as %2").arg(x, 0, 'g', 17).arg(back, 0, 'g', 17));
        double again = 0;
        FUZZ_CHECK(TIniFile::textToFloat(TIniFile::floatToText(back), &again) && again == back,
                   QStringLiteral("the text of a read real does not read back to it"));
        break;
    }
    case Op::Bool:
        FUZZ_CHECK(ini.readBool(S, K, !boolValue) == boolValue, where);
        break;
    case Op::DeleteKey:
        FUZZ_CHECK(!ini.valueExists(S, K), where);
        break;
    case Op::EraseSection:
        FUZZ_CHECK(!ini.sectionExists(S) && ini.readSection(S).isEmpty(), where);
        break;
    }

    // Every other key as before.
    for (const Entry& e : before) {
        const bool written = same(e.section, S) && (op == Op::EraseSection || same(e.key, K));
        if (written)
            continue;
        const QString now = ini.readString(e.section, e.key, kMissing);
        FUZZ_CHECK(now == e.value, where +
                                       QStringLiteral(": [%1] %2 was '%3', now '%4'\nbefore:\n")
                                           .arg(e.section, e.key, e.value, now) +
                                       describe(before) + QStringLiteral("after:\n") + describe(dump(ini)));
    }
    for (const QString& s : sectionsBefore)
        if (!(op == Op::EraseSection && same(s, S)) && !ini.readSection(s).isEmpty())
            FUZZ_CHECK(ini.readSections().contains(s, Qt::CaseInsensitive),
                       where + QStringLiteral(" lost ") + s);

    // Every line the write did not change is on disk as it was.
    const QString changed =
        changedTooMuch(file, fuzzsupport::readBytes(path), op == Op::DeleteKey || op == Op::EraseSection);
    FUZZ_CHECK(changed.isEmpty(), where + QStringLiteral(": ") + changed + QStringLiteral("\nbefore: ") +
                                      QString::fromLatin1(file.toHex(' ')) + QStringLiteral("\nafter: ") +
                                      QString::fromLatin1(fuzzsupport::readBytes(path).toHex(' ')));

    // What is on disk reads as the writer's copy.
    const TIniFile fresh(path);
    const std::vector<Entry> mine = dump(ini), disk = dump(fresh);
    bool equal = mine.size() == disk.size();
    for (size_t i = 0; equal && i < mine.size(); ++i)
        equal = mine[i].section == disk[i].section && mine[i].key == disk[i].key &&
                mine[i].value == disk[i].value;
    FUZZ_CHECK(equal, where + QStringLiteral("\nin memory:\n") + describe(mine) +
                          QStringLiteral("on disk:\n") + describe(disk));
    return 0;
}
