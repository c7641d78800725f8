#pragma once
#include "crc_exchange.h"

// The transaction every window uses: on a lost port it unchecks "LockRS" and
// tells the user once.
TCmdResult RunCmdNew(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk);
// The exchange itself, on the main window's progress bar PBRs.
TCmdResult RunCmdNew2(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk);

extern const char* const kPortLostText;
