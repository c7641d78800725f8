// The hex2bin converter as the service terminal runs it, checked against
// binutils' objcopy for the same files.
#include "fakes/scripted_dialogs.h"
#include "fakes/small_tmpfs.h"
#include "link/varvar.h"
#include "service/model/firmware_files.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Builds one Intel HEX line: length, big-endian offset, type, data and checksum in upper-case hex.
// The length is a single byte, so data must not exceed 255 bytes. rec(0, 1, {}) gives
// ":00000001FF".
QByteArray rec(uint16_t offset, uint8_t type, const QByteArray& data)
{
    QByteArray b;
    b.append(char(data.size()))
        .append(char(offset >> 8))
        .append(char(offset))
        .append(char(type))
        .append(data);
    uint8_t sum = 0;
    for (char c : b)
        sum = uint8_t(sum + uint8_t(c));
    // Two's complement of the sum, so that all bytes of a record add up to 0 modulo 256: 02 00 00
    // 04 00 03 sums to 09 and gets F7.
    b.append(char(uint8_t(0x100 - sum)));
    return ":" + b.toHex().toUpper() + "\r\n";
}

// Repeatable test data: each byte is 13 more than the one before, modulo 256, so a shift by less
// than 256 bytes shows. bytes(40, 1) starts 01 0E 1B.
QByteArray bytes(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 13 + seed);
    return b;
}

// A linear base, a first address above it that is not zero, records in 16-byte
// lines, a 0x30-byte gap, a record that runs over into the next 64 KiB, and a
// second linear base with another gap before its data.
struct SampleHex {
    QByteArray text;
    QByteArray image; // what it must convert to
};

SampleHex sampleHex()
{
    SampleHex s;
    const QByteArray first = bytes(40, 1);   // 0x3FF00..0x3FF27
    const QByteArray second = bytes(176, 7); // 0x3FF58..0x40007
    const QByteArray third = bytes(16, 5);   // 0x40010..0x4001F
    s.text += rec(0, 4, QByteArray::fromHex("0003"));
    for (int i = 0; i < first.size(); i += 16)
        s.text += rec(uint16_t(0xFF00 + i), 0, first.mid(i, 16));
    // The last record, i = 160, starts at offset 0xFFF8 with 16 bytes, so its final 8 land at
    // 0x40000..0x40007 although the base record is still 0003.
    for (int i = 0; i < second.size(); i += 16)
        s.text += rec(uint16_t(0xFF58 + i), 0, second.mid(i, 16));
    s.text += rec(0, 4, QByteArray::fromHex("0004"));
    s.text += rec(0x0010, 0, third);
    s.text += rec(0, 5, QByteArray::fromHex("0003FF00"));
    s.text += rec(0, 1, {});
    // The image starts at the lowest address, 0x3FF00, not at 0. Gaps hold 0xFF: 0x30 bytes for
    // 0x3FF28..0x3FF57 and 8 for 0x40008..0x4000F, which makes 40 + 48 + 176 + 8 + 16 = 288 bytes.
    s.image = first + QByteArray(0x30, char(0xFF)) + second + QByteArray(8, char(0xFF)) + third;
    return s;
}

