// The resident BIOS's numbered service functions, the SEEPROM and remote
// EEPROM reads that build on them, and the jumpers of the remote board.
#include "maintenance_tools.h"

#include "maintenance_files.h"
#include "maintenance_frames.h"

#include "link/crc_transaction.h"
#include "link/pauses.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/ticks.h"

#include <QFile>

namespace
{

// Seconds the controller may take before its first reply byte.
int32_t serviceTimeOut(uint8_t func)
{
    // Functions 4 and 5 add no wait of their own, so their reply is timed by the per-byte limit
    // alone; the other numbers without a computed wait get ten seconds.
    switch (func) {
    case 4:
    case 5:
        return 0; // the per-byte "TWait"
    default:
        return 10;
    }
}

// Estimates a wait from the byte count, with three seconds on top so that a short length still
// gets time. Halves go to the even number: 250 bytes at divisor 100 give 2.5, rounded to 2, so 5
// seconds.
int32_t secondsFor(int64_t length, int divisor)
{
    return int32_t(RoundHalfEven(double(length) / divisor) + 3);
}

// Releases the button on each way out of the scope, thrown errors included. It keeps a reference
// to the host, so it must stay a local of the handler.
struct ReleaseOnExit {
    MainHost& host;
    QString button;
    ~ReleaseOnExit() { host.releaseButton(button); }
};

} // namespace

// Entry for callers that do not hold InsideE yet. It returns 0 on success and 1 on failure; when
// the guard is taken it returns 1 without touching R1 to R3, so callers set them beforehand.
int32_t MaintenanceTools::ExtendBios(uint8_t Func, uint8_t Value, int32_t TimeOutSecs, int32_t& R1,
                                     int32_t& R2, int32_t& R3)
{
    host_.checkLockRS();
    InsideEGuard busy;
    if (!busy.acquire())
        return 1;
    return serviceCall(Func, Value, TimeOutSecs, R1, R2, R3);
}

// The call itself, for callers that already hold InsideE.
int32_t MaintenanceTools::serviceCall(uint8_t func, uint8_t value, int32_t timeOutSecs, int32_t& r1,
                                      int32_t& r2, int32_t& r3)
{
    uint32_t p1 = 0, p2 = 0, p3 = 0;
    // The function number decides which window fields become the three parameters; the numbers not
    // listed send three zeros. fieldWord throws on a bad field, so nothing is sent in that case.
    switch (func) {
    case 4:
        p1 = fieldWord(QStringLiteral("ADRSEEPROM"));
        p2 = fieldWord(QStringLiteral("AdrLoad"));
        p3 = fieldWord(QStringLiteral("LengthLoad"));
        break;
    // Start1 goes out as the second parameter and is also the address readSeepromTail reads from
    // afterwards, so the two uses must stay in step.
    case 5:
    case 7:
        p1 = fieldWord(QStringLiteral("Start2"));
        p2 = fieldWord(QStringLiteral("Start1"));
        p3 = fieldWord(QStringLiteral("Length1"));
        break;
    // These three work on the image that BitBtn18Click loads at AdrRamEEPROM, with the length that
    // it leaves in LengthLoadREprom.
    case 6:
    case 10:
    case 17:
        p1 = fieldWord(QStringLiteral("AdrRamEEPROM"));
        p2 = fieldWord(QStringLiteral("AdrStartEEPROM"));
        p3 = fieldWord(QStringLiteral("LengthLoadREprom"));
        break;
    default:
        break;
    }
    const int cmdLen = LayServiceFrame(p1, p2, p3, func, value);
    addMemoLine(QStringLiteral("ExtendBios № %1...").arg(func));
    // Sixteen reply bytes: two of header, three results of four bytes, two of CRC.
    const TCmdResult r = RunCmdNew(cmdLen, 16, timeOutSecs, 0);
    if (r == crOk) {
        appendMemo(QStringLiteral("Ok."));
        // The results are taken out of ReplyBuf at once, because the next transaction puts its own
        // reply there.
        r1 = ServiceResult(1);
        r2 = ServiceResult(2);
        r3 = ServiceResult(3);
        return 0;
    }
    appendMemo(FailureText(r, QStringLiteral("!!! Error !!!")));
    // Zeroed so that a caller cannot mistake earlier values for results of the failed call.
    r1 = r2 = r3 = 0;
    return 1;
}

// For functions whose results nobody needs: r1 to r3 are dropped, and the outcome shows just in
// the log line that serviceCall writes.
void MaintenanceTools::serviceButton(uint8_t func)
{
    int32_t r1 = 0, r2 = 0, r3 = 0;
    ExtendBios(func, 0, serviceTimeOut(func), r1, r2, r3);
}

