/*
 * Keeps an ini file in memory as a list of lines and answers reads and writes from that list.
 * Public calls start with sync(), which runs load() and parse() again when the generation counter
 * or the identity on disk differs from what was last seen. Lookups go through findSection() and
 * findKey(), which give indexes into lines_; these hold only until the list is changed or
 * reloaded. Writes change lines_ first and then call save(), which rewrites the whole file or,
 * during an update, only marks the change as pending. When a save fails, loaded_ is cleared so
 * that the next sync() goes back to the disk.
 */
#include "platform/ini_file.h"

#include "platform/app_error.h"
#include "platform/checked_file.h"
#include "platform/plain_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Shared by parse() and encodeAnsi(): reading and writing must name the same code page, or changed
// lines would come back as other letters.
const char* const ansiCodec = "windows-1251";
const QByteArray utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray utf16LeBom("\xFF\xFE", 2);
const QByteArray utf16BeBom("\xFE\xFF", 2);

// Writes through other instances of this process are counted per file, so an
// instance notices them even when the file's inode, size and time stamp come
// out the same (inode reuse within one clock tick).
std::mutex generationsMutex;
// Takes no lock itself: the caller must hold generationsMutex for as long as it uses the returned
// map.
std::map<QString, uint64_t>& generations()
{
    static std::map<QString, uint64_t> map;
    return map;
}

// Gives 0 for a path that has had no save yet, without adding an entry for it.
uint64_t generationOf(const QString& path)
{
    std::lock_guard lock(generationsMutex);
    auto it = generations().find(path);
    return it == generations().end() ? 0 : it->second;
}

// The first save of a path makes its counter 1, since a new map entry starts at 0; the 0 of
// generationOf() therefore cannot be mistaken for a written state.
uint64_t bumpGeneration(const QString& path)
{
    std::lock_guard lock(generationsMutex);
    return ++generations()[path];
}

// The profile functions treat these as blanks; ^Z is the old DOS end-of-file mark,
// and NUL is what a crash or a careless tool leaves in a text file.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f' || u == 0x1A || u == 0;
}

