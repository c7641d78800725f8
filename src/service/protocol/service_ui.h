#pragma once
// What the service terminal's protocol side needs of its windows: the two log
// memos, the progress bar, and the main window's load-length field. The
// service main window implements these over its widgets; tests over lists.
#include "link/crc_exchange.h" // ProgressSink

#include <QString>

#include <cstdint>
#include <functional>

// A log memo with stable line handles: an action adds its line and later
// appends its outcome to that same line, whatever was added in between.
class ServiceMemo
{
  public:
    using LineHandle = int64_t;
    virtual ~ServiceMemo() = default;
    virtual LineHandle addLine(const QString& text) = 0;
    virtual void appendToLine(LineHandle line, const QString& text) = 0;
    virtual void appendToLast(const QString& text) = 0;
};

// An outcome on its request's own line; on the last line when the request got
// none (no memo, or a line the caller did not keep).
inline void AppendOutcome(ServiceMemo* memo, ServiceMemo::LineHandle line, const QString& text)
{
    if (!memo)
        return;
    if (line)
        memo->appendToLine(line, text);
    else
        memo->appendToLast(text);
}

// Controls outside the service terminal that its transfers touch.
struct ServiceHooks {
    // The main window's load-length field LengthLoad.
    std::function<void(const QString& text)> setLengthLoad;
};

ServiceHooks& BiosHooks();
