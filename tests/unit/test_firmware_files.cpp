// Firmware files: the kind and size each board takes, reading and converting
// them, and the previews.
#include "fakes/scripted_dialogs.h"
#include "link/varvar.h"
#include "service/model/firmware_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Gives each test its own folder for firmware files and a ScriptedDialogs that records the
// messages shown. Tests compare the whole list of messages, so a missing or an extra one fails;
// those with several steps clear the list in between.
class FirmwareFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Link state and AppDir are global and outlive a test, so both are set anew before each
        // one.
        ResetLinkState();
        ASSERT_TRUE(dir.isValid());
        // No converter here unless a test puts one in.
        AppDir = dir.path() + "/app/";
        QDir().mkpath(AppDir);
    }

    // Returns the full path. A file of the same name is overwritten, and the QFile closes on
    // return, so the bytes are on disk before the caller reads them.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The values run through all 256 bytes before they repeat, so a shifted, cut or bit-reversed
    // copy does not compare equal.
    static QByteArray pattern(qsizetype n)
    {
        QByteArray b(n, '\0');
        for (qsizetype i = 0; i < n; ++i)
            b[i] = char(i * 7 + 1);
        return b;
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

const QString kSizeWrong = QStringLiteral("Ошибка: неправильный размер файла прошивки!");

} // namespace

TEST_F(FirmwareFiles, KindAndSizeForEveryBoardAndFirmwareType)
{
    struct Case {
        int32_t board;
        int32_t firmware;
        const char* kind; // nullptr: refused
        // -1 means that any size is accepted.
        int32_t size;
    };
    // Boards 1, 2, 3 and 10 share the same two images, type 4 as "rev" and type 5 as "bin". Board
    // 0 is the one that takes type 3, and board 4 takes only type 4.
    const Case cases[] = {
        {0, 3, "out", -1},    {0, 4, "bin", 180252}, {0, 5, nullptr, 0},    {1, 3, nullptr, 0},
        {1, 4, "rev", 78756}, {1, 5, "bin", 340604}, {2, 4, "rev", 78756},  {2, 5, "bin", 340604},
        {3, 4, "rev", 78756}, {3, 5, "bin", 340604}, {10, 4, "rev", 78756}, {10, 5, "bin", 340604},
        {10, 3, nullptr, 0},  {4, 4, "rev", 107980}, {4, 3, nullptr, 0},    {4, 5, nullptr, 0},
        {0, 6, nullptr, 0},   {1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The list is compared as a whole, so messages of the row before must not remain.
        dialogs.shown.clear();
        T_Firmware_File_Info info;
        const bool ok = GetFirmwareFileInfo({c.board, 0}, c.firmware, info);
        SCOPED_TRACE(testing::Message() << "board " << c.board << ", firmware " << c.firmware);
        if (c.kind) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.size, c.size);
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            // A known board with a firmware type it does not take is reported with both numbers;
            // an unknown board, tried further down, is reported by its own number alone.
            EXPECT_FALSE(ok);
            EXPECT_EQ(
                dialogs.messages(),
                QStringList{
                    QStringLiteral("Ошибка: код для firmware_type = %1, plane_info.type = %2 не реализован!")
                        .arg(c.firmware)
                        .arg(c.board)});
        }
    }

    for (int32_t board : {5, 9, -1}) {
        dialogs.shown.clear();
        T_Firmware_File_Info info;
        EXPECT_FALSE(GetFirmwareFileInfo({board, 0}, 4, info));
        EXPECT_EQ(
            dialogs.messages(),
            QStringList{QStringLiteral("Ошибка: код для plane_info.type = %1 не реализован!").arg(board)});
    }
}

TEST_F(FirmwareFiles, FirmwareTypeFollowsTheRomProtocol)
{
    int32_t ft = 0;
    EXPECT_TRUE(FirmwareTypeOfRomProtocol(0, ft));
    EXPECT_EQ(ft, 4);
    EXPECT_TRUE(FirmwareTypeOfRomProtocol(1, ft));
    EXPECT_EQ(ft, 4);
    EXPECT_TRUE(FirmwareTypeOfRomProtocol(2, ft));
    EXPECT_EQ(ft, 5);
    // A refused protocol must leave the output as it was, so the 77 has to survive.
    ft = 77;
    EXPECT_FALSE(FirmwareTypeOfRomProtocol(3, ft));
    EXPECT_EQ(ft, 77);
    EXPECT_EQ(dialogs.messages(), QStringList{"Ошибка: неправильный kvo_rom_protocol_type!"});
}

