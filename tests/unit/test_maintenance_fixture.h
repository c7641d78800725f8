#pragma once
// The maintenance tools on a fake port and a manual clock, answered by the
// simulated controller's core in-process, with the main window's fields at
// their form defaults.
#include "fakes/link_fixture.h"
#include "test_maintenance_host.h"
#include "tools/benchsim/benchsim.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

struct MaintFixture {
    LinkFixture link;
    FakeMainHost host;
    FakeMainHost::Ui ui{host};
    MaintenanceTools tools{host};
    BenchSim sim;
    QTemporaryDir dir;
    // Runs for each complete frame the host sends (its code in frame[1]);
    // returning true keeps the simulator from answering it.
    std::function<bool(const std::vector<uint8_t>& frame)> intercept;
    // Clock time at which each frame was complete, in order.
    std::vector<int64_t> frameTimes;

    MaintFixture()
    {
        host.port = &link.port;
        host.tools = &tools;
        Link().ui = &ui;
        AppDir = dir.path() + "/";
        AdrCon = 10;
        const std::pair<const char*, const char*> defaults[] = {
            {"Start1", "$a0000"},
            {"Length1", "$5E000"},
            {"ESizeBlock", "$1000"},
            {"ESizeBlock2", "$1000"},
            {"AdrLoad", "$a0000"},
            {"AdrFlash2812", "$110000"},
            {"AdrFlashXilinx", "$130000"},
            {"AdrRamEEPROM", "$a0000"},
            {"AdrStartEEPROM", "$0"},
            {"ADRSEEPROM", "$0"},
            {"Start2", "0"},
        };
        for (const auto& [k, v] : defaults)
            host.texts[k] = v;
        host.texts["DirectoryEdit1"] = dir.path();
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) { onWrite(chunk); };
    }

    QString path(const QString& name) const { return dir.path() + "/" + name; }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return f.fileName();
    }

    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An image of n bytes beginning with the given first bytes, the rest a pattern.
    static QByteArray image(int n, std::initializer_list<uint8_t> first = {0xAA, 0x08})
    {
        QByteArray b(n, 0);
        for (int i = 0; i < n; ++i)
            b[i] = char(uint8_t(i * 7 + i / 251));
        int i = 0;
        for (uint8_t v : first)
            if (i < n)
                b[i++] = char(v);
        return b;
    }

    // The frames of one command code the simulator took in, in order.
    std::vector<std::vector<uint8_t>> framesOf(uint8_t code) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : seen)
            if (f.size() > 1 && f[1] == code)
                out.push_back(f);
        return out;
    }

    std::vector<std::vector<uint8_t>> seen; // every complete frame, answered or not

    int linesStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const auto& l : host.log)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

  private:
    void onWrite(const std::vector<uint8_t>& chunk)
    {
        sim.setLineRate(link.port.baudRate());
        const size_t before = sim.requests().size();
        std::vector<SimChunk> out = sim.feed(chunk.data(), chunk.size());
        if (sim.bootRom().enabled) {
            for (auto& c : out)
                link.port.deliver(c.delayMs + 1, c.bytes);
            return;
        }
        // A frame is complete once the simulator has parsed it; the answer is
        // held back when the test intercepts it.
        bool held = false;
        for (size_t i = before; i < sim.requests().size(); ++i) {
            seen.push_back(sim.requests()[i]);
            frameTimes.push_back(link.clock.nowMs());
            if (intercept && intercept(sim.requests()[i]))
                held = true;
        }
        if (held)
            return;
        for (auto& c : out)
            link.port.deliver(c.delayMs + 1, c.bytes);
    }
};
