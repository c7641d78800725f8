// Memory reads into files and image loads into target RAM, on a fake port.
#include "fakes/fifo_unblocker.h"
#include "fakes/frame_bytes.h"
#include "test_maintenance_fixture.h"

#include "link/crc_transaction.h"
#include "mainwindow/maintenance/maintenance_frames.h"
#include "platform/app_error.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace
{

// QByteArray copies the bytes here, so the result stays valid after the local vector is gone.
QByteArray simBytes(const BenchSim& sim, uint32_t adr, int n)
{
    const std::vector<uint8_t> b = sim.memBytes(adr, size_t(n));
    return QByteArray(reinterpret_cast<const char*>(b.data()), n);
}

} // namespace

// ---------------------------------------------------------------- frames

TEST(MaintenanceFrames, EachCommandOnTheWire)
{
    // One row runs a tool by its normal entry point and gives the complete frame expected for it:
    // 0x0A, the command code, the fields with the lowest byte first, and two closing bytes that
    // depend on the rest. Changing an argument in an action therefore changes the closing bytes as
    // well as the field.
    struct Row {
        const char* what;
        uint8_t code;
        std::function<void(MaintFixture&)> action;
        std::vector<uint8_t> frame;
    };
    const std::vector<Row> rows = {
        {"read memory",
         '4',
         [](MaintFixture& f) {
             uint32_t count = 0;
             f.tools.ReadRam(0xA0800, 0x1000, 0x1000, f.path("d.bin"), count);
         },
         {0x0A, 0x34, 0x00, 0x08, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x00, 0xBE, 0x49}},
        {"prepare load",
         ':',
         [](MaintFixture& f) {
             f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(0x1000)), 0xA0800, ikTms, 0x1000);
         },
         {0x0A, 0x3A, 0x00, 0x08, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x00, 0xF2, 0x29}},
        {"load data",
         '3',
         [](MaintFixture& f) {
             // With a block size of 4 the first data frame carries only the first four of the ten
             // file bytes, so the given head AA 08 12 34 is the whole payload.
             f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(10, {0xAA, 0x08, 0x12, 0x34})),
                                   0xA0000, ikTms, 4);
         },
         {0x0A, 0x33, 0xAA, 0x08, 0x12, 0x34, 0xA9, 0xD8}},
        {"flash",
         '7',
         [](MaintFixture& f) {
             f.sim.setMemWord(0xA0000, 0xAA08);
             // The "$" text is hexadecimal: 0x5000 appears in the frame as 00 50 00 00.
             f.host.texts["LengthLoad"] = "$00005000";
             f.tools.SpeedButton14Click();
         },
         {0x0A, 0x37, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x50, 0x00, 0x00, 0xC8, 0xCC}},
        {"start",
         '5',
         [](MaintFixture& f) {
             // The length does not appear in the start frame; its only field is the address
             // 0xA0000, sent as 00 00 0A 00.
             f.host.texts["LengthLoad"] = "$00005000";
             f.tools.SpeedButton13Click();
         },
         {0x0A, 0x35, 0x00, 0x00, 0x0A, 0x00, 0x8A, 0x15}},
        {"service function",
         '<',
         [](MaintFixture& f) {
             // 0x186A0 is 100000 and goes out as A0 86 01 00.
             f.host.texts["LengthLoadREprom"] = "$000186A0";
             f.tools.BitBtn21Click();
         },
         {0x0A, 0x3C, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x86, 0x01, 0x00, 0x06, 0x02,
          0x0E, 0xBD}},
    };
    for (const auto& row : rows) {
        // A new fixture for each row keeps frames, log and fields of one command out of the next.
        // Only the first frame with the row's code is compared, because a load goes on with
        // further blocks.
        MaintFixture f;
        row.action(f);
        const auto frames = f.framesOf(row.code);
        ASSERT_FALSE(frames.empty()) << row.what;
        EXPECT_EQ(frames.front(), row.frame) << row.what;
        EXPECT_FALSE(InsideE) << row.what;
    }
}

