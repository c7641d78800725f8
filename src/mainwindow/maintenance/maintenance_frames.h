#pragma once
// The request frames of the maintenance tools, laid into CmdBuf with their
// CRC-16 (station AdrCon), and the number and text rules of their fields.
#include "link/varvar.h"

#include <QString>

#include <cstdint>

// The loader keeps both frames of a block here, so every try sends exactly
// the bytes of the first although the transaction writes past the frame.
extern uint8_t PrepareFrameCopy[kLinkBufSize];
extern uint8_t DataFrameCopy[kLinkBufSize];

// Each returns the frame's length, CRC included.
int LayReadMemoryFrame(uint32_t wordAdr, uint32_t lengthBytes); // '4'
int LayPrepareFrame(uint32_t wordAdr, uint32_t lengthBytes);    // ':'
// '3': the block's bytes must already sit in CmdBuf from index 2.
int LayDataFrame(int lengthBytes);
int LayFlashFrame(uint32_t ramAdr, uint32_t flashAdr, uint32_t lengthBytes);             // '7'
int LayStartFrame(uint32_t wordAdr);                                                     // '5'
int LayServiceFrame(uint32_t p1, uint32_t p2, uint32_t p3, uint8_t func, uint8_t value); // '<'

// Reply layout of the service function: three 32-bit results after the header.
int32_t ServiceResult(int n); // n = 1..3, from ReplyBuf

// An integer as the window's fields hold it: decimal, or hexadecimal after a
// leading "$" (or "0x"), an optional sign, blanks around it ignored. Throws
// AppError with the conversion text for anything else and for magnitudes
// beyond 32 bits.
int64_t TextToInteger(const QString& text);

// At least six upper-case hexadecimal digits: 0A0800.
QString Hex6(uint32_t v);
// "$" and eight upper-case hexadecimal digits: $00005000.
QString LengthText(int64_t bytes);

// Halved, taken to the nearest integer (halves to even) and doubled, at least
// 2: the controller moves whole words, so a read block is always even.
int64_t EvenReadBlock(int64_t requested);

// Largest block of a read ('4'): its reply (header, data, CRC) must fit ReplyBuf.
constexpr int64_t kMaxReadBlock = kLinkBufSize - 4; // 899,997
// Largest even block of a load ('3'): the frame plus what the transaction adds fits CmdBuf.
constexpr int64_t kMaxLoadBlock = ((kMaxFrameLen - 4) / 2) * 2; // 899,992

// A folder and a file name joined with '/'; an empty folder is the
// application folder.
QString JoinFolder(const QString& folder, const QString& name);
