// The adapter library over QCanBus. An adapter is a device of the chosen
// plugin; "opening" creates it, the operating mode puts it on the bus, and
// reads turn received frames and the device's errors into events.
#include "slcan.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{

// The predefined rates the program selects (0x8000 + n).
int64_t predefinedBitRate(uint16_t brp)
{
    // Rates given by their bit timing fields are refused: only the flagged codes are known here.
    if (!(brp & kSlCanPredefinedRate))
        return -1;
    // The mask strips the flag, so 0x8003 becomes 3 and gives 250000.
    switch (brp & 0x7FFF) {
    case 0:
        return 1000000;
    case 2:
        return 500000;
    case 3:
        return 250000;
    case 4:
        return 125000;
    case 10:
        return 100000;
    default:
        return -1;
    }
}

// Microseconds, computed in 64 bits and then cut to the low 32, so the stamp wraps about every
// 71.6 minutes. Differences of two stamps must be taken unsigned to survive the wrap. 2 s and 5 us
// give 2000005.
uint32_t timeStampOf(const QCanBusFrame::TimeStamp& ts)
{
    return uint32_t(uint64_t(ts.seconds()) * 1000000u + uint64_t(ts.microSeconds()));
}

// The same unit and wrap as timeStampOf, but taken from the system clock in steps of 1000, as that
// clock is read in milliseconds.
uint32_t nowStamp()
{
    return uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) * 1000u);
}

