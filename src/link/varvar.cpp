#include "varvar.h"

#include "link_host.h"
#include "rtu_transaction.h"

#include <cstring>

uint8_t CmdBuf[kLinkBufSize];
uint8_t ReplyBuf[kLinkBufSize];
uint8_t AdrCon = 0;
uint16_t StandCmdWords[8] = {};
volatile bool AbortFlag = false;
int32_t MemoLineIndex = 0;
QString AppDir;
bool InsideE = false;
int32_t ReplyCount = 0;

bool InsideEGuard::acquire()
{
    if (!BusyFlagGuard::acquire())
        return false;
    MarkInsideEHolder();
    return true;
}

void ResetLinkState()
{
    std::memset(CmdBuf, 0, sizeof CmdBuf);
    std::memset(ReplyBuf, 0, sizeof ReplyBuf);
    AdrCon = 0;
    std::memset(StandCmdWords, 0, sizeof StandCmdWords);
    AbortFlag = false;
    MemoLineIndex = 0;
    AppDir.clear();
    InsideE = false;
    ReplyCount = 0;
    ResetRtuLine();
}
