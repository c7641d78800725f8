// The stand windows against the simulator on a pseudo-terminal, over the real
// serial port and clock, with window messages running while they wait.
#include "fakes/real_link.h"
#include "fakes/sim_process.h"
#include "link/crc_transaction.h"
#include "platform/ini_file.h"
#include "platform/tbcomport.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "stands/ain/duveda_form3.h"
#include "stands/ain/stand_frames.h"
#include "stands/ain/test_ain_form.h"
#include "stands/ain/test_form_all.h"
#include "stands/aps/test_form_aps.h"
#include "stands/stand_launchers.h"
#include "tools/benchsim/benchsim.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Drives the stand windows through exchanges with a simulator process and compares what they log,
// count, light and show with what the simulator sent. The fixture StandsOnSim owns the serial link
// and the process; a test calls start() first, then shows a window and either clicks its full
// start or ticks its poll box. Expected values come from the BenchSim scripts, functions of an
// index and a step, where the step is the number of requests the simulator has had. AppDir, AdrCon
// and StandStatusWords are globals shared with the windows.
QT_BEGIN_NAMESPACE
// Log lines and box texts read as text in a failure.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

// Tests the condition about every 10 ms and keeps Qt events running in between, so timers and
// exchanges can move on. The condition is tried before the clock, so one that already holds
// succeeds even with a zero bound.
bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Members are destroyed in reverse order: the simulator process goes first, then the link, and the
// temporary folder last.
struct StandsOnSim : ::testing::Test {
    QTemporaryDir dir;
    RealLink link;
    TBComPort& port = link.port;
    ScriptedDialogs& dialogs = link.dialogs;
    std::unique_ptr<SimProcess> sim;

    StandsOnSim()
    {
        ResetStandReply();
        // The closing slash is needed because settings paths are made by plain joining, as in
        // AppDir + "TestAps.ini".
        AppDir = dir.path() + '/';
        Link().pump = [] { QCoreApplication::processEvents(); };
    }
    ~StandsOnSim() override
    {
        // Runs before the members are destroyed, so the port is closed while the simulator process
        // object still exists.
        port.close();
        AppDir.clear();
    }

    void start(const QStringList& options = {})
    {
        // A second call in the same test builds the new process before the old one is destroyed,
        // then attaches the link to the new device.
        sim = std::make_unique<SimProcess>(options);
        ASSERT_TRUE(sim->ok()) << sim->error().toStdString();
        link.attach(sim->device());
    }
};

void fullStart(QWidget& w)
{
    // click() runs the connected slots before it returns, and callers read the counters straight
    // after it, so they rely on the whole exchange being over by then.
    w.findChild<QPushButton*>("BitBtn12")->click();
}
double value(QWidget& w, int j)
{
    // Value j is shown in the field numbered 10 + j: value 1 in Var11, value 24 in Var34.
    return w.findChild<TRxSpinEdit*>(QStringLiteral("Var%1").arg(10 + j))->value();
}

// The order matters: the silent-simulator test matches its error texts to the windows by position
// in this list.
std::vector<std::unique_ptr<TAinStandForm>> allStands()
{
    std::vector<std::unique_ptr<TAinStandForm>> v;
    v.push_back(std::make_unique<TTestAinForm>());
    v.push_back(std::make_unique<TTestFormAll>());
    v.push_back(std::make_unique<TDuvedaForm3>());
    v.push_back(std::make_unique<TTestFormAPS>());
    return v;
}

} // namespace

TEST_F(StandsOnSim, EachWindowsFullStartFillsLampsAndValues)
{
    start();
    // Follows the simulator's own count. One process serves all the windows, so the second window
    // is compared with step 2, not step 1.
    uint32_t step = 0;
    for (auto& w : allStands()) {
        SCOPED_TRACE(w->metaObject()->className());
        w->show();
        AdrCon = 2;
        w->findChild<TRxSpinEdit*>("FUst")->setValue(50);
        fullStart(*w);
        ++step;
        ASSERT_EQ(w->goodCount(), 1) << w->log()->allLines().join('\n').toStdString();
        EXPECT_EQ(w->log()->lineText(w->log()->lineCount() - 1), "Read...Ok.");
        // Value 1 is compared with the set-point of 50, not with a script, because the simulator
        // sends it back.
        EXPECT_EQ(value(*w, 1), 50);
        for (int j = 2; j <= w->config().frame.values; ++j) {
            if (j != 4) {
                EXPECT_EQ(value(*w, j), BenchSim::StandValueScript(j, step)) << j;
            }
        }
        const int lastWord = w->config().lampWords;
        const uint16_t word = BenchSim::StandStatusScript(lastWord, step);
        int lit = 0;
        for (int b = 0; b < 16; ++b) {
            // The shift binds tighter than the mask, so this tests bit b: a word of 8 must light
            // the lamp for b = 3 and leave the other fifteen dark.
            EXPECT_EQ(w->lamp(LampNumber(lastWord, b))->lit(), bool(word >> b & 1)) << b;
            lit += w->lamp(LampNumber(lastWord, b))->lit();
        }
        EXPECT_EQ(lit, 1);
        w->reject();
    }
    // One request for each of the four windows: a full start neither repeats itself nor leaves a
    // poll running.
    EXPECT_EQ(sim->requests().size(), 4u);
}

