// The one guard of every file read by a name from a setting or a dialog:
// only a plain file of a bounded size is read, and nothing else ever blocks.
#include "fakes/fifo_unblocker.h"
#include "platform/plain_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{

using Failure = PlainFileResult::Failure;

struct PlainFileTest : ::testing::Test {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
};

TEST_F(PlainFileTest, OnlyAPlainFileWithinTheBoundIsRead)
{
    write("plain.txt", "abc");
    write("empty.txt", "");
    {
        // Sparse: far larger than the bound, yet it takes no room and, refused
        // by its size, is never read.
        QFile f(path("huge.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxTextFileBytes + 1));
    }
    FifoUnblocker fifo(path("fifo.csv"));
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    ASSERT_TRUE(QFile::link(path("plain.txt"), path("link.txt")));
    ASSERT_TRUE(QFile::link(path("fifo.csv"), path("link_to_fifo.csv")));
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.csv")));
    // Reading the process's own memory from address 0 fails with an I/O error.
    ASSERT_TRUE(QFile::link("/proc/self/mem", path("io_error.bin")));

    struct Case {
        const char* what;
        QString name;
        int64_t bound;
        Failure failure;
        QByteArray bytes;
        bool seenByReading = false; // the open cannot tell yet
    } cases[] = {
        {"plain file at its bound", path("plain.txt"), 3, Failure::None, "abc"},
        {"empty file", path("empty.txt"), kMaxTextFileBytes, Failure::None, ""},
        {"a link to a plain file", path("link.txt"), kMaxTextFileBytes, Failure::None, "abc"},
        {"a byte over the bound", path("plain.txt"), 2, Failure::TooLarge, {}},
        {"huge sparse file", path("huge.bin"), kMaxTextFileBytes, Failure::TooLarge, {}},
        // Says 0 bytes, holds more: the bound holds for what is read.
        {"a file larger than it says", "/proc/self/status", 16, Failure::TooLarge, {}, true},
        {"FIFO without a writer", path("fifo.csv"), kMaxTextFileBytes, Failure::NotPlain, {}},
        {"a link to a FIFO", path("link_to_fifo.csv"), kMaxTextFileBytes, Failure::NotPlain, {}},
        {"folder", path("folder.csv"), kMaxTextFileBytes, Failure::NotPlain, {}},
        {"/dev/zero", "/dev/zero", kMaxTextFileBytes, Failure::NotPlain, {}},
        {"a link to /dev/zero", path("zero.csv"), kMaxTextFileBytes, Failure::NotPlain, {}},
        {"/dev/zero, unbounded", "/dev/zero", kAnyFileSize, Failure::NotPlain, {}},
        {"I/O error", path("io_error.bin"), kMaxTextFileBytes, Failure::Unreadable, {}, true},
        {"missing file", path("missing.csv"), kMaxTextFileBytes, Failure::Missing, {}},
        {"missing folder", path("missing/table.csv"), kMaxTextFileBytes, Failure::Missing, {}},
        {"no name", QString(), kMaxTextFileBytes, Failure::Missing, {}},
    };
    for (const Case& c : cases) {
        const PlainFileResult r = ReadPlainFile(c.name, c.bound);
        EXPECT_EQ(r.failure, c.failure) << c.what << ": " << r.message.toStdString();
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        if (c.failure == Failure::None) {
            EXPECT_EQ(r.size, c.bytes.size()) << c.what;
            EXPECT_TRUE(r.message.isEmpty()) << c.what;
        } else {
            // A message box can tell the user which file and why.
            EXPECT_FALSE(r.reason.isEmpty()) << c.what;
            EXPECT_TRUE(r.message.contains(c.name)) << c.what << ": " << r.message.toStdString();
            EXPECT_TRUE(r.message.contains(r.reason)) << c.what;
        }

        // Opened for reading in pieces, the same file passes or fails alike
        // and reads the same bytes.
        QFile f;
        const Failure onOpen = c.seenByReading ? Failure::None : c.failure;
        const PlainFileResult opened = OpenPlainFile(f, c.name, c.bound);
        EXPECT_EQ(opened.failure, onOpen) << c.what << " (open): " << opened.message.toStdString();
        EXPECT_EQ(f.isOpen(), onOpen == Failure::None) << c.what;
        if (c.failure == Failure::None) {
            EXPECT_EQ(f.readAll(), c.bytes) << c.what;
        }
    }
}

} // namespace