// Sleeps in an event loop until the device leaves `from` or the deadline passes.
void waitWhileState(QCanBusDevice* dev, QCanBusDevice::CanBusDeviceState from, int ms)
{
    // Tested before the loop starts: a change that has already happened sends no further signal,
    // and the wait would last the full ms.
    if (dev->state() != from)
        return;
    QEventLoop loop;
    // The loop is the context object, so the connection ends with it and the captured references
    // cannot be used after the return.
    QObject::connect(dev, &QCanBusDevice::stateChanged, &loop, [&](QCanBusDevice::CanBusDeviceState s) {
        if (s != from)
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // User input is held back, but timers and other events still run, so code elsewhere can be
    // entered during the wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Sleeps in an event loop until the signal fires or ms pass (QCanBusDevice's
// own waits log a warning at every time-out, and a poll times out often).
template <typename Signal> void waitForSignal(QCanBusDevice* dev, Signal signal, int ms)
{
    // A signal sent before this point is not noticed, so callers test their condition first and
    // test it again afterwards.
    QEventLoop loop;
    QObject::connect(dev, signal, &loop, [&loop] { loop.quit(); });
    // A change of state wakes the wait too, so a device that drops off the bus does not hold the
    // caller until the time-out.
    QObject::connect(dev, &QCanBusDevice::stateChanged, &loop, [&loop] { loop.quit(); });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// A handle is an index into adapters_. The calls build on each other: load, deviceCount to list
// the names, device to get a handle, deviceOpen to create the device, then the bit rate, and mode
// 1 to go on the bus. Reads and writes fail unless the device is connected.
class QtSlCanLibrary final : public SlCanLibrary
{
  public:
    // TARVO_CAN_PLUGIN names another QCanBus plugin ("virtualcan" for the
    // simulated bench of ./run --sim).
    QString plugin = qEnvironmentVariableIsEmpty("TARVO_CAN_PLUGIN")
                         ? QStringLiteral("socketcan")
                         : qEnvironmentVariable("TARVO_CAN_PLUGIN");

    bool load() override
    {
        // Only the presence of the plugin is tested; no adapter is looked for yet.
        loaded_ = QCanBus::instance()->plugins().contains(plugin);
        return loaded_;
    }

    void free() override
    {
        // This ends the life of the handles: after the next load they are numbered from 0 again.
        for (auto& a : adapters_)
            closeAdapter(*a);
        adapters_.clear();
        names_.clear();
        loaded_ = false;
    }

    bool loaded() const { return loaded_; }

    int32_t deviceCount() override
    {
        if (!loaded_)
            return -1;
        // The list is rebuilt only here, and device() looks its index up in it, so a count must
        // come before the first device() call.
        names_.clear();
        for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices(plugin))
            names_ << info.name();
        return int32_t(names_.size());
    }

    int32_t device(int32_t index) override
    {
        if (!loaded_ || index < 0 || index >= names_.size())
            return -1;
        const QString& name = names_.at(index);
        // An adapter is recognised by name, so asking again returns the same handle even when its
        // place in the list has moved.
        for (size_t h = 0; h < adapters_.size(); ++h)
            if (adapters_[h]->name == name)
                return int32_t(h);
        adapters_.push_back(std::make_unique<Adapter>());
        adapters_.back()->name = name;
        return int32_t(adapters_.size() - 1);
    }

    bool deviceOpen(int32_t handle) override
    {
        Adapter* a = adapter(handle);
        if (!a)
            return false;
        // A second open succeeds and leaves the existing device, connected or not, as it is.
        if (a->dev)
            return true;
        QString err;
        // The device is created but not yet on the bus; deviceSetMode connects it.
        a->dev.reset(QCanBus::instance()->createDevice(plugin, a->name, &err));
        if (!a->dev)
            return false;
        // Errors of the device come back to the reader as status events.
        QObject::connect(a->dev.get(), &QCanBusDevice::errorOccurred, a->dev.get(),
                         [a](QCanBusDevice::CanBusError e) {
                             // The time is noted when the error occurs, as the reader may come
                             // much later. Beyond 1000 unread errors new ones are dropped, which
                             // bounds the queue when nobody reads.
                             if (e != QCanBusDevice::NoError && a->pendingStatus.size() < 1000)
                                 a->pendingStatus.push_back(nowStamp());
                         });
        return true;
    }

    bool deviceSetBitRate(int32_t handle, const TSlCanBitRate& rate) override
    {
        Adapter* a = adapter(handle);
        const int64_t bps = predefinedBitRate(rate.BRP);
        // An unknown rate is refused before anything is changed.
        if (!a || !a->dev || bps < 0)
            return false;
        // A SocketCAN interface gets its rate from the system ("ip link ... bitrate"),
        // which a user program has no right to change; other plugins take it here.
        if (plugin != QLatin1String("socketcan"))
            a->dev->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant::fromValue(quint32(bps)));
        a->bitRate = uint32_t(bps);
        return true;
    }

    bool deviceSetEventLevel(int32_t handle, uint8_t level) override
    {
        Adapter* a = adapter(handle);
        if (!a || !a->dev)
            return false;
        a->eventLevel = level;
        return true;
    }

    bool deviceSetMode(int32_t handle, uint8_t mode) override
    {
        Adapter* a = adapter(handle);
        if (!a || !a->dev)
            return false;
        if (mode == 0) { // reset: off the bus
            disconnect(*a);
            return true;
        }
        if (mode != 1)
            return false;
        // Asking for the bus twice is no error.
        if (a->dev->state() == QCanBusDevice::ConnectedState)
            return true;
        if (a->dev->state() == QCanBusDevice::UnconnectedState && !a->dev->connectDevice())
            return false;
        // connectDevice can return true while the connection is still being made, so the result is
        // judged by the state reached within 3 seconds.
        waitWhileState(a->dev.get(), QCanBusDevice::ConnectingState, kConnectWaitMs);
        return a->dev->state() == QCanBusDevice::ConnectedState;
    }

    bool deviceSetTXTimeOut(int32_t handle, uint32_t ms) override
    {
        Adapter* a = adapter(handle);
        if (!a || !a->dev)
            return false;
        // The cap bounds how long one write can keep its caller waiting: 10 seconds.
        a->txTimeoutMs = std::min<uint32_t>(ms, 10000);
        return true;
    }

    bool deviceWriteMessages(int32_t handle, const TSlCanMessage* messages, uint32_t count,
                             uint8_t& status) override
    {
        Adapter* a = adapter(handle);
        // A null array is accepted only together with a count of 0.
        if (!a || !a->dev || a->dev->state() != QCanBusDevice::ConnectedState || (count && !messages))
            return false;
        // Set only after the checks, so an early failure leaves the caller's status untouched,
        // while a later one returns false with "ok" in it. The return value must be tested before
        // the status.
        status = kSlCanTxOk;
        for (uint32_t i = 0; i < count; ++i) {
            const TSlCanMessage& m = messages[i];
            const bool extended = m.Info & kSlCanInfoExtended;
            // Extended identifiers have 29 bits, standard ones 11. A bad identifier ends the call,
            // but the frames before it have already been handed to the device.
            if (m.ID > (extended ? 0x1FFFFFFFu : 0x7FFu))
                return false;
            // A DataCount above 8 is cut to 8, the size of Data.
            QCanBusFrame frame(
                m.ID, QByteArray(reinterpret_cast<const char*>(m.Data), std::min<int>(m.DataCount, 8)));
            frame.setExtendedFrameFormat(extended);
            if (m.Info & kSlCanInfoRemote)
                frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
            if (!a->dev->writeFrame(frame))
                return false;
        }
        // One deadline covers the whole batch: if the first signal comes after 30 of 100 ms, the
        // next wait lasts at most 70. The minimum of 1 ms keeps a wait from ending at once.
        QDeadlineTimer deadline(a->txTimeoutMs);
        while (a->dev->framesToWrite() > 0 && !deadline.hasExpired())
            if (a->dev->state() != QCanBusDevice::ConnectedState)
                break;
            else
                waitForSignal(a->dev.get(), &QCanBusDevice::framesWritten,
                              int(std::max<qint64>(1, deadline.remainingTime())));
        // These cases still return true, with the reason in status. A lost connection takes
        // precedence over a time-out, and after a time-out frames may still be queued in the
        // device.
        if (a->dev->state() != QCanBusDevice::ConnectedState)
            status = kSlCanTxDisable;
        else if (a->dev->framesToWrite() > 0)
            status = kSlCanTxTimeOut;
        return true;
    }

    bool deviceReadEvents(int32_t handle, uint32_t timeoutMs, TSlCanEvent* events, uint32_t maxCount,
                          uint32_t& readCount) override
    {
        // Cleared first, so a failing call reports no events.
        readCount = 0;
        Adapter* a = adapter(handle);
        if (!a || !a->dev || a->dev->state() != QCanBusDevice::ConnectedState || (maxCount && !events))
            return false;
        // Waits only when there is nothing to deliver, and for 60 seconds at most. A time-out is
        // not a failure: the call then returns true with a count of 0.
        if (a->dev->framesAvailable() == 0 && a->pendingStatus.empty() && timeoutMs > 0)
            waitForSignal(a->dev.get(), &QCanBusDevice::framesReceived,
                          int(std::min<uint32_t>(timeoutMs, 60000)));
        // Stored errors are delivered before frames, whichever came first. Those that do not fit
        // stay queued for the next call.
        while (readCount < maxCount && !a->pendingStatus.empty()) {
            TSlCanEvent& e = events[readCount++];
            e = TSlCanEvent{};
            e.EventType = 1;
            e.TimeStampLo = a->pendingStatus.front();
            a->pendingStatus.pop_front();
        }
        while (readCount < maxCount && a->dev->framesAvailable() > 0) {
            // Reading removes the frame from the device's queue, so skipping an invalid one still
            // brings the loop nearer its end and uses no slot.
            const QCanBusFrame f = a->dev->readFrame();
            if (!f.isValid())
                continue;
            TSlCanEvent& e = events[readCount++];
            e = TSlCanEvent{};
            e.TimeStampLo = timeStampOf(f.timeStamp());
            // An error frame becomes a status event that carries only its time stamp; Msg stays
            // zeroed.
            if (f.frameType() == QCanBusFrame::ErrorFrame) {
                e.EventType = 1;
                continue;
            }
            e.Msg.Info = uint8_t((f.hasExtendedFrameFormat() ? kSlCanInfoExtended : 0) |
                                 (f.frameType() == QCanBusFrame::RemoteRequestFrame ? kSlCanInfoRemote : 0));
            e.Msg.ID = f.frameId();
            const QByteArray payload = f.payload();
            // Longer payloads, as CAN FD allows, are cut to 8 bytes. With shorter ones the rest of
            // Data stays 0 from the reset above.
            e.Msg.DataCount = uint8_t(std::min<qsizetype>(payload.size(), 8));
            std::memcpy(e.Msg.Data, payload.constData(), e.Msg.DataCount);
        }
        return true;
    }

    // The handle outlives the close and can be opened again; closing an adapter that is not open
    // succeeds as well.
    bool deviceClose(int32_t handle) override
    {
        Adapter* a = adapter(handle);
        if (!a)
            return false;
        closeAdapter(*a);
        return true;
    }

  private:
    static constexpr int kConnectWaitMs = 3000;

    // Stays in place when its device is closed; a null dev marks the closed state.
    struct Adapter {
        QString name;
        std::unique_ptr<QCanBusDevice> dev;
        uint32_t bitRate = 0;
        uint8_t eventLevel = 0;
        uint32_t txTimeoutMs = 100;
        std::deque<uint32_t> pendingStatus; // time stamps of errors not yet read
    };

    // The common check of every handle. It gives null while the library is not loaded, so calls
    // with an old handle fail after free().
    Adapter* adapter(int32_t handle)
    {
        if (!loaded_ || handle < 0 || size_t(handle) >= adapters_.size())
            return nullptr;
        return adapters_[size_t(handle)].get();
    }

    static void disconnect(Adapter& a)
    {
        if (!a.dev || a.dev->state() == QCanBusDevice::UnconnectedState)
            return;
        // Closing may finish later, so the state is awaited, for 3 seconds at most, before a
        // caller goes on to destroy the device.
        a.dev->disconnectDevice();
        waitWhileState(a.dev.get(), QCanBusDevice::ClosingState, kConnectWaitMs);
    }

    static void closeAdapter(Adapter& a)
    {
        // Off the bus first, then the device and with it its error handler, and the queue last, so
        // that errors raised while closing are cleared too.
        disconnect(a);
        a.dev.reset();
        a.pendingStatus.clear();
    }

    bool loaded_ = false;
    QStringList names_;
    // Handles stay valid for the library's life, so adapters are never erased;
    // the device's error handler holds its adapter's address.
    std::vector<std::unique_ptr<Adapter>> adapters_;
};

namespace
{
// Not owned: a library set here must live until another one, or nullptr, replaces it.
SlCanLibrary* g_library = nullptr;
}

QtSlCanLibrary& QtSlCan()
{
    // Built at the first call, which is when the environment variable is read.
    static QtSlCanLibrary lib;
    return lib;
}

void SetSlCanLibrary(SlCanLibrary* library)
{
    g_library = library;
}

SlCanLibrary& CurrentSlCanLibrary()
{
    // Looked up at every call, so a change takes effect at once; handles obtained from the former
    // library mean nothing to the new one.
    return g_library ? *g_library : QtSlCan();
}

void SetSlCanPlugin(const QString& plugin)
{
    // While loaded, the request is ignored without notice, since the listed names and adapters
    // belong to the current plugin.
    if (!QtSlCan().loaded())
        QtSlCan().plugin = plugin;
}

// This and the following SlCan_ functions only forward to the library in force, so its results and
// its order of calls apply unchanged.
bool SlCan_Load()
{
    return CurrentSlCanLibrary().load();
}
void SlCan_Free()
{
    CurrentSlCanLibrary().free();
}
int32_t SlCan_GetDeviceCount()
{
    return CurrentSlCanLibrary().deviceCount();
}
int32_t SlCan_GetDevice(int32_t index)
{
    return CurrentSlCanLibrary().device(index);
}
bool SlCan_DeviceOpen(int32_t handle)
{
    return CurrentSlCanLibrary().deviceOpen(handle);
}
bool SlCan_DeviceSetBitRate(int32_t handle, const TSlCanBitRate& rate)
{
    return CurrentSlCanLibrary().deviceSetBitRate(handle, rate);
}
bool SlCan_DeviceSetEventLevel(int32_t handle, uint8_t level)
{
    return CurrentSlCanLibrary().deviceSetEventLevel(handle, level);
}
bool SlCan_DeviceSetMode(int32_t handle, uint8_t mode)
{
    return CurrentSlCanLibrary().deviceSetMode(handle, mode);
}
bool SlCan_DeviceSetTXTimeOut(int32_t handle, uint32_t ms)
{
    return CurrentSlCanLibrary().deviceSetTXTimeOut(handle, ms);
}
bool SlCan_DeviceWriteMessages(int32_t handle, const TSlCanMessage* messages, uint32_t count, uint8_t& status)
{
    return CurrentSlCanLibrary().deviceWriteMessages(handle, messages, count, status);
}
// readCount tells how many slots were filled; a true result alone does not mean that anything
// arrived.
bool SlCan_DeviceReadEvents(int32_t handle, uint32_t timeoutMs, TSlCanEvent* events, uint32_t maxCount,
                            uint32_t& readCount)
{
    return CurrentSlCanLibrary().deviceReadEvents(handle, timeoutMs, events, maxCount, readCount);
}
bool SlCan_DeviceClose(int32_t handle)
{
    return CurrentSlCanLibrary().deviceClose(handle);
}
