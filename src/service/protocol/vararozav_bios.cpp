#include "vararozav_bios.h"

#include "link/crc16.h"
#include "link/crc_transaction.h"
#include "link/link_host.h"
#include "link/pauses.h"
#include "link/varvar.h"
#include "platform/app_error.h"
#include "platform/checked_file.h"
#include "platform/clock.h"
#include "platform/ticks.h"
#include "terminal_context.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Shared with the exchange through the pointer in serviceStyle, so a value set while a frame
// travels can be seen there. It is cleared before each frame.
volatile int32_t TerminalAbort = 0;

// One object for the whole program, built on first use, so a caller can fill in the hooks without
// depending on static initialization order.
ServiceHooks& BiosHooks()
{
    static ServiceHooks hooks;
    return hooks;
}

namespace
{

constexpr uint32_t kReadChunk = 4096;
constexpr uint32_t kMinReadRequest = 100;
constexpr int kMaxInsideEWarnings = 11;
constexpr int kMaxCrcErrorsInARow = 10;

QString hex(int64_t value, int digits)
{
    // Pads with zeros but does not cut: 0x1A2B with 6 digits gives 001A2B, and a longer number
    // keeps all its digits.
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = Byte0Of(v);
    p[1] = Byte1Of(v);
    p[2] = Byte2Of(v);
    p[3] = Byte3Of(v);
}

uint32_t le32(const uint8_t* p)
{
    // Lowest byte first, so the bytes 78 56 34 12 give 0x12345678. Each byte is widened to
    // unsigned before the shift, since shifting a promoted int by 24 could reach its sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Covers the first `at` bytes of CmdBuf and stores the CRC right behind them, low byte first. It
// must come last: a byte changed afterwards no longer matches the CRC.
void putCrc(int at)
{
    const uint16_t c = crc16(CmdBuf, at);
    CmdBuf[at] = LoByteOf(c);
    CmdBuf[at + 1] = HiByteOf(c);
}

// The memory commands' 12-byte frame: station, code, address, length, CRC.
void layAddressFrame(uint8_t code, uint32_t address, uint32_t length)
{
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = code;
    putLe32(CmdBuf + 2, address);
    putLe32(CmdBuf + 6, length);
    // 1 + 1 + 4 + 4 bytes are filled by now, so the CRC lands in bytes 10 and 11.
    putCrc(10);
}

const ExchangeStyle& serviceStyle()
{
    static const ExchangeStyle style = [] {
        ExchangeStyle s;
        s.defaultChunk = 1024;
        s.sleepAfterSingleByteMs = 0;
        s.pauses[0] = {500, 0, 100};
        s.pauses[1] = {50, 0, 5};
        s.firstByteTimerSleepMs = 100;
        s.terminalAbort = &TerminalAbort;
        return s;
    }();
    return style;
}

TCmdResult transfer(ProgressSink* progress, int cmdLen, int replyLen, int firstByteS)
{
    const TCmdResult result =
        RunCrcExchange(cmdLen, replyLen, firstByteS, 0, progress, serviceStyle()).result;
    // A device gone from the main window's port is told as every transaction
    // on it tells it, so the next command does not try the vanished device again.
    if (result == crPortLost)
        ReportPortLost();
    return result;
}

// Expects a count already rounded by ServiceFrameWords, so the default branch stands for 16 words.
uint8_t sizeCode(int words)
{
    switch (words) {
    case 1:
        return 0x28; // '('
    case 2:
        return 0x29; // ')'
    case 4:
        return 0x2A; // '*'
    case 8:
        return 0x2B; // '+'
    default:
        return 0x2C; // ','
    }
}

// The terminal's "Abort" button is usable only while a command frame travels.
struct AbortButtonScope {
    AbortButtonScope()
    {
        if (TerminalContext.Form)
            TerminalContext.Form->setAbortButtonEnabled(true);
    }
    // Looks at Form again instead of keeping a pointer, because messages are pumped while the
    // scope is open.
    ~AbortButtonScope()
    {
        if (TerminalContext.Form)
            TerminalContext.Form->setAbortButtonEnabled(false);
    }
    // A copy would switch the button off when it dies, while the first scope is still open.
    AbortButtonScope(const AbortButtonScope&) = delete;
    AbortButtonScope& operator=(const AbortButtonScope&) = delete;
};

// Returns 0 without a memo, the value AppendOutcome takes as "no line of its own".
ServiceMemo::LineHandle addLine(ServiceMemo* memo, const QString& text)
{
    return memo ? memo->addLine(text) : 0;
}

} // namespace

uint16_t crc16_with_init(uint16_t init, const uint8_t* data, int64_t count)
{
    // Also stops a negative count, which would become a huge size_t in the call below.
    if (count <= 0)
        return init;
    return CalcCrc16(data, size_t(count), init);
}

uint16_t crc16(const uint8_t* data, int64_t count)
{
    // Frames start from 0xFFFF, while the comparison of memory contents starts from 0xFFFA; the
    // two must not be mixed.
    return crc16_with_init(0xFFFF, data, count);
}

// Both directions share one frame size, so the larger count decides: 7 out and 8 in give 8, 5 and
// 0 give 8, 0 and 0 still give 1. The result 0 means too many words, and ExtendBiosVar then
// refuses the request.
int ServiceFrameWords(int wordsOut, int wordsIn)
{
    const int n = std::max(wordsOut, wordsIn);
    if (n <= 1)
        return 1;
    if (n == 2)
        return 2;
    if (n <= 4)
        return 4;
    if (n <= 8)
        return 8;
    if (n <= kMaxServiceWords)
        return 16;
    return 0;
}

Dialogs::Answer ServiceMessage(ServiceMemo* memo, const QString& text)
{
    addLine(memo, text);
    return dialogs().abortRetryIgnore(text);
}

TCmdResult TransferFrame(ProgressSink* progress, int cmd_len, int reply_len, int first_byte_s)
{
    // A press meant for an earlier frame must not end this one.
    TerminalAbort = 0;
    return transfer(progress, cmd_len, reply_len, first_byte_s);
}

// True means only that a valid reply arrived; the caller must still judge request.status. For n =
// 4 the frame has 24 bytes: station, size code, words in bytes 2 to 17, group at 18, command at
// 19, the synchronization flag at 20, a zero at 21 and the CRC at 22 and 23. The reply has the
// same length.
bool ExtendBiosVar(T_ExtendBiosVar& request)
{
    // ExecuteCommand may send the same request twice; without the reset, an early failure would be
    // logged on the first attempt's line.
    request.partly_line = 0;
    const int n = ServiceFrameWords(request.data_out_count, request.data_in_count);
    if (n == 0) {
        ServiceMessage(request.memo_total, QStringLiteral("data_size is too large!!!"));
        return false;
    }

    // InsideE is tested again after each answer, so the call goes on once the other exchange has
    // ended. The eleventh message ends the wait whatever the answer.
    for (int warnings = 1; InsideE; ++warnings) {
        const Dialogs::Answer a =
            ServiceMessage(request.memo_total, QStringLiteral("ExtendBiosVar: InsideE = True"));
        if (warnings >= kMaxInsideEWarnings || !AnswerGoesOn(a))
            return false;
    }

    InsideEGuard inside;
    inside.acquire();

    const int len = 4 * n + 8;
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = sizeCode(n);
    // Words past data_out_count go out as 0, so padding does not carry leftovers: 3 arguments in a
    // 4-word frame send a zero as the fourth.
    for (int i = 0; i < n; ++i)
        putLe32(CmdBuf + 2 + 4 * i, i < request.data_out_count ? request.data_out[i] : 0);
    CmdBuf[2 + 4 * n] = request.group;
    CmdBuf[3 + 4 * n] = request.command;
    CmdBuf[4 + 4 * n] = request.need_sync ? 1 : 0;
    CmdBuf[5 + 4 * n] = 0;
    putCrc(6 + 4 * n);

    request.partly_line =
        addLine(request.memo_partly,
                QStringLiteral("ExtendBiosVar № %1, %2...").arg(request.group).arg(request.command));
    TCmdResult result;
    {
        // Cleared before the button can be pressed, so only a press for this frame counts.
        TerminalAbort = 0;
        AbortButtonScope abortButton;
        PumpMessages();
        // Capped before the cast, since a larger unsigned value would turn into a negative int.
        const int firstByte =
            int(std::min<uint32_t>(request.time_out_s, uint32_t(std::numeric_limits<int>::max())));
        result = transfer(request.progress, len, len, firstByte);
    }
    // On failure data_in and status keep their former values, so they must not be read after a
    // false result.
    if (result != crOk)
        return false;

    // Copies all n words of the frame, not just data_in_count: with 4 arguments and 1 result,
    // data_in receives 4 words.
    for (int i = 0; i < n; ++i)
        request.data_in[i] = le32(ReplyBuf + 2 + 4 * i);
    request.data_synchronized = (ReplyBuf[2 + 4 * n] & 1) != 0;
    request.status = uint16_t(ReplyBuf[4 + 4 * n] | ReplyBuf[5 + 4 * n] << 8);
    return true;
}

// Sends the request a single time and logs how the exchange went; a repeat is up to the caller, as
// ExecuteCommand does after status 53.
bool ExtendBiosVarWithRetry(T_ExtendBiosVar& request)
{
    const bool ok = ExtendBiosVar(request);
    if (ok) {
        AppendOutcome(request.memo_partly, request.partly_line, QStringLiteral("Ok!"));
    } else {
        AppendOutcome(request.memo_partly, request.partly_line, QStringLiteral("!!!Error!!!"));
        addLine(request.memo_partly, QString());
    }
    return ok;
}

bool LoadFromTms(T_LoadFromTms& read)
{
    while (InsideE) {
        if (!AnswerGoesOn(ServiceMessage(read.memo_total, QStringLiteral("ExtendBios: InsideE = True"))))
            return false;
    }
    InsideEGuard inside;
    inside.acquire();

    // Checked before the file is touched, so a refused read never empties it.
    if (read.length == 0)
        return false;
    // Addresses count 16-bit words and length counts bytes, so an odd length rounds up. The sum is
    // one past the last word and may equal 2^32: from 0xFFFFFFFF, 2 bytes pass, while 3 bytes give
    // 0x100000001 and are refused. 64 bits keep the sum from wrapping.
    const uint64_t lastWord = uint64_t(read.address) + (uint64_t(read.length) + 1) / 2;
    if (lastWord > uint64_t(std::numeric_limits<uint32_t>::max()) + 1) {
        addLine(read.memo_total,
                QStringLiteral("Ошибка: область чтения $%1 + %2 байт выходит за адреса контроллера!")
                    .arg(hex(read.address, 8))
                    .arg(read.length));
        return false;
    }

    // Written beside the target and renamed over it only when every byte came,
    // so a failed read leaves an earlier file as it was.
    CheckedFile file(read.file_name);
    const bool toFile = !read.file_name.isEmpty();
    if (toFile)
        file.openOrThrow();

    uint64_t address = read.address;
    uint64_t pos = 0;
    uint32_t chunk = std::min(read.length, kReadChunk);
    int crcErrors = 0;
    for (;;) {
        // Asks for at least 100 bytes but keeps only `chunk` of them. A length of 4100 takes two
        // reads: 4096 bytes, then a request for 100 of which 4 are stored.
        const uint32_t ask = std::max(chunk, kMinReadRequest);
        layAddressFrame(0x34, uint32_t(address), ask);
        const ServiceMemo::LineHandle line =
            addLine(read.memo_partly, QStringLiteral("Read memory : %1 - %2...")
                                          .arg(hex(int64_t(address), 6), hex(int64_t(address + ask), 6)));
        const TCmdResult result = TransferFrame(read.progress, 12, int(ask) + 4, 0);
        if (result == crOk) {
            AppendOutcome(read.memo_partly, line, QStringLiteral("Ok!"));
            crcErrors = 0;
            // Reply data starts behind the station and code bytes. The buffer must have room for
            // read.length bytes.
            if (read.buffer)
                std::memcpy(read.buffer + pos, ReplyBuf + 2, chunk);
            if (toFile)
                file.writeOrThrow(ReplyBuf + 2, chunk);
            pos += chunk;
            if (pos >= read.length) {
                if (toFile)
                    file.commitOrThrow();
                return true;
            }
            // More data remains only after a full piece, so this step is 4096 / 2 = 2048 words and
            // no odd byte is lost.
            address += uint64_t(RoundHalfEven(double(chunk) / 2.0));
            chunk = uint32_t(std::min<uint64_t>(read.length - pos, kReadChunk));
        } else if (result == crCrcError) {
            // Address and chunk stay as they are, so the same piece is asked for again. Ten CRC
            // errors in a row are tolerated, the eleventh gives up, and a good piece resets the
            // count.
            ++crcErrors;
            AppendOutcome(read.memo_partly, line, QStringLiteral("%1 Error CRC").arg(crcErrors));
            if (crcErrors > kMaxCrcErrorsInARow)
                return false;
        } else {
            AppendOutcome(read.memo_partly, line, QStringLiteral("!!!Unknown Error !!!"));
            return false;
        }
    }
}

// Each new try starts again at read.address with the whole length; pieces already read are not
// reused. There is no limit but the user's answer.
bool LoadFromTmsWithRetry(T_LoadFromTms& read)
{
    for (;;) {
        if (LoadFromTms(read))
            return true;
        addLine(read.memo_partly, QString());
        if (!AnswerGoesOn(ServiceMessage(read.memo_total, QStringLiteral("Ошибка в команде LoadFromTms !"))))
            return false;
    }
}

int LoadToTms(T_LoadToTms& write)
{
    // The data frame is the station, the code, the data and the CRC, and the
    // transfer clears four bytes after it: checked before anything is sent.
    if (int64_t(write.length) + 4 > kMaxFrameLen || (write.length > 0 && !write.data)) {
        const QString text =
            QStringLiteral("Ошибка: %1 байт данных не помещаются в буфер команд (не более %2 байт)!")
                .arg(write.length)
                .arg(kMaxFrameLen - 4);
        addLine(write.memo_total, text);
        dialogs().message(text);
        return kLoadToTmsTooLong;
    }

    // The hook is optional, and calling an empty std::function throws.
    if (BiosHooks().setLengthLoad)
        BiosHooks().setLengthLoad(QStringLiteral("$") + hex(write.length, 8));

    layAddressFrame(0x3A, write.address, write.length);
    ServiceMemo::LineHandle line = addLine(write.memo_partly, QStringLiteral("Prepare load..."));
    if (TransferFrame(write.progress, 12, 4, 0) != crOk) {
        addLine(write.memo_partly, QStringLiteral("!!! Error !!!"));
        return kLoadToTmsPrepareFailed;
    }
    AppendOutcome(write.memo_partly, line, QStringLiteral("Ok!"));

    // The controller needs this long to get ready; nothing may run meanwhile.
    Pauses(20);

    const int len = int(write.length) + 4;
    CmdBuf[0] = AdrCon;
    CmdBuf[1] = 0x33;
    // An empty load may come with a null pointer, which memcpy must not get even for 0 bytes. For
    // 100 bytes the data fills 2 to 101, the CRC follows at 102, and the frame is 104 long.
    if (write.length > 0)
        std::memcpy(CmdBuf + 2, write.data, write.length);
    putCrc(int(write.length) + 2);
    line = addLine(write.memo_partly, QStringLiteral("Load..."));
    if (TransferFrame(write.progress, len, 4, 0) != crOk) {
        AppendOutcome(write.memo_partly, line, QStringLiteral("!!! Error !!!"));
        return kLoadToTmsDataFailed;
    }
    AppendOutcome(write.memo_partly, line, QStringLiteral("Ok!"));
    return kLoadToTmsDone;
}

// A failure at either stage starts over from the address frame, as the controller must be prepared
// again before data.
bool LoadToTmsWithRetry(T_LoadToTms& write)
{
    for (;;) {
        const int r = LoadToTms(write);
        if (r == kLoadToTmsDone) {
            addLine(write.memo_partly, QString());
            return true;
        }
        // Already reported by LoadToTms, and the same request would be refused again, so the user
        // is not asked.
        if (r == kLoadToTmsTooLong)
            return false;
        const QString text = r == kLoadToTmsPrepareFailed
                                 ? QStringLiteral("Подготовка загрузки данных: Ошибка !!!")
                                 : QStringLiteral("Загрузка данных: Ошибка !!!");
        const Dialogs::Answer a = ServiceMessage(write.memo_total, text);
        addLine(write.memo_partly, QString());
        if (!AnswerGoesOn(a))
            return false;
    }
}
