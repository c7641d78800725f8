#pragma once
#include "crc_exchange.h"

// The transaction every window uses: on a lost port it unchecks "LockRS" and
// tells the user once.
TCmdResult RunCmdNew(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk);
// The exchange itself, on the main window's progress bar PBRs.
TCmdResult RunCmdNew2(int CmdLen, int ReplyLen, int TimeOutSecs, int Chunk);

extern const char* const kPortLostText;

// The log line of a window's cyclic poll that stops on its own, and why.
QString PollStoppedText(const QString& why);

// The main window's progress bar PBRs as an exchange's progress display.
class PbrsProgress : public ProgressSink
{
  public:
    void setProgressMax(int max) override;
    void setProgressPos(int pos) override;
};

// What every transaction on the main window's port does when it ends with
// crPortLost: "LockRS" unchecked, then the user told.
void ReportPortLost();