// Over the line: a set-point restored from the settings goes out as its
// nearest integer, halves to even, and the file keeps a real field's real.
TEST_F(StandsOnSim, SetpointsCrossTheLineRoundedHalvesToEven)
{
    start();
    AdrCon = 2;
    TIniFile(AppDir + "TestAps.ini").writeString("DUVEDA", "FUst_Value", "2.5");
    TIniFile(AppDir + "TestAps.ini").writeString("DUVEDA", "Moment_Value", "1000.5");
    {
        TTestFormAPS w;
        w.show();
        fullStart(w);
        ASSERT_EQ(w.goodCount(), 1);
        // Both numbers travel low byte first: 2.5 goes out as 2 (02 00) and 1000.5 as 1000, which
        // is 03E8 hexadecimal (E8 03). Rounding halves up would give 03 00 E9 03.
        EXPECT_TRUE(sim->requests().last().startsWith("02 43 02 00 E8 03"))
            << sim->requests().last().toStdString();
        EXPECT_EQ(value(w, 1), 2); // the simulator echoes what it received
        w.reject();
    }
    TIniFile ini(AppDir + "TestAps.ini");
    EXPECT_EQ(ini.readString("DUVEDA", "FUst_Value", ""), "2.5");
    EXPECT_EQ(ini.readString("DUVEDA", "Moment_Value", ""), "1000"); // an integer field

    TTestFormAll all;
    all.show();
    all.findChild<TRxSpinEdit*>("FUst")->setValue(1001.5);
    all.findChild<TRxSpinEdit*>("Moment")->setValue(3.5);
    fullStart(all);
    // Here the even neighbour lies above: 1001.5 becomes 1002 (EA 03) and 3.5 becomes 4 (04 00).
    // Together with the first window this rules out both plain truncation and rounding halves up.
    EXPECT_TRUE(sim->requests().last().startsWith("02 42 EA 03 04 00"))
        << sim->requests().last().toStdString();
}

TEST_F(StandsOnSim, APollOfFiftyCyclesShowsWhatTheSimulatorSent)
{
    start();
    TIniFile(AppDir + "TestAll.ini").writeString("DUVEDA", "Timer1_Interval", "10");
    port.open(); // "LockRS": the poll keeps the port
    TTestFormAll w;
    w.show();
    auto* oprosC = w.findChild<QCheckBox*>("OprosC");
    oprosC->setChecked(true);
    // Failures count towards the fifty too, so a broken exchange ends the wait early and is then
    // reported by the failCount check.
    ASSERT_TRUE(waitUntil([&] { return w.goodCount() + w.failCount() >= 50; }, 90000))
        << "after " << w.goodCount() << " good exchanges";
    oprosC->setChecked(false);
    // Clearing the box can leave an exchange under way. The counters are read only once the window
    // is idle, otherwise n could be one behind the simulator's requests.
    ASSERT_TRUE(waitUntil([&] { return !w.busy(); }, 5000));

    const int n = w.goodCount();
    EXPECT_EQ(w.failCount(), 0);
    EXPECT_GE(n, 50);
    EXPECT_EQ(int(sim->requests().size()), n);
    for (int j = 2; j <= 24; ++j) {
        if (j != 4) {
            EXPECT_EQ(value(w, j), BenchSim::StandValueScript(j, uint32_t(n))) << j;
        }
    }
    for (int k = 3; k <= 12; ++k)
        EXPECT_EQ(StandStatusWords[k], BenchSim::StandStatusScript(k, uint32_t(n))) << k;
    w.plot()->updateNow();
    EXPECT_EQ(w.plot()->pointCount(5), n);
    // Curve 5 carries value 6, the curve index being one lower, and x is the cycle number, so the
    // last point lies at x = n.
    EXPECT_EQ(w.plot()->lastPoint(5), QPointF(n, BenchSim::StandValueScript(6, uint32_t(n))));
    // The values moved from cycle to cycle.
    EXPECT_NE(w.plot()->point(5, 0).y(), w.plot()->point(5, 1).y());
    EXPECT_EQ(w.findChild<QLabel*>("LabelCount1")->text(), QString::number(n));
}

