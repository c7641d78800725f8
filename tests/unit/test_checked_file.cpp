#include "fakes/small_tmpfs.h"
#include "platform/app_error.h"
#include "platform/checked_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets a failed comparison print the text. It has to be in the global namespace, where QString
// lives, for GoogleTest to find it by argument-dependent lookup.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT macros need a function returning void, and a failure here leaves this helper but not the
// calling test.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden and system entries are included so that a leftover temporary file cannot escape the
// check; sorting makes the lists comparable.
QStringList entries(const QString& folder)
{
    QStringList l =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}

TEST(CheckedFile, ReplacesTheFileAndKeepsItsModeAndLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("data.bin");
    writeAll(target, "old contents");
    // A new file under the common umask 022 would get 0644, so finding 0640 afterwards shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.bin")));

    QString error;
    // Written through the link: the file it points to must change, and the link must not be
    // replaced by a regular file.
    ASSERT_TRUE(WriteFileChecked(dir.filePath("link.bin"), "new", &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), "new");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.bin")).isSymLink());
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Streamed in pieces; nothing shows under the name before commit().
    {
        CheckedFile f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("abc", 3));
        ASSERT_TRUE(f.write(QByteArray(100000, 'x')));
        // Counts what has been written so far, 3 + 100000, although the target still holds "new".
        EXPECT_EQ(f.size(), 100003);
        EXPECT_EQ(readAll(target), "new");
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(readAll(target).size(), 100003);

    // Dropped, explicitly or by the destructor: the old file stays.
    {
        CheckedFile f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("zzz", 3));
        f.discard();
        // After discard() the object refuses further writes and a commit.
        EXPECT_FALSE(f.write("z", 1));
        EXPECT_FALSE(f.commit());
    }
    {
        CheckedFile f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("zzz", 3));
    }
    EXPECT_EQ(readAll(target).size(), 100003);
    EXPECT_EQ(entries(dir.path()), QStringList({"data.bin", "link.bin"}));

    // A new file gets the usual mode, not the temporary file's.
    ASSERT_TRUE(WriteFileChecked(dir.filePath("fresh.bin"), ""));
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("fresh.bin")).constData(), &st), 0);
    // The umask can be read only by setting it, so it is put back at once. With 022 the expected
    // mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A child process that is killed while its write of the target is under way,
// as a crash or kill -9 leaves it: its temporary file stays behind. Given
// *spawned, the writer first starts a program of its own (a sleep that
// outlives it) and its id lands there.
void killWriterMidWrite(const QString& target, pid_t* spawned = nullptr)
{
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        CheckedFile f(target);
        struct {
            char wrote = 'w';
            pid_t spawned = -1;
        } report;
        char seconds[] = "60";
        char sleepPath[] = "/bin/sleep";
        char* const argv[] = {sleepPath, seconds, nullptr};
        if (f.open() && f.write(QByteArray(4096, 'k')) &&
            (!spawned || ::posix_spawn(&report.spawned, sleepPath, nullptr, nullptr, argv, environ) == 0))
            (void)!::write(ready[1], &report, sizeof report);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    struct {
        char wrote = 0;
        pid_t spawned = -1;
    } report;
    const bool wrote =
        ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &report, sizeof report) == ssize_t(sizeof report);
    ::close(ready[0]);
    if (spawned)
        *spawned = report.spawned;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(wrote);
    ASSERT_TRUE(WIFSIGNALED(status));
}

QStringList without(QStringList from, const QStringList& gone)
{
    for (const QString& g : gone)
        from.removeAll(g);
    return from;
}

// The next good save of a target removes what killed writers of that target
// left, and nothing else: not a writer still at work, not another file's
// leftovers, not links or folders that only look like leftovers.
TEST(CheckedFile, AGoodSaveRemovesWhatKilledWritersOfItsTargetLeft)
{
    const QString longName = QString(230, 'n') + QStringLiteral("-первый.ini"); // no room for the decoration
    const QString longTwin =
        QString(230, 'n') + QStringLiteral("-второй.ini"); // the same first 64 characters
    for (const QString& name : {QStringLiteral("verify.bin"), longName}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        writeAll(target, "old");
        killWriterMidWrite(target);
        killWriterMidWrite(target);
        const QStringList own = without(entries(dir.path()), {name});
        ASSERT_EQ(own.size(), 2);
        killWriterMidWrite(dir.filePath("other.bin"));
        killWriterMidWrite(dir.filePath(longTwin));

        // Look-alikes that are not leftovers of a writer of the target.
        const QString hidden =
            own.first().chopped(QStringLiteral(".01234567.tmp").size()); // "." and the stem
        ASSERT_TRUE(QFile::link(target, dir.filePath(hidden + ".0123abcd.tmp")));
        ASSERT_TRUE(QDir(dir.path()).mkdir(hidden + ".4567cdef.tmp"));
        for (const QString& odd :
             {hidden + ".xyz.tmp", hidden + ".1234567.tmp", hidden.mid(1) + ".89abcdef.tmp",
              hidden + ".89ABCDEF.tmp"}) // the writers' digits are lower case
            writeAll(dir.filePath(odd), "odd");
        const QStringList kept = without(entries(dir.path()), own);
        ASSERT_EQ(kept.size(), 1 + 2 + 6);
        CheckedFile live(target); // a writer still at work on the same target
        ASSERT_TRUE(live.open());
        ASSERT_TRUE(live.write("live", 4));
        const QStringList working = without(entries(dir.path()), kept + own);
        ASSERT_EQ(working.size(), 1);

        QString error;
        ASSERT_TRUE(WriteFileChecked(target, "good", &error)) << error.toStdString();
        EXPECT_EQ(readAll(target), "good");
        QStringList expected = kept + working;
        expected.sort();
        EXPECT_EQ(entries(dir.path()), expected);

        ASSERT_TRUE(live.commit()) << live.errorString().toStdString();
        EXPECT_EQ(readAll(target), "live");
        EXPECT_EQ(entries(dir.path()), kept);
        EXPECT_TRUE(QFileInfo(dir.filePath(hidden + ".0123abcd.tmp")).isSymLink());
        EXPECT_TRUE(QFileInfo(dir.filePath(hidden + ".4567cdef.tmp")).isDir());
    }
}