// Gives each test its own temporary folder, the real converter's path and a record of the dialogs
// shown. The terminal's functions find the converter through AppDir, so pointing that elsewhere
// swaps the program.
class Hex2Bin : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetLinkState();
        ASSERT_TRUE(dir.isValid());
        converterDir = qEnvironmentVariable("HEX2BIN_DIR");
        ASSERT_FALSE(converterDir.isEmpty()) << "HEX2BIN_DIR is not set";
        if (!converterDir.endsWith('/'))
            converterDir += '/';
        AppDir = converterDir;
    }

    QString write(const QString& name, const QByteArray& b)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        return path;
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened from passing as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    struct Run {
        int code;
        QString err;
    };
    Run run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // A stand-in converter in its own application folder.
    void fakeConverter(const QByteArray& script)
    {
        AppDir = dir.filePath("fakeapp") + "/";
        const QString path = write("fakeapp/hex2bin", "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    QString converterDir;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(Hex2Bin, ImageEqualsObjcopysAndReplacesTheExtension)
{
    const SampleHex s = sampleHex();
    // The name has two dots to show that only the last extension is replaced: fw.v2.mcs becomes
    // fw.v2.bin, not fw.bin.
    const QString mcs = write("fw.v2.mcs", s.text);
    const Run r = run(converterDir + "hex2bin", {"-e", "bin", mcs});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray ours = read(dir.filePath("fw.v2.bin"));
    EXPECT_EQ(ours.toHex(), s.image.toHex());

    const QString ref = dir.filePath("ref.bin");
    // objcopy fills gaps with 0 unless told otherwise, so the fill byte must be given as 0xFF for
    // the two images to agree.
    const Run o = run("objcopy", {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", mcs, ref});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(ours.toHex(), read(ref).toHex());

    // Nothing but the image is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"fw.v2.bin", "fw.v2.mcs", "ref.bin"}));
}

TEST_F(Hex2Bin, BadChecksumIsRefusedAndAnEarlierImageKept)
{
    QByteArray text = sampleHex().text;
    const int at =
        text.indexOf("\r\n", text.indexOf(":10FF10")) - 1; // last checksum digit of the second data line
    // Either branch changes the digit, so the checksum is wrong whatever it was before.
    text[at] = text[at] == '0' ? '1' : '0';
    const QString mcs = write("fw.mcs", text);
    write("fw.bin", "earlier image");

    const Run r = run(converterDir + "hex2bin", {"-e", "bin", mcs});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("line 3: bad checksum")) << r.err.toStdString();
    EXPECT_EQ(read(dir.filePath("fw.bin")), "earlier image");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind

    // Through the terminal: the converter's own words, and the stale image unused.
    QByteArray buffer;
    qint64 size = 0;
    // fw.bin still exists here with older contents, so finding the file is no proof of success;
    // the false result and the empty buffer show that it was not loaded.
    EXPECT_FALSE(ReadFileAsKind(mcs, "bin", buffer, size));
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString shown = dialogs.messages().first();
    EXPECT_TRUE(shown.startsWith("Ошибка при конвертиции " + mcs + " в " + dir.filePath("fw.bin")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("line 3: bad checksum")) << shown.toStdString();
    EXPECT_TRUE(buffer.isEmpty());
}

TEST_F(Hex2Bin, AFullDiskKeepsTheEarlierImageAndFails)
{
    SmallTmpfs disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no full disk to test on: " << disk.whyNot().toStdString();
    const QString mcs = disk.filePath("fw.mcs");
    const QString bin = disk.filePath("fw.bin");
    for (const auto& [path, bytes] :
         {std::pair{mcs, sampleHex().text}, std::pair{bin, QByteArray("earlier image")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Both files must be written and closed before this takes the rest of the space, or the setup
    // itself would fail for lack of room.
    disk.fill();

    const Run r = run(converterDir + "hex2bin", {"-e", "bin", mcs});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(bin)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
    EXPECT_EQ(read(bin), "earlier image");
    // Hidden files are listed too, so a leftover temporary with a leading dot would also show.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"filler", "fw.bin", "fw.mcs"}));

    // Through the terminal: the converter's words, and the earlier image not taken for the new one.
    QByteArray buffer;
    qint64 size = 0;
    EXPECT_FALSE(ReadFileAsKind(mcs, "bin", buffer, size));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().contains("No space left on device"))
        << dialogs.messages().first().toStdString();
    EXPECT_TRUE(buffer.isEmpty());
}

TEST_F(Hex2Bin, UsageErrors)
{
    const QString mcs = write("a.mcs", sampleHex().text);
    // Code 2 stands for a wrong command line, here no -e at all or an extension that contains a
    // path; code 1 is for a well-formed call whose conversion fails.
    EXPECT_EQ(run(converterDir + "hex2bin", {mcs}).code, 2);
    EXPECT_EQ(run(converterDir + "hex2bin", {"-e", "../x", mcs}).code, 2);
    EXPECT_EQ(run(converterDir + "hex2bin", {"-e", "bin", dir.filePath("none.mcs")}).code, 1);
    // Converting a ".bin" to ".bin" would overwrite the source.
    const QString bin = write("b.bin", sampleHex().text);
    EXPECT_EQ(run(converterDir + "hex2bin", {"-e", "bin", bin}).code, 1);
    EXPECT_EQ(read(bin), sampleHex().text);
}

TEST_F(Hex2Bin, TerminalReadsConvertedImagesOfEveryKind)
{
    // A path that a shell would take apart.
    const SampleHex s = sampleHex();
    // Pasted unquoted into a shell command, this name would be split at the spaces and the ';' and
    // would run touch; as one process argument it stays a plain path.
    const QString mcs = write("dir with 'quotes' & $(touch pwned); x/fw.mcs", s.text);
    const QString cwd = QDir::currentPath();

    QByteArray buffer;
    qint64 size = 0;
    ASSERT_TRUE(ReadFileAsKind(mcs, "bin", buffer, size)) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(size, s.image.size());
    EXPECT_EQ(buffer.toHex(), s.image.toHex());

    ASSERT_TRUE(ReadFileAsKind(mcs, "rev", buffer, size));
    // The expected bytes come from ReverseBits too, so this checks that the "rev" kind applies it
    // to the converted image, not that ReverseBits itself is right.
    QByteArray reversed = s.image;
    ReverseBits(reversed, reversed.size());
    EXPECT_EQ(buffer.toHex(), reversed.toHex());

    EXPECT_TRUE(QFile::exists(mcs.left(mcs.size() - 3) + "bin"));
    EXPECT_FALSE(QFile::exists(QFileInfo(mcs).absolutePath() + "/pwned"));
    EXPECT_FALSE(QFile::exists(cwd + "/pwned"));
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Hex2Bin, ControllerFpgaImageFromMcs)
{
    // The controller's FPGA image as an Intel-hex file of 180252 bytes.
    const QByteArray image = bytes(180252, 3);
    QByteArray text;
    // Each 64 KiB needs a new base record because a data offset has only 16 bits. 180252 bytes
    // give bases 0, 1 and 2; the last part holds 49180 bytes, so its final record has 28 bytes
    // instead of 32.
    for (int base = 0; base < image.size(); base += 0x10000) {
        text += rec(0, 4, QByteArray::fromHex(QByteArray::number(base >> 16, 16).rightJustified(4, '0')));
        for (int i = base; i < qMin<int>(image.size(), base + 0x10000); i += 32)
            text += rec(uint16_t(i - base), 0, image.mid(i, 32));
    }
    text += rec(0, 1, {});
    const QString mcs = write("ctl.mcs", text);

    QByteArray buffer;
    qint64 size = 0;
    ASSERT_TRUE(ReadFirmwareFile(mcs, {0, 0}, 4, size, kLoadBufferSize, buffer))
        << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(size, 180252);
    EXPECT_TRUE(buffer == image);
}

TEST_F(Hex2Bin, ConverterRunsInTheFilesFolderAndItsFailureIsShown)
{
    // The script reports its folder and arguments on stderr, which the error dialog passes on, so
    // the dialog's text reveals how the converter was started.
    fakeConverter("echo \"ran in $(pwd) with $# arguments: $1 $2\" >&2\nexit 3\n");
    const QString mcs = write("sub/fw.mcs", sampleHex().text);
    write("sub/fw.bin", "stale");
    QString bin;
    EXPECT_FALSE(ConvertMcsToBin(mcs, bin));
    EXPECT_EQ(bin, dir.filePath("sub/fw.bin"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString shown = dialogs.messages().first();
    EXPECT_TRUE(shown.contains("ran in " + QFileInfo(mcs).absolutePath() + " with 3 arguments: -e bin"))
        << shown.toStdString();

    // Exit code 0 makes the ".bin" the result, whatever else the converter said.
    dialogs.shown.clear();
    fakeConverter("echo chatter >&2\nexit 0\n");
    EXPECT_TRUE(ConvertMcsToBin(mcs, bin));
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.shown.clear();
    // With nothing on stderr the dialog falls back to naming the exit code.
    fakeConverter("exit 4\n");
    EXPECT_FALSE(ConvertMcsToBin(mcs, bin));
    EXPECT_EQ(dialogs.messages(), QStringList{"Ошибка при конвертиции " + mcs + " в " + bin +
                                              "\r\nКонвертер завершился с кодом 4."});

    dialogs.shown.clear();
    // $$ is the shell's own process id, so the converter dies by a signal and has no exit code to
    // report; the dialog then uses a different sentence.
    fakeConverter("kill -9 $$\n");
    EXPECT_FALSE(ConvertMcsToBin(mcs, bin));
    EXPECT_EQ(dialogs.messages(), QStringList{"Ошибка при конвертиции " + mcs + " в " + bin +
                                              "\r\nКонвертер завершился аварийно."});
}

TEST_F(Hex2Bin, ConverterThatNeverEndsIsStopped)
{
    // exec replaces the shell with sleep, so stopping the started process stops the sleep itself
    // and leaves no child holding stderr open.
    fakeConverter("echo started >&2\nexec sleep 1000\n");
    const QString mcs = write("fw.mcs", sampleHex().text);
    QString bin;
    EXPECT_FALSE(ConvertMcsToBin(mcs, bin, 300));
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString shown = dialogs.messages().first();
    EXPECT_TRUE(shown.contains("Конвертер не завершил работу за 0.3 с.")) << shown.toStdString();
}
