// The service command layer against the simulated controller on the fake port.
#include "fakes/service_fixture.h"
#include "platform/app_error.h"
#include "service/protocol/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

using Pair = std::pair<uint8_t, uint8_t>;
using Pairs = std::vector<Pair>;

// Group and command numbers of the six synchronization steps, in the order the simulator must
// serve them. The tests build their expected traffic from this list, so a changed step or order is
// changed here once.
const Pairs kSyncSequence{{5, 1}, {6, 1}, {6, 4}, {6, 5}, {6, 6}, {8, 2}};

// Takes the left list by value, so the shared kSyncSequence stays as it is when a test appends its
// own command.
Pairs operator+(Pairs a, const Pairs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CommandFixture : ServiceFixture {
    BenchSim sim;
    CommandFixture() { attach(sim); }
    const Pairs& served() const { return sim.service().served; }
    // The argument word 0 of each service frame the simulator received.
    std::vector<uint32_t> firstArgs() const
    {
        // Arguments start at byte 2 of a frame, low byte first, and the group follows the last
        // one. For a command without arguments these four bytes are therefore something else, so
        // rely on the entries of commands that carry one.
        std::vector<uint32_t> out;
        for (const auto& q : sim.requests())
            out.push_back(uint32_t(q[2]) | uint32_t(q[3]) << 8 | uint32_t(q[4]) << 16 | uint32_t(q[5]) << 24);
        return out;
    }
};

} // namespace

TEST(ServiceCommands, FirstNormalCommandSynchronizesInOrder)
{
    CommandFixture f;
    f.form.assertUse = true;
    f.sim.service().boardMask = 0x08001101;
    // Nothing has synchronized this fixture yet, so the call first runs the six steps and then
    // sends {1, 6}: seven commands served.
    ASSERT_TRUE(RunServiceCommand(&f.form, 1, 6, {1, 0}));
    EXPECT_EQ(f.served(), (kSyncSequence + Pairs{{1, 6}}));
    EXPECT_TRUE(DataSynchronized);
    // The debug switches travel as 1 or 0.
    EXPECT_EQ(f.firstArgs()[2], 0u);
    // Entries 2 to 4 are {6, 4}, {6, 5} and {6, 6} in kSyncSequence. assertUse was set on the
    // form, so the 1 belongs to {6, 5} and its two neighbours send 0.
    EXPECT_EQ(f.firstArgs()[3], 1u);
    EXPECT_EQ(f.firstArgs()[4], 0u);
    EXPECT_EQ(f.form.boardMask, 0x08001101u);
    EXPECT_EQ(f.form.controllerWords,
              std::vector<uint32_t>(f.sim.service().memoryMap, f.sim.service().memoryMap + 8));
    // The command's outcome lands on its own line, above the synchronization's.
    EXPECT_EQ(f.form.total.texts(), (QStringList{
                                        "Read Stamp from Rom ... Ok",
                                        "Read Controller parameters ... Ok",
                                        "Read Project parameters ... Ok",
                                        "Modify estop0_useit ... Ok",
                                        "Modify assert_useit ... Ok",
                                        "Modify continue_on_error ... Ok",
                                        "Set Data Synchronized ... Ok",
                                    }));
    EXPECT_EQ(f.form.partly.texts().size(), 7);

    // Synchronized now: the next one goes alone.
    ASSERT_TRUE(CommandEmpty(&f.form));
    EXPECT_EQ(f.served().back(), (Pair{8, 1}));
    // Six synchronization steps, {1, 6} and the empty command {8, 1} make eight; a second
    // synchronization would have made fourteen.
    EXPECT_EQ(f.served().size(), 8u);
}

TEST(ServiceCommands, WithoutAutomaticSynchronizationNothingIsSent)
{
    CommandFixture f;
    f.form.autoSync = false;
    // The refusal comes before the port is touched: nothing is written, and the command's own log
    // line carries the reason.
    EXPECT_FALSE(RunServiceCommand(&f.form, 7, 3));
    EXPECT_TRUE(f.port.written.empty());
    EXPECT_EQ(f.form.total.texts(), QStringList{"Reset Fpga ... Error! Data NOT Synchronized"});
}

