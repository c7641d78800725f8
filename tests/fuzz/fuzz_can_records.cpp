// The CAN records on any events an adapter reports. A read keeps, in order,
// exactly the received frames that pass the filter, never more than its
// table holds whatever count the adapter claims, measures the largest gap
// between events, and answers 1 for a flood of status events; a send passes
// at most its table's frames with extended identifiers and eight bytes. The
// panel's input frames land only inside the reply they are given.
#include "fuzz_support.h"

#include "link/slcan.h"
#include "link/tools_can.h"
#include "stands/panel/panel_can.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// Stands in for the adapter: a read hands out the prepared events and a send is kept for
// comparison. The reported count and the results are set separately from the data, so they can
// disagree with it.
class ScriptedLibrary final : public SlCanLibrary
{
  public:
    std::vector<TSlCanEvent> events;
    uint32_t claimed = 0; // the count the adapter reports, right or wrong
    bool readOk = true;
    std::vector<TSlCanMessage> sent;
    uint8_t txStatus = 0;
    bool writeOk = true;

    bool load() override { return true; }
    void free() override {}
    int32_t deviceCount() override { return 1; }
    int32_t device(int32_t) override { return 0; }
    bool deviceOpen(int32_t) override { return true; }
    bool deviceSetBitRate(int32_t, const TSlCanBitRate&) override { return true; }
    bool deviceSetEventLevel(int32_t, uint8_t) override { return true; }
    bool deviceSetMode(int32_t, uint8_t) override { return true; }
    bool deviceSetTXTimeOut(int32_t, uint32_t) override { return true; }
    bool deviceWriteMessages(int32_t, const TSlCanMessage* m, uint32_t count, uint8_t& status) override
    {
        sent.assign(m, m + count);
        status = txStatus;
        return writeOk;
    }
    bool deviceReadEvents(int32_t, uint32_t, TSlCanEvent* out, uint32_t maxCount,
                          uint32_t& readCount) override
    {
        // Never copies past the caller's table, even when claimed says more.
        const size_t n = std::min<size_t>(events.size(), maxCount);
        std::copy_n(events.begin(), n, out);
        readCount = claimed;
        return readOk;
    }
    bool deviceClose(int32_t) override { return true; }
};

