// The stand replies and requests on any bytes and set-points. A reply of a
// frame's exact length decodes without reading past it into the status words
// (low byte first) and signed values that follow the header; the panel's
// reply likewise for any counts. A request carries each set-point rounded
// half to even, cut to 16 bits, and a CRC that checks.
#include "fuzz_support.h"

#include "link/crc16.h"
#include "stands/ain/stand_frames.h"
#include "stands/panel/panel_exchange.h"

#include <cfenv>
#include <cmath>
#include <memory>

namespace
{

// The entry point indexes this table with kind for replies and kind - 4 for requests. A new entry
// needs those ranges widened and a branch in standRequest.
const StandFrame kFrames[] = {kTestAinFrame, kTestAllFrame, kDuveda3Frame, kTestApsFrame};

// The rounding the bench expects, done by the FPU's own round-to-nearest-even.
uint16_t expectedWord(double v)
{
    // NaN and the infinities go out as 0, before the clamp and the conversion, neither of which
    // can handle NaN.
    if (!std::isfinite(v))
        return 0;
    // Clamping to 32 bits first keeps the integer conversion defined. 1e300 becomes 2147483647 and
    // goes out as 0xFFFF.
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    // Ties go to the even neighbour, then the low 16 bits are kept: 2.5 gives 2, 32767.5 gives
    // 0x8000, and 65535.5 gives 65536, which is sent as 0.
    return uint16_t(int64_t(std::nearbyint(v)));
}

// Low byte first: the bytes 0x34, 0x12 read as 0x1234.
uint16_t le(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The CRC is the last two bytes, low byte first, and covers everything before them; len must be at
// least 2.
void checkCrc(const uint8_t* buf, int len, const char* what)
{
    FUZZ_CHECK(le(buf + len - 2) == CalcCrc16(buf, size_t(len - 2)), QString::fromLatin1(what));
}

void standReply(FuzzedDataProvider& in, const StandFrame& f)
{
    // May return fewer bytes than asked when the input is short; the zeroed buffer below supplies
    // the rest.
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(f.replyLen));
    // Exactly the reply's length on the heap, so a read past it is caught.
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size_t(f.replyLen)]());
    std::copy(bytes.begin(), bytes.end(), reply.get());
    // The decoded words live in globals, so leftovers of an earlier input could otherwise satisfy
    // the checks.
    ResetStandReply();
    DecodeStandReply(reply.get(), f);
    // Status words count from 1, so word 1 is at bytes 2 and 3, right behind the two header bytes.
    for (int k = 1; k <= f.statusWords; ++k)
        FUZZ_CHECK(StandStatusWords[k] == le(reply.get() + 2 * k), QString::number(k));
    // Values follow the status words: with two of those, value 1 starts at byte 6. The int16_t
    // cast gives the sign, so 0xFFFE reads as -2.
    for (int j = 1; j <= f.values; ++j)
        FUZZ_CHECK(StandValues[j] == double(int16_t(le(reply.get() + 2 * f.statusWords + 2 * j))),
                   QString::number(j));
    // The CRC at the end is not a value.
    FUZZ_CHECK(2 * f.statusWords + 2 * f.values + 2 <= f.replyLen - 2, QString::number(f.replyLen));
}

// Lays one request through the function that belongs to the frame, noting how many set-points and
// which words must follow them, then checks the bytes against that in one common part.
void standRequest(FuzzedDataProvider& in, const StandFrame& f)
{
    // Ties, the edges of 16 bits and the non-finite values, which random doubles would rarely hit.
    static const double odd[] = {NAN, INFINITY, -INFINITY, 0.5, -0.5, 1.5, 2.5, 32767.5, 65535.5, -32768.5};
    std::array<double, 14> sp{};
    for (double& v : sp)
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            v = in.ConsumeFloatingPoint<double>();
            break;
        case 1:
            // Quarter steps from -35000 to 35000, so exact halves are frequent and both ends pass
            // the signed 16-bit range.
            v = in.ConsumeIntegralInRange<int>(-140000, 140000) / 4.0;
            break;
        default:
            v = odd[in.ConsumeIntegralInRange<size_t>(0, std::size(odd) - 1)];
        }
    // Index 0 stays 0 and is not expected in any request; the words in use start at 1.
    uint16_t words[8] = {};
    for (int i = 1; i < 8; ++i)
        words[i] = in.ConsumeIntegral<uint16_t>();
    const uint8_t adr = in.ConsumeIntegral<uint8_t>();
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(f.requestLen)]);
    int len = 0, setpoints = 0;
    std::vector<uint16_t> tail;
    // Both length and letter must match here, so a frame that shares only the letter goes on to
    // the branches below.
    if (f.requestLen == kTestAinFrame.requestLen && f.letter == kTestAinFrame.letter) {
        len = LayTestAinRequest(buf.get(), adr, sp[0], sp[1], words);
        setpoints = 2;
        tail = {words[1], words[2]};
    } else if (f.letter == kTestAllFrame.letter) {
        len = LayTestAllRequest(buf.get(), adr, sp[0], sp[1], words);
        setpoints = 2;
        tail = {words[1], words[2], words[3], words[4], words[5], words[6]};
    } else if (f.letter == kDuveda3Frame.letter) {
        // This request takes exactly ten set-points, so the last four drawn are not used.
        std::array<double, 10> s10{};
        std::copy_n(sp.begin(), 10, s10.begin());
        len = LayDuveda3Request(buf.get(), adr, s10, words);
        setpoints = 10;
        tail = {words[1], words[2]};
    } else {
        len = LayTestApsRequest(buf.get(), adr, sp, words);
        setpoints = 14;
        // words[3] is left out of this request; the six others follow the fourteen set-points,
        // from byte 2 + 2 * 14 = 30.
        tail = {words[1], words[2], words[4], words[5], words[6], words[7]};
    }
    FUZZ_CHECK(len == f.requestLen, QString::number(len));
    FUZZ_CHECK(buf[0] == adr && buf[1] == uint8_t(f.letter), QString());
    for (int i = 0; i < setpoints; ++i)
        FUZZ_CHECK(le(buf.get() + 2 + 2 * i) == expectedWord(sp[size_t(i)]),
                   QStringLiteral("%1 went out as %2")
                       .arg(sp[size_t(i)], 0, 'g', 17)
                       .arg(le(buf.get() + 2 + 2 * i)));
    // The words start right behind the set-points: with ten of those, the first is at byte 22.
    for (size_t i = 0; i < tail.size(); ++i)
        FUZZ_CHECK(le(buf.get() + 2 + 2 * (setpoints + int(i))) == tail[i], QString::number(i));
    checkCrc(buf.get(), len, "stand request CRC");
    // What a field accepts survives the trip.
    const double clamped = ClampSetpoint(sp[0]);
    // sp[0] may be NaN or infinite here, and the clamped value must still be in range.
    FUZZ_CHECK(SetpointInRange(clamped), QString::number(clamped));
}

