#include "platform/app_error.h"
#include "platform/ini_file.h"
#include "platform/plain_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Failure messages show Qt strings as text, not as arrays of QChar.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with non-empty bytes fails in both cases.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failure leaves only this helper and the
// calling test runs on. The file is closed on return, so the bytes are on hand for the next
// reader.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder, which
// QTemporaryDir removes at the end.
class IniFileTest : public ::testing::Test
{
  protected:
    // Only joins the names and creates nothing, so a test that skips writeAll starts without a
    // file.
    QString path(const QString& name = QStringLiteral("test.ini")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Holds the awkward cases on purpose: a key before any section, a key given twice in different
// case, a section that comes back as "[ main ]", and a line without an equals sign.
const QByteArray sampleFile = "; settings of the bench\r\n"
                              "orphan=before any section\r\n"
                              "[Main]\r\n"
                              "  Alpha = 1 \r\n"
                              "alpha=2\r\n"
                              "Beta=\r\n"
                              "Quoted=\"  padded  \"\r\n"
                              "Single='x'\r\n"
                              "junk line without equals\r\n"
                              "[ main ]\r\n"
                              "Gamma=3\r\n"
                              "[Numbers]\r\n"
                              "Hex=0x1F\r\n"
                              "Dollar=$FF\r\n"
                              "AllOnes=$FFFFFFFF\r\n"
                              "Neg=-12\r\n"
                              "Big=99999999999\r\n"
                              "Comma=1,5\r\n"
                              "Dot=2.25\r\n"
                              "Exp=1E20\r\n"
                              "BoolT=True\r\n"
                              "BoolF=false\r\n"
                              "Bool1=1\r\n"
                              "Bool0=0\r\n"
                              "Junk=abc\r\n";

// Lookup ignores case, and the first match wins for both sections and keys. Whatever cannot be
// found or converted gives the caller's default.
TEST_F(IniFileTest, ReadsFollowTheProfileRules)
{
    writeAll(path(), sampleFile);
    TIniFile ini(path());

    struct StringCase {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"MAIN", "ALPHA", "1"},           // case-insensitive, blanks trimmed, first of two keys
        {"Main", "Beta", ""},             // present but empty: not the default
        {"Main", "Missing", "<def>"},     // missing key
        {"Nowhere", "Alpha", "<def>"},    // missing section
        {"Main", "Gamma", "<def>"},       // lives in the second [main]: the first section wins
        {"Main", "orphan", "<def>"},      // before any section: belongs to none
        {"Main", "Quoted", "  padded  "}, // a quoted value loses its quotes only
        {"Main", "Single", "x"},
        {"Main", "junk line without equals", "<def>"},
    };
    for (const auto& c : strings)
        EXPECT_EQ(ini.readString(c.section, c.key, "<def>"), u(c.expected)) << c.section << "/" << c.key;

    // "$" and "0x" both mark hexadecimal. $FFFFFFFF fills all 32 bits and reads as -1, while
    // 99999999999 does not fit and gives the default. 77 is no value in the file, so it can only
    // be the default.
    struct IntCase {
        const char* key;
        int expected;
    } ints[] = {{"Hex", 31}, {"Dollar", 255}, {"AllOnes", -1}, {"Neg", -12},
                {"Big", 77}, {"Junk", 77},    {"Missing", 77}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.readInteger("numbers", c.key, 77), c.expected) << c.key;

    // Comma and dot both serve as the decimal separator, so "1,5" reads as 1.5.
    EXPECT_DOUBLE_EQ(ini.readFloat("Numbers", "Comma", 9), 1.5);
    EXPECT_DOUBLE_EQ(ini.readFloat("Numbers", "Dot", 9), 2.25);
    EXPECT_DOUBLE_EQ(ini.readFloat("Numbers", "Exp", 9), 1e20);
    EXPECT_DOUBLE_EQ(ini.readFloat("Numbers", "Junk", 9), 9);

    // Run with both defaults, since with one alone a read that merely returned its default would
    // pass half of the checks.
    for (bool def : {false, true}) {
        EXPECT_TRUE(ini.readBool("Numbers", "BoolT", def));
        EXPECT_FALSE(ini.readBool("Numbers", "BoolF", def));
        EXPECT_TRUE(ini.readBool("Numbers", "Bool1", def));
        EXPECT_FALSE(ini.readBool("Numbers", "Bool0", def));
        EXPECT_EQ(ini.readBool("Numbers", "Junk", def), def);
        EXPECT_EQ(ini.readBool("Numbers", "Missing", def), def);
    }

    // The lists obey the same rule as the lookups: the second [main], its Gamma and the second
    // alpha do not appear, and names keep the spelling of their first occurrence.
    EXPECT_EQ(ini.readSections(), QStringList({"Main", "Numbers"}));
    EXPECT_EQ(ini.readSection("MAIN"), QStringList({"Alpha", "Beta", "Quoted", "Single"}));
    EXPECT_EQ(ini.readSectionValues("Main"),
              QStringList({"Alpha=1", "Beta=", "Quoted=  padded  ", "Single=x"}));
    EXPECT_TRUE(ini.sectionExists("numbers"));
    EXPECT_FALSE(ini.sectionExists("Nowhere"));
    EXPECT_TRUE(ini.valueExists("main", "BETA"));
    EXPECT_FALSE(ini.valueExists("main", "Gamma"));
}

// A write may touch only the line it concerns. Comments, junk, blank lines and the order of
// sections have to survive it.
TEST_F(IniFileTest, RewriteKeepsLinesAndOrder)
{
    struct Case {
        const char* name;
        QByteArray eol;
    } cases[] = {{"crlf", "\r\n"}, {"lf", "\n"}};
    for (const auto& c : cases) {
        // Takes its argument by value because replace changes it in place; the returned value is a
        // copy. Both the input and the expected text pass through it, so one pair of literals
        // serves both kinds of line end.
        auto text = [&](QByteArray t) { return t.replace("\n", c.eol); };
        const QString p = path(QString::fromLatin1(c.name) + ".ini");
        writeAll(p, text("; head comment\n"
                         "[Main]\n"
                         " Alpha = 1\n"
                         "; about beta\n"
                         "Beta=2\n"
                         "garbage ][ line\n"
                         "\n"
                         "[Second]\n"
                         "X=1\n"));
        TIniFile ini(p);
        // The changed line is written anew as key=value, so the blanks in " Alpha = 1" are gone
        // afterwards.
        ini.writeString("MAIN", "alpha", "7");  // in place, the file's spelling of the key kept
        ini.writeString("Main", "New", "n");    // after the last key of its section
        // A new section is set off by a blank line, as the expected text shows, and the next three
        // writes join the same section.
        ini.writeInteger("Third", "Count", -5); // new section at the end
        ini.writeBool("Third", "On", true);
        ini.writeBool("Third", "Off", false);
        ini.writeFloat("Third", "Real", 0.5);
        EXPECT_EQ(readAll(p), text("; head comment\n"
                                   "[Main]\n"
                                   "Alpha=7\n"
                                   "; about beta\n"
                                   "Beta=2\n"
                                   "New=n\n"
                                   "garbage ][ line\n"
                                   "\n"
                                   "[Second]\n"
                                   "X=1\n"
                                   "\n"
                                   "[Third]\n"
                                   "Count=-5\n"
                                   "On=1\n"
                                   "Off=0\n"
                                   "Real=0.5\n"))
            << c.name;
    }
}

// Removing only the first occurrence would let the next one take its place in a lookup, and a
// deleted setting would seem to come back with an older value.
TEST_F(IniFileTest, EraseAndDeleteRemoveEveryOccurrence)
{
    writeAll(path(), "[A]\nk=1\nK=2\nother=3\n[b]\n; comment of b\nx=1\n[B]\ny=2\n[C]\nz=1\n");
    TIniFile ini(path());
    ini.deleteKey("a", "K");
    EXPECT_FALSE(ini.valueExists("A", "k")); // the second "K" does not surface
    // Both [b] and [B] go, together with the comment inside the first one.
    ini.eraseSection("B");
    EXPECT_FALSE(ini.sectionExists("b"));
    EXPECT_EQ(readAll(path()), QByteArray("[A]\nother=3\n[C]\nz=1\n"));
    ini.deleteKey("Nowhere", "k"); // nothing to do, no failure
}

TEST_F(IniFileTest, LineBreaksInValuesCannotForgeLines)
{
    TIniFile ini(path());
    // Each break character becomes one blank, so "\r\n" leaves two and "\n" leaves one. Written as
    // it is, the value would add a section and a key of its own.
    ini.writeString("S", "Caption", "first\r\n[Evil]\nKey=1");
    EXPECT_EQ(ini.readString("S", "Caption", ""), "first  [Evil] Key=1");
    // A new instance parses the file itself, so this shows what reached the disk and not what the
    // writer remembers.
    EXPECT_EQ(TIniFile(path()).readSections(), QStringList({"S"}));
}

TEST_F(IniFileTest, Windows1251RoundTripIsByteExact)
{
    TIniFile ini(path());
    ini.writeString(u("Раздел"), u("Ключ"), u("Значение Ёё №"));
    ini.writeString(u("Раздел"), u("Иероглиф"), u("日x")); // not in the code page
    // A new file gets "\r\n" line ends and no blank line before its first section. The character
    // outside the code page turns into "?", and the x after it stays.
    const QByteArray expected = "[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n"
                                "\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xA8\xB8 \xB9\r\n"
                                "\xC8\xE5\xF0\xEE\xE3\xEB\xE8\xF4=?x\r\n";
    EXPECT_EQ(readAll(path()), expected);

    TIniFile again(path());
    EXPECT_EQ(again.readString(u("РАЗДЕЛ"), u("ключ"), ""), u("Значение Ёё №")); // Cyrillic case folding

    // Lines we do not understand keep every byte of the code page through a rewrite.
    QByteArray all = "; ";
    // Takes in 0x98, to which windows-1251 assigns no character, so a line that is decoded and
    // encoded again might not come back the same.
    for (int b = 0x80; b <= 0xFF; ++b)
        all += char(b);
    const QByteArray original = all + "\r\n[S]\r\nk=1\r\n";
    writeAll(path("bytes.ini"), original);
    TIniFile bytes(path("bytes.ini"));
    bytes.writeString("S", "k", "2");
    QByteArray changed = original;
    changed.replace("k=1", "k=2");
    EXPECT_EQ(readAll(path("bytes.ini")), changed);
}

TEST_F(IniFileTest, FilesWithAByteOrderMarkKeepTheirEncoding)
{
    const QString before = u("[Окно]\nПодпись=Пуск\n");
    const QString after = u("[Окно]\nПодпись=Пуск\nЗаголовок=Тест 日本\n");
    struct Case {
        const char* name;
        QByteArray bom;
        QStringConverter::Encoding encoding;
    } cases[] = {
        {"utf-8", "\xEF\xBB\xBF", QStringConverter::Utf8},
        {"utf-16le", "\xFF\xFE", QStringConverter::Utf16LE},
        {"utf-16be", "\xFE\xFF", QStringConverter::Utf16BE},
    };
    for (const auto& c : cases) {
        const QString p = path(QString::fromLatin1(c.name) + ".ini");
        writeAll(p, c.bom + QStringEncoder(c.encoding).encode(before));
        TIniFile ini(p);
        EXPECT_EQ(ini.readString(u("окно"), u("подпись"), ""), u("Пуск")) << c.name;
        ini.writeString(u("Окно"), u("Заголовок"), u("Тест 日本")); // no code page limits here
        EXPECT_EQ(readAll(p), c.bom + QStringEncoder(c.encoding).encode(after)) << c.name;
    }
}

// UTF-16 bytes of the text in either byte order, lone surrogates and all.
QByteArray utf16(std::u16string_view text, bool bigEndian)
{
    QByteArray out;
    for (char16_t c : text) {
        const char pair[2] = {char(c & 0xFF), char(c >> 8)};
        out += pair[bigEndian ? 1 : 0];
        out += pair[bigEndian ? 0 : 1];
    }
    return out;
}
QByteArray le16(std::u16string_view text)
{
    return utf16(text, false);
}
QByteArray be16(std::u16string_view text)
{
    return utf16(text, true);
}

// In every marked encoding the lines a write leaves alone keep every byte,
// including bytes that are no valid text there; only the written line is new.
TEST_F(IniFileTest, UntouchedLinesKeepTheirBytesInEveryEncoding)
{
    const QByteArray u8 = "\xEF\xBB\xBF";
    const QByteArray u16 = "\xFF\xFE";
    const QByteArray u16be = "\xFE\xFF";
    struct Case {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    } cases[] = {
        {"utf-8 invalid bytes", u8 + "; \xC3\x28 \xFF\r\n[S]\r\nbad=\xE2\x82\r\nk=1\r\nlast=\xFF", "S", "k",
         "2", u8 + "; \xC3\x28 \xFF\r\n[S]\r\nbad=\xE2\x82\r\nk=2\r\nlast=\xFF"},
        {"utf-8 new section after a last line without its end", u8 + "[S]\nk=\xC3\x28", "T", "n", "v",
         u8 + "[S]\nk=\xC3\x28\n\n[T]\nn=v\n"},
        {"a lone CR end before an added blank line", "[S]\nk=1\r", "T", "n", "v",
         "[S]\nk=1\r\n\n[T]\nn=v\n"}, // CR and LF would read as one CR LF, losing the blank line
        {"utf-16 odd last byte", u16 + le16(u"[S]\r\nk=1\r\n") + "A", "S", "k", "2",
         u16 + le16(u"[S]\r\nk=2\r\n") + "A"},
        {"utf-16 lone surrogates, odd byte, new key", u16 + le16(u"; \xD800 x \xDC00\n[S]\nk=1") + "\x7F",
         "S", "n", "v", u16 + le16(u"; \xD800 x \xDC00\n[S]\nk=1\nn=v\n") + "\x7F"},
        {"utf-16be odd last byte", u16be + be16(u"[S]\r\nk=1\r\n") + "A", "S", "k", "2",
         u16be + be16(u"[S]\r\nk=2\r\n") + "A"},
        // U+0D00 and U+0A00 hold the bytes of CR and LF in the other order.
        {"utf-16be lone surrogates, odd byte, new key",
         u16be + be16(u"; \xD800 x \xDC00 \x0D00\x0A00\n[S]\nk=1") + "\x7F", "S", "n", "v",
         u16be + be16(u"; \xD800 x \xDC00 \x0D00\x0A00\n[S]\nk=1\nn=v\n") + "\x7F"},
    };
    for (const Case& c : cases) {
        const QString p = path(QString::fromLatin1(c.name).replace(' ', '_') + ".ini");
        writeAll(p, c.before);
        TIniFile ini(p);
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(readAll(p), c.after) << c.name;
        EXPECT_EQ(TIniFile(p).readString(c.section, c.key, ""), c.value) << c.name;
        // Written back as read, the untouched lines are the same again.
        TIniFile again(p);
        again.writeString(c.section, c.key, "other");
        again.writeString(c.section, c.key, c.value);
        EXPECT_EQ(readAll(p), c.after) << c.name;
    }
}

TEST_F(IniFileTest, JunkFilesReadWhatTheyHoldAndTakeNewKeys)
{
    // The fixed seed makes the noise the same on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    QByteArray noise(64 * 1024, 0);
    for (char& c : noise)
        c = char(rng());
    QByteArray noiseWithoutNul = noise;
    noiseWithoutNul.replace('\0', '\x01');

    struct Case {
        const char* name;
        QByteArray bytes;
        bool readsEmpty;
    } cases[] = {
        {"binary", noise, false}, // parsed as whatever lines it holds
        {"zeroed", QByteArray(4096, '\0'), true},
        {"noise without nul", noiseWithoutNul, false},
        {"bom only", "\xEF\xBB\xBF", true},
        {"lone bracket", "[", true},
    };
    for (const auto& c : cases) {
        const QString p = path(QString::fromLatin1(c.name).replace(' ', '_') + ".ini");
        writeAll(p, c.bytes);
        TIniFile ini(p);
        EXPECT_EQ(ini.readString("S", "k", "def"), "def") << c.name;
        // Random bytes may hold a bracketed line by chance, so nothing is claimed about the
        // sections of the noise files.
        if (c.readsEmpty) {
            EXPECT_TRUE(ini.readSections().isEmpty()) << c.name;
        }
        ini.writeString("Fresh", "Key", "value");
        EXPECT_EQ(TIniFile(p).readString("fresh", "key", ""), "value") << c.name;
    }

    // A folder where the file should be, and a file in a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    // Construction and reads do not throw on an unusable path. The error comes with the first
    // write.
    TIniFile folder(path("folder.ini"));
    EXPECT_EQ(folder.readString("S", "k", "def"), "def");
    EXPECT_THROW(folder.writeString("S", "k", "v"), AppError);
    TIniFile nowhere(path("missing/dir/x.ini"));
    EXPECT_EQ(nowhere.readInteger("S", "k", 5), 5);
    EXPECT_THROW(nowhere.writeInteger("S", "k", 1), AppError);
    EXPECT_EQ(nowhere.readInteger("S", "k", 5), 5); // the failed write left nothing behind in memory
}

// Whatever a file holds around odd bytes and line ends is read, and a write
// keeps all of it.
TEST_F(IniFileTest, EveryReadableKeySurvivesOddFiles)
{
    // The literal arrives as an array reference, so sizeof counts the zero bytes inside it, and
    // the 1 taken off is the closing terminator. Conversion from a plain char pointer would stop
    // at the first zero byte.
    const auto withNul = [](const auto& literal) { return QByteArray(literal, sizeof literal - 1); };
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    QByteArray big = "[Big]\r\nfirst=1\r\n";
    // Each filler line is 2 + 96 + 2 = 100 bytes, so "last" follows some 210,000 comment lines and
    // still belongs to [Big]. A reader with a size limit would lose it.
    const QByteArray filler = "; " + QByteArray(96, 'f') + "\r\n";
    while (big.size() < 20 * 1024 * 1024)
        big += filler;
    big += "last=yes\r\n[After]\r\nk=1\r\n";
    QByteArray many;
    for (int i = 0; i < 1000; ++i)
        many += "[S" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
    many += "[Target]\r\nkey=found\r\n";

    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"nul bytes",
         withNul("[A]\r\na=1\0\r\n\0\0\0\r\n\0[B]\r\nb=2\r\n\0\0c=3\r\n"),
         {{"A", "a", "1"}, {"B", "b", "2"}, {"B", "c", "3"}}},
        {"cr only", "[A]\ra=1\r[B]\rb=2\r", {{"A", "a", "1"}, {"B", "b", "2"}}},
        {"mixed line ends",
         "[A]\r\na=1\n[B]\rb=2\r\nc=3",
         {{"A", "a", "1"}, {"B", "b", "2"}, {"B", "c", "3"}}},
        {"20 MB", big, {{"Big", "first", "1"}, {"Big", "last", "yes"}, {"After", "k", "1"}}},
        {"key after 1000 sections",
         many,
         {{"S0", "k", "0"}, {"S999", "k", "999"}, {"Target", "key", "found"}}},
    };
    for (const auto& c : cases) {
        const QString p = path(QString::fromLatin1(c.name).replace(' ', '_') + ".ini");
        writeAll(p, c.bytes);
        {
            // The first instance checks the reading and then adds a key. The second one, opened
            // after that, shows that the rewrite lost none of the old keys.
            TIniFile ini(p);
            for (const Key& k : c.keys)
                EXPECT_EQ(ini.readString(k.section, k.key, "<def>"), k.value) << c.name << " " << k.key;
            EXPECT_TRUE(ini.readError().isEmpty()) << c.name;
            ini.writeString("Added", "x", "1");
        }
        TIniFile again(p);
        for (const Key& k : c.keys)
            EXPECT_EQ(again.readString(k.section, k.key, "<def>"), k.value) << c.name << " after a write";
        EXPECT_EQ(again.readString("Added", "x", ""), "1") << c.name;
        // The "mixed line ends" case ends without a line break. The writer has to supply one
        // first, or the text added after "c=3" would run into that value.
        EXPECT_TRUE(readAll(p).startsWith(c.bytes)) << c.name; // every byte there was, then the new key
    }
    // New lines take the file's first kind of line end.
    EXPECT_EQ(readAll(path("cr_only.ini")), "[A]\ra=1\r[B]\rb=2\r\r[Added]\rx=1\r");
}