void readAndSend(FuzzedDataProvider& in)
{
    ScriptedLibrary lib;
    // The library is a local object behind a global pointer, so it has to be taken out again
    // before this function returns.
    SetSlCanLibrary(&lib);
    ResetCanState();
    LoadCanLib();
    OpenCanPort(in.ConsumeIntegralInRange<int>(0, 4), 1);
    FUZZ_CHECK(CanPortOpen, QString());

    const uint32_t filter = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 8);
    SetCanFilter(filter);
    const int n = in.ConsumeIntegralInRange<int>(0, 1200);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        TSlCanEvent e;
        // Mostly received frames, with identifiers near the filter.
        e.EventType = in.ConsumeIntegralInRange<uint8_t>(0, 3) == 3 ? in.ConsumeIntegral<uint8_t>() : 0;
        e.TimeStampLo = in.ConsumeIntegral<uint32_t>();
        e.Msg.Info = in.ConsumeIntegral<uint8_t>();
        // The narrow range surrounds the filter's values: a filter of 8 takes 8 and 9, and 10 is
        // still refused.
        e.Msg.ID =
            in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 10);
        e.Msg.DataCount = in.ConsumeIntegral<uint8_t>();
        for (uint8_t& b : e.Msg.Data)
            b = in.ConsumeIntegral<uint8_t>();
        lib.events.push_back(e);
    }
    // The count an adapter reports: what it wrote, nothing, or (with a full
    // table written) far more than the table holds.
    const uint32_t written = uint32_t(std::min<size_t>(lib.events.size(), kCanRxFrameCount));
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        lib.claimed = written;
        break;
    case 1:
        lib.claimed = 0;
        break;
    default:
        // The huge count is used only with a full table. With fewer events it would cover slots
        // this read never filled, and no result could be predicted for them.
        lib.claimed = written == kCanRxFrameCount ? 0xFFFFFFFFu : written;
    }
    // The expected result below does not look at readOk, so events must be processed the same way
    // when the call reports failure.
    lib.readOk = in.ConsumeIntegralInRange<int>(0, 7) != 0;

    const int kept = ReadCanFrames(in.ConsumeIntegral<uint16_t>());

    // What the read should make of it.
    const size_t seen = std::min<size_t>({size_t(lib.claimed), size_t(kCanRxFrameCount), lib.events.size()});
    std::vector<TCanFrame> expected;
    int status = 0;
    uint32_t maxGap = 0;
    // Rebuilds the result independently, from the events that were both claimed and able to fit.
    for (size_t i = 0; i < seen; ++i) {
        const TSlCanEvent& e = lib.events[i];
        if (e.EventType != 0) {
            ++status;
            continue;
        }
        // The gap runs from the event just before, whatever its type, and is taken before the
        // filter, so refused frames count too. Unsigned subtraction survives a timer wrap: from
        // 0xFFFFFFF0 to 0x10 is 32.
        if (i > 0)
            maxGap = std::max(maxGap, e.TimeStampLo - lib.events[i - 1].TimeStampLo);
        // A filter lets through its own identifier and the next one, so 5 passes 5 and 6; 0 passes
        // everything.
        if (filter == 0 || e.Msg.ID == filter || e.Msg.ID == filter + 1) {
            TCanFrame f;
            f.ID = e.Msg.ID;
            std::memcpy(f.Data, e.Msg.Data, 8);
            expected.push_back(f);
        }
    }
    {
        // The flood limit is strict: 100 status events still give the frame count, while 101 give
        // 1 however many frames came with them.
        FUZZ_CHECK(
            kept == (status > 100 ? 1 : int(expected.size())),
            QStringLiteral("kept %1 of %2, %3 status events").arg(kept).arg(expected.size()).arg(status));
        FUZZ_CHECK(CanMaxInterval == maxGap, QString::number(CanMaxInterval));
        // After a flood the table's contents are not compared, as the answer 1 is then no frame
        // count.
        if (status <= 100)
            for (size_t i = 0; i < expected.size(); ++i)
                FUZZ_CHECK(CanRxFrames[i].ID == expected[i].ID &&
                               !std::memcmp(CanRxFrames[i].Data, expected[i].Data, 8),
                           QString::number(i));
    }
    FUZZ_CHECK(kept >= 0 && kept <= kCanRxFrameCount, QString::number(kept));

    // A send.
    const int want = in.ConsumeIntegralInRange<int>(-3, kCanTxFrameCount + 30);
    // Gives each slot its own identifier, so a frame sent twice, skipped or out of order shows up
    // in the comparison below.
    for (int i = 0; i < kCanTxFrameCount; ++i) {
        CanTxFrames[i].ID = uint32_t(i * 7919);
        CanTxFrames[i].Data[0] = uint8_t(i);
    }
    lib.txStatus = in.ConsumeIntegral<uint8_t>();
    lib.writeOk = in.ConsumeBool();
    QString text;
    const uint8_t st = WriteCanFrames(want, text);
    // A count outside the table is clamped, not refused: -3 sends nothing, and 30 too many sends
    // the full table.
    FUZZ_CHECK(int(lib.sent.size()) == std::clamp(want, 0, kCanTxFrameCount),
               QString::number(lib.sent.size()));
    for (size_t i = 0; i < lib.sent.size(); ++i)
        FUZZ_CHECK(lib.sent[i].Info == kSlCanInfoExtended && lib.sent[i].DataCount == 8 &&
                       lib.sent[i].ID == CanTxFrames[i].ID && lib.sent[i].Data[0] == CanTxFrames[i].Data[0],
                   QString::number(i));
    // A status above 7 is reported as 7, so 200 becomes 7, which keeps it usable as an index into
    // CanStatusNames. When the write itself fails, only some message is required and the status is
    // left unchecked.
    if (lib.writeOk)
        FUZZ_CHECK(st == std::min<uint8_t>(lib.txStatus, 7) &&
                       text.contains(QLatin1String(CanStatusNames[st])),
                   text);
    else
        FUZZ_CHECK(!text.isEmpty(), text);
    SetSlCanLibrary(nullptr);
}

// Feeds arbitrary frames to the panel's unpacker with a reply of any size from 0 to 700 and a
// group number that may lie beyond the counted frames.
void panelInput(FuzzedDataProvider& in)
{
    // Static, so marks left by one input are still set when the next one starts, perhaps with
    // another reply size.
    static PanelCanInput input;
    const int replySize = in.ConsumeIntegralInRange<int>(0, 700);
    const int group = in.ConsumeIntegralInRange<int>(0, kCanCountedFrames + 1);
    // One byte more than the unpacker is told about. It keeps the value 0xA5 as a guard, so a
    // write just past the reply is caught by the check at the end.
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size_t(replySize) + 1]);
    std::memset(reply.get(), 0xA5, size_t(replySize) + 1);
    // memcpy takes eight bytes, so a shorter remainder is left unused.
    while (in.remaining_bytes() >= 8) {
        TCanFrame f;
        f.ID = 1;
        const std::vector<uint8_t> b = in.ConsumeBytes<uint8_t>(8);
        std::memcpy(f.Data, b.data(), 8);
        const bool done = input.unpack(f, reply.get(), replySize, group);
        // A finished set must leave all marks cleared, ready for the next one.
        if (done)
            for (int i = 0; i < kCanCountedFrames; ++i)
                FUZZ_CHECK(input.marks[size_t(i)] == 0, QString::number(i));
    }
    FUZZ_CHECK(reply[size_t(replySize)] == 0xA5,
               QStringLiteral("a frame landed past a reply of %1").arg(replySize));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // One bool from the input picks the half to run, and the remaining bytes all go to that half.
    if (in.ConsumeBool())
        readAndSend(in);
    else
        panelInput(in);
    return 0;
}
