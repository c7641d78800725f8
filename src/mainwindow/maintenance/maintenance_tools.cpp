#include "maintenance_tools.h"

#include "maintenance_files.h"
#include "maintenance_frames.h"

#include "link/crc_transaction.h"
#include "link/pauses.h"
#include "link/varvar.h"
#include "link/word_tab.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/ticks.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace
{

const char* const kTmsFormatText = "!!! Формат файла TMS неправильный! Error !!!";
const char* const kXilinxFormatText = "!!! Формат файла Xilinx неправильный! Error !!!";
const char* const kDumpFilter = "Binar|*.bin|All|*.*";

// Read block in bytes for the check that follows flashing, for both kinds of image, and for the
// Xilinx verify button.
constexpr uint32_t kXilinxVerifyBlock = 8192;

// The word read of the word tab logs into Memo1; its line becomes the line
// that the flash check appends its verdict to.
class HostLineLog : public LineLog
{
  public:
    // Keeps references to the host and to the caller's memo line, so both must outlive this
    // object.
    HostLineLog(MainHost& host, MainHost::LogLine& memoLine) : host_(host), memoLine_(memoLine) {}
    int64_t addLine(const QString& text) override
    {
        memoLine_ = host_.addLog(text);
        return memoLine_;
    }
    void appendToLine(int64_t line, const QString& text) override { host_.appendLog(line, text); }

  private:
    MainHost& host_;
    MainHost::LogLine& memoLine_;
};

QString utf8(const char* s)
{
    return QString::fromUtf8(s);
}

// A block size far beyond any buffer is still refused by the read, not wrapped to a small one.
uint32_t clampBlock(int64_t b)
{
    // The upper bound is even, so the rounding in readRamInto leaves it unchanged.
    return uint32_t(std::clamp<int64_t>(b, 0, 0xFFFFFFFE));
}

} // namespace

// Puts "LockRS" back as the loader found it. After a lost port the transaction
// has unticked it on purpose: ticking it again would only try to reopen a
// device that is gone.
struct MaintenanceTools::LockRsRestore {
    MainHost& host;
    bool saved;
    // A reference, not a copy: loadFile sets the flag after this object is built, and the
    // destructor must see the final value.
    const bool& portLost;
    ~LockRsRestore()
    {
        if (saved && portLost)
            return;
        // An exception must not leave a destructor, least of all while another one is unwinding
        // the stack, so the error ends in a message box.
        try {
            if (host.lockRS() != saved)
                host.setLockRS(saved);
        } catch (const std::exception& e) {
            dialogs().message(ErrorMessage(e));
        }
    }
};

MaintenanceTools::MaintenanceTools(MainHost& host) : host_(host) {}

// Makes the new line the target of later appendMemo calls. MemoLineIndex mirrors it as a 32-bit
// number and has to be kept in step.
MainHost::LogLine MaintenanceTools::addMemoLine(const QString& text)
{
    memoLine_ = host_.addLog(text);
    MemoLineIndex = int32_t(memoLine_);
    return memoLine_;
}

void MaintenanceTools::appendMemo(const QString& text)
{
    host_.appendLog(memoLine_, text);
}

// May return a negative number; callers either clamp it or let loadFile refuse it.
int64_t MaintenanceTools::fieldInteger(const QString& component)
{
    return TextToInteger(host_.text(component));
}

uint32_t MaintenanceTools::fieldWord(const QString& component)
{
    const QString text = host_.text(component);
    const int64_t v = TextToInteger(text);
    // Addresses and lengths of the controller are unsigned; a negative one
    // would become a length of gigabytes.
    if (v < 0)
        throw AppError(QStringLiteral("'%1' is not a valid unsigned value").arg(text));
    // TextToInteger has already thrown for magnitudes beyond 32 bits, so this cast loses nothing:
    // "$a0000" gives 655360.
    return uint32_t(v);
}

// The address goes out as one byte, so it is clamped instead of wrapped: 300 becomes 255, not 44.
uint8_t MaintenanceTools::deviceAddress()
{
    return uint8_t(std::clamp<int64_t>(RoundHalfEven(host_.value(QStringLiteral("AdrREprom"))), 0, 255));
}