// Cuts by isBlank() and not by Qt's own idea of white space, so NUL and ^Z go too, while a
// no-break space stays. Text made of blanks alone gives an empty string.
QString trimmed(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Takes off one pair only, and only when both ends are the same character: "'a'" gives a, while
// "'a" and a single quote alone stay as they are. Blanks inside the quotes survive, because
// callers trim before calling this and not after.
QString unquoted(const QString& v)
{
    if (v.size() >= 2) {
        const QChar f = v.front();
        if ((f == '"' || f == '\'') && v.back() == f)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

// A line break inside a name or value would split the line and let the rest
// pass for other keys or sections; it becomes a blank instead.
QString oneLine(QString s)
{
    for (QChar& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Tries the whole text at once and goes character by character only if something in it has no
// place in the code page.
QByteArray encodeAnsi(const QString& text)
{
    QStringEncoder enc(ansiCodec);
    QByteArray out = enc.encode(text);
    if (!enc.hasError())
        return out;
    // Characters the code page lacks become '?', as on Windows.
    out.clear();
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character, so it becomes one '?' and not two. For A, a
        // pair and B, the pair starts at i = 1 with n = 2, i moves to 2 and the loop steps to 3,
        // which gives "A?B".
        qsizetype n =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        // A fresh encoder for each character keeps the error of one from marking those after it.
        QStringEncoder one(ansiCodec);
        QByteArray b = one.encode(QStringView(text).mid(i, n));
        out += one.hasError() || b.isEmpty() ? QByteArray("?") : b;
        i += n - 1;
    }
    return out;
}

} // namespace

// The path is made absolute once, so a later change of the working directory does not move the
// file, and instances given relative and absolute names share one generation counter. An empty
// name stays empty and stands for no file.
TIniFile::TIniFile(const QString& fileName)
    : fileName_(fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath())
{
}

TIniFile::~TIniFile() = default;

// Describes the file by name without opening it. Two results compare equal only if every field
// matches, so a file that appears, vanishes or becomes unreachable for another reason also counts
// as changed.
TIniFile::Identity TIniFile::identityOnDisk() const
{
    Identity id;
    struct stat st {
    };
    if (fileName_.isEmpty())
        return id;
    if (::stat(QFile::encodeName(fileName_).constData(), &st) != 0) {
        id.error = errno;
        return id;
    }
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

void TIniFile::sync() const
{
    // Pending writes are newer than anything on disk.
    if (pending_)
        return;
    // The checks run from cheap to dear: stat is called only when the file is loaded and the
    // counter has not moved.
    if (!loaded_ || generationOf(fileName_) != generation_ || identityOnDisk() != seen_)
        load();
}

// Starts from an empty CRLF file in the ANSI encoding, which is also what remains when the file is
// missing, so the first write creates it in that form.
void TIniFile::load() const
{
    lines_.clear();
    tail_.clear();
    encoding_ = Encoding::Ansi;
    eol_ = Eol::CrLf;
    readError_.clear();
    loaded_ = true;
    // Counter and identity are taken before the bytes are read. A change made during the read then
    // leaves them older than the disk, and the next sync() loads again; taken afterwards, they
    // would hide that change.
    generation_ = generationOf(fileName_);
    seen_ = identityOnDisk();
    if (fileName_.isEmpty())
        return;
    if (!seen_.exists) {
        // These two codes mean there is no such file, and a write may create one. Any other error
        // leaves readError_ set, which makes save() refuse.
        if (seen_.error != ENOENT && seen_.error != ENOTDIR)
            readError_ = qt_error_string(seen_.error);
        return;
    }

    // A FIFO or a device under a settings name must not hold the program.
    PlainFileResult file = ReadPlainFile(fileName_, kMaxTextFileBytes);
    if (!file) {
        // The file can vanish between the stat above and the opening; that counts as a missing
        // file too.
        if (file.failure != PlainFileResult::Missing)
            readError_ = file.reason;
        return;
    }
    const QByteArray bytes = std::move(file.bytes);
    try {
        parse(bytes);
    } catch (const std::bad_alloc&) {
        // Lines parsed before memory ran out are dropped, so that readers see an empty file and
        // not a part of one.
        lines_.clear();
        lines_.shrink_to_fit();
        readError_ = qt_error_string(ENOMEM);
    }
}

// Fills lines_, encoding_, eol_ and tail_, which load() has just reset; it appends to lines_ and
// does not clear it.
void TIniFile::parse(const QByteArray& bytes) const
{
    // Lines are cut on the bytes and each keeps the bytes it was read from,
    // so a line that no write changes goes back byte for byte, whatever it
    // holds that the encoding cannot show (invalid UTF-8, a lone surrogate).
    QByteArrayView body(bytes);
    std::optional<QStringDecoder> ansi;
    std::optional<QStringDecoder> utf16;
    if (bytes.startsWith(utf8Bom)) {
        encoding_ = Encoding::Utf8;
        // The mark is cut off here and put back by save(). Left in, it would stand before a '[' on
        // the first line and keep that line from being a header.
        body = body.sliced(utf8Bom.size());
    } else if (bytes.startsWith(utf16LeBom) || bytes.startsWith(utf16BeBom)) {
        const bool big = bytes.startsWith(utf16BeBom);
        encoding_ = big ? Encoding::Utf16Be : Encoding::Utf16Le;
        body = body.sliced(2);
        // An odd last byte is no character; it stays at the end of the file.
        if (body.size() % 2) {
            tail_ = body.last(1).toByteArray();
            body.chop(1);
        }
        // Each line is decoded on its own, so no state may carry over from one to the next, and a
        // U+FEFF at the start of a line must stay a character and not be dropped as a mark.
        utf16.emplace(big ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    } else {
        ansi.emplace(ansiCodec, QStringConverter::Flag::Stateless);
    }
    const qsizetype unit = utf16 ? 2 : 1;
    // Where in a pair of UTF-16 bytes the low one stands.
    const qsizetype low = encoding_ == Encoding::Utf16Be ? 1 : 0;
    const qsizetype n = body.size() / unit;
    // Looks at whole code units, so a byte that merely equals CR or LF does not cut a line: the
    // little-endian bytes 0D 0A form the one unit 0x0A0D. For big-endian 00 0A, low is 1 and the
    // result is 0x000A, a line feed.
    const auto at16 = [&](qsizetype i) -> char16_t {
        return unit == 1
                   ? char16_t(uint8_t(body[i]))
                   : char16_t(uint8_t(body[2 * i + low]) | (uint16_t(uint8_t(body[2 * i + 1 - low])) << 8));
    };
    const auto decode = [&](QByteArrayView b) -> QString {
        if (ansi)
            return ansi->decode(b);
        if (utf16)
            return utf16->decode(b);
        return QString::fromUtf8(b);
    };

    // CR LF, LF and a lone CR all end a line, as editors of every kind leave
    // them; each line keeps its own end through a rewrite, and new lines get
    // the file's first kind.
    bool firstEol = true;
    bool inSection = false;
    qsizetype at = 0;
    // Text that ends in a line break yields no extra empty line after it, so a rewrite does not
    // make the file grow.
    while (at < n) {
        qsizetype end = at;
        while (end < n && at16(end) != u'\n' && at16(end) != u'\r')
            ++end;
        Line line;
        line.bytes = body.sliced(at * unit, (end - at) * unit).toByteArray();
        line.fromFile = true;
        line.raw = decode(line.bytes);
        if (end < n) {
            if (at16(end) == u'\r' && end + 1 < n && at16(end + 1) == u'\n') {
                line.eol = Eol::CrLf;
                at = end + 2;
            } else {
                line.eol = at16(end) == u'\r' ? Eol::Cr : Eol::Lf;
                at = end + 1;
            }
            if (firstEol) {
                eol_ = line.eol;
                firstEol = false;
            }
        } else {
            at = end;
        }

        const QString t = trimmed(line.raw);
        if (t.startsWith('[')) {
            // The last ']' closes the name, so "[a]b] x" is section "a]b" and the rest is ignored
            // for lookups. Without a ']' the line stays Other, and the keys below it still belong
            // to the section before.
            const qsizetype close = t.lastIndexOf(']');
            if (close > 0) {
                line.kind = Line::Section;
                line.name = trimmed(t.mid(1, close - 1));
                inSection = true;
            }
        } else if (inSection && !t.startsWith(';')) {
            // The first '=' splits the line: "a = 'b=c'" gives the name a and the value b=c. With
            // eq at 0 there is no name, and the line is kept as Other.
            const qsizetype eq = t.indexOf('=');
            if (eq > 0) {
                QString name = trimmed(t.left(eq));
                if (!name.isEmpty()) {
                    line.kind = Line::Key;
                    line.name = name;
                    line.value = unquoted(trimmed(t.mid(eq + 1)));
                }
            }
        }
        lines_.push_back(std::move(line));
    }
}

// Expects lines_ to hold the change already; throwing therefore also clears loaded_, so that the
// change does not linger in memory.
void TIniFile::save()
{
    if (!readError_.isEmpty()) {
        // Whatever could not be read would be lost with the rewrite.
        loaded_ = false;
        throw AppError(QStringLiteral("Файл настроек %1 не прочитан целиком (%2): настройки в него не "
                                      "записаны, чтобы не потерять остальные")
                           .arg(fileName_, readError_));
    }
    // Stands after the check for a read error, so a write during an update to a file that was not
    // read throws at once and not at endUpdate().
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    // These encoders add no byte order mark, so the only one in the output is the one put at its
    // start below.
    const auto encode = [this](const QString& text) -> QByteArray {
        switch (encoding_) {
        case Encoding::Utf8:
            return text.toUtf8();
        case Encoding::Utf16Le:
            return QStringEncoder(QStringConverter::Utf16LE).encode(text);
        case Encoding::Utf16Be:
            return QStringEncoder(QStringConverter::Utf16BE).encode(text);
        case Encoding::Ansi:
            break;
        }
        return encodeAnsi(text);
    };
    // Indexed by Eol; the entry for None stays empty and writes nothing.
    QByteArray eolBytes[4];
    eolBytes[int(Eol::CrLf)] = encode(QStringLiteral("\r\n"));
    eolBytes[int(Eol::Lf)] = encode(QStringLiteral("\n"));
    eolBytes[int(Eol::Cr)] = encode(QStringLiteral("\r"));

    QByteArray bytes = encoding_ == Encoding::Utf8      ? utf8Bom
                       : encoding_ == Encoding::Utf16Le ? utf16LeBom
                       : encoding_ == Encoding::Utf16Be ? utf16BeBom
                                                        : QByteArray();
    // A last line without an end may no longer be last. If "k=1" closed the file and "m=2" is
    // added, "k=1" gets the file's usual end here; otherwise the two would run together.
    const auto endOf = [this](size_t i) {
        const Eol eol = lines_[i].eol;
        return eol == Eol::None && i + 1 < lines_.size() ? eol_ : eol;
    };
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        bytes += l.fromFile ? l.bytes : encode(l.raw);
        Eol eol = endOf(i);
        // A lone CR that comes to stand before a blank line ending in LF (a
        // line between them deleted, a section added after it) would read
        // back as one CR LF, and the blank line would be gone.
        if (eol == Eol::Cr && i + 1 < lines_.size() && lines_[i + 1].raw.isEmpty() && endOf(i + 1) == Eol::Lf)
            eol = Eol::CrLf;
        bytes += eolBytes[int(eol)];
    }
    bytes += tail_;

    CheckedFile f(fileName_);
    if (!(f.open() && f.write(bytes) && f.commit())) {
        loaded_ = false;
        throw AppError(f.errorString());
    }
    // The new counter value is stored as seen, so this instance does not reload its own write
    // while others on the same path do. The identity is taken after the commit, since the commit
    // changes it.
    generation_ = bumpGeneration(fileName_);
    seen_ = identityOnDisk();
}

int TIniFile::findSection(const QString& section) const
{
    const QString want = trimmed(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && sameName(lines_[i].name, want))
            return int(i);
    return -1;
}

// The range from headerIndex + 1 up to this index is the section's body, comments and blank lines
// included; it is empty when two headers are adjacent.
int TIniFile::sectionEnd(int headerIndex) const
{
    size_t i = size_t(headerIndex) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return int(i);
}

// Looks only in the section given. With findSection() giving the first header of a name, keys
// under a second header of the same name are not found.
int TIniFile::findKey(int headerIndex, const QString& key) const
{
    const QString want = trimmed(key);
    const int end = sectionEnd(headerIndex);
    for (int i = headerIndex + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && sameName(lines_[i].name, want))
            return i;
    return -1;
}

QString TIniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    sync();
    const int s = findSection(section);
    if (s < 0)
        return def;
    const int k = findKey(s, key);
    return k < 0 ? def : lines_[k].value;
}

// Leaves *value untouched when it returns false. The sign comes before the prefix, so "-$10" is
// -16.
bool TIniFile::textToInteger(const QString& text, int* value)
{
    QString t = trimmed(text);
    bool neg = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        neg = t.startsWith('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove(0, 2);
    }
    // toULongLong() would itself skip blanks and take a sign, so "--5" or "$ 5" has to be turned
    // away here.
    if (t.isEmpty() || t.startsWith('-') || t.startsWith('+') || isBlank(t[0]))
        return false;
    bool ok = false;
    const qulonglong mag = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern: $FFFFFFFF is -1.
        if (mag > 0xFFFFFFFFull)
            return false;
        // The negation is done on unsigned numbers, where it wraps: "-$FFFFFFFF" gives 1, and
        // "-$80000000" stays -2147483648 instead of overflowing.
        const int32_t v = int32_t(uint32_t(mag));
        *value = neg ? int32_t(0u - uint32_t(v)) : v;
        return true;
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (neg ? mag > 2147483648ull : mag > 2147483647ull)
        return false;
    *value = neg ? int(-static_cast<long long>(mag)) : int(mag);
    return true;
}

int TIniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v = 0;
    // The empty default does not parse as a number, so a missing key, an empty value and a
    // malformed one all give def.
    return textToInteger(readString(section, key, QString()), &v) ? v : def;
}

bool TIniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString t = readString(section, key, QString());
    if (sameName(t, QStringLiteral("True")))
        return true;
    if (sameName(t, QStringLiteral("False")))
        return false;
    // Any other integer counts by being nonzero, so "2" is true and "$0" is false; text that is no
    // integer gives def.
    int v = 0;
    return textToInteger(t, &v) ? v != 0 : def;
}

bool TIniFile::textToFloat(const QString& text, double* value)
{
    QString t = trimmed(text);
    // Every comma becomes a point, so "1,5" is 1.5, but "1,234.5" turns into "1.234.5" and is
    // refused.
    t.replace(',', '.');
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // The C locale also reads words for infinity and not-a-number; they are refused here, so the
    // "INF" and "NAN" of floatToText() read back as the caller's default.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

double TIniFile::readFloat(const QString& section, const QString& key, double def) const
{
    double v = 0;
    return textToFloat(readString(section, key, QString()), &v) ? v : def;
}

QString TIniFile::floatToText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero compares equal as well and is written without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, rounded, and the decimal exponent after rounding.
    // Within 1e-15 of the largest real the 15 digits round past it and
    // would no longer read as a number: there all 17 are written.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    if (!std::isfinite(std::strtod(buf, nullptr)))
        std::snprintf(buf, sizeof buf, "%.16e", std::fabs(value));
    const char* e = std::strchr(buf, 'e');
    // The exponent comes from the rounded text: 999999999999999.9 prints as 1.00000000000000e+15,
    // so exp is 15 and the result is "1E15".
    int exp = std::atoi(e + 1);
    QString digits;
    // Only digits are collected, so the decimal separator that snprintf takes from the C locale
    // does not matter.
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    QString out = value < 0 ? QStringLiteral("-") : QString();
    // The lower bound tests the value itself: 0.00001 is written as "0.00001", and 0.00000015 as
    // "1.5E-7".
    if (exp >= 15 || std::fabs(value) < 0.00001) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += '.' + digits.mid(1);
        out += 'E' + QString::number(exp);
    } else if (exp < 0) {
        // For 0.00015, exp is -4 and the digits are "15": three zeros go between, giving
        // "0.00015".
        out += QStringLiteral("0.") + QString(-exp - 1, '0') + digits;
    } else {
        // For 100 the digits are "1" and exp is 2, so two zeros are appended. For 1234.5 they are
        // "12345" and exp is 3, so the point goes after the fourth digit.
        if (digits.size() <= exp + 1)
            out += digits + QString(exp + 1 - digits.size(), '0');
        else
            out += digits.left(exp + 1) + '.' + digits.mid(exp + 1);
    }
    return out;
}