TEST(MaintenanceFrames, NumberTextsAndBlockRule)
{
    EXPECT_EQ(TextToInteger("$a0000"), 0xA0000);
    EXPECT_EQ(TextToInteger(" 4096 "), 4096);
    EXPECT_EQ(TextToInteger("0x1000"), 0x1000);
    EXPECT_EQ(TextToInteger("-2"), -2);
    // The result has to be wider than 32 signed bits, otherwise this would come back as -1.
    EXPECT_EQ(TextToInteger("$FFFFFFFF"), 0xFFFFFFFFll);
    // Spaces around a number are accepted but one inside it is not. A lone prefix, trailing
    // letters and a value of 2^32 are refused by exception as well.
    for (const char* bad : {"", "$", "12ab", "$100000000", "1 000"})
        EXPECT_THROW(TextToInteger(bad), AppError) << bad;

    // Odd sizes round down to whole 16-bit words, so 5 becomes 4 and 7 becomes 6 by the same rule
    // only if no larger minimum applies; anything below 2, negative values included, becomes 2.
    const std::pair<int64_t, int64_t> blocks[] = {{5, 4}, {1, 2}, {0, 2}, {-7, 2}, {7, 8}, {4096, 4096}};
    for (const auto& [in, out] : blocks)
        EXPECT_EQ(EvenReadBlock(in), out) << in;
}

// ---------------------------------------------------------------- ReadRam

TEST(ReadRam, BlocksLinesAndFile)
{
    MaintFixture f;
    const QByteArray want = MaintFixture::image(10, {1, 2, 3, 4});
    f.sim.storeMemBytes(0xA0000, reinterpret_cast<const uint8_t*>(want.constData()), 10);
    uint32_t count = 0;
    ASSERT_TRUE(f.tools.ReadRam(0xA0000, 10, 4, f.path("d.bin"), count));
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(MaintFixture::readFile(f.path("d.bin")), want);
    // Addresses count 16-bit words while lengths count bytes: 4 bytes at A0000 fill A0000 and
    // A0001, so the next block starts at A0002. The last block is the remaining 10 - 8 = 2 bytes,
    // a single word. The percentage is bytes done of the total, 4/10 and then 8/10, and the last
    // line has none.
    EXPECT_EQ(f.host.log, (QStringList{"Read memory : 0A0000 - 0A0001...Ok..| 40%",
                                       "Read memory : 0A0002 - 0A0003...Ok..| 80%",
                                       "Read memory : 0A0004 - 0A0004...Ok."}));
    const auto reads = f.framesOf('4');
    ASSERT_EQ(reads.size(), 3u);
    const uint32_t adr[] = {0xA0000, 0xA0002, 0xA0004}, len[] = {4, 4, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(le32(reads[size_t(i)], 2), adr[i]);
        EXPECT_EQ(le32(reads[size_t(i)], 6), len[i]);
    }
}

TEST(ReadRam, DefaultDumpPlan)
{
    MaintFixture f;
    uint32_t count = 0;
    ASSERT_TRUE(f.tools.ReadRam(0xA0000, 0x5E000, 0x1000, f.path("d.bin"), count));
    // 0x5E000 bytes in blocks of 0x1000 make 94 reads, one log line each. A block covers 0x800
    // words.
    ASSERT_EQ(f.host.log.size(), 94);
    EXPECT_EQ(f.host.log.front(), "Read memory : 0A0000 - 0A07FF...Ok..| 1%");
    // Entry 46 is the 47th block: it starts at A0000 + 46 * 0x800 = B7000, and 47 of 94 blocks are
    // 50%.
    EXPECT_EQ(f.host.log[46], "Read memory : 0B7000 - 0B77FF...Ok..| 50%");
    EXPECT_EQ(f.host.log.back(), "Read memory : 0CE800 - 0CEFFF...Ok.");
    EXPECT_EQ(QFileInfo(f.path("d.bin")).size(), 0x5E000);
}

