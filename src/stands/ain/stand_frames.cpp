/*
 * Turns set-points and command words into request bytes, and reply bytes into the shared
 * StandStatusWords and StandValues. Each member's function collects its fields in wire order and
 * hands them to LayStandRequest, which checks their number and appends the CRC. On the way back
 * DecodeStandReply expects a complete reply of the given frame and reads it by fixed offsets.
 */
#include "stand_frames.h"

#include "link/crc16.h"
#include "link/varvar.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

uint16_t StandStatusWords[kMaxStandStatusWords + 1] = {};
double StandValues[kMaxStandValues + 1] = {};

void ResetStandReply()
{
    std::memset(StandStatusWords, 0, sizeof StandStatusWords);
    std::fill(std::begin(StandValues), std::end(StandValues), 0.0);
}

// Negative and large unsigned values share codes: -1 and 65535 both go out as 0xFFFF. Halves go to
// the even neighbour, so 2.5 is sent as 2 and 3.5 as 4. NaN and infinities become 0.
uint16_t SetpointWord(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Far beyond any field's range: keep the conversion defined.
    value = std::clamp(value, -2147483648.0, 2147483647.0);
    return uint16_t(uint64_t(RoundHalfEven(value)));
}

// NaN is handled first because std::clamp would hand it back unchanged. Infinities end up at the
// nearer limit here, whereas SetpointWord sends them as 0.
double ClampSetpoint(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, kSetpointMin, kSetpointMax);
}

bool SetpointInRange(double value)
{
    if (!std::isfinite(value))
        return false;
    const double sent = RoundHalfEven(value);
    return sent >= kSetpointMin && sent <= kSetpointMax;
}

// The 4 extra bytes are address, letter and CRC: four fields give 4 * 2 + 4 = 12 for
// kTestAinFrame. The check comes before the first write, so buf is untouched when it throws. buf
// must have room for requestLen bytes.
int LayStandRequest(uint8_t* buf, const StandFrame& frame, uint8_t adr, std::span<const uint16_t> fields)
{
    if (int(fields.size()) * 2 + 4 != frame.requestLen)
        throw std::logic_error("stand request: field count does not fit the frame");
    int i = 0;
    buf[i++] = adr;
    buf[i++] = uint8_t(frame.letter);
    for (uint16_t f : fields) {
        buf[i++] = LoByteOf(f);
        buf[i++] = HiByteOf(f);
    }
    const uint16_t crc = CalcCrc16(buf, size_t(i));
    buf[i++] = LoByteOf(crc);
    buf[i++] = HiByteOf(crc);
    return i;
}

int LayTestAinRequest(uint8_t* buf, uint8_t adr, double fUst, double moment, const uint16_t* words)
{
    const uint16_t f[] = {SetpointWord(fUst), SetpointWord(moment), words[1], words[2]};
    return LayStandRequest(buf, kTestAinFrame, adr, f);
}

int LayTestAllRequest(uint8_t* buf, uint8_t adr, double fUst, double moment, const uint16_t* words)
{
    const uint16_t f[] = {
        SetpointWord(fUst), SetpointWord(moment), words[1], words[2], words[3], words[4], words[5], words[6]};
    return LayStandRequest(buf, kTestAllFrame, adr, f);
}

int LayDuveda3Request(uint8_t* buf, uint8_t adr, const std::array<double, 10>& setpoints,
                      const uint16_t* words)
{
    std::array<uint16_t, 12> f{};
    for (size_t i = 0; i < setpoints.size(); ++i)
        f[i] = SetpointWord(setpoints[i]);
    f[10] = words[1];
    f[11] = words[2];
    return LayStandRequest(buf, kDuveda3Frame, adr, f);
}

// Fourteen tasks and six command words make 20 fields, 44 bytes in all.
int LayTestApsRequest(uint8_t* buf, uint8_t adr, const std::array<double, 14>& tasks, const uint16_t* words)
{
    std::array<uint16_t, 20> f{};
    for (size_t i = 0; i < tasks.size(); ++i)
        f[i] = SetpointWord(tasks[i]);
    // Word 3 belongs to the AIN stands; the APS request skips it.
    const int order[] = {1, 2, 4, 5, 6, 7};
    for (size_t i = 0; i < 6; ++i)
        f[14 + i] = words[order[i]];
    return LayStandRequest(buf, kTestApsFrame, adr, f);
}

// The 2-byte header takes the place of a word 0, so word k starts at byte 2k.
uint16_t ReplyStatusWord(const uint8_t* reply, int k)
{
    return uint16_t(reply[2 * k] | reply[2 * k + 1] << 8);
}

// With 12 status words, value 1 is at byte 26, right after word 12 at bytes 24 and 25.
double ReplyValue(const uint8_t* reply, int statusWords, int j)
{
    const int at = 2 * statusWords + 2 * j;
    return SmallIntFromBytes(reply[at], reply[at + 1]);
}

// Bounded by both the frame and the store. Entries beyond the frame's counts keep their earlier
// contents until ResetStandReply clears them.
void DecodeStandReply(const uint8_t* reply, const StandFrame& frame)
{
    for (int k = 1; k <= frame.statusWords && k <= kMaxStandStatusWords; ++k)
        StandStatusWords[k] = ReplyStatusWord(reply, k);
    for (int j = 1; j <= frame.values && j <= kMaxStandValues; ++j)
        StandValues[j] = ReplyValue(reply, frame.statusWords, j);
}

void SetWordBit(uint16_t& word, int bit, bool on)
{
    const uint16_t mask = uint16_t(1u << bit);
    word = on ? uint16_t(word | mask) : uint16_t(word & ~mask);
}

// The busy case is tested before the style, so both styles tell a refused call from a failed
// exchange.
QString StandOutcomeText(TCmdResult result, StandErrorTexts style)
{
    if (result == crOk)
        return QStringLiteral("Ok.");
    if (result == crBusy)
        return FailureText(result, {});
    if (style == StandErrorTexts::Detailed) {
        if (result == crTimeOut)
            return QStringLiteral("!!! Error TO!!!");
        if (result == crCrcError)
            return QStringLiteral("!!! Error CRC !!!");
    }
    return QStringLiteral("!!! Error !!!");
}
