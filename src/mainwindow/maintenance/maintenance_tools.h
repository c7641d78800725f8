#pragma once
// The controller maintenance tools of the main window: memory dumps, loading
// images into target RAM, flashing, verifying and starting them, the BIOS
// service functions with the SEEPROM and remote EEPROM, and the DSP serial
// boot loader. Everything runs over MainHost, so the tools need no widgets;
// the window connects its buttons to the handlers below.
//
// Handlers may throw AppError (a field that is not a number, a file that
// cannot be opened or created); the window runs each one through RunGuarded.
// InsideE and every switch a handler changes are put back on every way out.
#include "mainwindow/maintenance/main_host.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

enum TImageKind { ikTms, ikXilinx, ikRemoteEeprom };

class MaintenanceTools
{
  public:
    explicit MaintenanceTools(MainHost& host);

    // The clock of the dump file names; tests pin it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // ---- "Прочитать данные"
    void GetDButClick();
    // ---- "Загрузка/Прошивка"
    void SpeedButton10Click(); // BitBtn12 "LoadTMStoRAM"
    void SpeedButton11Click(); // BitBtn14 "LoadXilinxToRAM"
    void SpeedButton14Click(); // BitBtn13 "Flash TMS2812"
    void BitBtn15Click();      // "Flash Xilinx"
    void bbVerifyTMSClick();
    void bbVerifyXilinxClick();
    void SpeedButton13Click(); // BitBtn16 "StartTMS2812"
    void FlashTMSAdrClick();   // board type; the window also runs it on every activation
    void BitBtn11Click();      // "LoadBootRS"
    // ---- "Команды" and the SEEPROM button of the flash tab
    void BitBtn7Click();      // 1 Reload Xilinx from Flash
    void BitBtn8Click();      // 2 Reload 6713 from Flash
    void BitBtn10Click();     // 3 Reload Xilinx from RAM
    void BitBtn17Click();     // 4 to SEEPROM ВК27
    void BitBtn19Click();     // 8 Сброс переферии SRES
    void BitBtn26Click();     // 9 Reset 2812 from InternalFlash
    void SpeedButton2Click(); // "Прочитать SEEPROM"
    void SpeedButton3Click(); // "Прочитать Remote SEEPROM"
    // ---- "Remote EEPROM"
    void BitBtn18Click();    // "LoadToRAM"
    void BitBtn21Click();    // 6 FlashToEEpromSP2
    void BitBtn29Click();    // 10 FlashToEEpromSP6
    void bbVerifySP2Click(); // 17 Verify Spartan2
    void AdrREpromChange();
    void cbJMP4Click(); // any of the four jumper boxes

    // ---- routines
    // Reads Length bytes from word address Start in blocks into FileName.
    // True when every byte was read; Count = bytes written. The caller holds InsideE.
    bool ReadRam(uint32_t Start, uint32_t Length, uint32_t BlockSize, const QString& FileName,
                 uint32_t& Count);
    // Sends an image to word address Adr in blocks. The caller has added the
    // head line and holds InsideE. True only when every block was acknowledged.
    bool LoadFileToRam(const QString& FileName, int32_t Adr, TImageKind Kind, int32_t BlockSize);
    // The file's length; 0 with the line "Name file?!" for an empty name.
    int64_t GetSizeFile(const QString& FileName);
    // Compares the first N bytes; Diff = positions that differ.
    bool CompareFiles(const QString& File1, const QString& File2, uint32_t N, int32_t& Diff);
    // One service function; 0 when the controller answered, 1 otherwise.
    int32_t ExtendBios(uint8_t Func, uint8_t Value, int32_t TimeOutSecs, int32_t& R1, int32_t& R2,
                       int32_t& R3);
    // The boot loader's autobaud: 0 when 'A' came back within six attempts.
    int SendFirstA(MainHost::LogLine line);
    // One image byte: 0 when it was echoed unchanged.
    int SendOneByte(uint8_t b);

    // The name of a memory dump taken at that moment: 2023_05_17 14_03_09.bin.
    static QString DumpFileName(const QDateTime& at);

  private:
    struct LockRsRestore;

    MainHost::LogLine addMemoLine(const QString& text);
    void appendMemo(const QString& text);
    uint32_t fieldWord(const QString& component);
    int64_t fieldInteger(const QString& component);
    uint8_t deviceAddress();

    bool readRamInto(uint32_t start, uint32_t length, uint32_t blockSize, const QString& fileName,
                     uint32_t& count, bool freshFile);
    bool loadFile(const QString& fileName, uint32_t adr, TImageKind kind, int64_t blockSize, bool& portLost);
    void loadKind(TImageKind kind);
    void flash(bool dsp);
    void verifySteps(const QString& imageFile, uint32_t flashAdr, uint32_t blockSize);
    void verifyButton(bool dsp);
    int32_t serviceCall(uint8_t func, uint8_t value, int32_t timeOutSecs, int32_t& r1, int32_t& r2,
                        int32_t& r3);
    void serviceButton(uint8_t func);
    void remoteEepromFunction(uint8_t func);
    void readSeepromTail(const QString& button, const QString& filePrefix, uint32_t length);
    bool refuseSeepromLength(int64_t length);
    int awaitEcho(uint8_t& got);

    MainHost& host_;
    MainHost::LogLine memoLine_ = 0;
    bool addrHandling_ = false;
    bool boxesHandling_ = false;
    bool readRefused_ = false;
    bool readAborted_ = false; // the last read ended on the user's Abort
};