TEST_F(FirmwareFiles, TkImageGivenAsBinIsLoadedBitReversed)
{
    QByteArray image = pattern(78756);
    // Three bytes whose reversal is easy to check: 0000 0001 becomes 1000 0000, 0x0F becomes 0xF0,
    // and 1010 0000 becomes 0000 0101.
    image[0] = char(0x01);
    image[1] = char(0x0F);
    image[2] = char(0xA0);
    const QString path = write("tk.bin", image);

    int32_t ft = 0;
    ASSERT_TRUE(FirmwareTypeOfRomProtocol(0, ft));
    QByteArray buffer;
    qint64 size = 0;
    // For this board type 4 calls for a "rev" image, and the file is a "bin", so its bits are
    // reversed on loading. The size stays the same, 78756.
    ASSERT_TRUE(ReadFirmwareFile(path, {kPlaneTk, 2}, ft, size, kLoadBufferSize, buffer));
    EXPECT_EQ(size, 78756);
    ASSERT_EQ(buffer.size(), 78756);
    EXPECT_EQ(uint8_t(buffer[0]), 0x80);
    EXPECT_EQ(uint8_t(buffer[1]), 0xF0);
    EXPECT_EQ(uint8_t(buffer[2]), 0x05);
    // Reversing a byte twice gives it back, so this compares the whole image with what was
    // written. The assert stops at the first wrong byte instead of reporting thousands.
    for (qsizetype i = 0; i < image.size(); ++i)
        ASSERT_EQ(ReverseByteBits(uint8_t(buffer[i])), uint8_t(image[i])) << i;
    EXPECT_TRUE(dialogs.shown.empty());

    // The same file for an Adc board is 107980 bytes short of right.
    EXPECT_FALSE(ReadFirmwareFile(path, {kPlaneAdc, 0}, 4, size, kLoadBufferSize, buffer));
    EXPECT_EQ(dialogs.messages(), QStringList{kSizeWrong});
}

TEST_F(FirmwareFiles, ExactSizesAndTheAnySizeControllerProgram)
{
    // A controller program (firmware type 3) has no fixed size.
    for (qsizetype n : {1, 7, 333333}) {
        // Fresh variables for each length, so a result left from the last round cannot pass for
        // this one.
        QByteArray buffer;
        qint64 size = 0;
        EXPECT_TRUE(
            ReadFirmwareFile(write("prog.out", pattern(n)), {0, 0}, 3, size, kLoadBufferSize, buffer));
        EXPECT_EQ(size, n);
        EXPECT_EQ(buffer, pattern(n));
    }
    // The controller's FPGA image: exactly 180252 bytes, taken as it is.
    QByteArray buffer;
    qint64 size = 0;
    EXPECT_TRUE(
        ReadFirmwareFile(write("fpga.bin", pattern(180252)), {0, 0}, 4, size, kLoadBufferSize, buffer));
    EXPECT_EQ(buffer, pattern(180252));
    // One byte short is refused here and one byte over below: the size must match exactly, not
    // merely fit.
    EXPECT_FALSE(
        ReadFirmwareFile(write("fpga1.bin", pattern(180251)), {0, 0}, 4, size, kLoadBufferSize, buffer));
    EXPECT_FALSE(
        ReadFirmwareFile(write("fpga2.bin", pattern(180253)), {0, 0}, 4, size, kLoadBufferSize, buffer));
    // A "rev" file is already in the board's bit order.
    EXPECT_TRUE(
        ReadFirmwareFile(write("adc.rev", pattern(107980)), {4, 1}, 4, size, kLoadBufferSize, buffer));
    EXPECT_EQ(buffer, pattern(107980));
    // Two refusals, two messages; the successful reads stay silent.
    EXPECT_EQ(dialogs.messages(), (QStringList{kSizeWrong, kSizeWrong}));
}

