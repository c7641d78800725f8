#pragma once
// The CAN adapter library as the panel's CAN access uses it: open an adapter
// by index, predefined bit rates, extended frames of eight bytes, timed reads
// of time-stamped events. The program's own library runs over QCanBus
// ("socketcan" on the bench, "virtualcan" in tests); tests of the callers may
// put a scripted library in its place.
#include <QString>

#include <cstdint>

#pragma pack(push, 1)
struct TSlCanMessage {
    uint8_t Info = 0; // bit 0 extended identifier, bit 1 remote frame
    uint32_t ID = 0;
    uint8_t DataCount = 0;
    uint8_t Data[8] = {};
};

struct TSlCanEvent {
    uint8_t EventType = 0; // 0 a received frame, otherwise a status event
    uint32_t TimeStampLo = 0;
    TSlCanMessage Msg;
};

struct TSlCanBitRate {
    uint16_t BRP = 0; // 0x8000 + n: predefined rate n
    uint8_t TSEG1 = 0;
    uint8_t TSEG2 = 0;
    uint8_t SJW = 0;
    uint8_t SAM = 0;
};
#pragma pack(pop)

static_assert(sizeof(TSlCanMessage) == 14);
static_assert(sizeof(TSlCanEvent) == 19);
static_assert(sizeof(TSlCanBitRate) == 6);

constexpr uint8_t kSlCanInfoExtended = 0x01;
constexpr uint8_t kSlCanInfoRemote = 0x02;
constexpr uint16_t kSlCanPredefinedRate = 0x8000;

// Transmit status codes reported by a write.
enum : uint8_t {
    kSlCanTxOk = 0,
    kSlCanTxTimeOut = 1,
    kSlCanTxBusOff = 2,
    kSlCanTxAbort = 3,
    kSlCanTxDisable = 4,
};

class SlCanLibrary
{
  public:
    virtual ~SlCanLibrary() = default;
    virtual bool load() = 0;
    virtual void free() = 0;
    // 0 when no adapter is present; -1 when the library is not loaded.
    virtual int32_t deviceCount() = 0;
    // A handle for the adapter at index (from 0), or -1.
    virtual int32_t device(int32_t index) = 0;
    virtual bool deviceOpen(int32_t handle) = 0;
    virtual bool deviceSetBitRate(int32_t handle, const TSlCanBitRate& rate) = 0;
    virtual bool deviceSetEventLevel(int32_t handle, uint8_t level) = 0;
    virtual bool deviceSetMode(int32_t handle, uint8_t mode) = 0;
    virtual bool deviceSetTXTimeOut(int32_t handle, uint32_t ms) = 0;
    virtual bool deviceWriteMessages(int32_t handle, const TSlCanMessage* messages, uint32_t count,
                                     uint8_t& status) = 0;
    virtual bool deviceReadEvents(int32_t handle, uint32_t timeoutMs, TSlCanEvent* events, uint32_t maxCount,
                                  uint32_t& readCount) = 0;
    virtual bool deviceClose(int32_t handle) = 0;
};

// The library the SlCan_ calls go to; nullptr puts the program's own back.
void SetSlCanLibrary(SlCanLibrary* library);
SlCanLibrary& CurrentSlCanLibrary();

// The program's own library over QCanBus. The plugin can be changed only
// while the library is not loaded.
class QtSlCanLibrary;
QtSlCanLibrary& QtSlCan();
// "socketcan" by default, or what the environment's TARVO_CAN_PLUGIN names.
void SetSlCanPlugin(const QString& plugin);

bool SlCan_Load();
void SlCan_Free();
int32_t SlCan_GetDeviceCount();
int32_t SlCan_GetDevice(int32_t index);
bool SlCan_DeviceOpen(int32_t handle);
bool SlCan_DeviceSetBitRate(int32_t handle, const TSlCanBitRate& rate);
bool SlCan_DeviceSetEventLevel(int32_t handle, uint8_t level);
bool SlCan_DeviceSetMode(int32_t handle, uint8_t mode);
bool SlCan_DeviceSetTXTimeOut(int32_t handle, uint32_t ms);
bool SlCan_DeviceWriteMessages(int32_t handle, const TSlCanMessage* messages, uint32_t count,
                               uint8_t& status);
bool SlCan_DeviceReadEvents(int32_t handle, uint32_t timeoutMs, TSlCanEvent* events, uint32_t maxCount,
                            uint32_t& readCount);
bool SlCan_DeviceClose(int32_t handle);
