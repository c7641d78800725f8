#pragma once
// What the transaction needs from the window that hosts the link: the port,
// the clock, the message pump and the few controls it touches. The main window
// fills this in; tests fill it with fakes.
#include <functional>

class Clock;
class SerialPort;

class LinkUi
{
  public:
    virtual ~LinkUi() = default;
    virtual void setAbortKeyVisible(bool visible) = 0; // AbortKey
    virtual void setProgressMax(int max) = 0;          // PBRs
    virtual void setProgressPos(int pos) = 0;
    virtual double timeWait() = 0;    // "TWait", ticks per reply byte
    virtual void uncheckLockRS() = 0; // CBLockRS, whose handler closes the port
};

struct LinkHost {
    Clock* clock = nullptr;
    std::function<void()> pump; // lets pending window messages run
    SerialPort* port = nullptr; // BCommPort1
    LinkUi* ui = nullptr;
    // Sleeps until a window message needs handling or ms pass, and lets the
    // messages run; the port's reader thread wakes it when input arrives. Where
    // it is not set, waits sleep on the port or the clock for at most 25 ms at
    // a time and run the pump between.
    std::function<void(int ms)> waitMessages;
    // Runs each time the link falls idle after an exchange: InsideE released,
    // or a transaction made without it returned. The window carries out here
    // what its link controls were told while the exchange kept them waiting.
    std::function<void()> linkIdle;
};

LinkHost& Link();
// An exchange is in progress: InsideE is held or a transaction is running.
bool LinkBusy();
// Whether a request made now comes from outside the action that holds the
// link: a transaction is running, or InsideE is held by an action that is
// waiting further out (the request comes from a handler that ran in one of
// its waits or in a window or message box opened over it).
bool LinkHeldByAnother();
// Marks the caller as the holder of InsideE (InsideEGuard).
void MarkInsideEHolder();
// Window messages are running from inside one of the waits below (the user's
// clicks while an exchange waits), not from the program's own steps.
bool InsideMessagePump();
// Runs the host's linkIdle when the link has just fallen idle.
void LinkMayBeIdle();
// Lets pending window messages run, when a pump is installed.
void PumpMessages();
// Sleeps up to ms letting window messages run (see LinkHost::waitMessages).
void WaitMessages(int ms);
// The same, also woken by input on the port.
void WaitInputOrMessages(SerialPort& port, int ms);
