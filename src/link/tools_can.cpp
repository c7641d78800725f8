/*
 * Holds a single CAN port and moves frames between the global frame arrays and the adapter
 * library. LoadCanLib must succeed before OpenCanPort does anything; WriteCanFrames then sends
 * from CanTxFrames, and ReadCanFrames fills CanRxFrames with what passes the filter. The port's
 * handle, the flags and the event buffer are plain globals without a lock, so calls must not
 * overlap.
 */
#include "tools_can.h"

#include "slcan.h"

#include <algorithm>
#include <cstring>

bool CanLibLoaded = false;
bool CanPortOpen = false;
uint32_t CanFilterId = 0;
uint32_t CanMaxInterval = 0;
TCanFrame CanTxFrames[kCanTxFrameCount];
TCanFrame CanRxFrames[kCanRxFrameCount];

// From slow to fast: the codes select 100, 125, 250, 500 and 1000 kbit/s in the library.
const uint16_t CanBitRateCodes[5] = {0x800A, 0x8004, 0x8003, 0x8002, 0x8000};
const char* const CanStatusNames[8] = {"OK",      "TimeOut",        "BusOff",       "Abort",
                                       "Disable", "One shot error", "Invalid mode", "Unknown"};

namespace
{
int32_t g_handle = -1;
int32_t g_deviceCount = 0;
TSlCanEvent g_events[kCanRxFrameCount];
} // namespace

void LoadCanLib()
{
    CanLibLoaded = SlCan_Load();
}

void FreeCanLib()
{
    SlCan_Free();
    CanLibLoaded = false;
    CanPortOpen = false;
    g_handle = -1;
}

void OpenCanPort(int item, int number)
{
    if (!CanLibLoaded || CanPortOpen)
        return;
    // Counting also refreshes the list of names that SlCan_GetDevice looks its index up in.
    g_deviceCount = SlCan_GetDeviceCount();
    if (g_deviceCount <= 0) // 0, -1 and -2: no adapter
        return;
    // An item outside the five rates would read past the table.
    if (item < 0 || item > 4)
        return;
    // The number counts from 1 and is forced into range: with two adapters, 0 gives the first and
    // 5 the second.
    const int n = number <= 1 ? 1 : std::min(number, int(g_deviceCount));
    g_handle = SlCan_GetDevice(n - 1);
    if (g_handle == -1 || !SlCan_DeviceOpen(g_handle))
        return;
    TSlCanBitRate rate;
    rate.BRP = CanBitRateCodes[item];
    if (!SlCan_DeviceSetBitRate(g_handle, rate) || !SlCan_DeviceSetEventLevel(g_handle, 1) ||
        !SlCan_DeviceSetMode(g_handle, 1) || !SlCan_DeviceSetTXTimeOut(g_handle, 100))
        return;
    CanPortOpen = true;
}

void CloseCanPort()
{
    // Tests the handle rather than CanPortOpen, so an adapter whose opening stopped halfway is
    // released too.
    if (g_handle != -1 && SlCan_DeviceClose(g_handle))
        CanPortOpen = false;
}

void SetCanFilter(uint32_t id)
{
    CanFilterId = id;
}

uint8_t WriteCanFrames(int n, QString& statusText)
{
    n = std::clamp(n, 0, kCanTxFrameCount);
    TSlCanMessage messages[kCanTxFrameCount];
    for (int i = 0; i < n; ++i) {
        messages[i].Info = kSlCanInfoExtended;
        messages[i].ID = CanTxFrames[i].ID;
        messages[i].DataCount = 8;
        std::memcpy(messages[i].Data, CanTxFrames[i].Data, 8);
    }
    uint8_t status = 0;
    if (!SlCan_DeviceWriteMessages(g_handle, messages, uint32_t(n), status)) {
        // The library may have left its status untouched: a refused send must
        // never read as "OK" to the caller's counters.
        statusText = QStringLiteral("  Transmit error");
        return kCanWriteFailed;
    }
    // Codes above 7 are shown as "Unknown" and returned as 7, which keeps the index within the
    // eight names.
    status = std::min<uint8_t>(status, 7);
    statusText = QStringLiteral("Status CAN = %1.").arg(QLatin1String(CanStatusNames[status]));
    return status;
}

int ReadCanFrames(uint32_t timeoutMs)
{
    CanMaxInterval = 0;
    if (!CanPortOpen)
        return 0;
    uint32_t read = 0;
    SlCan_DeviceReadEvents(g_handle, timeoutMs, g_events, kCanRxFrameCount, read);
    // Keeps the loop inside g_events whatever count the library reports.
    read = std::min<uint32_t>(read, kCanRxFrameCount);
    int statusEvents = 0;
    int kept = 0;
    for (uint32_t i = 0; i < read; ++i) {
        const TSlCanEvent& e = g_events[i];
        if (e.EventType != 0) {
            ++statusEvents;
            continue;
        }
        if (i > 0) {
            // Measured to the event just before, whatever its kind.
            const uint32_t interval = e.TimeStampLo - g_events[i - 1].TimeStampLo;
            // The unsigned difference stays right when the stamp wraps between two events.
            CanMaxInterval = std::max(CanMaxInterval, interval);
        }
        const uint32_t id = e.Msg.ID;
        // A filter of 0 lets every frame through; 0x100 keeps 0x100 and 0x101.
        if (CanFilterId == 0 || id == CanFilterId || id == CanFilterId + 1) {
            CanRxFrames[kept].ID = id;
            std::memcpy(CanRxFrames[kept].Data, e.Msg.Data, 8);
            ++kept;
        }
    }
    return statusEvents > 100 ? 1 : kept;
}

// Resets only the variables here; the library is not called, so nothing is closed or unloaded.
void ResetCanState()
{
    CanLibLoaded = false;
    CanPortOpen = false;
    CanFilterId = 0;
    CanMaxInterval = 0;
    g_handle = -1;
    g_deviceCount = 0;
    std::fill(std::begin(CanTxFrames), std::end(CanTxFrames), TCanFrame{});
    std::fill(std::begin(CanRxFrames), std::end(CanRxFrames), TCanFrame{});
}
