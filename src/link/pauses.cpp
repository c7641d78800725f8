#include "pauses.h"

#include "crc_exchange.h"
#include "link_host.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "varvar.h"

#include <QThread>

#include <algorithm>

namespace
{
// Without a message wait of the host's, the pump still runs this often.
constexpr int kFallbackSliceMs = 25;

int pumpDepth = 0;
// How deep the holder of InsideE ran when it took it.
int insideEHolderDepth = 0;

// Message pumps of the link's waits and event loops of windows and message
// boxes, nested: whatever runs deeper than an action is not that action.
int nesting()
{
    return pumpDepth + QThread::currentThread()->loopLevel();
}

struct PumpScope {
    PumpScope() { ++pumpDepth; }
    ~PumpScope() { --pumpDepth; }
    PumpScope(const PumpScope&) = delete;
    PumpScope& operator=(const PumpScope&) = delete;
};
} // namespace

bool InsideMessagePump()
{
    return pumpDepth > 0;
}

LinkHost& Link()
{
    static LinkHost host{&MonotonicClock::instance(), {}, nullptr, nullptr, {}, {}};
    return host;
}

void MarkInsideEHolder()
{
    insideEHolderDepth = nesting();
}

bool LinkHeldByAnother()
{
    return ExchangeInProgress() || (InsideE && nesting() > insideEHolderDepth);
}

bool LinkBusy()
{
    return InsideE || ExchangeInProgress();
}

void LinkMayBeIdle()
{
    if (!LinkBusy() && Link().linkIdle)
        Link().linkIdle();
}

void PumpMessages()
{
    if (!Link().pump)
        return;
    PumpScope scope;
    Link().pump();
}

void WaitMessages(int ms)
{
    LinkHost& host = Link();
    PumpScope scope;
    if (host.waitMessages) {
        host.waitMessages(std::max(ms, 0));
        return;
    }
    host.clock->sleepMs(std::clamp(ms, 0, kFallbackSliceMs));
    PumpMessages();
}

void WaitInputOrMessages(SerialPort& port, int ms)
{
    LinkHost& host = Link();
    PumpScope scope;
    if (host.waitMessages) {
        host.waitMessages(std::max(ms, 0));
        return;
    }
    port.waitForInput(std::clamp(ms, 0, kFallbackSliceMs));
    PumpMessages();
}

// Runs no window messages while it waits, unlike Pauses2. The 1 ms minimum keeps the loop from
// spinning on zero-length sleeps.
void Pauses(uint16_t n)
{
    Clock& clock = *Link().clock;
    TickTimer t(clock);
    t.armTicks(n);
    while (!t.expired())
        clock.sleepMs(int(std::max<int64_t>(1, t.msLeft())));
}

void Pauses2(uint16_t n)
{
    Clock& clock = *Link().clock;
    TickTimer t(clock);
    t.armTicks(n);
    for (;;) {
        // Pumped before the expiry test, so messages run at least once however short the pause.
        PumpMessages();
        if (t.expired())
            break;
        WaitMessages(int(std::max<int64_t>(1, t.msLeft())));
    }
}