// A file that is there but could not be read whole is never written over:
// its settings would be lost. The refusal names the file.
TEST_F(IniFileTest, AFileNotReadWholeIsNeverOverwritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.ini")).constData(), 0644), 0);
    // Reading the process's own memory from address 0 fails with an I/O error.
    ASSERT_TRUE(QFile::link("/proc/self/mem", path("io_error.ini")));
    {
        // Sparse: larger than any settings file, yet no room taken.
        QFile f(path("huge.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxTextFileBytes + 1));
    }
    struct Case {
        const char* name;
        std::function<bool()> untouched;
    } cases[] = {
        {"folder.ini", [&] { return QFileInfo(path("folder.ini")).isDir(); }},
        {"fifo.ini",
         [&] {
             return QFileInfo(path("fifo.ini")).isFile() == false && QFileInfo::exists(path("fifo.ini"));
         }},
        {"io_error.ini", [&] { return QFileInfo(path("io_error.ini")).isSymLink(); }},
        {"huge.ini", [&] { return QFileInfo(path("huge.ini")).size() == kMaxTextFileBytes + 1; }},
    };
    for (const auto& c : cases) {
        const QString p = path(c.name);
        TIniFile ini(p);
        EXPECT_EQ(ini.readString("S", "k", "def"), "def") << c.name;
        EXPECT_FALSE(ini.readError().isEmpty()) << c.name;
        try {
            ini.writeString("S", "k", "v");
            ADD_FAILURE() << c.name << ": the write went through";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(p)) << e.message().toStdString();
        }
        EXPECT_TRUE(c.untouched()) << c.name;
    }
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList({"fifo.ini", "folder.ini", "huge.ini", "io_error.ini"}));
}