TEST(ServiceCommands, Status53SynchronizesAndRepeatsOnce)
{
    struct Case {
        const char* what;
        bool scripted53; // the controller answers 53 every time
        bool autoSync;
        bool ok;
        Pairs served;
        QString line;
    } cases[] = {
        {"controller lost its synchronization", false, true, true,
         Pairs{{7, 1}} + kSyncSequence + Pairs{{7, 1}}, "Reload Fpga from Ram ... Ok"},
        {"53 again after the repetition", true, true, false, Pairs{{7, 1}} + kSyncSequence + Pairs{{7, 1}},
         "Reload Fpga from Ram ... Error! Status = 53"},
        {"no automatic synchronization", false, false, false, Pairs{{7, 1}},
         "Reload Fpga from Ram ... Error! Status = 53"},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.form.autoSync = c.autoSync;
        DataSynchronized = true; // the terminal believes it, the controller does not
        // The scripted answer replaces the simulator's own for {7, 1}, so the synchronization in
        // between succeeds and the repetition still gets 53. That makes 1 + 6 + 1 = 8 served
        // commands and no third try.
        if (c.scripted53)
            f.sim.service().scripted[{7, 1}] = {{}, 53};
        EXPECT_EQ(RunServiceCommand(&f.form, 7, 1), c.ok) << c.what;
        EXPECT_EQ(f.served(), c.served) << c.what;
        // The command's line stands above the lines of the synchronization it caused, hence the
        // first text. After a repetition it shows the final outcome, not the first 53.
        EXPECT_EQ(f.form.total.texts().first(), c.line) << c.what;
    }
}

// {6, 4} is itself a synchronization step. Answering its 53 with a synchronization would send {6,
// 4} once more, so the status is final here although automatic synchronization is on.
TEST(ServiceCommands, SetupCommandsAreNeverRepeated)
{
    CommandFixture f;
    f.sim.service().scripted[{6, 4}] = {{}, 53};
    // With one argument, index 8 checked below skips 2 leading bytes, 4 argument bytes and the 2
    // bytes that start with the group.
    EXPECT_FALSE(RunServiceCommand(&f.form, 6, 4, {1}));
    EXPECT_EQ(f.served(), (Pairs{{6, 4}}));
    EXPECT_EQ(f.form.total.texts(), QStringList{"Modify estop0_useit ... Error! Status = 53"});
    // Sent without the synchronized flag.
    EXPECT_EQ(f.sim.requests()[0][2 + 4 + 2] & 1, 0);
}

TEST(ServiceCommands, FailedSynchronizationStopsAtItsStep)
{
    CommandFixture f;
    // The fourth step answers status 7, so {6, 6} and {8, 2} are not sent and neither is the empty
    // command that asked for the synchronization.
    f.sim.service().scripted[{6, 5}] = {{}, 7};
    EXPECT_FALSE(CommandEmpty(&f.form));
    EXPECT_EQ(f.served(), (Pairs{{5, 1}, {6, 1}, {6, 4}, {6, 5}}));
    EXPECT_FALSE(DataSynchronized);
    EXPECT_TRUE(f.form.total.has("Modify assert_useit ... Error! Status = 7"));
    EXPECT_TRUE(f.form.total.has("Command Empty ... "));

    // A link failure of a step fails the same way.
    CommandFixture g;
    // The second request goes unanswered. {6, 1} is still in the served list, so the simulator did
    // receive it; the missing reply is what ends the synchronization.
    g.sim.faults().silent = {.count = 1, .every = 2};
    EXPECT_FALSE(SynchronizeAll(&g.form));
    EXPECT_EQ(g.served(), (Pairs{{5, 1}, {6, 1}}));
    EXPECT_EQ(g.form.partly.texts()[1], "ExtendBiosVar № 6, 1...!!!Error!!!");
    EXPECT_FALSE(DataSynchronized);
}

