/*
 * Replaces a file as a whole: new content collects in a temporary file that takes over the
 * target's name only at the end. The calls go open(), write() as often as needed, then commit();
 * the descriptor, negative when closed, and the temporary name carry the state between them.
 * fail() cleans up after a failed step and sets the text that the throwing variants put into
 * AppError. The two free functions run the same sequence for content already in memory.
 */
#include "platform/checked_file.h"

#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemText(int err)
{
    return qt_error_string(err);
}

// The directory entry of the rename reaches the disk only with the folder's
// own sync; where a file system cannot sync a folder, the file's data is on
// the disk already and that is the best there is.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

CheckedFile::CheckedFile(const QString& fileName) : fileName_(fileName) {}

CheckedFile::~CheckedFile()
{
    discard();
}

// The error number comes in by value, so the close and unlink in discard() cannot change the
// reason reported. The result is always false, which lets callers return it directly.
bool CheckedFile::fail(int err)
{
    discard();
    error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(fileName_, systemText(err));
    return false;
}

bool CheckedFile::open()
{
    discard();
    error_.clear();
    size_ = 0;
    if (fileName_.isEmpty())
        return fail(ENOENT);

    target_ = fileName_;
    const QFileInfo info(fileName_);
    // A dangling link has no canonical path, so its stated destination is used and commit()
    // creates the file there.
    if (info.isSymLink() && !replaceLink_)
        target_ = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    const QFileInfo targetInfo(target_);
    if (targetInfo.isDir() && !(replaceLink_ && targetInfo.isSymLink()))
        return fail(EISDIR);

    // Hidden, beside the target (a rename does not cross file systems), and
    // short enough that a long target name still leaves room for it.
    const QString folder = targetInfo.absolutePath();
    // Sixty-four characters plus 14 for the dots, random part and suffix make at most 78, where
    // the usual limit for a name is 255 bytes.
    const QString base = targetInfo.fileName().left(64);
    // O_EXCL refuses a name that already exists, so no other file is opened by accident; only that
    // case draws another random name, up to 16 times.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.tmp")
                                 .arg(base)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        temp_ = folder + QLatin1Char('/') + name;
        fd_ = ::open(QFile::encodeName(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            const int err = errno;
            temp_.clear();
            return fail(err);
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return fail(EEXIST);
    }
    struct stat st {
    };
    const QByteArray targetName = QFile::encodeName(target_);
    if ((replaceLink_ ? ::lstat(targetName.constData(), &st) : ::stat(targetName.constData(), &st)) == 0 &&
        S_ISREG(st.st_mode))
        ::fchmod(fd_, st.st_mode & 07777);
    return true;
}

bool CheckedFile::write(const void* data, int64_t n)
{
    if (fd_ < 0) {
        // An earlier reason is kept: after a full disk, further calls still report that and not
        // the closed descriptor.
        if (error_.isEmpty())
            error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(fileName_, systemText(EBADF));
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // The system may take fewer bytes than asked, so the loop advances by what was accepted;
        // each request is capped at 1 GiB.
        const ssize_t w = ::write(fd_, p, size_t(std::min<int64_t>(n, 1 << 30)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (w == 0)
            return fail(ENOSPC);
        p += w;
        n -= w;
        size_ += w;
    }
    return true;
}

bool CheckedFile::commit()
{
    if (fd_ < 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(fileName_, systemText(EBADF));
        return false;
    }
    // EINVAL: a file system that has nothing to sync (a pipe-like device).
    if (::fsync(fd_) != 0 && errno != EINVAL)
        return fail(errno);
    // Forgotten before close(), since discard() must not close the descriptor a second time if
    // close() reports an error.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0)
        return fail(errno);
    temp_.clear();
    syncFolder(QFileInfo(target_).absolutePath());
    return true;
}

void CheckedFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

void CheckedFile::openOrThrow()
{
    if (!open())
        throw AppError(error_);
}

void CheckedFile::writeOrThrow(const void* data, int64_t n)
{
    if (!write(data, n))
        throw AppError(error_);
}

void CheckedFile::commitOrThrow()
{
    if (!commit())
        throw AppError(error_);
}

bool WriteFileChecked(const QString& fileName, const QByteArray& bytes, QString* error)
{
    CheckedFile f(fileName);
    const bool ok = f.open() && f.write(bytes) && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

void WriteFileCheckedOrThrow(const QString& fileName, const QByteArray& bytes)
{
    QString error;
    if (!WriteFileChecked(fileName, bytes, &error))
        throw AppError(error);
}