// All write calls end here. The stored value goes through the same trimming and unquoting as in
// parse(), so memory gives what a reload would give, while the line keeps the text as passed.
void TIniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    sync();
    const QString sec = oneLine(trimmed(section));
    const QString name = oneLine(trimmed(key));
    const QString val = oneLine(value);
    if (name.isEmpty())
        return; // "=value" would not read back as a key
    Line kl;
    kl.kind = Line::Key;
    kl.name = name;
    kl.value = unquoted(trimmed(val));
    kl.eol = eol_;

    const int s = findSection(sec);
    if (s < 0) {
        if (!lines_.empty() && !trimmed(lines_.back().raw).isEmpty()) {
            Line blank; // a blank line between sections, as usual in these files
            blank.eol = eol_;
            lines_.push_back(blank);
        }
        Line hl;
        hl.kind = Line::Section;
        hl.name = sec;
        hl.raw = '[' + sec + ']';
        hl.eol = eol_;
        lines_.push_back(hl);
        kl.raw = name + '=' + val;
        lines_.push_back(kl);
    } else if (const int k = findKey(s, name); k >= 0) {
        Line& l = lines_[k];
        if (l.value == kl.value)
            return; // reads the same already: spare the disk
        // The spelling already in the file and the line's own end stay, but blanks around '=' go:
        // writing 2 to "Key = 1" under the name KEY gives "Key=2".
        l.raw = l.name + '=' + val;
        l.value = kl.value;
        // Without this, save() would write the old bytes of the line and the new value would be
        // lost.
        l.fromFile = false;
    } else {
        // With the header at 4, keys at 5 and 6 and a blank line at 7, at becomes 7, so the key
        // goes before the blank line that parts the sections. In a section without keys it follows
        // the header.
        int at = s + 1;
        const int end = sectionEnd(s);
        for (int i = s + 1; i < end; ++i)
            if (lines_[i].kind == Line::Key)
                at = i + 1;
        kl.raw = name + '=' + val;
        lines_.insert(lines_.begin() + at, kl);
    }
    save();
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    setValue(section, key, value);
}

