// Flash, verify and start; the BIOS service functions, SEEPROM reads and the
// remote board's jumpers, on a fake port.
#include "fakes/frame_bytes.h"
#include "test_maintenance_fixture.h"

#include "platform/app_error.h"
#include "platform/ticks.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// Writes straight into the simulator's memory. No frame is sent, so the frame counts in the tests
// hold only what the tools themselves send.
void putImage(MaintFixture& f, uint32_t adr, const QByteArray& img)
{
    f.sim.storeMemBytes(adr, reinterpret_cast<const uint8_t*>(img.constData()), size_t(img.size()));
}

} // namespace

// ---------------------------------------------------------------- flash

TEST(Flash, ImageChecks)
{
    // The rule behind the rows: a wrong format in Limited mode ends the action without a question,
    // while in Full mode the operator's answer decides. "asked" tells whether the question
    // appears, "flashed" whether a '7' frame goes out.
    struct Case {
        const char* what;
        bool dsp;
        std::vector<uint8_t> head; // the image's first bytes in RAM at AdrLoad
        bool full;
        Dialogs::Answer answer;
        bool flashed;
        bool asked;
    } cases[] = {
        {"DSP image", true, {0xAA, 0x08}, false, Dialogs::Answer::No, true, false},
        {"DSP byte-swapped, Limited", true, {0x08, 0xAA}, false, Dialogs::Answer::Yes, false, false},
        {"DSP byte-swapped, Full, Yes", true, {0x08, 0xAA}, true, Dialogs::Answer::Yes, true, true},
        {"DSP byte-swapped, Full, No", true, {0x08, 0xAA}, true, Dialogs::Answer::No, false, true},
        {"FPGA image", false, {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99}, false, Dialogs::Answer::No, true, false},
        {"FPGA third word wrong",
         false,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x98},
         false,
         Dialogs::Answer::Yes,
         false,
         false},
        {"FPGA first word wrong, Full, Yes",
         false,
         {0xFE, 0xFF, 0xFF, 0xFF, 0x55, 0x99},
         true,
         Dialogs::Answer::Yes,
         true,
         true},
    };
    for (const auto& c : cases) {
        MaintFixture f;
        f.host.full = c.full;
        f.host.texts["LengthLoad"] = "$00001000";
        // An answer is queued even where no question is expected, and it is the one that would
        // turn the result round: No for the good images, Yes for the Limited refusals. A needless
        // question would therefore change "flashed" too.
        f.link.dialogs.answers.push_back(c.answer);
        f.sim.storeMemBytes(0xA0000, c.head.data(), c.head.size());
        if (c.dsp)
            f.tools.SpeedButton14Click();
        else
            f.tools.BitBtn15Click();
        const auto flashes = f.framesOf('7');
        EXPECT_EQ(flashes.size(), c.flashed ? 1u : 0u) << c.what;
        EXPECT_EQ(f.link.dialogs.count("Ошибка формата данных! Точно нужно прошивать?"), c.asked ? 1 : 0)
            << c.what;
        // Checking a DSP image takes one memory read, an FPGA image two. Both FPGA reads are made
        // even when the first word is already wrong, as the last row shows.
        const int reads = int(f.framesOf('8').size());
        EXPECT_EQ(reads, c.dsp ? 1 : 2) << c.what;
        const QString formatText = c.dsp ? "!!! Формат файла TMS неправильный! Error !!!"
                                         : "!!! Формат файла Xilinx неправильный! Error !!!";
        // In Full mode the format error is logged even if the operator then says Yes, so a flashed
        // image can still count as wrong here.
        const bool wrong = c.asked || !c.flashed;
        // The format error is joined to the line of the last check read, which is log entry 0 for
        // the DSP and 1 for the FPGA.
        EXPECT_EQ(f.host.log[reads - 1], "Read data...Ok." + (wrong ? formatText : QString())) << c.what;
        if (c.flashed) {
            EXPECT_EQ(f.host.log.last(), "Flash...Ok.") << c.what;
            // The flash frame carries the destination at byte 6 and the length at byte 10, both
            // little-endian. The destinations are the fixture's AdrFlash2812 and AdrFlashXilinx,
            // the length is LengthLoad.
            EXPECT_EQ(le32(flashes[0], 6), c.dsp ? 0x110000u : 0x130000u) << c.what;
            EXPECT_EQ(le32(flashes[0], 10), 0x1000u) << c.what;
        }
        EXPECT_FALSE(InsideE);
    }

    // A check word that cannot be read ends the action with the word read's own text.
    MaintFixture f;
    f.host.texts["LengthLoad"] = "$00001000";
    f.sim.faults().silent = {.count = SimFault::kAlways};
    f.tools.SpeedButton14Click();
    EXPECT_EQ(f.host.log, QStringList{"Read data...c=1 r=0!!! Error !!!"});
}

