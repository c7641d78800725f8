#include "platform/plain_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

PlainFileResult failed(const QString& fileName, PlainFileResult::Failure failure, const QString& reason,
                       int64_t size = 0)
{
    PlainFileResult r;
    r.failure = failure;
    r.size = size;
    r.reason = reason;
    r.message = QStringLiteral("Не удалось прочитать файл %1: %2").arg(fileName, reason);
    return r;
}

PlainFileResult failedWithErrno(const QString& fileName, int err)
{
    return failed(fileName,
                  err == ENOENT || err == ENOTDIR ? PlainFileResult::Missing : PlainFileResult::Unreadable,
                  qt_error_string(err));
}

// Why a file of this kind is not read, or empty when it is one to read.
QString refusal(const struct stat& st, int64_t maxBytes, PlainFileResult::Failure* failure)
{
    if (S_ISDIR(st.st_mode)) {
        *failure = PlainFileResult::NotPlain;
        return QStringLiteral("это папка, а не файл");
    }
    if (!S_ISREG(st.st_mode)) {
        *failure = PlainFileResult::NotPlain;
        return QStringLiteral("это не обычный файл (канал, устройство или сокет)");
    }
    if (int64_t(st.st_size) > maxBytes) {
        *failure = PlainFileResult::TooLarge;
        return QStringLiteral("размер %1 байт больше допустимых %2 байт")
            .arg(int64_t(st.st_size))
            .arg(maxBytes);
    }
    return QString();
}

// An open descriptor of a plain file no larger than maxBytes, or -1 with
// *result telling why.
int openPlain(const QString& fileName, int64_t maxBytes, PlainFileResult* result)
{
    if (fileName.isEmpty()) {
        *result = failed(fileName, PlainFileResult::Missing, QStringLiteral("имя файла не указано"));
        return -1;
    }
    const QByteArray path = QFile::encodeName(fileName);
    // A look at the name first, so that a device is not even opened (opening
    // a serial line, for one, already moves its control lines).
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0) {
        *result = failedWithErrno(fileName, errno);
        return -1;
    }
    PlainFileResult::Failure failure = PlainFileResult::None;
    QString why = refusal(st, maxBytes, &failure);
    if (!why.isEmpty()) {
        *result = failed(fileName, failure, why, int64_t(st.st_size));
        return -1;
    }
    // Non-blocking, so that a FIFO put in its place meanwhile cannot hold the
    // open; for a plain file the flag changes nothing.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *result = failedWithErrno(fileName, errno);
        return -1;
    }
    // What counts is what was opened.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        *result = failedWithErrno(fileName, err);
        return -1;
    }
    why = refusal(st, maxBytes, &failure);
    if (!why.isEmpty()) {
        ::close(fd);
        *result = failed(fileName, failure, why, int64_t(st.st_size));
        return -1;
    }
    result->size = int64_t(st.st_size);
    return fd;
}

} // namespace

PlainFileResult ReadPlainFile(const QString& fileName, int64_t maxBytes)
{
    PlainFileResult r;
    const int fd = openPlain(fileName, maxBytes, &r);
    if (fd < 0)
        return r;
    // The size is a hint only: the file may grow while it is read (and files
    // of /proc say 0), so the reading goes on to the end, one byte past the
    // bound at most, which tells a file that grew too large.
    const int64_t cap = std::min<int64_t>(maxBytes, std::numeric_limits<qsizetype>::max() - 1) + 1;
    QByteArray bytes;
    int err = 0;
    qsizetype got = 0;
    try {
        bytes.resize(qsizetype(std::min<int64_t>(std::max<int64_t>(r.size + 1, 4096), cap)));
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() >= cap)
                    break;
                bytes.resize(qsizetype(std::min<int64_t>(int64_t(bytes.size()) * 2, cap)));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    ::close(fd);
    if (err != 0)
        return failedWithErrno(fileName, err);
    if (got > maxBytes)
        return failed(fileName, PlainFileResult::TooLarge,
                      QStringLiteral("файл вырос больше допустимых %1 байт").arg(maxBytes), got);
    bytes.truncate(got);
    bytes.squeeze();
    r.bytes = std::move(bytes);
    r.size = got;
    return r;
}

PlainFileResult OpenPlainFile(QFile& file, const QString& name, int64_t maxBytes)
{
    if (file.isOpen())
        file.close();
    PlainFileResult r;
    const int fd = openPlain(name, maxBytes, &r);
    if (fd < 0)
        return r;
    // From here the handle is the file's, closed with it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return failed(name, PlainFileResult::Unreadable, file.errorString());
    return r;
}