void TIniFile::writeInteger(const QString& section, const QString& key, int value)
{
    setValue(section, key, QString::number(value));
}

void TIniFile::writeBool(const QString& section, const QString& key, bool value)
{
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::writeFloat(const QString& section, const QString& key, double value)
{
    // The comparison with the stored value is made on this rounded text: 0.1 + 0.2 is written as
    // "0.3", and writing 0.3 afterwards leaves the file alone.
    setValue(section, key, floatToText(value));
}

QStringList TIniFile::readSections() const
{
    sync();
    QStringList out;
    for (const Line& l : lines_)
        if (l.kind == Line::Section && !out.contains(l.name, Qt::CaseInsensitive))
            out << l.name;
    return out;
}

QStringList TIniFile::readSection(const QString& section) const
{
    sync();
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && !out.contains(lines_[i].name, Qt::CaseInsensitive))
            out << lines_[i].name;
    return out;
}

QStringList TIniFile::readSectionValues(const QString& section) const
{
    QStringList out;
    // Each readString() syncs again, so a key that disappears from the file during the loop is
    // listed with an empty value.
    for (const QString& k : readSection(section))
        out << k + '=' + readString(section, k, QString());
    return out;
}

bool TIniFile::sectionExists(const QString& section) const
{
    return !readSection(section).isEmpty();
}

bool TIniFile::valueExists(const QString& section, const QString& key) const
{
    sync();
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

void TIniFile::eraseSection(const QString& section)
{
    sync();
    bool changed = false;
    // The search restarts after each erase because the indexes have shifted; every pass removes at
    // least a header, so the loop ends.
    for (int s = findSection(section); s >= 0; s = findSection(section)) {
        lines_.erase(lines_.begin() + s, lines_.begin() + sectionEnd(s));
        changed = true;
    }
    if (changed)
        save();
}

void TIniFile::deleteKey(const QString& section, const QString& key)
{
    sync();
    const int s = findSection(section);
    if (s < 0)
        return;
    bool changed = false;
    // All repeats must go: with only the first removed, the next one would become the value that
    // reads return.
    for (int k = findKey(s, key); k >= 0; k = findKey(s, key)) {
        lines_.erase(lines_.begin() + k);
        changed = true;
    }
    if (changed)
        save();
}

void TIniFile::endUpdate()
{
    if (updating_ > 0 && --updating_ == 0 && pending_) {
        // Cleared before saving: if save() throws while the flag is still set, sync() would go on
        // trusting the unsaved lines and not reload. The counter is already 0 here, or save()
        // would only defer again.
        pending_ = false;
        save();
    }
}
