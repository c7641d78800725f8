/*
 * Adds the service terminal to the link fixture: a form whose memos and progress bar keep what
 * they are given, and a simulator wired to the port. Code under test reaches the form through the
 * global TerminalContext, which the fixture sets on construction and clears on destruction. After
 * attach(), bytes written to the port go to the simulator, and its replies are scheduled on the
 * port's clock.
 */
#pragma once
// The service terminal's side of the tests: log memos as line lists, a
// service main window stand-in, and the simulated controller answering on
// the fake port.
#include "fakes/link_fixture.h"
#include "service/protocol/terminal_context.h"
#include "service/protocol/vararozav_bios.h"
#include "tools/benchsim/benchsim.h"

#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class MemoList : public ServiceMemo
{
  public:
    LineHandle addLine(const QString& text) override
    {
        lines.push_back({next, text});
        return next++;
    }
    void appendToLine(LineHandle line, const QString& text) override
    {
        for (auto& l : lines)
            if (l.first == line)
                l.second += text;
    }
    void appendToLast(const QString& text) override
    {
        // back() on an empty vector is undefined, so an empty line is made first.
        if (lines.empty())
            addLine(QString());
        lines.back().second += text;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& l : lines)
            out << l.second;
        return out;
    }
    bool has(const QString& text) const { return texts().contains(text); }
    int count(const QString& text) const { return int(texts().count(text)); }
    // Leaves next alone, so a handle from before the clear never matches a line added after it.
    void clear() { lines.clear(); }

    std::vector<std::pair<LineHandle, QString>> lines;

  private:
    LineHandle next = 1;
};

class ProgressRecorder : public ProgressSink
{
  public:
    void setProgressMax(int m) override { max = m; }
    void setProgressPos(int p) override { pos = p; }
    int max = -1, pos = -1;
};

class FakeServiceForm : public ServiceTerminalForm
{
  public:
    ServiceMemo* memoTotal() override { return &total; }
    ServiceMemo* memoPartly() override { return &partly; }
    ProgressSink* progress() override { return &bar; }
    double timeWaitValue() override { return timeWait; }
    bool synchronizeDataAuto() override { return autoSync; }
    bool useEstop0() override { return estop0; }
    bool useAssert() override { return assertUse; }
    bool continueOnError() override { return continueOnErr; }
    void setAbortButtonEnabled(bool on) override
    {
        abortEnabled = on;
        if (on)
            ++abortEnables;
    }
    void controllerParametersRead(const uint32_t* words) override
    {
        // Copies eight words, so the caller must pass at least that many; the copy stays valid
        // after the call, while the callback gets the caller's own pointer.
        controllerWords.assign(words, words + 8);
        if (onControllerParameters)
            onControllerParameters(words);
    }
    void projectParametersRead(const uint32_t* words) override { boardMask = words[0]; }

    MemoList total, partly;
    ProgressRecorder bar;
    double timeWait = 40;
    bool autoSync = true;
    bool estop0 = false, assertUse = false, continueOnErr = false;
    bool abortEnabled = false;
    int abortEnables = 0;
    std::vector<uint32_t> controllerWords;
    uint32_t boardMask = 0;
    std::function<void(const uint32_t*)> onControllerParameters;
};

// A link on the fake port with the service terminal open: the context points
// at the form, nothing is synchronized, no abort is pending.
struct ServiceFixture : LinkFixture {
    FakeServiceForm form;

    ServiceFixture()
    {
        // The base class has already installed the fake link at this point. On the way out the
        // order turns round: the context is cleared while the form still exists, and Link() is
        // restored last.
        TerminalContext = {false, &form};
        DataSynchronized = false;
        TerminalAbort = 0;
    }
    ~ServiceFixture()
    {
        TerminalContext = {};
        DataSynchronized = false;
        TerminalAbort = 0;
        // Drops any hooks a test installed, which could refer to objects that end with the test.
        BiosHooks() = {};
    }

    // The simulated controller answers whatever is written to the port.
    void attach(BenchSim& sim)
    {
        // sim is held by reference and must outlive the writes to the port. Delays add up within
        // one answer: with nothing pending, chunks with delays of 5 and 3 ms arrive 5 and 8 ms
        // after the write.
        port.onWrite = [this, &sim](const std::vector<uint8_t>& chunk) {
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                port.deliver(c.delayMs, c.bytes);
        };
    }
};