TEST(Flash, DspRoomEndsBelowTheFpgaImage)
{
    // Addresses count 16-bit words. From 0x110000 to the FPGA image at 0x130000 there are 0x20000
    // words, which is 0x40000 bytes. A length of exactly $40000 is already refused; $3FFFF is the
    // longest accepted.
    const std::pair<const char*, bool> cases[] = {
        {"$0003FFFF", true}, {"$00040000", false}, {"$0003FFFE", true}};
    for (const auto& [length, fits] : cases) {
        MaintFixture f;
        // A header the format check accepts, so that the length alone decides.
        f.sim.setMemWord(0xA0000, 0xAA08);
        f.host.texts["LengthLoad"] = length;
        f.tools.SpeedButton14Click();
        EXPECT_EQ(f.framesOf('7').size(), fits ? 1u : 0u) << length;
        // The size message follows "Read data...Ok.", so the length is checked after the format
        // has been read and found right.
        EXPECT_EQ(f.host.log.contains(
                      "Read data...Ok.!!! Размер файла TMS превышает предельный = $40000 байт! Error !!!"),
                  !fits)
            << length;
    }
}

TEST(Flash, VerifyAfterFlashEvenWhenItFailed)
{
    MaintFixture f;
    const QByteArray img = MaintFixture::image(20000);
    // 20,000 bytes is $4E20, the value of LengthLoad below. It is not a multiple of the 8,192-byte
    // block, so the last read is a short one.
    f.host.texts["Filename2812"] = f.writeFile("tms.bin", img);
    f.host.texts["LengthLoad"] = "$00004E20";
    f.host.checks["cbAddFlashInfoTMS"] = true;
    // If the field were used here, $100 would split the image into 79 reads instead of the 3
    // expected below.
    f.host.texts["ESizeBlock2"] = "$100"; // the flash's own verify ignores it
    putImage(f, 0xA0000, img);
    putImage(f, 0x110000, img); // what an earlier flash left there
    // The simulator takes the flash frame in but its reply is held back, so the tool sees a failed
    // flash. The verify must still run and judge by what it reads from the flash.
    f.intercept = [](const std::vector<uint8_t>& fr) { return fr[1] == '7'; };
    f.tools.SpeedButton14Click();
    EXPECT_TRUE(f.host.log.contains("Flash...!!! Error !!!"));
    EXPECT_TRUE(f.host.log.contains("Проверка прошивки..."));
    // A read frame has its address at byte 2 and its length in bytes at byte 6. The address counts
    // words, so an 8,192-byte block moves it by 4,096. The third read takes the rest: 20000 -
    // 16384 = 3616 bytes.
    const auto reads = f.framesOf('4');
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(le32(reads[0], 2), 0x110000u);
    EXPECT_EQ(le32(reads[0], 6), 8192u);
    EXPECT_EQ(le32(reads[1], 2), 0x110000u + 4096);
    EXPECT_EQ(le32(reads[2], 6), 20000u - 2 * 8192);
    EXPECT_TRUE(f.host.log.last().endsWith("Ok....байт : 20000...Verify Ok."))
        << f.host.log.last().toStdString();
    EXPECT_EQ(MaintFixture::readFile(AppDir + "verify.bin"), img);
}