TEST(ReadRam, FailuresInARow)
{
    // Each case arms one fault, then reads 10 bytes in blocks of 4, which takes three reads when
    // nothing goes wrong.
    struct Case {
        const char* what;
        std::function<void(MaintFixture&)> arm;
        bool result;
        QStringList mustHave;
        // Counts the read frames sent, retries included: ten silent ones plus three good blocks
        // make 13, and one bad CRC plus three make 4. The limit is on failures in a row, so the
        // eleventh ends the read.
        int reads;
    } cases[] = {
        {"eleven time-outs end the read",
         [](MaintFixture& f) { f.sim.faults().silent = {.count = SimFault::kAlways}; },
         false,
         {"1 Error TimeOut", "10 Error TimeOut", "11 Error TimeOut"},
         11},
        {"ten time-outs and a success reset the count",
         [](MaintFixture& f) { f.sim.faults().silent = {.count = 10}; },
         true,
         {"10 Error TimeOut"},
         13},
        {"a bad CRC is retried",
         [](MaintFixture& f) { f.sim.faults().badCrc = {.count = 1}; },
         true,
         {"1 Error CRC"},
         4},
        {"abort ends at once",
         [](MaintFixture& f) {
             f.sim.faults().silent = {.count = SimFault::kAlways};
             // The flag goes up while the tool waits for the reply, so the first frame is already
             // out and one read is counted.
             f.link.onPump = [] { AbortFlag = true; };
         },
         false,
         {"1 Error TimeOut", "Aborting!"},
         1},
        {"a lost port ends at once",
         [](MaintFixture& f) {
             // Returning true leaves the frame unanswered. The port is lost at the moment of
             // sending, so the tool finds out during its wait.
             f.intercept = [&f](const std::vector<uint8_t>&) {
                 f.link.port.setLost();
                 return true;
             };
         },
         false,
         {"1 Error TimeOut"},
         1},
    };
    for (const auto& c : cases) {
        MaintFixture f;
        c.arm(f);
        uint32_t count = 0;
        EXPECT_EQ(f.tools.ReadRam(0xA0000, 10, 4, f.path("d.bin"), count), c.result) << c.what;
        for (const auto& line : c.mustHave)
            EXPECT_TRUE(f.host.log.contains(line)) << c.what << ": " << line.toStdString();
        EXPECT_FALSE(f.host.log.contains("12 Error TimeOut")) << c.what;
        EXPECT_EQ(int(f.framesOf('4').size()), c.reads) << c.what;
        // The upper bound suits the cases without a loss too, where no such message is due; for
        // the lost port it shows that the message is not repeated.
        EXPECT_LE(f.link.dialogs.count(QString::fromUtf8(kPortLostText)), 1) << c.what;
    }
}

