#pragma once
// The service command layer: every window of the service terminal talks to
// the controller through it. It fills a request from the service main
// window's log, progress bar and time-out, runs it as a normal command (the
// controller's data must be synchronized with ours) or as a setup command,
// judges the status, and keeps the one busy flag of the terminal.
#include "command_table.h"
#include "link/varvar.h"
#include "vararozav_bios.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What the layer needs of the service main window (TVArarozav_form).
class ServiceTerminalForm
{
  public:
    virtual ~ServiceTerminalForm() = default;
    virtual ServiceMemo* memoTotal() = 0;            // MemoTotal
    virtual ServiceMemo* memoPartly() = 0;           // MemoPartly
    virtual ProgressSink* progress() = 0;            // Progress
    virtual double timeWaitValue() = 0;              // Tune_Programm_TimeWait, seconds
    virtual bool synchronizeDataAuto() = 0;          // Tune_SynchronizeDataAuto
    virtual bool useEstop0() = 0;                    // Tune_Debug_Use_estop0
    virtual bool useAssert() = 0;                    // Tune_Debug_Use_assert
    virtual bool continueOnError() = 0;              // Tune_Debug_Continue_on_error
    virtual void setAbortButtonEnabled(bool on) = 0; // Tune_Programm_AbortBtn
    // "Read Controller parameters" succeeded: its 8 words go to the memory map
    // of the model and to the settings page.
    virtual void controllerParametersRead(const uint32_t* words) = 0;
    // "Read Project parameters" succeeded: word 0 is the board mask.
    virtual void projectParametersRead(const uint32_t* words) = 0;
};

struct TTerminalContext {
    bool Busy = false;                   // a user action is talking to the controller
    ServiceTerminalForm* Form = nullptr; // the service main window
};

extern TTerminalContext TerminalContext;
// Whether our data is synchronized with the controller; set by "Set Data Synchronized".
extern bool DataSynchronized;

// The busy rule of every user action that sends commands: when the terminal
// is busy, only logs "Terminal is Buzy! Try later.\r\n"; else runs the action
// with the flag raised, lowering it on every way out. False when refused.
bool RunUnderBusyRule(const std::function<void()>& action);

// Holds TerminalContext.Busy for one action.
class TerminalBusyGuard : public BusyFlagGuard
{
  public:
    TerminalBusyGuard() : BusyFlagGuard(TerminalContext.Busy) {}
};

void PrepareRequest(ServiceTerminalForm* form, T_ExtendBiosVar& request, uint8_t words_out, uint8_t words_in);
bool ExecuteCommand(ServiceTerminalForm* form, T_ExtendBiosVar& request);
bool ExecuteSetupCommand(ServiceTerminalForm* form, T_ExtendBiosVar& request);

bool SynchronizeAll(ServiceTerminalForm* form);
bool CommandEmpty(ServiceTerminalForm* form);
bool ConfirmSynchronized(ServiceTerminalForm* form);
bool ReadParameters(ServiceTerminalForm* form);

// Where a window's run of a table command differs from the table.
struct ServiceCommandOptions {
    QString logLine = {}; // the window's own log line (empty: the table's)
    uint8_t wordsOut = 0; // a window that fills more argument words than the table lists
};

// One command of the table from start to end: its log line in MemoTotal, the
// request with `args` (missing words are sent as 0), the run by its kind, and
// "Ok" appended to its own line on success, after `apply` has taken the
// results. Throws AppError for a pair that is not in the table, and when the
// service main window is gone.
bool RunServiceCommand(ServiceTerminalForm* form, uint8_t group, uint8_t command,
                       const std::vector<uint32_t>& args = {},
                       const std::function<void(const T_ExtendBiosVar&)>& apply = {},
                       const ServiceCommandOptions& options = {});
