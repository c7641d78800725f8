#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// An ini file with the rules the Windows profile functions follow, so the
// settings files of the bench stay interchangeable with the ones engineers
// already have:
//  - section and key names are matched without regard to case; when a name
//    occurs twice, the first occurrence wins (reads and writes alike);
//  - a missing key gives the caller's default; a key with an empty value
//    reads as empty, not as the default;
//  - blanks around section names, key names and values are dropped, and a
//    value enclosed in a pair of single or double quotes loses them;
//  - comments (';'), blank lines, lines before the first section and any
//    other line that is not "key=value" are kept, in their order, when the
//    file is rewritten; a changed key keeps its place, a new key goes after
//    the last key of its section, a new section goes to the end of the file;
//  - numbers are written as text: integers in decimal, reals in the general
//    form with '.' (reads also take ',' and "0x"/"$" hexadecimal integers),
//    booleans as "1"/"0" (reads also take "True"/"False").
//
// Encoding: Windows-1251. A file that starts with a UTF-8 byte order mark is
// read as UTF-8, one with the UTF-16LE mark (a "Unicode" file of Notepad, which
// the profile functions read too) as UTF-16LE, one with the UTF-16BE mark
// (Notepad's "Unicode big endian") as UTF-16BE; each is written back the
// same way, mark included. CR LF, LF and a lone CR each end a line; every line
// keeps its own end through a rewrite, new lines get the file's first kind,
// and a new file gets CRLF. A line that a write does not change is written
// back byte for byte in every encoding, bytes the encoding does not allow
// (invalid UTF-8, a lone surrogate, an odd last byte of UTF-16) included.
//
// Writing is write-through, as with the profile functions: every write call
// rewrites the whole file at once. The file is replaced atomically (a temporary
// file renamed over it), so a crash never leaves half a settings file. A write
// whose value equals the stored one does not touch the file. If the rewrite
// fails, the call throws AppError and the in-memory copy is dropped, so the
// next call sees what the disk holds.
//
// The file is parsed once and kept in memory; before each call the file's
// identity (inode, size, modification time) is compared with what was last
// seen, and writes through any other TIniFile of this process are tracked as
// well, so several instances on one file see each other's changes.
//
// A plain file of up to kMaxTextFileBytes (plain_file.h) is read whole; NUL
// characters count as blanks, so the lines around them keep their keys. A
// missing file reads as empty and is created by the first write. A file that
// exists but could not be read whole (no permission, an I/O error, too large,
// not a regular file: a FIFO or a device is never waited on) reads as empty
// too, and every write to it throws AppError naming the file instead of
// replacing it: the settings it holds stay on disk.
//
// Not thread-safe: use an instance from one thread (the GUI thread).
// The destructor has nothing left to write and never throws.
class TIniFile
{
  public:
    explicit TIniFile(const QString& fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& fileName() const { return fileName_; }
    // Why the file could not be read whole; empty when it was or does not exist.
    QString readError() const
    {
        sync();
        return readError_;
    }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    double readFloat(const QString& section, const QString& key, double def) const;

    // Each throws AppError when the file cannot be written or was not read whole.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeFloat(const QString& section, const QString& key, double value);

    // Section names in file order, each once (first spelling).
    QStringList readSections() const;
    // Key names of the section, each once (first spelling).
    QStringList readSection(const QString& section) const;
    // "name=value" for each key of readSection().
    QStringList readSectionValues(const QString& section) const;
    // As the Windows ini class has it: a section exists when it holds a key.
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    // Removes every section of that name with all its lines.
    void eraseSection(const QString& section);
    // Removes every line of that key in the section (so valueExists turns false).
    void deleteKey(const QString& section, const QString& key);

    // Writes between beginUpdate() and endUpdate() are kept and reach the disk
    // in one checked save at endUpdate() (which throws as a write would), so a
    // window that stores many keys costs one rewrite and one sync, not one per
    // key. Writes left pending when the instance goes (an exception between
    // the two) are dropped: the file keeps what it held.
    void beginUpdate() { ++updating_; }
    void endUpdate();

    // The text form writeFloat uses: up to 15 significant digits, '.' as the
    // decimal separator, exponent as in "1E20" / "1.5E-7".
    static QString floatToText(double value);
    // Reads a real as readFloat does; false when the text is not a finite number.
    static bool textToFloat(const QString& text, double* value);
    // Reads an integer as readInteger does; false when the text is not one.
    static bool textToInteger(const QString& text, int* value);

  private:
    enum class Eol : uint8_t { None, CrLf, Lf, Cr };
    struct Line {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        Eol eol = Eol::None; // the line's own end; None only on a last line without one
        QString raw;         // the line as it stands in the file (without its line end)
        QString name;        // section or key name, trimmed
        QString value;       // key value, trimmed and unquoted
        // The line's bytes as read (without its end), written back as they
        // are while no write changed the line.
        QByteArray bytes;
        bool fromFile = false;
    };

    struct Identity {
        bool exists = false;
        int error = 0; // errno of the failed stat when !exists
        uint64_t dev = 0, ino = 0;
        int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Identity&) const = default;
    };

    void sync() const;
    void load() const;
    void parse(const QByteArray& bytes) const;
    void save();
    Identity identityOnDisk() const;

    int findSection(const QString& section) const;          // index of the header line or -1
    int sectionEnd(int headerIndex) const;                  // index of the next header or size
    int findKey(int headerIndex, const QString& key) const; // index of the key line or -1
    void setValue(const QString& section, const QString& key, const QString& value);

    QString fileName_;
    mutable std::vector<Line> lines_;
    mutable bool loaded_ = false;
    enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };
    mutable Encoding encoding_ = Encoding::Ansi;
    mutable Eol eol_ = Eol::CrLf;
    mutable QByteArray tail_; // an odd last byte of a UTF-16 file, kept at its end
    // Why the file could not be read whole; empty when it was (or is missing).
    // Such a file is never written over: that would lose what was not read.
    mutable QString readError_;
    mutable Identity seen_;
    mutable uint64_t generation_ = 0;
    int updating_ = 0;
    bool pending_ = false; // changed in memory during an update, not yet saved
};