TEST(ServiceCommands, BusyRule)
{
    CommandFixture f;
    DataSynchronized = true;
    f.sim.service().synchronized = true;
    bool secondRan = false;
    bool secondRefused = false;
    // The pump callback runs while the outer command is under way, which makes it the place to try
    // a second one. Checking secondRefused ends the attempts after the first refusal.
    f.onPump = [&] {
        if (!TerminalContext.Busy || secondRefused)
            return;
        // RunUnderBusyRule returns false when it refuses and does not call the function it was
        // given, so secondRan has to stay false.
        secondRefused = !RunUnderBusyRule([&] {
            secondRan = true;
            CommandEmpty(&f.form);
        });
    };
    const bool ran = RunUnderBusyRule([&] { EXPECT_TRUE(RunServiceCommand(&f.form, 4, 1)); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(f.served(), (Pairs{{4, 1}}));
    EXPECT_TRUE(f.form.total.has("Terminal is Buzy! Try later.\r\n"));
    EXPECT_FALSE(TerminalContext.Busy);

    // Lowered on every way out.
    f.onPump = nullptr;
    // The exception must reach the caller and still lower the flag; a flag left up would get later
    // commands refused.
    EXPECT_THROW(RunUnderBusyRule([] { throw AppError("boom"); }), AppError);
    EXPECT_FALSE(TerminalContext.Busy);
}

TEST(ServiceCommands, TimeOutComesFromTheWindow)
{
    CommandFixture f;
    f.form.timeWait = 2.5; // rounded half to even
    T_ExtendBiosVar r;
    PrepareRequest(&f.form, r, 3, 5);
    EXPECT_EQ(r.time_out_s, 2u);
    // The request holds pointers to members of the form, so the form has to outlive it.
    EXPECT_EQ(r.memo_total, &f.form.total);
    EXPECT_EQ(r.memo_partly, &f.form.partly);
    EXPECT_EQ(r.progress, &f.form.bar);
    EXPECT_EQ(r.data_out_count, 3);
    EXPECT_EQ(r.data_in_count, 5);
}

TEST(ServiceCommands, TableIsTheProtocol)
{
    std::set<Pair> seen;
    int setup = 0;
    for (const ServiceCommandInfo& c : ServiceCommandTable()) {
        // insert reports false for a pair that is already present, so a duplicate row fails and
        // prints its numbers.
        EXPECT_TRUE(seen.insert({c.group, c.command}).second) << int(c.group) << "," << int(c.command);
        EXPECT_TRUE(c.group == 1 || (c.group >= 3 && c.group <= 20)) << int(c.group);
        EXPECT_LE(c.wordsOut, 16);
        EXPECT_LE(c.wordsIn, 16);
        setup += c.kind == ServiceCommandKind::Setup;
    }
    EXPECT_EQ(seen.size(), 81u);
    // Exactly the synchronization's own commands are setup commands.
    EXPECT_EQ(setup, 6);
    // Six setup rows were counted and the pairs are unique, so finding these six distinct steps
    // among them proves that the two sets are equal.
    for (const Pair& p : kSyncSequence)
        EXPECT_EQ(FindServiceCommand(p.first, p.second)->kind, ServiceCommandKind::Setup);
    EXPECT_EQ(FindServiceCommand(14, 5)->logLine(), "Controller memory: write timing for zone ");
    EXPECT_EQ(FindServiceCommand(12, 1)->logLine(), "Compute crc ... ");
    EXPECT_EQ(FindServiceCommand(2, 1), nullptr);

    CommandFixture f;
    // The lookup returns null for {2, 1}; running it throws before a byte is written, without even
    // starting a synchronization.
    EXPECT_THROW(RunServiceCommand(&f.form, 2, 1), AppError);
    EXPECT_TRUE(f.port.written.empty());
}