TEST(ReadRam, RefusesWhatCannotBeRead)
{
    MaintFixture f;
    // Starting from 7 shows that a refused read still sets the count to zero.
    uint32_t count = 7;
    // A zero length returns false, yet the output file is created and left empty.
    EXPECT_FALSE(f.tools.ReadRam(0xA0000, 0, 4, f.path("empty.bin"), count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(QFileInfo::exists(f.path("empty.bin")));
    EXPECT_EQ(QFileInfo(f.path("empty.bin")).size(), 0);

    // A block whose reply would overrun ReplyBuf is refused before anything is sent.
    EXPECT_FALSE(f.tools.ReadRam(0xA0000, 2'000'000, 1'000'000, f.path("big.bin"), count));
    EXPECT_TRUE(f.framesOf('4').empty());
    EXPECT_EQ(f.link.dialogs.shown.size(), 1u);
    EXPECT_TRUE(f.host.log.back().endsWith("Error !!!"));
    // ... but a short length in big blocks is one small read.
    EXPECT_TRUE(f.tools.ReadRam(0xA0000, 16, 1'000'000, f.path("small.bin"), count));
}

TEST(ReadRam, DumpButton)
{
    MaintFixture f;
    f.tools.now = [] { return QDateTime(QDate(2023, 5, 17), QTime(14, 3, 9)); };
    EXPECT_EQ(MaintenanceTools::DumpFileName(f.tools.now()), "2023_05_17 14_03_09.bin");
    EXPECT_EQ(JoinFolder("/tmp/dumps", "a.bin"), "/tmp/dumps/a.bin");
    EXPECT_EQ(JoinFolder("/tmp/dumps/", "a.bin"), "/tmp/dumps/a.bin");
    EXPECT_EQ(JoinFolder("", "a.bin"), AppDir + "a.bin"); // never the root

    f.host.texts["Length1"] = "10";
    f.host.texts["ESizeBlock"] = "5"; // odd: read in blocks of 4
    f.host.texts["DirectoryEdit1"] = "/tmp/dumps";
    f.link.dialogs.texts.push_back(f.path("dump")); // no extension: ".bin" is added
    f.tools.GetDButClick();
    EXPECT_TRUE(f.host.released.contains("GetDBut"));
    ASSERT_EQ(f.link.dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& asked = f.link.dialogs.fileRequests[0];
    EXPECT_EQ(asked.fileName, "/tmp/dumps/2023_05_17 14_03_09.bin");
    EXPECT_EQ(asked.filter, "Binar|*.bin|All|*.*");
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(asked.defaultExt, "bin");
    EXPECT_EQ(f.link.dialogs.messages().back(), "Прочитано 10 байт  в файл " + f.path("dump.bin"));
    ASSERT_EQ(f.framesOf('4').size(), 3u);
    EXPECT_EQ(le32(f.framesOf('4')[0], 6), 4u);

    // Failing part-way: the blocks read stay, and the user is told the file is short.
    MaintFixture g;
    g.host.texts["Length1"] = "10";
    g.host.texts["ESizeBlock"] = "4";
    int reads = 0;
    g.intercept = [&](const std::vector<uint8_t>&) { return ++reads > 1; };
    g.link.dialogs.texts.push_back(g.path("part.bin"));
    g.tools.GetDButClick();
    EXPECT_EQ(QFileInfo(g.path("part.bin")).size(), 4);
    EXPECT_TRUE(g.link.dialogs.messages().back().contains("неполный"));
    EXPECT_TRUE(g.host.log.back().contains("неполный"));
    EXPECT_FALSE(InsideE);

    // Cancelled dialog: nothing read.
    MaintFixture h;
    h.link.dialogs.texts.push_back(QString());
    h.tools.GetDButClick();
    EXPECT_TRUE(h.framesOf('4').empty());
}

// ---------------------------------------------------------------- LoadFileToRam

TEST(LoadFileToRam, BlockPlanAndLines)
{
    MaintFixture f;
    const QByteArray img = MaintFixture::image(10);
    // Emptied first, so the length found below must have been written by this load.
    f.host.texts["LengthLoad"] = "";
    EXPECT_TRUE(f.tools.LoadFileToRam(f.writeFile("i.bin", img), 0xA0000, ikTms, 4));
    // Each block is announced by a prepare step and then loaded, with one line for either step.
    // The block count is rounded up, 10 / 4 giving 3; addresses advance by words (2 per 4 bytes)
    // and the length is shown as hexadecimal bytes.
    EXPECT_EQ(f.host.log, (QStringList{"Prepare :: Adr = 0A0000 : 000004 : (1/3)...Ok.",
                                       "Load    :: Adr = 0A0000 : 000004 : (1/3)...Ok.",
                                       "Prepare :: Adr = 0A0002 : 000004 : (2/3)...Ok.",
                                       "Load    :: Adr = 0A0002 : 000004 : (2/3)...Ok.",
                                       "Prepare :: Adr = 0A0004 : 000002 : (3/3)...Ok.",
                                       "Load    :: Adr = 0A0004 : 000002 : (3/3)...Ok.", "Finish!"}));
    EXPECT_EQ(f.host.texts["LengthLoad"], "$0000000A");
    EXPECT_EQ(simBytes(f.sim, 0xA0000, 10), img); // word memory holds the file as it was

    // Default address and block size: the second block goes to A0800.
    MaintFixture g;
    g.host.log << "Load 2812: ";
    EXPECT_TRUE(
        g.tools.LoadFileToRam(g.writeFile("i.bin", MaintFixture::image(0x2800)), 0xA0000, ikTms, 0x1000));
    // 0x2800 bytes split into 0x1000, 0x1000 and 0x800. A full block is 0x800 words, hence the
    // starts A0000, A0800 and A1000.
    EXPECT_TRUE(g.host.log.contains("Prepare :: Adr = 0A0800 : 001000 : (2/3)...Ok."));
    EXPECT_TRUE(g.host.log.contains("Load    :: Adr = 0A1000 : 000800 : (3/3)...Ok."));

    // A multiple of the block size: exactly S / BlockSize blocks.
    MaintFixture h;
    EXPECT_TRUE(h.tools.LoadFileToRam(h.writeFile("i.bin", MaintFixture::image(12)), 0xA0000, ikTms, 4));
    EXPECT_EQ(h.framesOf('3').size(), 3u);
    EXPECT_EQ(h.linesStartingWith("Prepare"), 3);
}

TEST(LoadFileToRam, FileAndKindChecks)
{
    // The length is checked as well as the first two bytes. A wrong head stops the TMS and Xilinx
    // kinds unless full mode is on, in which case the message is still logged but the load
    // proceeds. The remote EEPROM kind accepts 00 09 or FF FF quietly and only warns about other
    // heads, even without full mode.
    struct Case {
        TImageKind kind;
        int size;
        std::vector<uint8_t> first;
        bool full;
        // Serves as both the expected return value and whether a prepare frame went out.
        bool sent;
        const char* appended; // to the head line, "" for nothing
    } cases[] = {
        {ikTms, 9, {0xAA, 0x08}, false, false, "!!! Длина файла неправильная! Error !!!"},
        {ikTms, 10, {0xAA, 0x08}, false, true, ""},
        {ikTms, 10, {0xAA, 0x09}, false, false, "!!! Формат файла TMS неправильный! Error !!!"},
        {ikTms, 10, {0xAA, 0x09}, true, true, "!!! Формат файла TMS неправильный! Error !!!"},
        {ikXilinx, 10, {0xFF, 0xFF}, false, true, ""},
        {ikXilinx, 10, {0xFF, 0xFE}, false, false, "!!! Формат файла Xilinx неправильный! Error !!!"},
        {ikXilinx, 10, {0xFF, 0xFE}, true, true, "!!! Формат файла Xilinx неправильный! Error !!!"},
        {ikRemoteEeprom, 10, {0x00, 0x09}, false, true, ""},
        {ikRemoteEeprom, 10, {0xFF, 0xFF}, false, true, ""},
        {ikRemoteEeprom, 10, {0x12, 0x34}, false, true, "!!! Формат файла Xilinx неправильный! Error !!!"},
    };
    for (const auto& c : cases) {
        MaintFixture f;
        f.host.full = c.full;
        f.tools.LoadFileToRam("", 0, c.kind, 4); // the head line's stand-in: "Name file?!"
        ASSERT_EQ(f.host.log, QStringList{"Name file?!"});
        QByteArray img = MaintFixture::image(c.size);
        img[0] = char(c.first[0]);
        img[1] = char(c.first[1]);
        const QString name = '"' + f.writeFile("i.bin", img) + '"'; // quotes are dropped
        const bool ok = f.tools.LoadFileToRam(name, 0xA0000, c.kind, 4);
        EXPECT_EQ(ok, c.sent) << c.kind << " " << c.size;
        EXPECT_EQ(!f.framesOf(':').empty(), c.sent) << c.kind << " " << c.size;
        EXPECT_EQ(f.host.log[0], QString("Name file?!") + QString::fromUtf8(c.appended))
            << c.kind << " " << c.size;
    }
}

// The image, verify and boot files are named in edits that the settings
// keep: a FIFO there held the window for ever, and /dev/zero passed for an
// empty image that the boot loader went on to send. Each reader takes a plain
// file only; anything else is refused with its name before anything goes out.
TEST(MaintenanceFiles, OnlyPlainFilesAreRead)
{
    MaintFixture f;
    const QString image = f.writeFile("i.bin", MaintFixture::image(100));
    FifoUnblocker fifo(f.path("fifo.bin"));
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(QDir().mkdir(f.path("folder.bin")));
    int32_t diff = 0;
    const struct {
        const char* what;
        std::function<void(const QString&)> read;
    } readers[] = {
        {"image load",
         [&](const QString& n) {
             f.host.texts["Filename2812"] = n;
             f.tools.SpeedButton10Click();
         }},
        {"verify",
         [&](const QString& n) {
             f.host.texts["Filename2812"] = n;
             f.tools.bbVerifyTMSClick();
         }},
        {"compare, first", [&](const QString& n) { f.tools.CompareFiles(n, image, 10, diff); }},
        {"compare, second", [&](const QString& n) { f.tools.CompareFiles(image, n, 10, diff); }},
        {"boot image",
         [&](const QString& n) {
             f.host.texts["Filename2812"] = n;
             f.tools.BitBtn11Click();
         }},
    };
    for (const QString& name : {f.path("fifo.bin"), QString("/dev/zero"), f.path("folder.bin")})
        for (const auto& r : readers) {
            f.link.port.clearWritten();
            try {
                r.read(name);
                ADD_FAILURE() << r.what << ": " << name.toStdString() << " was taken";
            } catch (const AppError& e) {
                EXPECT_TRUE(e.message().contains(name)) << r.what << ": " << e.message().toStdString();
            }
            EXPECT_TRUE(f.link.port.written.empty()) << r.what << ": " << name.toStdString();
            EXPECT_FALSE(InsideE) << r.what;
        }
}

TEST(LoadFileToRam, BlockSizesThatCannotBeSentAreRefused)
{
    // Zero and -2 are not positive, 3 would split a word, and 899994 is even but too large.
    // 4000000000 does not fit in 32 signed bits, so it must not be narrowed before the check.
    for (int64_t bad : {0ll, -2ll, 3ll, 899'994ll, 4'000'000'000ll}) {
        MaintFixture f;
        f.host.texts["ESizeBlock2"] = QString::number(bad);
        f.host.texts["Filename2812"] = f.writeFile("i.bin", MaintFixture::image(64));
        f.tools.SpeedButton10Click();
        // No frame of any kind may have left, not even a prepare.
        EXPECT_TRUE(f.seen.empty()) << bad;
        EXPECT_TRUE(f.host.log.back().endsWith("Error !!!")) << bad;
        EXPECT_EQ(f.link.dialogs.shown.size(), 1u) << bad;
        EXPECT_FALSE(f.host.isEnabled("BitBtn13")) << bad;
    }
    MaintFixture f;
    // Two bytes, one word, is the smallest block accepted: ten bytes give five data frames.
    EXPECT_TRUE(f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(10)), 0xA0000, ikTms, 2));
    EXPECT_EQ(f.framesOf('3').size(), 5u);
}

TEST(LoadFileToRam, NineTriesPerBlock)
{
    // The data frames of the first block go unanswered failN times.
    struct Case {
        // With 8 failures the ninth and last try succeeds; with 9 the load gives up.
        int failN;
        bool ok;
    } cases[] = {{1, true}, {8, true}, {9, false}};
    for (const auto& c : cases) {
        MaintFixture f;
        f.host.texts["Filename2812"] = f.writeFile("i.bin", MaintFixture::image(20));
        f.host.texts["ESizeBlock2"] = "10";
        // Preset to the opposite of the expected state, so the check below passes only if the load
        // itself switched the button.
        f.host.enabled["BitBtn13"] = !c.ok;
        int dataFrames = 0;
        // Byte 1 is the command code. Because of the short circuit the counter moves only on data
        // frames, and prepare frames are always answered.
        f.intercept = [&](const std::vector<uint8_t>& fr) { return fr[1] == '3' && ++dataFrames <= c.failN; };
        f.tools.SpeedButton10Click();
        EXPECT_EQ(f.host.log.contains("Finish!"), c.ok) << c.failN;
        EXPECT_EQ(f.host.isEnabled("BitBtn13"), c.ok) << c.failN;
        EXPECT_EQ(f.host.isEnabled("bbVerifyTMS"), c.ok) << c.failN;
        // One failure takes 2 tries and eight take 9; nine failures also stop at 9.
        const int tries = std::min(c.failN + 1, 9);
        // Every retry starts over with a prepare frame, so prepares equal tries. A successful load
        // adds one for the second block: 8 failures give 9 + 1 = 10.
        EXPECT_EQ(int(f.framesOf(':').size()), tries + (c.ok ? 1 : 0)) << c.failN;
        EXPECT_EQ(f.host.log.filter("Load    :: Adr = 0A0000").size(), tries) << c.failN;
        // Entry 0 is the head line, 1 the prepare line and 2 the first data try, which fails in
        // each of the cases.
        EXPECT_TRUE(f.host.log[2].endsWith("!!! Error !!! Code=1")) << c.failN;
        EXPECT_FALSE(InsideE);
    }

    // A partial load: the first block went in, the second failed nine times.
    MaintFixture f;
    f.host.texts["Filename2812"] = f.writeFile("i.bin", MaintFixture::image(20));
    f.host.texts["ESizeBlock2"] = "10";
    f.host.enabled["BitBtn13"] = true;
    int dataFrames = 0;
    f.intercept = [&](const std::vector<uint8_t>& fr) { return fr[1] == '3' && ++dataFrames > 1; };
    f.tools.SpeedButton10Click();
    // One good data frame for the first block plus nine failed tries for the second.
    EXPECT_EQ(dataFrames, 10);
    EXPECT_FALSE(f.host.log.contains("Finish!"));
    EXPECT_FALSE(f.host.isEnabled("BitBtn13"));
    EXPECT_FALSE(f.host.isEnabled("bbVerifyTMS"));
}

TEST(LoadFileToRam, RetryPauses)
{
    // One prepare frame and then one data frame go unanswered.
    MaintFixture f;
    int n = 0;
    // Frames are counted regardless of kind: 1 is the first prepare and 3 is the data frame that
    // follows the repeated prepare.
    f.intercept = [&](const std::vector<uint8_t>&) {
        ++n;
        return n == 1 || n == 3;
    };
    ASSERT_TRUE(f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(10)), 0xA0000, ikTms, 10));
    // prepare (no answer), prepare, data (no answer), prepare, data
    ASSERT_EQ(f.frameTimes.size(), 5u);
    const int64_t tick = 55;
    // Time between frame i - 1 and frame i, so i must start at 1.
    auto gap = [&](int i) { return f.frameTimes[size_t(i)] - f.frameTimes[size_t(i - 1)]; };
    // A failed prepare frame is sent again as soon as its 10-tick wait runs out.
    EXPECT_GE(gap(1), 10 * tick);
    EXPECT_LT(gap(1), 12 * tick);
    // After a good prepare frame, 5 ticks before the data frame.
    EXPECT_GE(gap(2), 5 * tick);
    EXPECT_LT(gap(2), 7 * tick);
    // A failed data frame: its 3 s first-byte wait, then 5 ticks.
    EXPECT_GE(gap(3), 54 * tick + 5 * tick);
    EXPECT_LT(gap(3), 57 * tick + 7 * tick);
    EXPECT_EQ(f.host.log[0], "Prepare :: Adr = 0A0000 : 00000A : (1/1)...!!! Error !!! Code=1");
    EXPECT_EQ(f.host.log[1], "Prepare :: Adr = 0A0000 : 00000A : (1/1)...Ok.");
    EXPECT_EQ(f.host.log[2], "Load    :: Adr = 0A0000 : 00000A : (1/1)...!!! Error !!! Code=1");
}

