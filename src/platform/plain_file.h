#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

class QFile;

// The one way this program reads a file whose name comes from a setting, an
// edit or a dialog. Only a plain (regular) file of a bounded size is read.
// A FIFO, a device or a folder under such a name is refused without being
// read: a FIFO without a writer holds a plain open() for ever (and with it
// the window and the whole program), and /dev/zero never ends. The check is
// made on the opened descriptor, so a name swapped for a FIFO between a look
// and the open cannot slip through, and the open never blocks.

// Settings, project, values files and channel tables are a few kilobytes;
// this bound lies thousands of times above any real one and only stops a
// runaway (a huge sparse file, a log saved under the wrong name) before it
// takes the memory.
inline constexpr int64_t kMaxTextFileBytes = 64ll * 1024 * 1024;
// For readers that take a file in pieces and count their own bytes.
inline constexpr int64_t kAnyFileSize = std::numeric_limits<int64_t>::max();

struct PlainFileResult {
    enum Failure { None, Missing, NotPlain, TooLarge, Unreadable };
    Failure failure = None;
    // The bytes read (ReadPlainFile only).
    QByteArray bytes;
    // The file's size; for TooLarge the size that was found.
    int64_t size = 0;
    // Why it failed, in words for a message box (the system's text, or what
    // the file is instead of a plain one); empty on success.
    QString reason;
    // "Не удалось прочитать файл <name>: <reason>"; empty on success.
    QString message;

    explicit operator bool() const { return failure == None; }
};

// The whole file, at most maxBytes of it; a larger file is refused, not cut.
PlainFileResult ReadPlainFile(const QString& fileName, int64_t maxBytes);

// Opens file read-only on the named file, for reading in pieces, after the
// same checks; on failure the file stays closed. The file is opened on the
// checked descriptor and so has no name of its own: messages about it must
// name fileName themselves.
PlainFileResult OpenPlainFile(QFile& file, const QString& fileName, int64_t maxBytes);
