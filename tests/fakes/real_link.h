#pragma once
// The real termios port and the monotonic clock installed as the process-wide
// link for the life of the object, on fresh link state; the link as it was
// comes back when the object goes. For end-to-end tests and benchmarks whose
// peer sits on a pseudo-terminal (benchsim, a libmodbus slave, a bare pty).
#include "link_fixture.h"
#include "platform/clock.h"
#include "platform/tbcomport.h"

#include <QString>

struct RealLink {
    TBComPort port;
    FakeLinkUi ui{port};
    ScriptedDialogs dialogs;

    // windowSide: the link's window side when the test brings its own.
    explicit RealLink(LinkUi* windowSide = nullptr)
    {
        ResetLinkState();
        Link().clock = &MonotonicClock::instance();
        Link().port = &port;
        Link().ui = windowSide ? windowSide : &ui;
        Link().pump = nullptr;
    }
    // Also points the port at the device, at the simulator's 115200 bps.
    explicit RealLink(const QString& device, LinkUi* windowSide = nullptr) : RealLink(windowSide)
    {
        attach(device);
    }
    ~RealLink()
    {
        port.close();
        Link() = saved_;
    }
    RealLink(const RealLink&) = delete;
    RealLink& operator=(const RealLink&) = delete;

    void attach(const QString& device, int baud = 115200)
    {
        port.setDevice(device);
        port.setBaudRate(baud);
    }

  private:
    LinkHost saved_ = Link();
};
