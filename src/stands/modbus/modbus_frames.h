#pragma once
// MODBUS-RTU requests of the two MODBUS windows, laid in a link buffer, and
// the decoding of their replies. Fields are high byte first, the CRC-16 low
// byte first, as the protocol has them.
#include "link/rtu_transaction.h"
#include "platform/str_to_int.h" // NotAnIntegerText, the failed conversion's text

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Register ranges of the MODBUS windows: each window gives them its own
// values when it is shown. Frames carry their low 16 bits.
extern int32_t AnalogStart;
extern int32_t AnalogLength;
extern int32_t DigitalStart;
extern int32_t DigitalLength;
void ResetModbusRanges();

// Function 3: read `count` holding registers from `first`. Returns 8.
int LayReadRegisters(uint8_t* buf, uint8_t adr, int32_t first, int32_t count);
// Reply length of a function 3 read of `count` registers.
inline int ReadReplyLen(int32_t count)
{
    return 2 * count + 5;
}
// Function 6: write one register. Returns 8; the reply is its echo of 8 bytes.
int LayWriteRegister(uint8_t* buf, uint8_t adr, int32_t reg, uint16_t value);
// Function 16: write the registers from `first`. Returns 2N + 9; the reply
// is 8 bytes (address, function, start, quantity, CRC).
int LayWriteRegisters(uint8_t* buf, uint8_t adr, int32_t first, const std::vector<uint16_t>& values);
constexpr int kWriteReplyLen = 8;

// Register k (from 0) of a function 3 reply.
inline uint16_t ReplyRegister(const uint8_t* reply, int k)
{
    return uint16_t(256 * reply[3 + 2 * k] + reply[4 + 2 * k]);
}

// Bit panel n = 16w + b of the digital block: bits 0..7 are the low byte of
// register w, bits 8..15 its high byte.
inline bool DigitalPanelBit(const uint8_t* reply, int n)
{
    const int w = n / 16, b = n % 16;
    return b < 8 ? (reply[4 + 2 * w] >> b & 1) : (reply[3 + 2 * w] >> (b - 8) & 1);
}

// A field's value as a register: to the nearest integer (halves to even),
// cut to 16 bits, two's complement for a negative value.
uint16_t RegisterFromReal(double v);

// An integer as the bench's engineers type it: decimal, or hexadecimal after
// "$" (or "0x"), with an optional sign; 32-bit range. nullopt when it is not one.
std::optional<int32_t> ParseInteger(const QString& text);

// "%4xh": upper-case hexadecimal, blank-padded to four, then "h" (" E00h").
QString RegisterLabel(int32_t reg);
// "%4.4d": at least four digits with leading zeros ("0007", "65535").
QString RegisterValueText(int32_t value);

// Log outcome of an exchange: "Ok.", "!!! Error !!!" or with the result code
// "!!! Error 1 !!!", "!!! Error exception 2 !!!" when the slave refused, and
// "!!! Error wrong reply !!!" for a reply that does not answer the request,
// "!!! Error line not quiet !!!" when the line never fell quiet for the
// request; a call made while another exchange runs says that nothing was sent.
QString ModbusOutcomeText(const RtuOutcome& o, bool withCode);
// The head of the line that a reply with a wrong CRC gets before its outcome.
extern const char* const kBadCrcMark; // "Well..."
