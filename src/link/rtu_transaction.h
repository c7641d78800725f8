#pragma once
// The MODBUS windows' transaction: the same port, engine, "LockRS", AbortKey,
// progress bar and lost-port handling as RunCmdNew, framed as MODBUS-RTU. No
// byte follows the CRC, the line is quiet for 3.5 characters before each
// request, and the reply ends when its header says it is whole.
#include "crc_exchange.h"

#include <cstdint>

struct RtuOutcome {
    TCmdResult result = crTimeOut; // of the exchange: crOk is a whole frame with a right CRC
    int exception = 0;             // the slave's exception code when it refused the request
    bool mismatch = false;         // a sound frame that does not answer the request
    int received = 0;
    bool refused = false; // an exception reply, whatever its code (0 included)
    bool ok() const { return result == crOk && !refused && !mismatch; }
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

// Sends CmdBuf[0..cmdLen) and reads the reply into ReplyBuf; replyLen is the
// length the request expects. ReplyCount is set as RunCmdNew sets it.
RtuOutcome RunRtuCmd(int cmdLen, int replyLen);