TEST_F(IniFileTest, WritesAreAtomicAndSeenByOtherInstances)
{
    // Both instances exist before the file does, so b also has to notice its creation.
    TIniFile a(path());
    TIniFile b(path());
    EXPECT_EQ(b.readString("S", "k", "none"), "none");
    // From 0 to 9 the file keeps the same length, so a check for changes that looked at the size
    // alone would miss these writes.
    for (int i = 0; i < 20; ++i) {
        a.writeInteger("S", "k", i);
        ASSERT_EQ(b.readInteger("S", "k", -1), i); // write-through, and b notices at once
    }
    // Only the file itself: no temporary left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"test.ini"}));

    // A change made by another program is picked up too.
    writeAll(path(), "[S]\r\nk=100\r\n");
    EXPECT_EQ(a.readInteger("S", "k", -1), 100);
    // The write builds on the other program's text. Had it started from what the instance held
    // before, k would fall back to 19.
    a.writeInteger("S", "other", 1);
    EXPECT_EQ(readAll(path()), QByteArray("[S]\r\nk=100\r\nother=1\r\n"));
}

// Between beginUpdate and endUpdate writes change only the memory of the instance, which saves one
// rewrite of the file per key.
TEST_F(IniFileTest, AnUpdateReachesTheDiskOnceAtItsEnd)
{
    writeAll(path(), "[S]\r\nkeep=1\r\n");
    TIniFile ini(path());
    ini.beginUpdate();
    for (int i = 0; i < 50; ++i)
        ini.writeInteger("S", QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(ini.readInteger("S", "k49", -1), 49); // the instance sees its own writes
    // Fifty keys have been set by now, and the file still has its first content.
    EXPECT_EQ(readAll(path()), QByteArray("[S]\r\nkeep=1\r\n"));
    ini.endUpdate();
    TIniFile other(path());
    EXPECT_EQ(other.readInteger("S", "keep", -1), 1);
    EXPECT_EQ(other.readInteger("S", "k0", -1), 0);
    EXPECT_EQ(other.readInteger("S", "k49", -1), 49);

    // The refusal of a file not read whole still comes at the first write.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    TIniFile unread(path("folder.ini"));
    unread.beginUpdate();
    // Thrown at the write itself, inside the update, so the caller learns of it before going on to
    // queue more values. The endUpdate that follows must neither throw nor touch the folder.
    EXPECT_THROW(unread.writeString("S", "k", "v"), AppError);
    unread.endUpdate();
    EXPECT_TRUE(QFileInfo(path("folder.ini")).isDir());
}

// At most 15 significant digits, no trailing zeros, and a capital E for exponents.
// 1234567890123456 has 16 digits and becomes 1.23456789012346E15, while 9.999999999999999e14
// rounds up to 1E15.
TEST(IniFileNumbers, FloatTextIsTheGeneralForm)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {0.00001, "0.00001"},
        {1.5e-7, "1.5E-7"},
        {1e20, "1E20"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {9.999999999999999e14, "1E15"},
        // 15 digits would round past the largest real.
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {-1.7976931348623157e308, "-1.7976931348623157E308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TIniFile::floatToText(c.value), QString::fromLatin1(c.text)) << c.value;
        double back = -1;
        ASSERT_TRUE(TIniFile::textToFloat(TIniFile::floatToText(c.value), &back)) << c.text;
        // The tolerance is relative because the text may drop the 16th digit: 1.23456789012346E15
        // is 4 away from its value, well within the 12 or so allowed. For 0 the tolerance is 0, so
        // it has to come back exactly.
        EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-14) << c.text;
    }
    double v = 0;
    // "nan" and "inf" are refused although many parsers take them, and a comma is accepted only
    // when the rest is a number too.
    for (const char* bad : {"", "abc", "1.2.3", "nan", "inf", "1,5x"})
        EXPECT_FALSE(TIniFile::textToFloat(QString::fromLatin1(bad), &v)) << bad;
}

// Qt 6 converts the Unicode encodings and Latin-1 by itself. Other names depend on ICU support in
// the Qt build, and without it the decoder is constructed but not valid.
TEST(IniFileEncoding, Windows1251IsAvailable)
{
    // Without it every settings file would be read wrong; fail loudly.
    EXPECT_TRUE(QStringDecoder("windows-1251").isValid());
}

} // namespace
