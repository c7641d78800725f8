/*
 * Holds the fixed table of commands the terminal can send and looks entries up by group and
 * command number. RunServiceCommand finds the pair here, logs the entry's text, sizes the request
 * from the two word counts and picks ExecuteCommand or ExecuteSetupCommand by the kind, so a
 * change to an entry changes the frame that is sent. ServiceFrameWords takes the larger of the two
 * counts and rounds it up to 1, 2, 4, 8 or 16 words. The table is a compile-time constant, so
 * lookups need no set-up and no order of calls.
 */
#include "command_table.h"

#include <array>

namespace
{

// Entries marked N go through ExecuteCommand: it runs SynchronizeAll first when the data is not
// yet synchronized and automatic synchronization is on, sends need_sync as 1, and on status 53 may
// synchronize and send once more.
constexpr auto N = ServiceCommandKind::Normal;
// S marks exactly the six commands SynchronizeAll itself sends: (5, 1), (6, 1), (6, 4), (6, 5),
// (6, 6) and (8, 2). They must stay setup commands: as normal ones, run while DataSynchronized is
// still false, they would call SynchronizeAll again from inside it and never be sent.
constexpr auto S = ServiceCommandKind::Setup;

// Groups 1 and 3 address the remote board chosen on the service main window:
// their first two argument words are its type and index.
constexpr std::array kTable = {
    ServiceCommandInfo{1, 1, "Write to Rom ...", 5, 0, N},
    ServiceCommandInfo{1, 2, "Read from Rom ...", 5, 0, N},
    ServiceCommandInfo{1, 3, "Verify Rom ...", 5, 0, N},
    ServiceCommandInfo{1, 4, "Test Rom ...", 2, 0, N},
    ServiceCommandInfo{1, 5, "Write Stamp to Rom ...", 5, 0, N},
    ServiceCommandInfo{1, 6, "Read Stamp from Rom ...", 2, 3, N},
    ServiceCommandInfo{1, 7, "Get rom protocol type ...", 2, 1, N},
    ServiceCommandInfo{3, 1, "Program Fpga ...", 4, 0, N},
    ServiceCommandInfo{3, 2, "Reload Fpga from Flash ...", 2, 0, N},
    ServiceCommandInfo{3, 3, "Reset Fpga ...", 2, 0, N},
    ServiceCommandInfo{4, 1, "Kvo Power +5V On ...", 0, 0, N},
    ServiceCommandInfo{4, 2, "Kvo Power +5V Off ...", 0, 0, N},
    ServiceCommandInfo{5, 1, "Read Controller parameters ...", 0, 8, S},
    ServiceCommandInfo{6, 1, "Read Project parameters ...", 0, 8, S},
    ServiceCommandInfo{6, 2, "Project Init ...", 2, 0, N},
    ServiceCommandInfo{6, 3, "Project Start ...", 0, 0, N},
    ServiceCommandInfo{6, 4, "Modify estop0_useit ...", 1, 0, S},
    ServiceCommandInfo{6, 5, "Modify assert_useit ...", 1, 0, S},
    ServiceCommandInfo{6, 6, "Modify continue_on_error ...", 1, 0, S},
    ServiceCommandInfo{6, 7, "Remote plane Reload ...", 0, 0, N},
    ServiceCommandInfo{7, 1, "Reload Fpga from Ram ...", 0, 0, N},
    ServiceCommandInfo{7, 2, "Reload Fpga from Flash ...", 0, 0, N},
    ServiceCommandInfo{7, 3, "Reset Fpga ...", 0, 0, N},
    ServiceCommandInfo{7, 5, "Parallel bus work Enable ...", 0, 0, N},
    ServiceCommandInfo{7, 6, "Parallel bus work Disable ...", 0, 0, N},
    ServiceCommandInfo{7, 7, "Parallel bus Synchronize ...", 0, 1, N},
    ServiceCommandInfo{7, 8, "Write to Remote Fpga throw Serial bus ...", 3, 0, N},
    ServiceCommandInfo{7, 9, "Read from Remote Fpga throw Serial bus ...", 2, 1, N},
    ServiceCommandInfo{7, 10, "Write to Remote Cpld throw Serial bus ...", 3, 0, N},
    ServiceCommandInfo{7, 11, "Read from Remote Cpld throw Serial bus ...", 2, 1, N},
    ServiceCommandInfo{8, 1, "Command Empty ...", 0, 0, N},
    ServiceCommandInfo{8, 2, "Set Data Synchronized ...", 0, 0, S},
    ServiceCommandInfo{9, 1, "Zimra: rele modify ...", 3, 0, N},
    ServiceCommandInfo{9, 3, "Zimra: synchoronize part 1 ...", 1, 16, N},
    ServiceCommandInfo{9, 4, "Zimra: synchoronize part 2 ...", 1, 16, N},
    ServiceCommandInfo{9, 5, "Zimra: acp data read ...", 1, 2, N},
    ServiceCommandInfo{9, 6, "Zimra: paramegers modify ...", 15, 0, N},
    ServiceCommandInfo{9, 7, "Zimra: acp R_iz read ...", 1, 2, N},
    ServiceCommandInfo{9, 8, "Zimra: mode set ...", 2, 0, N},
    ServiceCommandInfo{9, 9, "Zimra: ping-pong syncronize ...", 1, 16, N},
    ServiceCommandInfo{9, 10, "Zimra: ping-pong update status ...", 3, 3, N},
    ServiceCommandInfo{10, 1, "Zimra serial bus: write ...", 3, 0, N},
    ServiceCommandInfo{10, 2, "Zimra serial bus: read ...", 2, 1, N},
    ServiceCommandInfo{11, 1, "Error buffer: synchoronize ...", 0, 5, N},
    ServiceCommandInfo{11, 2, "Error buffer: read info status ...", 1, 3, N},
    ServiceCommandInfo{11, 3, "Error buffer: get pointer to message ...", 1, 1, N},
    ServiceCommandInfo{11, 4, "Error buffer: clear ...", 1, 1, N},
    ServiceCommandInfo{12, 1, "Compute crc ...", 4, 1, N},
    ServiceCommandInfo{13, 1, "Controller.Fpga.Test_io Synchronize ...", 0, 1, N},
    ServiceCommandInfo{13, 2, "Test run ...", 0, 1, N},
    ServiceCommandInfo{14, 1, "Controller memory: synchoronize Ram ...", 0, 5, N},
    ServiceCommandInfo{14, 2, "Controller memory: synchoronize Flash ...", 0, 5, N},
    ServiceCommandInfo{14, 3, "Controller memory: synchoronize Fpga ...", 0, 5, N},
    ServiceCommandInfo{14, 4, "Controller memory: read timing ...", 1, 6, N},
    ServiceCommandInfo{14, 5, "Controller memory: write timing for zone", 7, 0, N},
    ServiceCommandInfo{14, 6, "Controller memory: test zone", 4, 0, N},
    ServiceCommandInfo{14, 7, "Controller memory: tune timing for zone", 4, 6, N},
    ServiceCommandInfo{14, 8, "Controller memory: copy ...", 3, 0, N},
    ServiceCommandInfo{15, 1, "Test tk: tk_out set ...", 3, 0, N},
    ServiceCommandInfo{15, 2, "Test tk: read status ...", 1, 4, N},
    ServiceCommandInfo{16, 1, "Test out: out set ...", 3, 0, N},
    ServiceCommandInfo{16, 2, "Test out: read status ...", 1, 2, N},
    ServiceCommandInfo{17, 1, "Test in: prepare ...", 1, 0, N},
    ServiceCommandInfo{17, 2, "Test in: read status ...", 1, 2, N},
    ServiceCommandInfo{18, 1, "Test adc: read status part 1 of 2...", 1, 8, N},
    ServiceCommandInfo{18, 2, "Test adc: read status part 2 of 2...", 1, 8, N},
    ServiceCommandInfo{19, 1, "Test hwp: read status 1 ...", 1, 8, N},
    ServiceCommandInfo{19, 2, "Test hwp: read status 2 ...", 1, 16, N},
    ServiceCommandInfo{19, 3, "Test hwp: read status 3 ...", 1, 16, N},
    ServiceCommandInfo{19, 4, "Test hwp: read status 4 ...", 1, 16, N},
    ServiceCommandInfo{19, 5, "Test hwp: read status 5 ...", 1, 8, N},
    ServiceCommandInfo{19, 10, "Test hwp: measure voltage ...", 1, 0, N},
    ServiceCommandInfo{19, 11, "Test hwp: test1 ...", 3, 0, N},
    ServiceCommandInfo{19, 12, "Test hwp: read status error ...", 1, 2, N},
    ServiceCommandInfo{19, 13, "Test hwp: levels setup ...", 16, 0, N},
    ServiceCommandInfo{20, 0, "Ss: synchoronize part 1 ...", 1, 16, N},
    ServiceCommandInfo{20, 1, "Ss: synchoronize part 2 ...", 1, 16, N},
    ServiceCommandInfo{20, 2, "Ss: paramegers modify ...", 15, 0, N},
    ServiceCommandInfo{20, 3, "Ss: read data ...", 1, 8, N},
    ServiceCommandInfo{20, 4, "Ss: testIO update ...", 7, 8, N},
    ServiceCommandInfo{20, 5, "Ss: work_enable/disable ...", 3, 1, N},
};

} // namespace

// Gives read access to the rows in their written order, by group and then by command. The array
// has static storage, so the span and pointers into it stay valid for the whole run and nobody
// frees them.
std::span<const ServiceCommandInfo> ServiceCommandTable()
{
    // The span takes its length from the array, whose size is deduced from the initializer list,
    // so a new row needs no count changed elsewhere.
    return kTable;
}

// Compares both numbers, because command numbers repeat from group to group: (1, 1) writes to Rom
// while (3, 1) programs an Fpga. The text cannot serve as a key, since "Reset Fpga ..." stands at
// both (3, 3) and (7, 3).
const ServiceCommandInfo* FindServiceCommand(uint8_t group, uint8_t command)
{
    // Stops at the first match, so a second row with the same pair would never be found; the sort
    // order does not matter. For (12, 1) it returns the row with 4 argument words and 1 result
    // word, which makes a 4-word frame of 4 * 4 + 8 = 24 bytes.
    for (const ServiceCommandInfo& c : kTable)
        if (c.group == group && c.command == command)
            return &c;
    // The numbering has gaps, for example (7, 4) and (9, 2), and group 2 has no rows, so callers
    // must test for null. RunServiceCommand turns it into an AppError before anything is logged or
    // sent.
    return nullptr;
}