TEST(LoadFileToRam, AbortAndLostPortEndAtOnce)
{
    {
        MaintFixture f;
        f.host.texts["Filename2812"] = f.writeFile("i.bin", MaintFixture::image(40));
        f.host.texts["ESizeBlock2"] = "10";
        int frames = 0;
        // Blocks of 10 send prepare, data, prepare, data, so the fourth frame is the data of the
        // second block. The abort is raised only once that frame is out and waiting for its
        // answer.
        f.intercept = [&](const std::vector<uint8_t>&) { return ++frames >= 4; };
        f.link.onPump = [&] {
            if (frames >= 4)
                AbortFlag = true;
        };
        f.tools.SpeedButton10Click();
        // The code tells the causes apart: 3 here for an abort, 1 for a missing answer and 10 for
        // a lost port.
        EXPECT_TRUE(f.host.log.last().endsWith("!!! Error !!! Code=3"));
        EXPECT_FALSE(f.host.log.contains("Finish!"));
        EXPECT_FALSE(f.host.isEnabled("BitBtn13"));
        // No frame follows the aborted one, so there was neither a retry nor a third block.
        EXPECT_EQ(f.seen.size(), 4u);
    }
    {
        // A vanished device: one message, no retries, and "LockRS" is left unticked.
        MaintFixture f;
        // The lock is on before the load starts. If the load simply put back what it found, it
        // would be on again at the end, so finding it off shows that the loss has priority.
        f.host.setLockRS(true);
        f.intercept = [&](const std::vector<uint8_t>& fr) {
            if (fr[1] == '3')
                f.link.port.setLost();
            return fr[1] == '3';
        };
        EXPECT_FALSE(
            f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(40)), 0xA0000, ikTms, 10));
        EXPECT_EQ(f.framesOf('3').size(), 1u);
        EXPECT_EQ(f.link.dialogs.count(QString::fromUtf8(kPortLostText)), 1);
        EXPECT_TRUE(f.host.log.last().endsWith("Code=10"));
        EXPECT_FALSE(f.host.lockRS());
    }
    {
        // Otherwise "LockRS" is put back as the load found it.
        MaintFixture f;
        // The lock starts off here, so the load has to open the port for itself and close it
        // again.
        EXPECT_TRUE(f.tools.LoadFileToRam(f.writeFile("i.bin", MaintFixture::image(10)), 0xA0000, ikTms, 10));
        EXPECT_FALSE(f.host.lockRS());
        EXPECT_FALSE(f.link.port.isOpen());
    }
}