TEST_F(FirmwareFiles, BufferLimit)
{
    QByteArray buffer;
    qint64 size = 0;
    // The limit itself still fits: 400000 bytes are read, 400001 are refused.
    const QString ok = write("full.bin", pattern(400000));
    EXPECT_TRUE(ReadFileToBuffer(ok, buffer, kLoadBufferSize, size));
    EXPECT_EQ(size, 400000);

    const QString big = write("big.bin", pattern(400001));
    // Marks both outputs, so that the checks at the end can tell that a refused read changed
    // neither.
    size = -5;
    buffer = "untouched";
    EXPECT_FALSE(ReadFileToBuffer(big, buffer, kLoadBufferSize, size));
    // The same limit and the same text apply when the file is read through its kind.
    EXPECT_FALSE(ReadFileAsKind(big, "bin", buffer, size, kLoadBufferSize));
    const QString text = QStringLiteral("Ошибка: размер файла ") + big +
                         QStringLiteral(" = 400001 байт превышает размер буффера = 400000 байт.");
    EXPECT_EQ(dialogs.messages(), (QStringList{text, text}));
    EXPECT_EQ(size, -5);
    EXPECT_EQ(buffer, "untouched");
}

TEST_F(FirmwareFiles, UnreadableFilesAndNames)
{
    QByteArray buffer;
    qint64 size = 0;
    const QString empty = write("empty.bin", {});
    const QString missing = dir.filePath("missing.bin");
    // An empty file, a missing one and a folder all end in the same message, since this function
    // only reports that it got no bytes.
    EXPECT_FALSE(ReadFileToBuffer(empty, buffer, kLoadBufferSize, size));
    EXPECT_FALSE(ReadFileToBuffer(missing, buffer, kLoadBufferSize, size));
    EXPECT_FALSE(ReadFileToBuffer(dir.path(), buffer, kLoadBufferSize, size)); // a folder is no image
    EXPECT_EQ(dialogs.messages(), (QStringList{
                                      "Ошибка при конвертиции " + empty + " в PByteArray",
                                      "Ошибка при конвертиции " + missing + " в PByteArray",
                                      "Ошибка при конвертиции " + dir.path() + " в PByteArray",
                                  }));

    dialogs.shown.clear();
    // Read by kind, the name is checked first, then whether the file exists, so these failures get
    // texts of their own.
    EXPECT_FALSE(ReadFileAsKind("", "bin", buffer, size));
    EXPECT_FALSE(ReadFileAsKind(missing, "bin", buffer, size));
    EXPECT_EQ(dialogs.messages(), (QStringList{"Ошибка: не указано имя файла!", "Файл не существует"}));
}

TEST_F(FirmwareFiles, OnlyTheListedConversionsAreMade)
{
    struct Case {
        const char* file;
        const char* kind;
    };
    // Extensions are compared exactly: an upper-case ".MCS" is not an Intel-hex file here.
    const Case refused[] = {
        {"img.MCS", "bin"}, {"img.Bin", "bin"}, {"img.bin", "out"}, {"img.rev", "bin"},
        {"img.out", "rev"}, {"img.hex", "bin"}, {"img", "bin"},     {"img.bin", "mcs"},
    };
    for (const Case& c : refused) {
        dialogs.shown.clear();
        // The file exists and has content, so the refusal can only come from the pair of extension
        // and kind.
        const QString path = write(c.file, pattern(16));
        QByteArray buffer;
        qint64 size = 0;
        EXPECT_FALSE(ReadFileAsKind(path, c.kind, buffer, size)) << c.file;
        // Takes what follows the first dot. "img" has none and gives an empty string, so its
        // message shows empty quotes.
        const QString ext = QString::fromUtf8(c.file).section('.', 1);
        EXPECT_EQ(dialogs.messages(),
                  QStringList{"Ошибка: конвертация файла с расширением \"" + ext +
                              "\" в файл с расширением \"" + c.kind + "\" не поддерживается!"})
            << c.file;
    }

    dialogs.shown.clear();
    QString bin;
    // This file exists but has the wrong extension, and the next has the right extension but does
    // not exist, so each call meets a different check.
    EXPECT_FALSE(ConvertMcsToBin(write("img2.MCS", "x"), bin));
    EXPECT_FALSE(ConvertMcsToBin(dir.filePath("none.mcs"), bin));
    EXPECT_EQ(dialogs.messages(), (QStringList{"Расширение файла должно быть mcs", "Файл не существует"}));
}

