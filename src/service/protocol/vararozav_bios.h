#pragma once
// VArarozav_bios: the service terminal's own link layer. TransferFrame sends
// the frame laid in CmdBuf and takes a reply of known length into ReplyBuf on
// the same engine as RunCmdNew2; on top of it sit the service command frame
// (ExtendBiosVar) and the memory read ('4') and write (':' then '3').
#include "link/crc_exchange.h"
#include "platform/dialogs.h"
#include "service_ui.h"

#include <QString>

#include <cstdint>

// The service terminal's abort request ("Abort" puts -1 here). Distinct from
// AbortFlag: it ends the wait for a command's reply as a time-out.
extern volatile int32_t TerminalAbort;

// CalcCrc16 with a caller-given initial value; files and buffers are compared
// with controller memory using 0xFFFA.
uint16_t crc16_with_init(uint16_t init, const uint8_t* data, int64_t count);
uint16_t crc16(const uint8_t* data, int64_t count);

constexpr int kMaxServiceWords = 16;

// The request and reply of one service command. The caller owns it.
struct T_ExtendBiosVar {
    ServiceMemo* memo_total = nullptr;  // MemoTotal
    ServiceMemo* memo_partly = nullptr; // MemoPartly: one line per frame
    ProgressSink* progress = nullptr;   // Progress
    uint32_t time_out_s = 0;            // wait for the first reply byte, seconds
    uint32_t data_out[17] = {};         // argument words; at most 16 are sent
    uint8_t data_out_count = 0;
    uint8_t group = 0;
    uint8_t command = 0;
    bool need_sync = false;    // bit 0 of the request's flags word
    uint32_t data_in[17] = {}; // result words
    uint8_t data_in_count = 0;
    bool data_synchronized = false; // bit 0 of the reply's flags word
    uint16_t status = 0;            // the controller's status; 0 is success

    // The command's own line in memo_total, so its outcome lands there even
    // when a synchronization logged lines in between (0: the last line).
    ServiceMemo::LineHandle total_line = 0;
    // This frame's line in memo_partly (set by ExtendBiosVar).
    ServiceMemo::LineHandle partly_line = 0;
};

struct T_LoadFromTms {
    ServiceMemo* memo_total = nullptr;
    ServiceMemo* memo_partly = nullptr;
    ProgressSink* progress = nullptr;
    uint32_t address = 0;      // controller address of the first 16-bit word
    uint32_t length = 0;       // bytes to read
    QString file_name;         // empty: no file
    uint8_t* buffer = nullptr; // at least `length` bytes, or null for the file alone
};

struct T_LoadToTms {
    ServiceMemo* memo_total = nullptr;
    ServiceMemo* memo_partly = nullptr;
    ProgressSink* progress = nullptr;
    uint32_t address = 0;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

// LoadToTms results.
enum : int {
    kLoadToTmsDone = 0,
    kLoadToTmsPrepareFailed = 2,
    kLoadToTmsDataFailed = 3,
    kLoadToTmsTooLong = 4, // the frame would not fit CmdBuf; nothing was sent
};

// Sends CmdBuf[0..cmd_len) and a 0x00, takes reply_len bytes into ReplyBuf and
// checks their CRC. first_byte_s: the wait for the first reply byte, 0 for the
// rule of the command code. Port errors pass to the caller as PortError.
TCmdResult TransferFrame(ProgressSink* progress, int cmd_len, int reply_len, int first_byte_s);

// True when a reply with a good CRC arrived; the status is not judged here.
bool ExtendBiosVar(T_ExtendBiosVar& request);
bool ExtendBiosVarWithRetry(T_ExtendBiosVar& request);

bool LoadFromTms(T_LoadFromTms& read);
bool LoadFromTmsWithRetry(T_LoadFromTms& read);

int LoadToTms(T_LoadToTms& write);
bool LoadToTmsWithRetry(T_LoadToTms& write);

// The message routine: the text as a line of memo (when given) and in an
// Abort/Retry/Ignore dialog; the answer is returned.
Dialogs::Answer ServiceMessage(ServiceMemo* memo, const QString& text);
// Abort goes on as Retry does; Ignore, No and a closed dialog stop.
inline bool AnswerGoesOn(Dialogs::Answer a)
{
    return a == Dialogs::Answer::Abort || a == Dialogs::Answer::Retry;
}

// The frame's word count for the larger of the two counts: 1, 2, 4, 8 or 16,
// or 0 when it is above 16.
int ServiceFrameWords(int wordsOut, int wordsIn);