// A program started while a write is under way inherits nothing of the
// writer's hold on its temporary file: once the writer is killed, the next
// good save removes its leftover while that program still runs.
TEST(CheckedFile, AProgramStartedDuringAWriteKeepsNoLeftoverAlive)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("2812.ini");
    writeAll(target, "old");
    pid_t sleeper = -1;
    killWriterMidWrite(target, &sleeper);
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(entries(dir.path()).size(), 2);

    QString error;
    EXPECT_TRUE(WriteFileChecked(target, "good", &error)) << error.toStdString();
    EXPECT_EQ(::kill(sleeper, 0), 0); // still running, holding whatever it inherited
    EXPECT_EQ(entries(dir.path()), QStringList({"2812.ini"}));
    ::kill(sleeper, SIGKILL);
}

// A file its user made read-only stays as it is, however it is reached, and
// the refusal is the one a read-only folder gets. The mode bits are what
// count, so the file is kept from root as well.
TEST(CheckedFile, AReadOnlyFileIsRefusedAndKept)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("2812.ini");
    const QByteArray old = "[S]\r\nk=1\r\n";
    writeAll(file, old);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(file, link));
    struct Case {
        const char* name;
        QString file;
        bool replaceLink;
    } cases[] = {
        {"the file", file, false},
        {"the file, as our own entry", file, true},
        {"a link to it", link, false},
    };
    for (const Case& c : cases) {
        CheckedFile f(c.file);
        f.setReplaceLink(c.replaceLink);
        EXPECT_FALSE(f.open() && f.write(QByteArray("[S]\r\nk=2\r\n")) && f.commit()) << c.name;
        EXPECT_EQ(f.errorString(),
                  QStringLiteral("Не удалось записать файл %1: %2").arg(c.file, qt_error_string(EACCES)))
            << c.name;
        EXPECT_EQ(readAll(file), old) << c.name;
        struct stat st {
        };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << c.name;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name;
        EXPECT_EQ(entries(dir.path()), QStringList({"2812.ini", "link.ini"})) << c.name;
    }
}

// Every failure keeps the old file byte for byte, leaves no temporary file
// and says which file and why.
TEST(CheckedFile, AFailureKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    struct Case {
        const char* name;
        QString file;
        const char* reason;
    } plain[] = {
        {"missing folder", dir.filePath("nowhere/x.bin"), "No such file or directory"},
        {"a folder in the way", dir.filePath("folder.bin"), "Is a directory"},
        {"no name", QString(), "No such file or directory"},
    };
    for (const Case& c : plain) {
        QString error;
        EXPECT_FALSE(WriteFileChecked(c.file, "data", &error)) << c.name;
        EXPECT_TRUE(error.contains(c.file)) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
        EXPECT_THROW(WriteFileCheckedOrThrow(c.file, "data"), AppError) << c.name;
    }
    // The refused writes have left nothing behind, not even a temporary file.
    EXPECT_EQ(entries(dir.path()), QStringList({"folder.bin"}));

    // Mounting may not be permitted to the test; the cases above have run by then.
    SmallTmpfs disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "full-disk cases skipped: " << disk.whyNot().toStdString();
    const QString target = disk.filePath("old.ini");
    const QByteArray old = "[S]\r\nkey=60 bytes of settings that must survive a full disk\r\n";
    writeAll(target, old);
    disk.fill();

    // Each run returns false at the first step that fails, so the full disk may be reported by
    // open, write or commit alike.
    struct DiskCase {
        const char* name;
        std::function<bool(CheckedFile&)> run;
        const char* reason;
    } onDisk[] = {
        {"whole file",
         [](CheckedFile& f) { return f.open() && f.write(QByteArray(8192, 'n')) && f.commit(); },
         "No space left on device"},
        {"one byte", [](CheckedFile& f) { return f.open() && f.write("x", 1) && f.commit(); },
         "No space left on device"},
        {"streamed",
         [](CheckedFile& f) {
             if (!f.open())
                 return false;
             for (int i = 0; i < 64; ++i)
                 if (!f.write(QByteArray(1024, char(i))))
                     return false;
             return f.commit();
         },
         "No space left on device"},
    };
    for (const DiskCase& c : onDisk) {
        CheckedFile f(target);
        EXPECT_FALSE(c.run(f)) << c.name;
        EXPECT_TRUE(f.errorString().contains(target)) << c.name << ": " << f.errorString().toStdString();
        EXPECT_TRUE(f.errorString().contains(c.reason)) << c.name << ": " << f.errorString().toStdString();
        EXPECT_EQ(readAll(target), old) << c.name;
        // Checked while f is still alive, so the temporary file must go when the failure happens,
        // not when the destructor runs.
        EXPECT_EQ(entries(disk.path()), QStringList({"filler", "old.ini"})) << c.name;
    }

    // Room is made first so that the refusal comes from the read-only mount and not from the full
    // disk.
    disk.unfill();
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                      nullptr),
              0);
    QString error;
    EXPECT_FALSE(WriteFileChecked(target, "new", &error));
    EXPECT_TRUE(error.contains("Read-only file system")) << error.toStdString();
    EXPECT_EQ(readAll(target), old);
}

} // namespace