void MaintenanceTools::BitBtn7Click()
{
    serviceButton(1);
}
void MaintenanceTools::BitBtn8Click()
{
    serviceButton(2);
}
void MaintenanceTools::BitBtn10Click()
{
    serviceButton(3);
}
// Unlike the other plain buttons here, function 4 takes parameters from the window: ADRSEEPROM,
// AdrLoad and LengthLoad must hold valid numbers.
void MaintenanceTools::BitBtn17Click()
{
    serviceButton(4);
}
void MaintenanceTools::BitBtn19Click()
{
    serviceButton(8);
}

void MaintenanceTools::BitBtn26Click()
{
    host_.checkLockRS();
    serviceButton(9);
}

// Runs a function on the image in RAM. BitBtn18Click empties LengthLoadREprom before a load and
// fills it after a complete one, so an empty field means there is no whole image to work on.
void MaintenanceTools::remoteEepromFunction(uint8_t func)
{
    const QString lengthText = host_.text(QStringLiteral("LengthLoadREprom"));
    if (lengthText.trimmed().isEmpty()) {
        host_.addLog(QStringLiteral("!!! Нет образа Remote EEPROM в RAM: сначала LoadToRAM! Error !!!"));
        return;
    }
    const int64_t length = TextToInteger(lengthText);
    int32_t r1 = 0, r2 = 0, r3 = 0;
    // The wait grows with the image: "$5000" is 20480 bytes, 204.8 rounds to 205, plus 3 makes 208
    // seconds. A busy guard also returns nonzero, so the counts below are logged just for a call
    // that was carried out.
    if (ExtendBios(func, deviceAddress(), secondsFor(length, 100), r1, r2, r3) != 0)
        return;
    host_.addLog(QStringLiteral("Записано удачно: %1").arg(r1));
    host_.addLog(QStringLiteral("Ошибок : %1").arg(r2));
    host_.addLog(QStringLiteral("Повторные записи: %1").arg(r3));
}

void MaintenanceTools::BitBtn21Click()
{
    remoteEepromFunction(6);
}
void MaintenanceTools::BitBtn29Click()
{
    remoteEepromFunction(10);
}
void MaintenanceTools::bbVerifySP2Click()
{
    remoteEepromFunction(17);
}

// ---------------------------------------------------------------- SEEPROM reads

// The whole range comes back in one reply, which must fit ReplyBuf.
bool MaintenanceTools::refuseSeepromLength(int64_t length)
{
    // A length equal to the limit passes: 899,997 bytes plus 4 of header and CRC fill the 900,001
    // bytes of ReplyBuf exactly.
    if (length <= kMaxReadBlock)
        return false;
    const QString text =
        QStringLiteral("Длина %1 байт больше, чем помещается в одно чтение (не более %2 байт)")
            .arg(length)
            .arg(kMaxReadBlock);
    host_.addLog("!!! " + text + "! Error !!!");
    dialogs().message(text);
    return true;
}

void MaintenanceTools::SpeedButton2Click()
{
    // Declared before the guard, so it is destroyed after it: the button comes up once InsideE is
    // free again. On the way through readSeepromTail the button is released earlier and this
    // release repeats it.
    ReleaseOnExit release{host_, QStringLiteral("SpeedButton2")};
    host_.checkLockRS();
    // Held from the copy to the end of the read, its wait included, so that
    // nothing else can use the controller's RAM in between.
    InsideEGuard busy;
    if (!busy.acquire())
        return;
    // Zero is not turned away here: the copy is still requested, and readSeepromTail then leaves
    // an empty file.
    const uint32_t length = fieldWord(QStringLiteral("Length1"));
    if (refuseSeepromLength(length))
        return;
    int32_t r1 = 0, r2 = 0, r3 = 0;
    // After a failed copy the RAM holds whatever was there before, not the SEEPROM.
    if (serviceCall(5, 0, 0, r1, r2, r3) != 0)
        return;
    Pauses(uint16_t(SecsToTicks(3))); // the controller finishes the copy meanwhile
    readSeepromTail(QStringLiteral("SpeedButton2"), QStringLiteral("eeprom"), length);
}

