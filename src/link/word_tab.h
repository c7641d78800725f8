#pragma once
// Reading and writing one 32-bit word of the controller: the smallest whole
// request (frame in CmdBuf, RunCmdNew, outcome on one log line, payload from
// ReplyBuf), and the text helpers of the word tab.
#include "crc_exchange.h"

#include <QString>

#include <cstdint>

// A log with line handles (the main window's Memo1).
class LineLog
{
  public:
    virtual ~LineLog() = default;
    virtual int64_t addLine(const QString& text) = 0;
    virtual void appendToLine(int64_t line, const QString& text) = 0;
};

// Keeps "$", 0-9, A-F and a-f, in order, and drops everything else.
QString CleanNumberText(const QString& text);

// An address or value as typed: cleaned, then hexadecimal after a leading "$",
// else decimal, unsigned 32-bit. Throws AppError with the toolkit's conversion
// text for anything else (empty, "$" alone, a second "$", more than eight hex
// digits, a decimal above 4294967295).
uint32_t TextToWord(const QString& text);

// The bit pattern of a hexadecimal text: four bits and a blank per hex digit.
QString HexToBinText(const QString& text);

// "0000 1000" for 0x1000.
QString WordToHexText(uint32_t value);

// "Ok." for crOk, else "c=<code> r=<ReplyCount>!!! Error !!!".
QString OutcomeText(TCmdResult result, int replyCount);

// Lay the read '8' and write '9' frames in CmdBuf (station AdrCon); return their lengths.
int LayReadWordFrame(uint32_t address);
int LayWriteWordFrame(uint32_t address, uint32_t value);

// Adds "Read data..." to the log (its handle into MemoLineIndex), reads the
// word, appends the outcome. Returns true when it failed.
bool GetAdrInTMS(uint32_t address, uint32_t& value, LineLog& log);
// The same with "Transmit data TMS..." and the write frame.
bool SetAdrOutTMS(uint32_t address, uint32_t value, LineLog& log);