TEST(Flash, VerifyButtons)
{
    // The DSP button takes its block from ESizeBlock2, and a 5 there becomes 4, so that a block
    // holds whole 16-bit words. The FPGA button keeps to 8,192 whatever the field says.
    struct Case {
        bool dsp;
        const char* blockField;
        uint32_t block;
    } cases[] = {{true, "5", 4}, {true, "$1000", 0x1000}, {false, "5", 8192}};
    for (const auto& c : cases) {
        MaintFixture f;
        const QByteArray img = MaintFixture::image(9000);
        f.host.texts[c.dsp ? "Filename2812" : "FilenameXilinx"] = f.writeFile("img.bin", img);
        f.host.texts["ESizeBlock2"] = c.blockField;
        QByteArray inFlash = img;
        // Bytes 10 and 11 share one word, so a total of 3 shows that errors are counted by byte.
        // Byte 8999 is the last, which proves that the comparison reaches the end of the image.
        for (int i : {10, 11, 8999})
            inFlash[i] = char(~inFlash[i]);
        putImage(f, c.dsp ? 0x110000 : 0x130000, inFlash);
        if (c.dsp)
            f.tools.bbVerifyTMSClick();
        else
            f.tools.bbVerifyXilinxClick();
        EXPECT_EQ(f.host.log.first(), "Verify Flash...");
        // Only the first read shows the block size reliably, since the last one may be shorter.
        EXPECT_EQ(le32(f.framesOf('4').front(), 6), c.block);
        EXPECT_TRUE(f.host.log.last().endsWith("...байт : 9000...Verify Error!!!  Errors : 3"))
            << f.host.log.last().toStdString();
    }

    // No image named: "Name file?!" and the length error, nothing read.
    MaintFixture f;
    f.tools.bbVerifyTMSClick();
    EXPECT_EQ(f.host.log, (QStringList{"Name file?!", "Ошибка длины файла!!! "}));
    EXPECT_TRUE(f.seen.empty());
}

TEST(Flash, VerifyFileIsCreatedAnew)
{
    // A link planted where the scratch file goes must not redirect the read-back.
    MaintFixture f;
    const QString victim = f.writeFile("victim.txt", "keep me");
    // AppDir is the fixture's temporary folder, so this is the very path the verify writes to.
    // Without the link the checks below would pass for nothing, hence the assert.
    ASSERT_TRUE(QFile::link(victim, AppDir + "verify.bin"));
    const QByteArray img = MaintFixture::image(100);
    f.host.texts["Filename2812"] = f.writeFile("tms.bin", img);
    putImage(f, 0x110000, img);
    f.tools.bbVerifyTMSClick();
    // Writing through the link would replace this text. The old entry has to be removed and a
    // regular file made in its place, which the next two checks confirm.
    EXPECT_EQ(MaintFixture::readFile(victim), "keep me");
    EXPECT_FALSE(QFileInfo(AppDir + "verify.bin").isSymLink());
    EXPECT_EQ(MaintFixture::readFile(AppDir + "verify.bin"), img);
    EXPECT_TRUE(f.host.log.last().endsWith("Verify Ok."));

    // A read-back that fails says so and compares nothing.
    MaintFixture g;
    g.host.texts["Filename2812"] = g.writeFile("tms.bin", img);
    // With the controller silent there are no bytes to compare, so the last line must report the
    // failed read and not an error count.
    g.sim.faults().silent = {.count = SimFault::kAlways};
    g.tools.bbVerifyTMSClick();
    EXPECT_EQ(g.host.log.last(), "Ошибка проверки. Неудачное чтение!!!");
}

