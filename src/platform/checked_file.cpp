#include "platform/checked_file.h"

#include "platform/app_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// ".<stem>.<8 hex digits>.tmp" is a temporary file of the target whose stem
// it carries.
constexpr int tempDecoration = 1 + 1 + 8 + 4;

// The target's own name, so that its leftovers are told from those of any
// other file; a name too long to be decorated is cut and a digest of the whole
// name keeps the stem its own.
QByteArray tempStem(const QString& targetName)
{
    const QByteArray full = QFile::encodeName(targetName);
    if (full.size() + tempDecoration <= NAME_MAX)
        return full;
    QString prefix = targetName.left(64);
    if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
        prefix.chop(1);
    return QFile::encodeName(prefix) + '~' +
           QCryptographicHash::hash(full, QCryptographicHash::Sha1).toHex().left(8);
}

bool isTempOf(const char* entry, const QByteArray& stem)
{
    const size_t n = std::strlen(entry);
    if (n != size_t(stem.size()) + tempDecoration || entry[0] != '.' ||
        std::memcmp(entry + 1, stem.constData(), size_t(stem.size())) != 0)
        return false;
    const char* tail = entry + 1 + stem.size();
    if (tail[0] != '.' || std::strcmp(tail + 9, ".tmp") != 0)
        return false;
    for (int i = 1; i <= 8; ++i)
        if (!((tail[i] >= '0' && tail[i] <= '9') || (tail[i] >= 'a' && tail[i] <= 'f')))
            return false;
    return true;
}

// A writer holds the lock on its temporary file from creation to rename, so
// one that can be locked was left by a writer that died (killed, power lost).
// Only regular files of the target's own pattern go; links, folders and
// anything another writer still holds stay.
void removeLeftovers(const QString& folder, const QByteArray& stem)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!isTempOf(e->d_name, stem))
            continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A file whose user took away its write permission is meant to stay as it
// is, yet the rename would replace it all the same (and carry the mode over);
// it is refused as a folder that cannot be written is. The mode bits decide
// where access() cannot: for root every file is writable. What is not a
// regular file, or not there yet, is no such file.
bool isWriteProtected(const QByteArray& path, bool ownEntry)
{
    struct stat st {
    };
    if ((ownEntry ? ::lstat(path.constData(), &st) : ::stat(path.constData(), &st)) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.constData(), W_OK) != 0 && errno == EACCES;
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
    if (info.isSymLink() && !replaceLink_)
        target_ = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    const QFileInfo targetInfo(target_);
    if (targetInfo.isDir() && !(replaceLink_ && targetInfo.isSymLink()))
        return fail(EISDIR);
    if (isWriteProtected(QFile::encodeName(target_), replaceLink_))
        return fail(EACCES);

    // Hidden, beside the target (a rename does not cross file systems), and
    // short enough that a long target name still leaves room for it.
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    stem_ = tempStem(targetInfo.fileName());
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        char random[9];
        std::snprintf(random, sizeof random, "%08x", unsigned(QRandomGenerator::global()->generate()));
        temp_ = folder + "/." + stem_ + '.' + random + ".tmp";
        const int fd = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int err = errno;
            temp_.clear();
            return fail(err);
        }
        if (fd < 0)
            continue;
        // Held until the rename, so no other writer's clean-up takes this
        // file for a leftover. One that caught the file before the lock may
        // have removed it: then it is given up for another name. A file
        // system without locks writes unlocked (and its clean-up removes
        // nothing).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) != 0 || ::lstat(temp_.constData(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        // The lock lives with this second descriptor until the rename is
        // done; commit() closes (and checks) fd_ before it renames. Neither
        // may reach a program started meanwhile: it would hold the lock for
        // as long as it runs, and a leftover of this writer, were it killed,
        // would never be cleaned up.
        lockFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ < 0)
            return fail(errno);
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
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(temp_.constData(), QFile::encodeName(target_).constData()) != 0)
        return fail(errno);
    temp_.clear();
    releaseLock();
    const QString folder = QFileInfo(target_).absolutePath();
    syncFolder(folder);
    // What writers of this target left when they were killed mid-write.
    removeLeftovers(folder, stem_);
    return true;
}

void CheckedFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(temp_.constData());
        temp_.clear();
    }
    releaseLock();
}

void CheckedFile::releaseLock()
{
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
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
