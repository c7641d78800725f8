/*
 * Mounts a size-limited tmpfs over a temporary folder, after moving the calling thread into its
 * own mount namespace. A failed step leaves mounted_ false and its reason in whyNot_.
 */
#include "fakes/small_tmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace
{

// Once per thread: a mount namespace whose mounts do not propagate back.
QString privateMountNamespace()
{
    // The outcome is kept for the thread, failure included; an empty string means success.
    static thread_local QString result = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("cannot make a private mount namespace (%1); run as root")
                .arg(strerror(errno));
        // The new namespace copies the propagation of the old mounts, so shared ones would still
        // pass the tmpfs on.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("cannot make the mounts private (%1)").arg(strerror(errno));
        return QString();
    }();
    return result;
}

} // namespace

SmallTmpfs::SmallTmpfs(qint64 bytes)
{
    if (!dir_.isValid()) {
        whyNot_ = QStringLiteral("no temporary folder");
        return;
    }
    whyNot_ = privateMountNamespace();
    if (!whyNot_.isEmpty())
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        whyNot_ = QStringLiteral("cannot mount a tmpfs (%1); run as root").arg(strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // Detaching works even with files still open, and has to come before dir_ removes its folder.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallTmpfs::fill()
{
    const int fd =
        ::open(QFile::encodeName(filePath("filler")).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    static const char block[4096] = {};
    // Halves the block whenever a write falls short, from 4096 down to 1, until not even one byte
    // fits.
    for (size_t n = sizeof block; n > 0; n /= 2)
        while (::write(fd, block, n) == ssize_t(n)) {
        }
    ::close(fd);
}

void SmallTmpfs::unfill()
{
    QFile::remove(filePath("filler"));
}