TEST(Flash, CompareFiles)
{
    MaintFixture f;
    const QByteArray a = MaintFixture::image(100);
    QByteArray b = a;
    // The places are chosen for the lengths compared: 100 bytes cover all three differences, while
    // 50 bytes cover offsets 0 to 49 and so only the first.
    for (int i : {0, 50, 99})
        b[i] = char(b[i] ^ 1);
    // The third file is one byte short of the 100 compared, the smallest shortage that must be
    // reported.
    const QString fa = f.writeFile("a.bin", a), fb = f.writeFile("b.bin", b),
                  fs = f.writeFile("s.bin", a.left(99));
    // A missing name or a short file gives false with a count of 0, so the logged line is what
    // tells it from a real mismatch. A length of 0 makes any two named files equal, and a name in
    // quotes is accepted.
    struct Case {
        QString one, two;
        uint32_t n;
        bool same;
        int32_t diff;
        QString line; // the line added, "" for none
    } cases[] = {
        {fa, fa, 100, true, 0, ""},
        {fa, '"' + fb + '"', 100, false, 3, ""},
        {fa, fb, 50, false, 1, ""},
        {fa, fs, 100, false, 0, "Length file 2?!"},
        {fs, fa, 100, false, 0, "Length file 1?!"},
        {fa, fs, 0, true, 0, ""},
        {"", fa, 10, false, 0, "Name file 1?!"},
        {fa, "", 10, false, 0, "Name file 2?!"},
    };
    for (const auto& c : cases) {
        f.host.log.clear();
        // Starting from -1 shows that CompareFiles sets the count on every path, also when it
        // gives up before comparing.
        int32_t diff = -1;
        EXPECT_EQ(f.tools.CompareFiles(c.one, c.two, c.n, diff), c.same) << c.n;
        EXPECT_EQ(diff, c.diff) << c.n;
        EXPECT_EQ(f.host.log, c.line.isEmpty() ? QStringList{} : QStringList{c.line}) << c.n;
    }
}

TEST(Flash, StartAndBoardType)
{
    MaintFixture f;
    f.tools.SpeedButton13Click(); // no image length yet: nothing
    EXPECT_TRUE(f.seen.empty());
    f.host.texts["LengthLoad"] = "$00000100";
    f.tools.SpeedButton13Click();
    EXPECT_EQ(f.host.log, QStringList{"Run TMS...Ok."});
    // The start address is the one in AdrLoad, where the image was loaded, not the flash address.
    EXPECT_EQ(f.sim.starts(), std::vector<uint32_t>{0xA0000});

    // The board type moves the load address and swaps two groups of controls: flash verification
    // goes, the SEEPROM controls appear. Going back to 0 must undo both.
    f.host.setItemIndex("FlashTMSAdr", 1);
    EXPECT_EQ(f.host.texts["AdrLoad"], "$200000");
    for (const char* c : {"BitBtn13", "bbVerifyTMS", "cbAddFlashInfoTMS", "Label3", "AdrFlash2812"})
        EXPECT_FALSE(f.host.isVisible(c)) << c;
    for (const char* c : {"Label8", "ADRSEEPROM", "BitBtn17"})
        EXPECT_TRUE(f.host.isVisible(c)) << c;
    f.host.setItemIndex("FlashTMSAdr", 0);
    EXPECT_EQ(f.host.texts["AdrLoad"], "$a0000");
    EXPECT_TRUE(f.host.isVisible("BitBtn13"));
    EXPECT_FALSE(f.host.isVisible("BitBtn17"));

    f.sim.faults().silent = {.count = SimFault::kAlways};
    f.tools.SpeedButton13Click();
    EXPECT_EQ(f.host.log.last(), "Run TMS...!!! Error !!!");
}

// ---------------------------------------------------------------- BIOS

