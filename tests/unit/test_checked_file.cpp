/*
 * Checks that a file is replaced as a whole or not at all. Data written through CheckedFile shows
 * under the target name after commit(), while a discard, a destructor or an error leaves the old
 * contents and no stray file beside them. WriteFileChecked does the same in one call and returns
 * the reason for a failure, and its OrThrow form raises AppError. Disk-full and read-only cases
 * run on a small tmpfs, and are skipped where it cannot be mounted.
 */
#include "fakes/small_tmpfs.h"
#include "platform/app_error.h"
#include "platform/checked_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/mount.h>
#include <sys/stat.h>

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