// An adapter pulled out during a poll is one event: the user is told once,
// the poll stops and says why, and the window does not come back to a port
// that is gone.
TEST_F(StandsOnSim, ADeviceLostDuringThePollStopsItWithOneBox)
{
    const QString lost = QString::fromUtf8(kPortLostText);
    for (auto& w : allStands()) {
        SCOPED_TRACE(w->metaObject()->className());
        // Each window needs a new simulator, because the pass before it killed its own.
        start();
        port.open(); // "LockRS": the poll keeps the port
        dialogs.shown.clear();
        // This counter keeps growing from window to window, so only its increase by one is
        // checked.
        const int unchecked = link.ui.lockRSUnchecked;
        w->show();
        auto* oprosC = w->findChild<QCheckBox*>("OprosC");
        const auto story = [&] { return w->log()->allLines().join('\n').toStdString(); };
        oprosC->setChecked(true);
        ASSERT_TRUE(waitUntil([&] { return w->goodCount() >= 3; }, 30000)) << story();
        sim->kill();
        ASSERT_TRUE(waitUntil([&] { return !oprosC->isChecked(); }, 10000)) << story();
        // Taken once the poll has stopped; an equal count after the pause shows that nothing more
        // was logged.
        const int lines = w->log()->lineCount();
        QTest::qWait(1000); // a poll that went on would try the port again meanwhile

        EXPECT_EQ(dialogs.messages(), QStringList{lost});
        EXPECT_EQ(dialogs.count(QStringLiteral("Попытка открыть несуществующий COM-порт")), 0);
        EXPECT_FALSE(oprosC->isChecked());
        EXPECT_EQ(link.ui.lockRSUnchecked, unchecked + 1);
        EXPECT_EQ(w->failCount(), 1) << story();
        ASSERT_EQ(w->log()->lineCount(), lines) << story();
        ASSERT_GE(lines, 2);
        // The last two lines are the failed read, in this window's own wording, and then the
        // reason for stopping.
        EXPECT_EQ(w->log()->lineText(lines - 2),
                  QStringLiteral("Read...") + StandOutcomeText(crPortLost, w->config().errors))
            << story();
        EXPECT_EQ(w->log()->lineText(lines - 1), PollStoppedText(lost)) << story();
        EXPECT_EQ(w->log()->allLines().filter(QStringLiteral("Цикл. опрос остановлен")).size(), 1) << story();
        w->reject();
        port.close();
    }
}

TEST_F(StandsOnSim, ASilentSimulatorGivesEachWindowsErrorText)
{
    start({"--silent"});
    const char* texts[] = {"!!! Error !!!", "!!! Error TO!!!", "!!! Error !!!", "!!! Error TO!!!"};
    int i = 0;
    for (auto& w : allStands()) {
        SCOPED_TRACE(w->metaObject()->className());
        w->show();
        fullStart(*w);
        EXPECT_EQ(w->log()->lineText(w->log()->lineCount() - 1), QStringLiteral("Read...") + texts[i++]);
        EXPECT_EQ(w->failCount(), 1);
        EXPECT_EQ(w->goodCount(), 0);
        EXPECT_EQ(w->findChild<QLabel*>("LabelCount2")->text(), "1");
        EXPECT_FALSE(w->findChild<TApdStatusLight*>("LightRS")->lit());
        w->reject();
    }
}

TEST_F(StandsOnSim, AfterAStandWindowClosesAdrConIsTheMainWindowsAddressAgain)
{
    start();
    QWidget main;
    auto* adr = new TRxSpinEdit(0, 255, 4, 0, &main);
    adr->setObjectName("AdrConEdit");
    TestFormAll = new TTestFormAll;
    TestFormAPS = new TTestFormAPS;

    // Queued before the launch because the launcher returns only after the window closes; the
    // lambda runs from the event loop inside it and closes the window itself.
    QTimer::singleShot(0, [&] {
        TestFormAll->findChild<TRxSpinEdit*>("AdrAin")->setValue(21);
        fullStart(*TestFormAll);
        TestFormAll->reject();
    });
    LaunchTestFormAll(&main);
    EXPECT_EQ(AdrCon, 4);
    ASSERT_EQ(sim->requests().size(), 1u);
    // Address 21 is 15 hexadecimal: the window's own address field was used for this request,
    // while AdrCon is back at 4 afterwards.
    EXPECT_TRUE(sim->requests().back().startsWith("15 42")) << sim->requests().back().toStdString();

    QTimer::singleShot(0, [&] {
        fullStart(*TestFormAPS);
        TestFormAPS->reject();
    });
    LaunchTestFormAps(&main);
    EXPECT_EQ(AdrCon, 4);
    ASSERT_EQ(sim->requests().size(), 2u);
    // The second window sends to 04, so the 21 typed into the first one has not leaked into it.
    EXPECT_TRUE(sim->requests().back().startsWith("04 43")) << sim->requests().back().toStdString();

    delete TestFormAll;
    delete TestFormAPS;
    TestFormAll = nullptr;
    TestFormAPS = nullptr;
}