TEST_F(FirmwareFiles, MissingConverter)
{
    // Extension and existence are in order, so both calls get as far as looking for the converter,
    // which SetUp has left out of the application folder.
    const QString mcs = write("img.mcs", ":00000001FF\n");
    QString bin;
    QByteArray buffer;
    qint64 size = 0;
    EXPECT_FALSE(ConvertMcsToBin(mcs, bin));
    EXPECT_FALSE(ReadFileAsKind(mcs, "rev", buffer, size));
    EXPECT_EQ(dialogs.messages(),
              (QStringList{"Файл hex2bin.exe не существует", "Файл hex2bin.exe не существует"}));
}

TEST_F(FirmwareFiles, ReverseBitsOfEveryByte)
{
    // Nine bytes and a count of 8: the first pass leaves the last one alone. The second pass turns
    // the first eight back and reaches the ninth, where 0001 0010 becomes 0100 1000, 0x48.
    QByteArray b = QByteArray::fromHex("01 0F 80 F0 AA 55 00 FF 12");
    ReverseBits(b, 8);
    EXPECT_EQ(b.toHex(' '), "80 f0 01 0f 55 aa 00 ff 12"); // the ninth byte is past the count
    ReverseBits(b, 100);                                   // a count past the buffer stops at its end
    EXPECT_EQ(b.toHex(' '), "01 0f 80 f0 aa 55 00 ff 48");
    // A negative count changes nothing.
    ReverseBits(b, -1);
    EXPECT_EQ(b.toHex(' '), "01 0f 80 f0 aa 55 00 ff 48");
}

TEST_F(FirmwareFiles, Previews)
{
    // The previews hand their text to callbacks. The lists keep each call in order, so the interim
    // "compute..." is checked as well as the final text.
    QStringList edit;
    QStringList memo;
    auto toEdit = [&edit](const QString& t) { edit << t; };
    auto toMemo = [&memo](const QString& t) { memo << t; };

    // No board chosen: the size preview leaves the edit alone.
    ShowFirmwareSize(write("tk.rev", pattern(78756)), PlaneInfo{}, 4, toEdit);
    EXPECT_TRUE(edit.isEmpty());

    // 78756 is 0x133A4, shown with a $ and padded to eight hex digits.
    ShowFirmwareSize(dir.filePath("tk.rev"), {kPlaneTk, -1}, 4, toEdit);
    EXPECT_EQ(edit, (QStringList{"compute...", "$000133A4"}));
    edit.clear();
    ShowFirmwareSize(dir.filePath("tk.rev"), {kPlaneAdc, 0}, 4, toEdit);
    // On a wrong size the edit is emptied, so that "compute..." does not stay behind.
    EXPECT_EQ(edit, (QStringList{"compute...", ""}));
    EXPECT_EQ(dialogs.messages(), QStringList{kSizeWrong});

    // CRC-16 with the initial value 0xFFFA over "123456789" is 0x1B08.
    edit.clear();
    const QString prog = write("prog.out", "123456789");
    // Board 0 with type 3 takes any size, so nine bytes are enough to get both the size and the
    // CRC line.
    ShowFirmwareSizeAndCrc(prog, {0, 0}, 3, toEdit, toMemo);
    EXPECT_EQ(edit, (QStringList{"compute...", "$00000009"}));
    EXPECT_EQ(memo, QStringList{"compute crc:  file = " + prog +
                                ", type CrcType_is_16b,  crc_in = FFFA, crc_out = 1B08\r\n"});

    edit.clear();
    memo.clear();
    // Type 4 asks for 180252 bytes, so the same file now fails the size check and no CRC line
    // reaches the memo.
    ShowFirmwareSizeAndCrc(prog, {0, 0}, 4, toEdit, toMemo);
    EXPECT_EQ(edit, (QStringList{"compute...", ""}));
    EXPECT_TRUE(memo.isEmpty());
}
