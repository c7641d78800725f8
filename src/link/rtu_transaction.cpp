#include "rtu_transaction.h"

#include "crc_transaction.h"
#include "link_host.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "varvar.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{

class PbrsProgress : public ProgressSink
{
  public:
    void setProgressMax(int max) override
    {
        if (Link().ui)
            Link().ui->setProgressMax(max);
    }
    void setProgressPos(int pos) override
    {
        if (Link().ui)
            Link().ui->setProgressPos(pos);
    }
};

// When the line last carried a byte of ours (the end of the last exchange).
std::optional<int64_t> lastLineMs;

// The clock counts whole milliseconds, so one more is waited than the
// silence needs: the real gap is then never shorter than asked.
void keepSilence()
{
    LinkHost& host = Link();
    const int need = int(std::ceil(RtuSilenceMs(host.port->baudRate())));
    int wait = need;
    if (lastLineMs)
        wait = int(std::min<int64_t>(need, need + 1 - (host.clock->nowMs() - *lastLineMs)));
    if (wait > 0)
        host.clock->sleepMs(wait);
}

ExchangeStyle rtuStyle()
{
    ExchangeStyle s;
    s.defaultChunk = 256;
    s.sleepAfterSingleByteMs = 4;
    // No pause before the reply: its header tells when it is whole.
    s.trailingZero = false;
    s.beforeSend = keepSilence;
    // Station addresses go up to 247: no reply byte is noise by its value.
    s.dropLeadingAbove0x50 = false;
    s.replyLength = RtuReplyLength;
    return s;
}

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
    struct LineMark {
        ~LineMark()
        {
            if (Link().clock)
                lastLineMs = Link().clock->nowMs();
        }
    } mark;
    PbrsProgress progress;
    const ExchangeOutcome out = RunCrcExchange(cmdLen, replyLen, 0, 0, &progress, rtuStyle());
    ReplyCount = out.received;
    if (out.result == crPortLost) {
        if (Link().ui)
            Link().ui->uncheckLockRS();
        PumpMessages();
        dialogs().message(QString::fromUtf8(kPortLostText));
    }
    return JudgeRtuReply(CmdBuf, ReplyBuf, out.received, out.result);
}
