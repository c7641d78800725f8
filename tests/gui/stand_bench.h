#pragma once
// A stand window's surroundings in tests: the link on a manual clock and a
// fake port, the simulator answering in-process, the settings in a temporary
// folder. The window's classes are made by kind, so one test can run over
// every member.
#include "fakes/link_fixture.h"
#include "stands/ain/duveda_form3.h"
#include "stands/ain/stand_frames.h"
#include "stands/ain/test_ain_form.h"
#include "stands/ain/test_form_all.h"
#include "stands/aps/test_form_aps.h"
#include "tools/benchsim/benchsim.h"

#include <QTemporaryDir>

#include <memory>

enum class StandKind { TestAin, TestAll, Duveda3, TestAps };
inline const StandKind kAllStands[] = {StandKind::TestAin, StandKind::TestAll, StandKind::Duveda3,
                                       StandKind::TestAps};

inline std::unique_ptr<TAinStandForm> MakeStand(StandKind k)
{
    switch (k) {
    case StandKind::TestAin:
        return std::make_unique<TTestAinForm>();
    case StandKind::TestAll:
        return std::make_unique<TTestFormAll>();
    case StandKind::Duveda3:
        return std::make_unique<TDuvedaForm3>();
    case StandKind::TestAps:
        return std::make_unique<TTestFormAPS>();
    }
    return nullptr;
}

inline const char* StandName(StandKind k)
{
    switch (k) {
    case StandKind::TestAin:
        return "TTestAinForm";
    case StandKind::TestAll:
        return "TTestFormAll";
    case StandKind::Duveda3:
        return "TDuvedaForm3";
    case StandKind::TestAps:
        return "TTestFormAPS";
    }
    return "?";
}

struct StandBench {
    LinkFixture link;
    BenchSim sim;
    QTemporaryDir dir;
    bool loseOnWrite = false; // the device vanishes once the next request is out

    StandBench()
    {
        AppDir = dir.path() + QLatin1Char('/');
        ResetStandReply();
        link.port.onWrite = [this](const std::vector<uint8_t>& chunk) {
            if (loseOnWrite) {
                link.port.setLost();
                return;
            }
            for (const SimChunk& c : sim.feed(chunk.data(), chunk.size()))
                link.port.deliver(c.delayMs, c.bytes);
        };
    }
    ~StandBench() { AppDir.clear(); }

    QString iniPath(const QString& name) const { return AppDir + name; }
};
