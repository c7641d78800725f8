#include "rtu_transaction.h"

#include "crc_transaction.h"
#include "link_host.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "varvar.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{

// RTU replies are at most 256 bytes; the reply's header names its length.
constexpr int kRtuMaxReply = 256;

// When the line last carried a byte of ours (the end of the last exchange).
std::optional<int64_t> lastLineMs;

// What is still owed of the silence. The clock counts whole milliseconds,
// so a gap it reads as d ms may be as short as d - 1.
int64_t silenceOwedUs(int baud)
{
    const auto need = int64_t(std::ceil(RtuSilenceMs(baud) * 1000.0));
    if (!lastLineMs)
        return need;
    const int64_t gapMs = Link().clock->nowMs() - *lastLineMs;
    return std::max<int64_t>(0, need - std::max<int64_t>(0, gapMs - 1) * 1000);
}

// The engine is given RTU's largest reply as its bound; the bar shows the
// length the request expects.
class RtuProgress : public PbrsProgress
{
  public:
    RtuProgress(int cmdLen, int expected) : cmdLen_(cmdLen), expected_(expected) {}
    void setProgressMax(int max) override
    {
        if (max == kRtuMaxReply)
            max = expected_;
        else if (max == cmdLen_ + kRtuMaxReply)
            max = cmdLen_ + expected_;
        PbrsProgress::setProgressMax(max);
    }

  private:
    int cmdLen_, expected_;
};

} // namespace

int RtuReplyLength(const uint8_t* kept, int count)
{
    if (count < 2)
        return 0;
    const uint8_t function = kept[1];
    if (function & 0x80)
        return 5; // address, function, exception code, CRC
    switch (function) {
    case 0x03:
        return count < 3 ? 0 : kept[2] + 5;
    case 0x06:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

RtuOutcome JudgeRtuReply(const uint8_t* request, const uint8_t* reply, int len, TCmdResult exchange)
{
    RtuOutcome o;
    o.result = exchange;
    o.received = len;
    if (exchange != crOk)
        return o;
    const uint8_t function = request[1];
    if (len < 4 || reply[0] != request[0]) {
        o.mismatch = true;
        return o;
    }
    if (reply[1] == (function | 0x80) && len == 5) {
        o.refused = true;
        o.exception = reply[2];
        return o;
    }
    if (reply[1] != function) {
        o.mismatch = true;
        return o;
    }
    switch (function) {
    case 0x03: {
        const int count = request[4] << 8 | request[5];
        o.mismatch = len != 2 * count + 5 || reply[2] != uint8_t(2 * count);
        break;
    }
    case 0x06:
        o.mismatch = len != 8 || std::memcmp(reply, request, 6) != 0;
        break;
    case 0x10:
        o.mismatch = len != 8 || std::memcmp(reply + 2, request + 2, 4) != 0;
        break;
    default:
        break;
    }
    return o;
}

double RtuSilenceMs(int baud)
{
    if (baud > 19200 || baud <= 0)
        return 1.75;
    return 3.5 * 11 * 1000.0 / baud;
}

RtuOutcome RunRtuCmd(int cmdLen, int replyLen)
{
    ReplyCount = 0;
    LinkHost& host = Link();
    struct LineMark {
        ~LineMark()
        {
            if (Link().clock)
                lastLineMs = Link().clock->nowMs();
        }
    } mark;

    ExchangeStyle style;
    style.defaultChunk = 256;
    style.sleepAfterSingleByteMs = 4;
    // No pause before the reply: its header tells when it is whole.
    style.trailingZero = false;
    style.preSendSilenceUs = host.port && host.clock ? int(silenceOwedUs(host.port->baudRate())) : 0;
    // Station addresses go up to 247: no reply byte is noise by its value.
    style.dropLeadingAbove = -1;
    // A function the request did not name has no length of its own: the request's is taken.
    style.replyLength = [replyLen](const uint8_t* kept, int count) {
        const int n = RtuReplyLength(kept, count);
        return n > 0 ? n : (count >= 2 ? replyLen : -1);
    };
    RtuProgress progress(cmdLen, replyLen);
    const ExchangeOutcome out =
        RunCrcExchange(cmdLen, std::max(replyLen, kRtuMaxReply), 0, 0, &progress, style);
    ReplyCount = out.received;
    if (out.result == crPortLost)
        ReportPortLost();
    return JudgeRtuReply(CmdBuf, ReplyBuf, out.received, out.result);
}