TEST(LoadFileToRam, ButtonsAndRemoteLength)
{
    MaintFixture f;
    f.host.texts["FilenameXilinx"] = f.writeFile("x.bin", MaintFixture::image(30, {0xFF, 0xFF}));
    f.tools.SpeedButton11Click();
    EXPECT_EQ(f.host.log.first(), "XILINX : ");
    EXPECT_TRUE(f.host.isEnabled("BitBtn15"));
    EXPECT_TRUE(f.host.isEnabled("bbVerifyXilinx"));

    // The remote EEPROM may only be programmed with the length of a complete load.
    f.host.texts["FilenameREprom"] = f.writeFile("r.bin", MaintFixture::image(0x20, {0x00, 0x09}));
    f.tools.BitBtn18Click();
    EXPECT_EQ(f.host.texts["LengthLoadREprom"], "$00000020");
    EXPECT_TRUE(f.host.log.contains("Load remote EEPROM: "));

    // Nine bytes is an odd length and is refused. The "$00000020" left by the previous load must
    // go too, or the EEPROM could be programmed with a length that does not belong to this file.
    f.host.texts["FilenameREprom"] = f.writeFile("short.bin", MaintFixture::image(9, {0x00, 0x09}));
    f.tools.BitBtn18Click();
    EXPECT_EQ(f.host.texts["LengthLoadREprom"], "");

    f.host.texts["FilenameREprom"] = f.writeFile("r.bin", MaintFixture::image(0x20, {0x00, 0x09}));
    // The image is valid this time but nothing answers; the fault stays armed for the rest of the
    // test.
    f.sim.faults().silent = {.count = SimFault::kAlways};
    f.tools.BitBtn18Click();
    EXPECT_EQ(f.host.texts["LengthLoadREprom"], "");

    // A missing image: the error goes to the window's boundary, the buttons are off, InsideE is clear.
    f.host.texts["Filename2812"] = f.path("missing.bin");
    // The exception passes through the click handler, which must still leave the load button
    // disabled and the busy flag clear on its way out.
    EXPECT_THROW(f.tools.SpeedButton10Click(), AppError);
    EXPECT_FALSE(f.host.isEnabled("BitBtn13"));
    EXPECT_FALSE(InsideE);

    // Busy: nothing at all.
    InsideE = true;
    const auto lines = f.host.log.size();
    f.tools.SpeedButton10Click();
    f.tools.BitBtn18Click();
    EXPECT_EQ(f.host.log.size(), lines);
    InsideE = false;
}