TEST(ExtendBios, FunctionsArgumentsAndTimeOuts)
{
    // func and value are bytes 14 and 15 of the '<' frame; p1 to p3 are little-endian at 2, 6 and
    // 10. A tick is 55 ms, so 182 ticks are about 10 seconds. Functions whose wait depends on a
    // length get far more.
    struct Case {
        const char* what;
        std::function<void(MaintenanceTools&)> click;
        uint8_t func, value;
        uint32_t p1, p2, p3;
        int64_t waitTicks; // of the first reply byte
    } cases[] = {
        {"BitBtn7", [](MaintenanceTools& t) { t.BitBtn7Click(); }, 1, 0, 0, 0, 0, 182},
        {"BitBtn8", [](MaintenanceTools& t) { t.BitBtn8Click(); }, 2, 0, 0, 0, 0, 182},
        {"BitBtn10", [](MaintenanceTools& t) { t.BitBtn10Click(); }, 3, 0, 0, 0, 0, 182},
        {"BitBtn17", [](MaintenanceTools& t) { t.BitBtn17Click(); }, 4, 0, 0x10, 0xA0000, 0x1234, 10},
        {"BitBtn19", [](MaintenanceTools& t) { t.BitBtn19Click(); }, 8, 0, 0, 0, 0, 182},
        {"BitBtn26", [](MaintenanceTools& t) { t.BitBtn26Click(); }, 9, 0, 0, 0, 0, 182},
        // 100,000 bytes: 1,003 seconds
        {"BitBtn21", [](MaintenanceTools& t) { t.BitBtn21Click(); }, 6, 2, 0xA0000, 0x20, 100000,
         SecsToTicks(1003)},
        {"BitBtn29", [](MaintenanceTools& t) { t.BitBtn29Click(); }, 10, 2, 0xA0000, 0x20, 100000,
         SecsToTicks(1003)},
        {"bbVerifySP2", [](MaintenanceTools& t) { t.bbVerifySP2Click(); }, 17, 2, 0xA0000, 0x20, 100000,
         SecsToTicks(1003)},
        // Length1 of 100,000: 53 seconds; SEEPROM address, RAM address, length
        {"SpeedButton3", [](MaintenanceTools& t) { t.SpeedButton3Click(); }, 7, 2, 0x40, 0xA0000, 100000,
         SecsToTicks(53)},
        {"SpeedButton2", [](MaintenanceTools& t) { t.SpeedButton2Click(); }, 5, 0, 0x40, 0xA0000, 100000, 10},
    };
    for (const auto& c : cases) {
        MaintFixture f;
        // The fields hold different values, so parameters passed in the wrong order show up. Both
        // notations are covered: $186A0 and 100000 are the same number.
        f.host.texts["ADRSEEPROM"] = "$10";
        f.host.texts["LengthLoad"] = "$1234";
        f.host.texts["AdrStartEEPROM"] = "$20";
        f.host.texts["LengthLoadREprom"] = "$000186A0";
        f.host.texts["Start2"] = "$40";
        f.host.texts["Length1"] = "100000";
        // With no reply, the click returns only when its wait for the first byte runs out, which
        // lets the test measure that wait. The frame is still recorded.
        f.sim.faults().silent = {.count = SimFault::kAlways};
        c.click(f.tools);
        const auto frames = f.framesOf('<');
        ASSERT_EQ(frames.size(), 1u) << c.what;
        const auto& fr = frames[0];
        EXPECT_EQ(fr[14], c.func) << c.what;
        EXPECT_EQ(fr[15], c.value) << c.what;
        EXPECT_EQ(le32(fr, 2), c.p1) << c.what;
        EXPECT_EQ(le32(fr, 6), c.p2) << c.what;
        EXPECT_EQ(le32(fr, 10), c.p3) << c.what;
        EXPECT_EQ(f.host.log.first(), QString("ExtendBios № %1...!!! Error !!!").arg(c.func)) << c.what;
        // The first byte is waited for between N and N + 1 ticks.
        const int64_t waited = f.link.clock.nowMs() - f.frameTimes[0];
        // For 10 ticks this allows 550 ms up to but not including 660 ms, one tick more than the
        // wait itself needs. The clock is manual, so the long waits cost no real time.
        EXPECT_GE(waited, c.waitTicks * 55) << c.what;
        EXPECT_LT(waited, (c.waitTicks + 2) * 55) << c.what;
        // A failed copy is not followed by a read of stale RAM.
        EXPECT_TRUE(f.framesOf('4').empty()) << c.what;
        EXPECT_FALSE(InsideE) << c.what;
    }
}

