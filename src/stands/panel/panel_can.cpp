/*
 * Runs the panel's CAN exchange a cycle at a time, from received frames to input values and from
 * output values to frames. Each run sets the receive lamp, decodes the read unless the serial
 * exchange is on, then sends at most one kind of frame once its tick count passes its period.
 * Input words are first laid in the reply buffer, and the values are decoded from it only when the
 * marks show a complete group. Sending and the oscilloscope's work are left to the hooks.
 */
#include "panel_can.h"

#include "platform/ticks.h"

#include <algorithm>

std::optional<uint32_t> ParseCanId(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    uint32_t v = 0;
    // "$10" gives 16, "10" gives 10, and "1F" without the dollar sign gives nullopt.
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toUInt(&ok, 16);
    else
        v = t.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

void LayCanWordFrame(TCanFrame& f, uint32_t id, int x, uint16_t w1, uint16_t w2, uint16_t w3)
{
    f.ID = id;
    f.Data[0] = uint8_t(w2 >> 8);
    f.Data[1] = uint8_t(w2);
    f.Data[2] = uint8_t(w3 >> 8);
    f.Data[3] = uint8_t(w3);
    // The top three bits mark the words present, the low four carry bits 8 to 11 of the index.
    // Index 300 is 0x12C, so bytes 4 and 5 become 0xE1 and 0x2C.
    f.Data[4] = uint8_t(0xE0 | ((x >> 8) & 0x0F));
    f.Data[5] = uint8_t(x);
    f.Data[6] = uint8_t(w1 >> 8);
    f.Data[7] = uint8_t(w1);
}

int PackPanelOutputFrames(TCanFrame* out, int capacity, uint32_t id, const PanelValues& v, int analogOut,
                          int checkBoxOut)
{
    const int a = std::clamp(analogOut, 0, kAnalogOutEntries - 1);
    const int d = std::clamp(checkBoxOut, 0, kDigitalOutEntries);
    auto analog = [&](int k) -> uint16_t { // k from 1
        return k <= a ? uint16_t(RoundHalfEven(v.AnalogOutValues[size_t(k)])) : 0;
    };
    auto digital = [&](int k) -> uint16_t { return k < d ? uint16_t(v.DigitalOutWords[size_t(k)]) : 0; };
    int n = 0;
    for (int f = 0; f < (a + 2) / 3 && n < capacity; ++f, ++n)
        LayCanWordFrame(out[n], id, 3 * n, analog(3 * f + 1), analog(3 * f + 2), analog(3 * f + 3));
    // The index follows the frame count, so digital words start at a multiple of three. With 4
    // analog and 2 digital words, the analog frames take indexes 0 and 3, the second padded with
    // zeros, and the digital frame takes 6.
    for (int g = 0; g < (d + 2) / 3 && n < capacity; ++g, ++n)
        LayCanWordFrame(out[n], id, 3 * n, digital(3 * g), digital(3 * g + 1), digital(3 * g + 2));
    return n;
}

bool PanelCanInput::unpack(const TCanFrame& f, uint8_t* reply, int replySize, int groupFrames)
{
    const uint8_t flags = f.Data[4];
    const int x = (f.Data[4] & 0x0F) << 8 | f.Data[5];
    // x has 12 bits, so x / 3 is at most 1365, the last entry. A repeated frame sets the same mark
    // and is not counted twice.
    marks[size_t(x / 3)] = 1;
    auto store = [&](int index, uint8_t hi, uint8_t lo) {
        // Word 3 goes to bytes 8 and 9, low byte first; a word that would pass the end of reply is
        // dropped.
        const int at = 2 + 2 * index;
        if (at + 1 < replySize) {
            reply[at] = lo;
            reply[at + 1] = hi;
        }
    };
    if (flags & 0x80)
        store(x, f.Data[6], f.Data[7]);
    if (flags & 0x40)
        store(x + 1, f.Data[0], f.Data[1]);
    if (flags & 0x20)
        store(x + 2, f.Data[2], f.Data[3]);
    const int count = int(std::count(marks.begin(), marks.begin() + kCanCountedFrames, uint8_t(1)));
    if (count != groupFrames)
        return false;
    std::fill(marks.begin(), marks.begin() + kCanCountedFrames, uint8_t(0));
    return true;
}

namespace
{
// The "Recive..." lamp goes dark after this many empty reads in a row.
constexpr int kEmptyReadsBeforeDark = 10;
} // namespace

// The buffer and the values are borrowed, so both must outlive this object.
PanelCanCycle::PanelCanCycle(uint8_t* reply, int replySize, PanelValues& values)
    : reply_(reply), replySize_(replySize), values_(values)
{
}

PanelCanCycle::Result PanelCanCycle::run(const Cycle& c, const TCanFrame* rx, int rxCapacity, const Hooks& h)
{
    Result r;
    if (c.frames > 0) {
        counts.emptyReads = 0;
        r.receiveLit = true;
        ++counts.reads;
    } else if (counts.emptyReads > kEmptyReadsBeforeDark) {
        // emptyReads stops at 11, so the twelfth empty read in a row is the first to report the
        // lamp dark.
        r.receiveLit = false;
    } else {
        ++counts.emptyReads;
    }
    // Also after an empty read: the oscilloscope's time-outs run every cycle.
    if (!c.serial)
        decode(c, rx, rxCapacity, h);
    ++counts.dataTick;
    ++counts.controlTick;
    auto send = [&r](const std::function<uint8_t()>& f, int32_t& good, int32_t& failed) {
        if (f() == 0) {
            ++good;
            r.outcome = Outcome::Good;
        } else {
            ++failed;
            r.outcome = Outcome::Failed;
        }
    };
    bool sentData = false;
    if (!c.sendOutputs) {
        // Held at zero while sending is off, so the first send after switching on waits a full
        // period.
        counts.dataTick = 0;
    } else if (counts.dataTick > c.sendPeriod) {
        counts.dataTick = 0;
        send(h.sendData, counts.goodData, counts.failedData);
        sentData = true;
    }
    // The oscilloscope's control frames go out while the adapter is open,
    // "CANCmd" or not, but never in the same cycle as the output frames.
    if (counts.controlTick > c.controlPeriod && !sentData) {
        // Reset only on a send, so control frames held back by an output send are due again in the
        // next cycle. With periods 10 and 0, ten control sends fall between two output sends.
        counts.controlTick = 0;
        send(h.sendControl, counts.goodControl, counts.failedControl);
    }
    return r;
}

void PanelCanCycle::decode(const Cycle& c, const TCanFrame* rx, int rxCapacity, const Hooks& h)
{
    // Marks do not carry over, so a group split between two reads does not complete.
    input_.clearMarks();
    // Rounded up: 16 lights and 1 analog word are 17 words in 6 frames.
    const int groupFrames = (c.lights + c.analogIn + 2) / 3;
    for (int k = 0; k < std::min(c.frames, rxCapacity); ++k) {
        if (rx[k].ID == c.base + kCanInputOffset) {
            if (!input_.unpack(rx[k], reply_, replySize_, groupFrames))
                continue;
            DecodePanelReply(reply_, c.lights, c.analogIn, values_);
            ++counts.complete;
            h.inputsDecoded();
        } else if (rx[k].ID == c.base) {
            h.oscilFrame(rx[k]);
        }
    }
    h.afterRead();
}

void PanelCanCycle::clearCounts()
{
    // emptyReads is left alone as well, because the lamp depends on it.
    counts.complete = 0;
    counts.goodData = counts.failedData = 0;
    counts.goodControl = counts.failedControl = 0;
    counts.reads = 0;
}