// Reads the remote EEPROM in two steps: function 7 brings it into the controller's RAM, then
// readSeepromTail fetches that RAM into a file.
void MaintenanceTools::SpeedButton3Click()
{
    ReleaseOnExit release{host_, QStringLiteral("SpeedButton3")};
    host_.checkLockRS();
    const uint32_t length = fieldWord(QStringLiteral("Length1"));
    // Zero ends the action before the guard is taken, so an existing dump file stays as it is.
    if (length == 0)
        return;
    InsideEGuard busy;
    if (!busy.acquire())
        return;
    if (refuseSeepromLength(length))
        return;
    int32_t r1 = 0, r2 = 0, r3 = 0;
    // The wait for the copy is part of the reply timeout, so no fixed pause follows. For 20480
    // bytes, 10.24 rounds to 10, plus 3 makes 13 seconds. serviceCall is used because the guard is
    // already held.
    if (serviceCall(7, deviceAddress(), secondsFor(length, 2000), r1, r2, r3) != 0)
        return;
    host_.addLog(QStringLiteral("Прочитано удачно: %1").arg(r1));
    readSeepromTail(QStringLiteral("SpeedButton3"), QStringLiteral("r_eeprom"), length);
}

// Second half of both reads. The caller must hold InsideE and have checked the length against the
// limit, since the whole range is asked for in one frame.
void MaintenanceTools::readSeepromTail(const QString& button, const QString& filePrefix, uint32_t length)
{
    host_.releaseButton(button);
    // The station number is part of the name, so dumps of different stations do not replace each
    // other: prefix "eeprom" at station 5 gives eeprom5.bin.
    const QString path = JoinFolder(host_.text(QStringLiteral("DirectoryEdit1")),
                                    filePrefix + QString::number(AdrCon) + ".bin");
    CheckedFile file(path);
    OpenDumpFile(file, false);
    if (length == 0) {
        FinishFile(file);
        return;
    }

    const int cmdLen = LayReadMemoryFrame(fieldWord(QStringLiteral("Start1")), length);
    addMemoLine(QStringLiteral("Read eeprom..."));
    // The reply is the data plus two bytes of header and two of CRC.
    const TCmdResult r = RunCmdNew(cmdLen, int(length) + 4, 0, 0);
    if (r == crOk) {
        appendMemo(QStringLiteral("Ok."));
        // The data starts after the two header bytes, and must be written before another
        // transaction reuses ReplyBuf.
        WriteAll(file, ReplyBuf + 2, length);
        FinishFile(file);
        dialogs().message(QStringLiteral("Прочитано %1 байт  в файл %2").arg(length).arg(path));
        return;
    }
    // A reply that fails its CRC is not the EEPROM's contents: the file stays
    // empty, as after any other failed read, and nothing is announced as read.
    appendMemo(FailureText(r, QStringLiteral("!!! Error !!!")));
    FinishFile(file);
    if (r == crCrcError)
        host_.addLog(QStringLiteral("1 Error CRC"));
}

// ---------------------------------------------------------------- jumpers

void MaintenanceTools::AdrREpromChange()
{
    // cbJMP4Click is writing the address itself; setting the boxes again from here would make the
    // two handlers chase each other.
    if (boxesHandling_)
        return;
    // While this is set, cbJMP4Click refreshes the captions but does not write the address back.
    // Clear resets the flag even when a host call throws.
    addrHandling_ = true;
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{addrHandling_};
    const int adr = int(RoundHalfEven(host_.value(QStringLiteral("AdrREprom"))));
    // A ticked jumper stands for a 0 bit, JMP1 being the lowest. Address 5 is binary 0101, so JMP1
    // and JMP3 are unticked and JMP2 and JMP4 ticked.
    for (int k = 1; k <= 4; ++k)
        host_.setChecked(QStringLiteral("cbJMP%1").arg(k), ((adr >> (k - 1)) & 1) == 0);
}

// Rebuilds the address from all four boxes, whichever one changed. With JMP1 and JMP3 off it gets
// 1 | 4 = 5, the inverse of AdrREpromChange.
void MaintenanceTools::cbJMP4Click()
{
    int adr = 0;
    for (int k = 1; k <= 4; ++k) {
        const QString box = QStringLiteral("cbJMP%1").arg(k);
        const bool on = host_.checked(box);
        host_.setText(
            box, QStringLiteral("JMP%1 (%2)").arg(k).arg(on ? QStringLiteral("On") : QStringLiteral("Off")));
        adr |= (on ? 0 : 1) << (k - 1);
    }
    // The captions above are already up to date here; just the write back to the address is left
    // out.
    if (addrHandling_)
        return;
    boxesHandling_ = true;
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{boxesHandling_};
    host_.setValue(QStringLiteral("AdrREprom"), adr);
}