TEST(ExtendBios, ResultsBusyAndMissingLength)
{
    MaintFixture f;
    f.host.texts["LengthLoadREprom"] = "$000186A0";
    // The three scripted results are logged in this order: written, errors, repeated writes.
    f.sim.bios().scripted[6] = {25, 0, 1};
    f.tools.BitBtn21Click();
    EXPECT_EQ(f.host.log, (QStringList{"ExtendBios № 6...Ok.", "Записано удачно: 25", "Ошибок : 0",
                                       "Повторные записи: 1"}));

    // The 7s are markers: a refused call must return 1 and leave the caller's results alone.
    int32_t r1 = 7, r2 = 7, r3 = 7;
    // InsideE is the flag shared by all port actions. The test sets it by hand and has to clear it
    // by hand, or the later clicks would be refused too.
    InsideE = true; // a memory read in progress
    EXPECT_EQ(f.tools.ExtendBios(8, 0, 10, r1, r2, r3), 1);
    f.tools.BitBtn19Click();
    f.tools.BitBtn21Click();
    InsideE = false;
    EXPECT_EQ(r1, 7);
    // Still the one frame and the four log lines of the first click: a busy port makes the buttons
    // do nothing, without a message.
    EXPECT_EQ(f.framesOf('<').size(), 1u);
    EXPECT_EQ(f.host.log.size(), 4);

    // No remote image loaded: a line, no conversion error, nothing sent.
    f.host.texts["LengthLoadREprom"] = "";
    f.tools.bbVerifySP2Click();
    EXPECT_EQ(f.framesOf('<').size(), 1u);
    EXPECT_TRUE(f.host.log.last().endsWith("Error !!!"));
    EXPECT_TRUE(f.link.dialogs.shown.empty());

    // A field that is not a number: the conversion error, InsideE clear again.
    f.host.texts["ADRSEEPROM"] = "$";
    // The "$" has no digits after it. If the exception left InsideE set, every later port action
    // would be turned away as busy.
    EXPECT_THROW(f.tools.BitBtn17Click(), AppError);
    EXPECT_FALSE(InsideE);
}

// ---------------------------------------------------------------- SEEPROM reads

