#include "pauses.h"

#include "link_host.h"
#include "platform/clock.h"
#include "platform/ticks.h"

#include <algorithm>

LinkHost& Link()
{
    static LinkHost host{&MonotonicClock::instance(), {}, nullptr, nullptr};
    return host;
}

void PumpMessages()
{
    if (Link().pump)
        Link().pump();
}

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
        PumpMessages();
        if (t.expired())
            break;
        // Short naps keep the window responsive without spinning.
        clock.sleepMs(int(std::clamp<int64_t>(t.msLeft(), 1, 10)));
    }
}