// Fixed widths with leading zeros, from year down to second, make the names sort by time.
QString MaintenanceTools::DumpFileName(const QDateTime& at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    return QString::asprintf("%4.4d_%2.2d_%2.2d %2.2d_%2.2d_%2.2d.bin", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

// ---------------------------------------------------------------- memory reads

bool MaintenanceTools::ReadRam(uint32_t Start, uint32_t Length, uint32_t BlockSize, const QString& FileName,
                               uint32_t& Count)
{
    // The path is the one the user chose, so a link there is not replaced, unlike with the verify
    // file.
    return readRamInto(Start, Length, BlockSize, FileName, Count, false);
}

bool MaintenanceTools::readRamInto(uint32_t start, uint32_t length, uint32_t blockSize,
                                   const QString& fileName, uint32_t& count, bool freshFile)
{
    count = 0;
    readRefused_ = false;
    readAborted_ = false;
    // The controller moves whole words: an odd block would make the next
    // block start half a word early and read a byte twice.
    const int64_t block = EvenReadBlock(blockSize);
    if (std::min<int64_t>(length, block) > kMaxReadBlock) {
        readRefused_ = true;
        const QString text =
            QStringLiteral("Блок чтения %1 байт не помещается в буфер ответа (не более %2 байт)")
                .arg(block)
                .arg(kMaxReadBlock - 1);
        host_.addLog("!!! " + text + "! Error !!!");
        dialogs().message(text);
        return false;
    }

    CheckedFile file(fileName);
    OpenDumpFile(file, freshFile);
    if (length == 0) {
        FinishFile(file);
        return false;
    }

    uint32_t adr = start;
    uint32_t len = uint32_t(std::min<int64_t>(length, block));
    int failures = 0;
    do {
        const int cmdLen = LayReadMemoryFrame(adr, len);
        const uint32_t last = adr + uint32_t(RoundHalfEven(len / 2.0)) - 1;
        addMemoLine("Read memory : " + Hex6(adr) + " - " + Hex6(last) + "...");
        const TCmdResult r = RunCmdNew(cmdLen, int(len) + 4, 0, 0);
        if (r == crOk) {
            appendMemo(QStringLiteral("Ok."));
            failures = 0;
        } else if (r == crCrcError) {
            ++failures;
            host_.addLog(QStringLiteral("%1 Error CRC").arg(failures));
        } else {
            ++failures;
            host_.addLog(QStringLiteral("%1 Error TimeOut").arg(failures));
            if (r == crAborted) {
                host_.addLog(QStringLiteral("Aborting!"));
                readAborted_ = true;
            }
            // Neither an abort nor a vanished device gets better by asking again.
            if (r == crAborted || r == crPortLost)
                failures = 11;
        }

        if (failures == 0) {
            WriteAll(file, ReplyBuf + 2, len);
            count += len;
            if (count >= length)
                break;
            adr += uint32_t(RoundHalfEven(len / 2.0));
            len = uint32_t(std::min<int64_t>(block, length - count));
            const int64_t percent = RoundHalfEven(double(count) * 100.0 / double(length));
            appendMemo(QStringLiteral(".| %1%").arg(percent));
        }
        Pauses(5);
    } while (count < length && failures <= 10);
    FinishFile(file);
    return failures == 0 && count == length;
}

void MaintenanceTools::GetDButClick()
{
    host_.checkLockRS();
    InsideEGuard busy;
    const bool free = busy.acquire();
    host_.releaseButton(QStringLiteral("GetDBut"));
    if (!free)
        return;

    const QString name = DumpFileName(now());
    const uint32_t start = fieldWord(QStringLiteral("Start1"));
    const uint32_t length = fieldWord(QStringLiteral("Length1"));
    if (length == 0)
        return;
    const uint32_t block = clampBlock(EvenReadBlock(fieldInteger(QStringLiteral("ESizeBlock"))));

    const QString proposed = JoinFolder(host_.text(QStringLiteral("DirectoryEdit1")), name);
    const std::optional<QString> chosen = dialogs().saveFileName(
        {.fileName = proposed, .filter = utf8(kDumpFilter), .defaultExt = QStringLiteral("bin")});
    if (!chosen || chosen->isEmpty())
        return;
    const QString file = *chosen;

    uint32_t count = 0;
    if (ReadRam(start, length, block, file, count)) {
        dialogs().message(QStringLiteral("Прочитано %1 байт  в файл %2").arg(count).arg(file));
    } else if (!readRefused_) {
        const QString text =
            QStringLiteral("Файл %1 неполный: прочитано %2 из %3 байт").arg(file).arg(count).arg(length);
        // The log line keeps a short dump from passing for a whole one. A box
        // tells of a failure the user did not ask for; after the user's own
        // Abort the log says enough.
        host_.addLog("!!! " + text + "! Error !!!");
        if (!readAborted_)
            dialogs().message(text);
    }
}

// ---------------------------------------------------------------- image loads

bool MaintenanceTools::LoadFileToRam(const QString& FileName, int32_t Adr, TImageKind Kind, int32_t BlockSize)
{
    bool portLost = false;
    return loadFile(FileName, uint32_t(Adr), Kind, BlockSize, portLost);
}

bool MaintenanceTools::loadFile(const QString& fileName, uint32_t adr, TImageKind kind, int64_t blockSize,
                                bool& portLost)
{
    LockRsRestore restore{host_, host_.lockRS(), portLost};
    host_.checkLockRS();

    // The controller stores whole words, and a block must fit CmdBuf with
    // what the transaction adds; anything else would send garbage or overrun.
    if (blockSize < 2 || blockSize % 2 != 0 || blockSize > kMaxLoadBlock) {
        const QString text = QStringLiteral("Размер блока %1 недопустим: нужно чётное число от 2 до %2 байт")
                                 .arg(blockSize)
                                 .arg(kMaxLoadBlock);
        addMemoLine("!!! " + text + "! Error !!!");
        dialogs().message(text);
        return false;
    }

    if (fileName.isEmpty()) {
        addMemoLine(QStringLiteral("Name file?!"));
        return false;
    }
    QString name = fileName;
    name.remove('"');
    QFile file;
    OpenForReading(file, name);
    const int64_t size = file.size();
    if (size < 10 || size > 0x7FFFFFFF) {
        appendMemo(QStringLiteral("!!! Длина файла неправильная! Error !!!"));
        return false;
    }

    uint8_t first[2] = {};
    ReadExactly(file, name, first, 2);
    const bool ff = first[0] == 0xFF && first[1] == 0xFF;
    switch (kind) {
    case ikTms:
        if (!(first[0] == 0xAA && first[1] == 0x08)) {
            appendMemo(utf8(kTmsFormatText));
            if (!host_.fullMode())
                return false;
        }
        break;
    case ikXilinx:
        if (!ff) {
            appendMemo(utf8(kXilinxFormatText));
            if (!host_.fullMode())
                return false;
        }
        break;
    case ikRemoteEeprom:
        if (!ff && !(first[0] == 0x00 && first[1] == 0x09))
            appendMemo(utf8(kXilinxFormatText));
        break;
    }
    if (!file.seek(0))
        throw AppError(FileErrorText(name, file.errorString()));

    const int64_t blocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t offset = k * blockSize;
        const uint32_t a = adr + uint32_t(offset / 2);
        const int len = int(std::min<int64_t>(size - offset, blockSize));
        host_.setText(QStringLiteral("LengthLoad"), LengthText(size));

        const int prepareLen = LayPrepareFrame(a, uint32_t(len));
        std::memcpy(PrepareFrameCopy, CmdBuf, size_t(prepareLen));
        ReadExactly(file, name, CmdBuf + 2, len);
        const int dataLen = LayDataFrame(len);
        std::memcpy(DataFrameCopy, CmdBuf, size_t(dataLen));

        const QString where =
            Hex6(a) + " : " + Hex6(uint32_t(len)) + QStringLiteral(" : (%1/%2)...").arg(k + 1).arg(blocks);
        // Ends the load at once: an abort is the user's word, and a vanished
        // device will not come back by retrying.
        auto fatal = [&](TCmdResult r) {
            portLost = r == crPortLost;
            return r == crAborted || r == crPortLost;
        };
        bool acknowledged = false;
        for (int attempt = 1; attempt <= 9 && !acknowledged; ++attempt) {
            std::memcpy(CmdBuf, PrepareFrameCopy, size_t(prepareLen));
            addMemoLine("Prepare :: Adr = " + where);
            TCmdResult r = RunCmdNew(prepareLen, 4, 0, 0);
            if (r != crOk) {
                appendMemo(FailureText(r, QStringLiteral("!!! Error !!! Code=%1").arg(int(r))));
                if (fatal(r))
                    return false;
                continue;
            }
            appendMemo(QStringLiteral("Ok."));
            Pauses2(5);

            std::memcpy(CmdBuf, DataFrameCopy, size_t(dataLen));
            addMemoLine("Load    :: Adr = " + where);
            r = RunCmdNew(dataLen, 4, 0, 0);
            if (r == crOk) {
                appendMemo(QStringLiteral("Ok."));
                acknowledged = true;
                break;
            }
            appendMemo(FailureText(r, QStringLiteral("!!! Error !!! Code=%1").arg(int(r))));
            if (fatal(r))
                return false;
            Pauses2(5);
        }
        if (!acknowledged)
            return false;
    }
    addMemoLine(QStringLiteral("Finish!"));
    return true;
}

// Shared by the DSP and Xilinx load buttons; the kind selects the file name field and the pair of
// flash and verify buttons that the result switches.
void MaintenanceTools::loadKind(TImageKind kind)
{
    host_.checkLockRS();
    if (host_.text(QStringLiteral("AdrLoad")).isEmpty())
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;

    const bool dsp = kind == ikTms;
    addMemoLine(dsp ? QStringLiteral("Load 2812: ") : QStringLiteral("XILINX : "));
    const int64_t block = fieldInteger(QStringLiteral("ESizeBlock2"));
    const uint32_t adr = fieldWord(QStringLiteral("AdrLoad"));

    // Only a load that reached its end may be flashed: a partial image in
    // RAM would be copied into flash as if it were whole.
    auto enableFlash = [&](bool on) {
        host_.setEnabled(dsp ? QStringLiteral("BitBtn13") : QStringLiteral("BitBtn15"), on);
        host_.setEnabled(dsp ? QStringLiteral("bbVerifyTMS") : QStringLiteral("bbVerifyXilinx"), on);
    };
    bool ok = false;
    bool portLost = false;
    try {
        ok = loadFile(host_.text(dsp ? QStringLiteral("Filename2812") : QStringLiteral("FilenameXilinx")),
                      adr, kind, block, portLost);
    } catch (...) {
        // A file error must lock the buttons too, as RAM may already hold part of the new image;
        // the exception then goes on to the caller.
        enableFlash(false);
        throw;
    }
    enableFlash(ok);
}

void MaintenanceTools::SpeedButton10Click()
{
    loadKind(ikTms);
}
void MaintenanceTools::SpeedButton11Click()
{
    loadKind(ikXilinx);
}

void MaintenanceTools::BitBtn18Click()
{
    if (host_.text(QStringLiteral("AdrRamEEPROM")).isEmpty())
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;

    // The remote EEPROM functions program as many bytes as this field says:
    // it holds a length only while a complete image sits in RAM.
    host_.setText(QStringLiteral("LengthLoadREprom"), QString());
    // The length field is already empty at this point, so an invalid number in the fields below
    // also leaves it empty.
    addMemoLine(QStringLiteral("Load remote EEPROM: "));
    const int64_t block = fieldInteger(QStringLiteral("ESizeBlock2"));
    const uint32_t adr = fieldWord(QStringLiteral("AdrRamEEPROM"));
    bool portLost = false;
    // loadFile has put the file's length into LengthLoad; copying it here is what lets
    // remoteEepromFunction run.
    if (loadFile(host_.text(QStringLiteral("FilenameREprom")), adr, ikRemoteEeprom, block, portLost))
        host_.setText(QStringLiteral("LengthLoadREprom"), host_.text(QStringLiteral("LengthLoad")));
}

// ---------------------------------------------------------------- flash, verify, start

void MaintenanceTools::FlashTMSAdrClick()
{
    // Item 0 loads at $a0000 and shows the flash controls; item 1 loads at $200000 and shows the
    // SEEPROM address with BitBtn17, which runs function 4. Other indexes, such as no selection,
    // change nothing.
    const int item = host_.itemIndex(QStringLiteral("FlashTMSAdr"));
    if (item != 0 && item != 1)
        return;
    const bool vk14 = item == 0;
    host_.setText(QStringLiteral("AdrLoad"), vk14 ? QStringLiteral("$a0000") : QStringLiteral("$200000"));
    for (const char* c : {"BitBtn13", "bbVerifyTMS", "cbAddFlashInfoTMS", "Label3", "AdrFlash2812"})
        host_.setVisible(QString::fromLatin1(c), vk14);
    for (const char* c : {"Label8", "ADRSEEPROM", "BitBtn17"})
        host_.setVisible(QString::fromLatin1(c), !vk14);
}

// Programs the image in RAM into flash. It first reads the image's leading words back from the
// controller, so the test is on what RAM holds now, not on the file.
void MaintenanceTools::flash(bool dsp)
{
    if (host_.text(QStringLiteral("AdrLoad")).isEmpty() || host_.text(QStringLiteral("LengthLoad")).isEmpty())
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;

    const uint32_t adrLoad = fieldWord(QStringLiteral("AdrLoad"));
    const uint32_t length = fieldWord(QStringLiteral("LengthLoad"));
    HostLineLog log(host_, memoLine_);
    uint32_t first = 0, second = 0;
    // A true result ends the action before anything is flashed.
    if (GetAdrInTMS(adrLoad, first, log))
        return;
    // A Xilinx image is recognised by two words, so the one at adrLoad + 2 is needed as well.
    if (!dsp && GetAdrInTMS(adrLoad + 2, second, log))
        return;
    // The log object set memoLine_ directly, past addMemoLine, so the mirror is brought up to date
    // here.
    MemoLineIndex = int32_t(memoLine_);

    // 0xAA08 matches the bytes AA 08 that loadFile looks for at the start of a DSP file.
    const bool good = dsp ? first == 0xAA08 : (first == 0xFFFF && second == 0x5599);
    if (!good) {
        appendMemo(utf8(dsp ? kTmsFormatText : kXilinxFormatText));
        // Outside full mode a wrong signature is final; in full mode the user must still confirm.
        if (!host_.fullMode())
            return;
        if (dialogs().yesNo(QStringLiteral("Ошибка формата данных! Точно нужно прошивать?")) !=
            Dialogs::Answer::Yes)
            return;
    }

    const uint32_t flashAdr =
        fieldWord(dsp ? QStringLiteral("AdrFlash2812") : QStringLiteral("AdrFlashXilinx"));
    if (dsp) {
        // The DSP program must end below the FPGA image; counted in half words
        // so that an odd length is not rounded into room it does not have.
        const int64_t limit = int64_t(fieldWord(QStringLiteral("AdrFlashXilinx"))) * 2;
        // With flash address $1000 and the FPGA image at $2000, the limit is 16384 and the start
        // 8192, so 8191 bytes pass and 8192 are refused. The sums are 64 bits wide and cannot
        // wrap.
        if (!(limit > int64_t(flashAdr) * 2 + int64_t(length))) {
            appendMemo(QStringLiteral("!!! Размер файла TMS превышает предельный = $40000 байт! Error !!!"));
            return;
        }
    }

    const int cmdLen = LayFlashFrame(adrLoad, flashAdr, length);
    addMemoLine(QStringLiteral("Flash..."));
    const TCmdResult r = RunCmdNew(cmdLen, 4, 0, 0);
    appendMemo(r == crOk ? QStringLiteral("Ok.") : FailureText(r, QStringLiteral("!!! Error !!!")));

    // The optional check runs under the guard taken above; verifySteps does not take one itself.
    if (host_.checked(dsp ? QStringLiteral("cbAddFlashInfoTMS") : QStringLiteral("cbAddFlashInfoXILINX")))
        verifySteps(host_.text(dsp ? QStringLiteral("Filename2812") : QStringLiteral("FilenameXilinx")),
                    flashAdr, kXilinxVerifyBlock);
}

void MaintenanceTools::SpeedButton14Click()
{
    flash(true);
}
void MaintenanceTools::BitBtn15Click()
{
    flash(false);
}

// Reads as many bytes of flash as the image file has into verify.bin and compares the two. An
// empty image makes readRamInto return false and is logged as a failed read.
void MaintenanceTools::verifySteps(const QString& imageFile, uint32_t flashAdr, uint32_t blockSize)
{
    host_.addLog(QStringLiteral("Проверка прошивки..."));
    const uint32_t n = uint32_t(std::clamp<int64_t>(GetSizeFile(imageFile), 0, 0xFFFFFFFF));
    const QString verifyFile = AppDir + QStringLiteral("verify.bin");
    uint32_t count = 0;
    // Asks for a fresh file, so a link at that path is replaced instead of followed.
    if (!readRamInto(flashAdr, n, blockSize, verifyFile, count, true)) {
        host_.addLog(QStringLiteral("Ошибка проверки. Неудачное чтение!!!"));
        return;
    }
    // Goes to the line of the last block read, since readRamInto left it as the current memo line.
    appendMemo(QStringLiteral("...байт : %1...").arg(count));
    int32_t diff = 0;
    if (CompareFiles(imageFile, verifyFile, n, diff))
        appendMemo(QStringLiteral("Verify Ok."));
    else
        appendMemo(QStringLiteral("Verify Error!!!  Errors : %1").arg(diff));
}

void MaintenanceTools::verifyButton(bool dsp)
{
    host_.checkLockRS();
    if (host_.text(QStringLiteral("AdrLoad")).isEmpty())
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;

    // The value is not used; the call is there to throw on an invalid address before any work
    // starts.
    fieldWord(QStringLiteral("AdrLoad"));
    const uint32_t flashAdr =
        fieldWord(dsp ? QStringLiteral("AdrFlash2812") : QStringLiteral("AdrFlashXilinx"));
    const QString image = host_.text(dsp ? QStringLiteral("Filename2812") : QStringLiteral("FilenameXilinx"));
    if (GetSizeFile(image) == 0) {
        host_.addLog(QStringLiteral("Ошибка длины файла!!! "));
        return;
    }
    addMemoLine(QStringLiteral("Verify Flash..."));
    // DSP takes its block size from the window, made even and clamped; Xilinx uses the fixed one.
    const uint32_t block =
        dsp ? clampBlock(EvenReadBlock(fieldInteger(QStringLiteral("ESizeBlock2")))) : kXilinxVerifyBlock;
    verifySteps(image, flashAdr, block);
}

void MaintenanceTools::bbVerifyTMSClick()
{
    verifyButton(true);
}
void MaintenanceTools::bbVerifyXilinxClick()
{
    verifyButton(false);
}

// Sends the start address in a '5' frame. Both fields must be filled, though the frame carries the
// address alone.
void MaintenanceTools::SpeedButton13Click()
{
    host_.checkLockRS();
    if (host_.text(QStringLiteral("AdrLoad")).isEmpty() || host_.text(QStringLiteral("LengthLoad")).isEmpty())
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;
    const uint32_t adr = fieldWord(QStringLiteral("AdrLoad"));
    // Checked for validity but not sent.
    fieldWord(QStringLiteral("LengthLoad"));
    const int cmdLen = LayStartFrame(adr);
    addMemoLine(QStringLiteral("Run TMS..."));
    const TCmdResult r = RunCmdNew(cmdLen, 4, 0, 0);
    appendMemo(r == crOk ? QStringLiteral("Ok.") : FailureText(r, QStringLiteral("!!! Error !!!")));
}

// ---------------------------------------------------------------- files

int64_t MaintenanceTools::GetSizeFile(const QString& FileName)
{
    if (FileName.isEmpty()) {
        addMemoLine(QStringLiteral("Name file?!"));
        return 0;
    }
    QString name = FileName;
    name.remove('"');
    QFile file;
    OpenForReading(file, name);
    return file.size();
}

bool MaintenanceTools::CompareFiles(const QString& File1, const QString& File2, uint32_t N, int32_t& Diff)
{
    Diff = 0;
    bool named = true;
    if (File1.isEmpty()) {
        addMemoLine(QStringLiteral("Name file 1?!"));
        named = false;
    }
    if (File2.isEmpty()) {
        addMemoLine(QStringLiteral("Name file 2?!"));
        named = false;
    }
    if (!named)
        return false;
    QString n1 = File1, n2 = File2;
    n1.remove('"');
    n2.remove('"');
    QFile a, b;
    OpenForReading(a, n1);
    OpenForReading(b, n2);
    bool longEnough = true;
    if (a.size() < int64_t(N)) {
        addMemoLine(QStringLiteral("Length file 1?!"));
        longEnough = false;
    }
    if (b.size() < int64_t(N)) {
        addMemoLine(QStringLiteral("Length file 2?!"));
        longEnough = false;
    }
    if (!longEnough)
        return false;

    int64_t differ = 0;
    constexpr int kChunk = 65536;
    std::vector<uint8_t> ba(kChunk), bb(kChunk);
    for (int64_t done = 0; done < int64_t(N);) {
        const int n = int(std::min<int64_t>(kChunk, int64_t(N) - done));
        ReadExactly(a, n1, ba.data(), n);
        ReadExactly(b, n2, bb.data(), n);
        for (int i = 0; i < n; ++i)
            differ += ba[size_t(i)] != bb[size_t(i)] ? 1 : 0;
        done += n;
    }
    Diff = int32_t(std::min<int64_t>(differ, 0x7FFFFFFF));
    return differ == 0;
}
