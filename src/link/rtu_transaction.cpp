#include "rtu_transaction.h"

#include "crc_transaction.h"
#include "link_host.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "varvar.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

// RTU replies are at most 256 bytes; the reply's header names its length.
constexpr int kRtuMaxReply = 256;

// When the last RTU exchange ended: the line has been heard up to then.
std::optional<int64_t> lastLineUs;
// The last request got no sound answer (it timed out, what came was no
// frame of its own, the line was not quiet): its answer may still be on its
// way, and a late answer that meets the next request looks like that
// request's own.
bool lateReplyPossible = false;

int64_t silenceUs(int baud)
{
    return int64_t(std::ceil(RtuSilenceMs(baud) * 1000.0));
}

// The line time of the longest RTU frame, in ticks, rounded up.
int longestFrameTicks(int baud)
{
    const int64_t ms = int64_t(kRtuMaxReply) * 11 * 1000 / std::max(baud, 300);
    return int((ms + kTickMs - 1) / kTickMs);
}

struct RtuExchange {
    ExchangeOutcome out;
    bool notQuiet = false;        // nothing was sent
    std::vector<uint8_t> request; // what was sent, to judge the reply by
};

RtuExchange exchange(int cmdLen, int replyLen)
{
    RtuExchange x;
    LinkHost& host = Link();
    PbrsProgress progress;
    bool started = false;
    struct LineMark {
        bool& started;
        ~LineMark()
        {
            if (started && Link().clock)
                lastLineUs = Link().clock->nowUs();
        }
    } mark{started};
    ExchangeRun run(cmdLen, std::max(replyLen, kRtuMaxReply), replyLen, &progress);
    if (TCmdResult r = run.start(); r != crOk) {
        x.out.result = r;
        return x;
    }
    started = true;
    x.request.assign(run.request(), run.request() + cmdLen);
    Clock& clock = *host.clock;
    const int baud = host.port->baudRate();
    // The request's own time-out bounds every wait of it.
    const int ticks = TWaitTicks();
    // After a failed request the line must stay quiet for a whole time-out,
    // as libmodbus recovers from a protocol error: an answer to the failed
    // request that comes up to twice the time-out late is thrown away here
    // instead of meeting this request. A sound answer leaves nothing to
    // come, so a good poll waits only the 3.5 characters between frames.
    const bool recovering = lateReplyPossible;
    const int64_t silence = recovering ? int64_t(ticks) * kTickMs * 1000 : silenceUs(baud);
    // One late answer within that time never makes the line "not quiet".
    const int boundTicks = recovering ? 2 * ticks + longestFrameTicks(baud) : ticks;
    // Heard since the last exchange ended, as long as the port stayed open.
    // A port opened just now has not heard the line; that matters only when
    // an answer may still be on its way, since the slave has nothing more to
    // say after a sound one (and it is the only one to speak besides us).
    const bool unheard = !lastLineUs || (run.openedHere() && recovering);
    switch (run.quiet(silence, unheard ? clock.nowUs() : *lastLineUs, boundTicks)) {
    case ExchangeRun::Quiet::Yes:
        break;
    case ExchangeRun::Quiet::Never:
        x.notQuiet = true;
        x.out = run.judge(crTimeOut);
        return x;
    case ExchangeRun::Quiet::Aborted:
        x.out = run.judge(crAborted);
        return x;
    case ExchangeRun::Quiet::Lost:
        x.out = run.judge(crPortLost);
        return x;
    }
    // No byte after the CRC, and no pause: the header tells when the reply is whole.
    TCmdResult r = run.send(cmdLen, 256, 0);
    ReplyRules rules;
    rules.firstByteTicks = ticks;
    rules.nextByteTicks = ticks;
    // Station addresses go up to 247: no reply byte is noise by its value.
    rules.dropLeadingAbove = -1;
    // A function the request did not name has no length of its own: the request's is taken.
    rules.replyLength = [replyLen](const uint8_t* kept, int count) {
        const int n = RtuReplyLength(kept, count);
        return n > 0 ? n : (count >= 2 ? replyLen : -1);
    };
    if (r == crOk)
        r = run.receive(rules);
    x.out = run.judge(r);
    return x;
}

} // namespace

void ResetRtuLine()
{
    lastLineUs.reset();
    lateReplyPossible = false;
}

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
    o.result = RtuResult(exchange);
    o.received = len;
    if (exchange != crOk)
        return o;
    const uint8_t function = request[1];
    auto wrong = [&](bool w) {
        o.result = w ? RtuResult::WrongReply : RtuResult::Ok;
        return o;
    };
    if (len < 4 || reply[0] != request[0])
        return wrong(true);
    if (reply[1] == (function | 0x80) && len == 5) {
        o.result = RtuResult::Exception;
        o.exception = reply[2];
        return o;
    }
    if (reply[1] != function)
        return wrong(true);
    switch (function) {
    case 0x03: {
        const int count = request[4] << 8 | request[5];
        return wrong(len != 2 * count + 5 || reply[2] != uint8_t(2 * count));
    }
    case 0x06:
        return wrong(len != 8 || std::memcmp(reply, request, 6) != 0);
    case 0x10:
        return wrong(len != 8 || std::memcmp(reply + 2, request + 2, 4) != 0);
    default:
        return o;
    }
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
    const RtuExchange x = exchange(cmdLen, replyLen);
    ReplyCount = x.out.received;
    if (x.out.result == crPortLost)
        ReportPortLost();
    RtuOutcome o;
    if (x.notQuiet) {
        o.result = RtuResult::LineNotQuiet;
    } else {
        o = JudgeRtuReply(x.request.empty() ? CmdBuf : x.request.data(), ReplyBuf, x.out.received,
                          x.out.result);
    }
    switch (o.result) {
    case RtuResult::Busy:
    case RtuResult::PortLost:
        break; // nothing new was heard
    case RtuResult::Ok:
    case RtuResult::Exception:
        lateReplyPossible = false;
        break;
    default: // a late answer to this request may yet come
        lateReplyPossible = true;
        break;
    }
    return o;
}
