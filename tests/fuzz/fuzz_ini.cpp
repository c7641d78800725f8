// The settings file reader and writer on any bytes: whatever a file holds,
// one write changes only the key it names. The written key reads back as
// written, every other key reads as before, and a second reader of the file
// on disk sees exactly what the writer's copy holds. A write that fails
// leaves the file's bytes as they were.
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

} // namespace

// Each input makes one write on one file: snapshot, write, then checks of the written key, of the
// other keys and of the disk. An empty input gives the lowest choices, so it writes an empty value
// to key a of section a in an empty file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so that the object whose address setDialogs receives outlives this call.
    static fuzzsupport::CountingDialogs quiet;
    setDialogs(&quiet);
    FuzzedDataProvider in(data, size);
    const Op op = Op(in.ConsumeIntegralInRange<int>(0, 5));
    const int target =
        in.ConsumeIntegralInRange<int>(0, 2); // an existing key, an existing section, a new one
    const int pick = in.ConsumeIntegral<uint16_t>();
    // Every operand is drawn whatever the operation, and the file is what remains, so changing the
    // operation alone leaves the file's content as it was.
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
    // Must be taken before the write, since the same object is changed by it.
    const std::vector<Entry> before = dump(ini);
    const QStringList sectionsBefore = ini.readSections();

    // The new names also serve when the file has no key or section to pick from.
    QString S = newSection, K = newKey;
    if (target == 0 && !before.empty()) {
        // The modulo keeps any pick in range: 7 among 5 entries takes index 2.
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
            // NaN and infinity are replaced by 0.5, and the check below must make the same
            // replacement.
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
        // Only AppError counts as a refused write; any other exception leaves the function and
        // ends the run.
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
        // An absent key gave kMissing, which differs from any value written, so this applies only
        // to a key that already held the text.
        if (oldValue == value)
            FUZZ_CHECK(fuzzsupport::readBytes(path) == file,
                       QStringLiteral("an unchanged value rewrote the file"));
        break;
    case Op::Integer:
        // The default differs from the written number in its lowest bit, so falling back to it
        // cannot pass for a successful read.
        FUZZ_CHECK(ini.readInteger(S, K, intValue ^ 1) == intValue, where);
        FUZZ_CHECK(ini.readString(S, K, kMissing) == QString::number(intValue), where);
        break;
    case Op::Float: {
        const double x = std::isfinite(floatValue) ? floatValue : 0.5;
        // A NaN default fails both comparisons below, so an unreadable number is caught.
        const double back = ini.readFloat(S, K, std::nan(""));
        FUZZ_CHECK(ini.readString(S, K, kMissing) == TIniFile::floatToText(x), where);
        // The relative bound allows for rounding in the text, 2.5e-12 for 250. The absolute one
        // serves numbers so small that the relative bound itself rounds to zero.
        FUZZ_CHECK(std::abs(back - x) <= 1e-14 * std::abs(x) || std::abs(back - x) <= 1e-300,
                   where + QStringLiteral(" %1 read back as %2").arg(x, 0, 'g', 17).arg(back, 0, 'g', 17));
        double again = 0;
        // Rounding may happen once, on the first write. From then on the text must give exactly
        // the same number, so repeated saving cannot drift.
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
        // Erasing a section covers all its keys; the other operations cover one key. These were
        // judged in the switch above.
        const bool written = same(e.section, S) && (op == Op::EraseSection || same(e.key, K));
        if (written)
            continue;
        const QString now = ini.readString(e.section, e.key, kMissing);
        FUZZ_CHECK(now == e.value, where +
                                       QStringLiteral(": [%1] %2 was '%3', now '%4'\nbefore:\n")
                                           .arg(e.section, e.key, e.value, now) +
                                       describe(before) + QStringLiteral("after:\n") + describe(dump(ini)));
    }
    // A section left without keys may vanish from the list, as may the erased one; one that still
    // has keys must be listed.
    for (const QString& s : sectionsBefore)
        if (!(op == Op::EraseSection && same(s, S)) && !ini.readSection(s).isEmpty())
            FUZZ_CHECK(ini.readSections().contains(s, Qt::CaseInsensitive),
                       where + QStringLiteral(" lost ") + s);

    // What is on disk reads as the writer's copy.
    const TIniFile fresh(path);
    const std::vector<Entry> mine = dump(ini), disk = dump(fresh);
    bool equal = mine.size() == disk.size();
    // The sizes are compared first, so disk[i] stays in bounds. Here order and letter case must
    // match exactly, unlike in same.
    for (size_t i = 0; equal && i < mine.size(); ++i)
        equal = mine[i].section == disk[i].section && mine[i].key == disk[i].key &&
                mine[i].value == disk[i].value;
    FUZZ_CHECK(equal, where + QStringLiteral("\nin memory:\n") + describe(mine) +
                          QStringLiteral("on disk:\n") + describe(disk));
    return 0;
}
