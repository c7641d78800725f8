#pragma once
// The MODBUS windows' transaction: the same port, engine, "LockRS", AbortKey,
// progress bar and lost-port handling as RunCmdNew, framed as MODBUS-RTU. No
// byte follows the CRC, the line is quiet for 3.5 characters before each
// request (for a whole time-out after a failed one), and the reply ends when
// its header says it is whole.
#include "crc_exchange.h"

#include <cstdint>

enum class RtuResult : uint8_t {
    // The exchange's own ends carry the controller's result codes, which the
    // windows log.
    Ok = crOk,
    TimeOut = crTimeOut,
    CrcError = crCrcError, // a whole frame with a wrong CRC: nothing of it is used
    Aborted = crAborted,
    Busy = crBusy, // another exchange was in progress: nothing was sent
    PortLost = crPortLost,
    Exception = 20,    // the slave refused the request; RtuOutcome::exception tells why
    WrongReply = 21,   // a sound frame that does not answer the request
    LineNotQuiet = 22, // the line never fell quiet for the request: nothing was sent
};

struct RtuOutcome {
    RtuResult result = RtuResult::TimeOut;
    int exception = 0; // the slave's exception code, with RtuResult::Exception
    int received = 0;
    bool ok() const { return result == RtuResult::Ok; }
};

// The whole reply's length from the bytes kept so far (address, function and,
// for function 3, the byte count), or 0 while they do not tell it yet.
int RtuReplyLength(const uint8_t* kept, int count);

// Whether a reply of len bytes answers the request: the slave's exception,
// a wrong address or function, a function 3 byte count other than asked, a
// function 6 reply that is not the echo, a function 16 reply that does not
// repeat the address and count. The CRC is the exchange's result.
RtuOutcome JudgeRtuReply(const uint8_t* request, const uint8_t* reply, int len, TCmdResult exchange);

// Silence before a request: 3.5 characters of 11 bits, 1.75 ms above 19200 bps.
double RtuSilenceMs(int baud);

// Forgets what the line was last heard to do (ResetLinkState).
void ResetRtuLine();

// Sends CmdBuf[0..cmdLen) and reads the reply into ReplyBuf; replyLen is the
// length the request expects. ReplyCount is set as RunCmdNew sets it.
RtuOutcome RunRtuCmd(int cmdLen, int replyLen);
