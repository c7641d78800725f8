#pragma once
// The main window as the maintenance tools see it, over maps: fields by
// component name, Memo1 as a list of lines, "LockRS" opening and closing the
// link's port, and the few change handlers of the window that the tools rely
// on (the jumper boxes, the device address, the rate list).
#include "link/link_host.h"
#include "link/port_controls.h"
#include "mainwindow/maintenance/main_host.h"
#include "mainwindow/maintenance/maintenance_tools.h"
#include "platform/serial_port.h"

#include <QStringList>

#include <map>
#include <vector>

class FakeMainHost : public MainHost
{
  public:
    std::map<QString, QString> texts;
    std::map<QString, bool> checks;
    std::map<QString, bool> enabled;
    std::map<QString, bool> visible;
    std::map<QString, int> items;
    std::map<QString, QStringList> itemCaptions;
    std::map<QString, double> values;
    QStringList released;
    QStringList log;
    bool full = false;
    bool lock = false;
    SerialPort* port = nullptr;
    MaintenanceTools* tools = nullptr; // runs the window's change handlers
    std::vector<int> rateItemsChosen;

    FakeMainHost()
    {
        itemCaptions["RGBaud"] = BaudRateItems();
        items["RGBaud"] = 4; // 115200
        values["AdrREprom"] = 2;
    }

    QString text(const QString& c) override
    {
        auto it = texts.find(c);
        return it == texts.end() ? QString() : it->second;
    }
    void setText(const QString& c, const QString& t) override { texts[c] = t; }
    bool checked(const QString& c) override { return checks[c]; }
    // The new state is stored before the handler runs, so a handler that reads the box sees it.
    // Setting the same state again runs nothing. Every box whose name starts with "cbJMP" leads to
    // the one handler.
    void setChecked(const QString& c, bool on) override
    {
        const bool changed = checks[c] != on;
        checks[c] = on;
        if (changed && tools && c.startsWith("cbJMP"))
            tools->cbJMP4Click();
    }
    int itemIndex(const QString& c) override
    {
        auto it = items.find(c);
        return it == items.end() ? -1 : it->second;
    }
    // An unset list reads as -1, so choosing item 0 for the first time counts as a change.
    void setItemIndex(const QString& c, int i) override
    {
        const bool changed = itemIndex(c) != i;
        items[c] = i;
        // RGBaud starts at item 4, so choosing 4 first records nothing. A real change is recorded
        // even without a port.
        if (c == "RGBaud" && changed) {
            rateItemsChosen.push_back(i);
            if (port)
                port->setBaudRate(BaudRateOfItem(i));
        }
        if (c == "FlashTMSAdr" && changed && tools)
            tools->FlashTMSAdrClick();
    }
    // The caption must match in full; an absent caption or an unknown list gives -1.
    int findItem(const QString& c, const QString& caption) override
    {
        return itemCaptions[c].indexOf(caption);
    }
    double value(const QString& c) override { return values[c]; }
    void setValue(const QString& c, double v) override
    {
        const bool changed = values[c] != v;
        values[c] = v;
        if (changed && tools && c == "AdrREprom")
            tools->AdrREpromChange();
    }
    void setEnabled(const QString& c, bool on) override { enabled[c] = on; }
    // A component nobody touched counts as enabled, so a test that expects a button to be switched
    // on must disable it first.
    bool isEnabled(const QString& c) override
    {
        auto it = enabled.find(c);
        return it == enabled.end() || it->second;
    }
    void setVisible(const QString& c, bool on) override { visible[c] = on; }
    bool isVisible(const QString& c) override
    {
        auto it = visible.find(c);
        return it == visible.end() || it->second;
    }
    void releaseButton(const QString& c) override { released << c; }

    LogLine addLog(const QString& line) override
    {
        log << line;
        return log.size() - 1;
    }
    // The index must come from addLog and the list must not shrink in between, as it is not
    // checked here.
    void appendLog(LogLine line, const QString& t) override { log[int(line)] += t; }

    bool fullMode() override { return full; }
    void checkLockRS() override { setLockRS(true); }
    bool lockRS() override { return lock; }
    // The port is touched only when its state differs from the wanted one, so repeated calls
    // neither reopen nor reclose it.
    void setLockRS(bool on) override
    {
        lock = on;
        if (!port)
            return;
        if (on && !port->isOpen())
            port->open();
        if (!on && port->isOpen())
            port->close();
    }

    // The window's side of the link: the progress bar and "LockRS" unticked on a lost port.
    class Ui : public LinkUi
    {
      public:
        explicit Ui(FakeMainHost& h) : h_(h) {}
        void setAbortKeyVisible(bool) override {}
        void setProgressMax(int m) override
        {
            progressMax = m;
            ++progressUpdates;
        }
        void setProgressPos(int p) override
        {
            progressPos = p;
            ++progressUpdates;
        }
        double timeWait() override { return tWait; }
        void uncheckLockRS() override { h_.setLockRS(false); }
        // -1 marks a value the link has not set yet.
        int progressMax = -1, progressPos = -1;
        int progressUpdates = 0;
        double tWait = 10;

      private:
        FakeMainHost& h_;
    };
};