// Counts run up to five past either end, and the raw counts go to the code under test, which has
// to cut them the same way as l and a: lights at -3 count as 0.
void panelReply(FuzzedDataProvider& in)
{
    const int lights = in.ConsumeIntegralInRange<int>(-5, kDigitalInEntries + 5);
    const int analogIn = in.ConsumeIntegralInRange<int>(-5, kAnalogInEntries + 5);
    const int len = PanelReplyLength(lights, analogIn);
    const int l = std::clamp(lights, 0, kDigitalInEntries), a = std::clamp(analogIn, 0, kAnalogInEntries);
    // Two bytes before the words and two after them make up the 4.
    FUZZ_CHECK(len == 4 + 2 * l + 2 * a, QString::number(len));
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(len));
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size_t(len)]());
    std::copy(bytes.begin(), bytes.end(), reply.get());
    PanelValues v;
    DecodePanelReply(reply.get(), lights, analogIn, v);
    // Both result arrays count from 0 here, unlike the stand's, which count from 1.
    for (int i = 0; i < l; ++i)
        FUZZ_CHECK(v.DigitalInWords[size_t(i)] == le(reply.get() + 2 + 2 * i), QString::number(i));
    for (int j = 0; j < a; ++j)
        FUZZ_CHECK(v.AnalogInValues[size_t(j)] == double(int16_t(le(reply.get() + 2 + 2 * l + 2 * j))),
                   QString::number(j));
}

void panelRequest(FuzzedDataProvider& in)
{
    PanelValues v;
    const int analogOut = in.ConsumeIntegralInRange<int>(-5, kAnalogOutEntries + 5);
    const int checkBoxOut = in.ConsumeIntegralInRange<int>(-5, kDigitalOutEntries + 5);
    // Slot 0 is skipped because the request starts with value 1.
    for (size_t n = 1; n < v.AnalogOutValues.size(); ++n)
        v.AnalogOutValues[n] = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                                : in.ConsumeIntegralInRange<int>(-70000, 70000) / 2.0;
    // Boxes are visited in random steps of 1 to 40 up to number 564, and the loop ends early once
    // the input is used up.
    for (int box = 1; box <= 32 * 17 + 20 && in.remaining_bytes() > 0;
         box += in.ConsumeIntegralInRange<int>(1, 40))
        CheckBox2AinCmd(v, box, in.ConsumeBool());
    // The analog limit is one lower than the array size because slot 0 is not sent; the digital
    // words use their whole array.
    const int a = std::clamp(analogOut, 0, kAnalogOutEntries - 1),
              d = std::clamp(checkBoxOut, 0, kDigitalOutEntries);
    const int len = 4 + 2 * a + 2 * d;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(len)]);
    FUZZ_CHECK(LayPanelRequest(buf.get(), 7, 'A', v, analogOut, checkBoxOut) == len, QString::number(len));
    for (int n = 1; n <= a; ++n) {
        // The values come from fields and files, which hold finite numbers only.
        const double x = v.AnalogOutValues[size_t(n)];
        // A much wider clamp than the stand's: 3e9 is sent as its low 16 bits, 0x5E00, where
        // expectedWord would give 0xFFFF. It still fits int64_t.
        const double c = std::clamp(x, -9.0e15, 9.0e15);
        FUZZ_CHECK(le(buf.get() + 2 * n) == uint16_t(int64_t(std::nearbyint(c))),
                   QStringLiteral("%1 went out as %2").arg(x, 0, 'g', 17).arg(le(buf.get() + 2 * n)));
    }
    // The digital words follow the analog ones: with three analog values they start at byte 8.
    for (int i = 0; i < d; ++i)
        FUZZ_CHECK(le(buf.get() + 2 + 2 * a + 2 * i) == uint16_t(v.DigitalOutWords[size_t(i)]),
                   QString::number(i));
    checkCrc(buf.get(), len, "panel request CRC");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // nearbyint follows the current rounding mode, so the expected words depend on this being set
    // first.
    std::fesetround(FE_TONEAREST);
    FuzzedDataProvider in(data, size);
    // Kinds 0 to 3 are stand replies, 4 to 7 the requests of the same four frames, 8 the panel's
    // reply and 9 its request.
    const int kind = in.ConsumeIntegralInRange<int>(0, 9);
    if (kind < 4)
        standReply(in, kFrames[kind]);
    else if (kind < 8)
        standRequest(in, kFrames[kind - 4]);
    else if (kind == 8)
        panelReply(in);
    else
        panelRequest(in);
    return 0;
}
