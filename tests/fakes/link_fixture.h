/*
 * Points the process-wide Link() at a clock, port and UI that the fixture owns, so code that goes
 * through the link works on objects a test can steer and inspect. The constructor resets the link
 * state, saves Link() and then overwrites its members; the destructor puts the saved copy back.
 * The UI shares the link's port and closes it when the lock is unchecked.
 */
#pragma once
// A link on a manual clock and a fake port, installed as the process-wide
// link for the duration of a test.
#include "fake_port.h"
#include "link/link_host.h"
#include "link/varvar.h"
#include "manual_clock.h"
#include "scripted_dialogs.h"

#include <functional>

class FakeLinkUi : public LinkUi
{
  public:
    explicit FakeLinkUi(SerialPort& port) : port_(port) {}
    void setAbortKeyVisible(bool v) override
    {
        abortKeyVisible = v;
        if (v)
            ++abortKeyShown;
    }
    void setProgressMax(int m) override
    {
        progressMax = m;
        ++progressUpdates;
        if (onProgress)
            onProgress();
    }
    void setProgressPos(int p) override
    {
        progressPos = p;
        ++progressUpdates;
        if (onProgress)
            onProgress();
    }
    double timeWait() override { return tWait; }
    void uncheckLockRS() override
    {
        lockRS = false;
        ++lockRSUnchecked;
        port_.close();
    }

    bool abortKeyVisible = false;
    int abortKeyShown = 0;
    int progressMax = -1, progressPos = -1;
    int progressUpdates = 0;
    std::function<void()> onProgress;
    double tWait = 10;
    bool lockRS = false;
    int lockRSUnchecked = 0;

  private:
    SerialPort& port_;
};

struct LinkFixture {
    ManualClock clock;
    FakePort port{clock};
    FakeLinkUi ui{port};
    ScriptedDialogs dialogs;
    int pumps = 0;
    std::function<void()> onPump; // runs inside every pump, like a user's click would

    LinkFixture()
    {
        // Runs before the copy, so the destructor restores Link() as it stands after the reset.
        ResetLinkState();
        saved_ = Link();
        Link().clock = &clock;
        Link().port = &port;
        Link().ui = &ui;
        // The lambda and the pointers above refer into this object, so the fixture must stay where
        // it was built.
        Link().pump = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
    }
    ~LinkFixture() { Link() = saved_; }

  private:
    LinkHost saved_;
};
