#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// The one way this program writes a file. The bytes go to a temporary file
// beside the target; commit() checks every write, syncs the data to the disk,
// closes the file (checking that too) and only then renames it over the
// target. Any failure on the way (disk full, I/O error, read-only folder)
// removes the temporary file and leaves the old target as it was, and
// errorString() names the file and gives the system's reason.
//
// Buffered writers that report success before their data reached the disk
// are how a full disk turned settings files into empty ones; everything here
// goes straight to the file descriptor, so a failed write is seen at once.
//
// The target keeps the permissions of the file it replaces; a symbolic link
// is followed, so the file it points at is the one replaced, unless
// setReplaceLink(true) asks for the link itself to be replaced. A target
// that is read-only (no write bit at all, or not writable for this user) is
// refused as a read-only folder is, and stays as it is.
//
// A write that never finished (the process was killed) leaves its hidden
// temporary file ".<name>.<8 hex digits>.tmp" beside the target; the next
// commit() of the same target removes such leftovers: regular files of that
// target's own pattern that no living writer holds.
//
// Not copyable; an instance that is destroyed without commit() discards what
// it wrote.
class CheckedFile
{
  public:
    explicit CheckedFile(const QString& fileName);
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    const QString& fileName() const { return fileName_; }
    // Drops a file still open and aims at another target.
    void setFileName(const QString& fileName)
    {
        discard();
        fileName_ = fileName;
    }
    // For files of our own at a fixed place: whatever was planted there
    // (a link to elsewhere) is replaced, never written through.
    void setReplaceLink(bool on) { replaceLink_ = on; }
    // Starts a fresh temporary file (dropping one still open). False on failure.
    bool open();
    bool isOpen() const { return fd_ >= 0; }
    // All n bytes or false (and the temporary file is gone).
    bool write(const void* data, int64_t n);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Bytes written since open().
    int64_t size() const { return size_; }
    // Sync, close, rename over the target. False on failure; the target is then
    // as it was before open().
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    // The last failure: "Не удалось записать файл <name>: <reason>".
    const QString& errorString() const { return error_; }

    // Each throws AppError with errorString() on failure (discarding the
    // temporary file), for code whose handlers show AppError texts.
    void openOrThrow();
    void writeOrThrow(const void* data, int64_t n);
    void writeOrThrow(const QByteArray& bytes) { writeOrThrow(bytes.constData(), bytes.size()); }
    void commitOrThrow();

  private:
    bool fail(int err);
    void releaseLock();

    QString fileName_;
    QString target_;  // fileName_ with a symbolic link resolved
    QByteArray temp_; // the temporary file's path as the system has it
    QByteArray stem_; // the target's part of the temporary file's name
    int lockFd_ = -1; // holds the temporary file's lock until the rename
    bool replaceLink_ = false;
    int fd_ = -1;
    int64_t size_ = 0;
    QString error_;
};

// The whole file at once through CheckedFile. False with *error set (when
// given) on failure; the old file is then untouched.
bool WriteFileChecked(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);
// The same, throwing AppError with the text on failure.
void WriteFileCheckedOrThrow(const QString& fileName, const QByteArray& bytes);