TEST(SeepromRead, CopyWaitReadAndFile)
{
    // The read takes two steps: function 5 copies the SEEPROM into the controller's RAM, then an
    // ordinary memory read fetches it. The 10 in the file name is AdrCon from the fixture.
    MaintFixture f;
    f.host.texts["Length1"] = "16";
    f.host.texts["Start2"] = "0";
    f.sim.bios().seeprom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool heldThroughout = true;
    // The intercept serves only as a probe here: it returns false, so the simulator answers as
    // usual. One frame sent with InsideE clear makes the result false for good.
    f.intercept = [&](const std::vector<uint8_t>&) {
        heldThroughout &= InsideE;
        return false;
    };
    // Another action clicked while the sequence waits must not get the port.
    f.link.onPump = [&] { f.tools.BitBtn19Click(); };
    f.tools.SpeedButton2Click();
    const QString file = f.path("eeprom10.bin");
    EXPECT_EQ(f.host.log, (QStringList{"ExtendBios № 5...Ok.", "Read eeprom...Ok."}));
    EXPECT_EQ(MaintFixture::readFile(file),
              QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"));
    EXPECT_EQ(f.link.dialogs.messages(), QStringList{"Прочитано 16 байт  в файл " + file});
    EXPECT_TRUE(f.host.released.contains("SpeedButton2"));
    EXPECT_TRUE(heldThroughout);
    // The copy and the read, nothing else: the clicks made while the sequence was waiting sent no
    // frame.
    EXPECT_EQ(f.seen.size(), 2u);
    ASSERT_EQ(f.frameTimes.size(), 2u);
    // 54 ticks of 55 ms are 2,970 ms. Reading sooner would risk fetching RAM before the copy is
    // complete.
    EXPECT_GE(f.frameTimes[1] - f.frameTimes[0], 54 * 55); // the controller's 3 s to copy

    // The remote EEPROM: no wait, its own file, the count it reports.
    MaintFixture g;
    g.host.texts["Length1"] = "8";
    // Slot 2 matches the value byte 2 that function 7 sends in the test of arguments above.
    g.sim.bios().remoteEeprom[2] = {9, 8, 7, 6, 5, 4, 3, 2};
    g.tools.SpeedButton3Click();
    EXPECT_EQ(g.host.log, (QStringList{"ExtendBios № 7...Ok.", "Прочитано удачно: 8", "Read eeprom...Ok."}));
    EXPECT_EQ(MaintFixture::readFile(g.path("r_eeprom10.bin")),
              QByteArray("\x09\x08\x07\x06\x05\x04\x03\x02"));
    // Function 7 replies with its count once the bytes are read, so the RAM can be fetched without
    // the fixed wait.
    EXPECT_LT(g.frameTimes[1] - g.frameTimes[0], 54 * 55);
    EXPECT_TRUE(g.host.released.contains("SpeedButton3"));
}

TEST(SeepromRead, FailedReadsAreNotAnnounced)
{
    // A bad CRC: the bytes are not the EEPROM's, so the file stays empty and nothing says "Прочитано".
    MaintFixture f;
    f.host.texts["Length1"] = "16";
    // The older dump must not survive a failed read, where it could be taken for the new one. The
    // size of 0 below shows that it was cleared.
    f.writeFile("eeprom10.bin", "an older dump");
    int n = 0;
    // The fixture calls this after the simulator has already made its reply to the current frame.
    // A fault set on frame 1, the copy, therefore hits the reply to frame 2.
    f.intercept = [&](const std::vector<uint8_t>&) {
        if (++n == 1) // the next reply, the read's
            f.sim.faults().badCrc = {.count = 1};
        return false;
    };
    f.tools.SpeedButton2Click();
    EXPECT_EQ(f.host.log,
              (QStringList{"ExtendBios № 5...Ok.", "Read eeprom...!!! Error !!!", "1 Error CRC"}));
    EXPECT_EQ(QFileInfo(f.path("eeprom10.bin")).size(), 0);
    EXPECT_TRUE(f.link.dialogs.shown.empty());

    // Too long for one reply: refused before anything is sent.
    MaintFixture g;
    // The two clicks give one dialog each. The length is checked ahead of the copy, so not even
    // the BIOS frame goes out.
    g.host.texts["Length1"] = "899998";
    g.tools.SpeedButton2Click();
    g.tools.SpeedButton3Click();
    EXPECT_TRUE(g.seen.empty());
    EXPECT_EQ(g.link.dialogs.shown.size(), 2u);
    EXPECT_FALSE(InsideE);

    // Length 0: the remote read does nothing at all.
    MaintFixture h;
    h.host.texts["Length1"] = "0";
    h.tools.SpeedButton3Click();
    EXPECT_TRUE(h.seen.empty());
}

// ---------------------------------------------------------------- jumpers

TEST(Jumpers, AddressAndBoxesFollowEachOther)
{
    MaintFixture f;
    // Passing through 3 makes the 2 a real change, whatever value the field held before.
    f.host.setValue("AdrREprom", 3);
    f.host.setValue("AdrREprom", 2);
    // The jumpers are inverted bits: JMPk is On where bit k-1 of the address is 0. Address 2 is
    // binary 0010, so only JMP2 is Off.
    EXPECT_TRUE(f.host.checked("cbJMP1"));
    EXPECT_FALSE(f.host.checked("cbJMP2"));
    EXPECT_TRUE(f.host.checked("cbJMP3"));
    EXPECT_TRUE(f.host.checked("cbJMP4"));
    EXPECT_EQ(f.host.texts["cbJMP1"], "JMP1 (On)");
    EXPECT_EQ(f.host.texts["cbJMP2"], "JMP2 (Off)");
    EXPECT_EQ(f.host.texts["cbJMP3"], "JMP3 (On)");
    EXPECT_EQ(f.host.texts["cbJMP4"], "JMP4 (On)");
    // Setting the boxes from the address can fire their own handlers, which would compute an
    // address from half-updated boxes.
    EXPECT_EQ(f.host.value("AdrREprom"), 2); // the boxes did not drive it back

    for (int k = 1; k <= 4; ++k)
        f.host.setChecked(QString("cbJMP%1").arg(k), false);
    // All four boxes off set every bit: 1 + 2 + 4 + 8 = 15. All on give 0.
    EXPECT_EQ(f.host.value("AdrREprom"), 15);
    for (int k = 1; k <= 4; ++k)
        f.host.setChecked(QString("cbJMP%1").arg(k), true);
    EXPECT_EQ(f.host.value("AdrREprom"), 0);
    EXPECT_EQ(f.host.texts["cbJMP4"], "JMP4 (On)");
}
