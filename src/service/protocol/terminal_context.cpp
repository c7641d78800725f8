#include "terminal_context.h"

#include "platform/app_error.h"
#include "platform/ticks.h"

#include <algorithm>

TTerminalContext TerminalContext;
bool DataSynchronized = false;

namespace
{

constexpr uint16_t kStatusNotSynchronized = 53;

void appendOutcome(const T_ExtendBiosVar& request, const QString& text)
{
    AppendOutcome(request.memo_total, request.total_line, text);
}

void appendStatusError(const T_ExtendBiosVar& request)
{
    appendOutcome(request, QStringLiteral("Error! Status = %1").arg(request.status));
}

} // namespace

bool RunUnderBusyRule(const std::function<void()>& action)
{
    TerminalBusyGuard busy;
    if (!busy.acquire()) {
        if (TerminalContext.Form && TerminalContext.Form->memoTotal())
            TerminalContext.Form->memoTotal()->addLine(QStringLiteral("Terminal is Buzy! Try later.\r\n"));
        return false;
    }
    action();
    return true;
}

void PrepareRequest(ServiceTerminalForm* form, T_ExtendBiosVar& request, uint8_t words_out, uint8_t words_in)
{
    request.memo_total = form->memoTotal();
    request.memo_partly = form->memoPartly();
    request.progress = form->progress();
    // Held between 0 and 1,000,000 seconds, so -3 gives 0. The clamp works in signed 64 bits
    // before the cast, where a negative value would wrap to a huge one.
    request.time_out_s = uint32_t(std::clamp<int64_t>(RoundHalfEven(form->timeWaitValue()), 0, 1'000'000));
    request.data_out_count = words_out;
    request.data_in_count = words_in;
}

bool ExecuteCommand(ServiceTerminalForm* form, T_ExtendBiosVar& request)
{
    if (!DataSynchronized) {
        if (!form->synchronizeDataAuto()) {
            appendOutcome(request, QStringLiteral("Error! Data NOT Synchronized"));
            return false;
        }
        // Adds its own lines to MemoTotal below this command's line, which is why outcomes go by
        // line handle and not to the last line.
        if (!SynchronizeAll(form))
            return false;
    }
    request.need_sync = true;
    if (!ExtendBiosVarWithRetry(request))
        return false;
    if (request.status == 0)
        return true;
    // The controller lost its side of the synchronization: once more after a new one.
    if (request.status == kStatusNotSynchronized && form->synchronizeDataAuto()) {
        if (!SynchronizeAll(form))
            return false;
        if (!ExtendBiosVarWithRetry(request))
            return false;
        if (request.status == 0)
            return true;
    }
    // Reached with any other non-zero status, with 53 when automatic synchronization is off, and
    // when the repeat ends in an error status too, so there is at most one repeat.
    appendStatusError(request);
    return false;
}

bool ExecuteSetupCommand(ServiceTerminalForm*, T_ExtendBiosVar& request)
{
    request.need_sync = false;
    if (!ExtendBiosVarWithRetry(request))
        return false;
    if (request.status != 0) {
        appendStatusError(request);
        return false;
    }
    return true;
}

bool RunServiceCommand(ServiceTerminalForm* form, uint8_t group, uint8_t command,
                       const std::vector<uint32_t>& args,
                       const std::function<void(const T_ExtendBiosVar&)>& apply,
                       const ServiceCommandOptions& options)
{
    const ServiceCommandInfo* info = FindServiceCommand(group, command);
    if (!info)
        throw AppError(QStringLiteral("Неизвестная сервисная команда (%1, %2)").arg(group).arg(command));
    if (!form)
        throw AppError(QStringLiteral("Сервисное окно закрыто"));

    T_ExtendBiosVar request;
    if (ServiceMemo* total = form->memoTotal())
        request.total_line = total->addLine(options.logLine.isEmpty() ? info->logLine() : options.logLine);
    // A zero override means the table's count, so an option cannot ask for zero argument words.
    PrepareRequest(form, request, options.wordsOut ? options.wordsOut : info->wordsOut, info->wordsIn);
    request.group = group;
    request.command = command;
    // Extra arguments are cut at the array size; data_out_count still decides how many of the
    // copied words are sent.
    std::copy_n(args.begin(), std::min<size_t>(args.size(), kMaxServiceWords), request.data_out);

    const bool ok = info->kind == ServiceCommandKind::Normal ? ExecuteCommand(form, request)
                                                             : ExecuteSetupCommand(form, request);
    if (!ok)
        return false;
    // Runs before "Ok" is logged, so an exception from it leaves the line without an outcome.
    if (apply)
        apply(request);
    appendOutcome(request, QStringLiteral("Ok"));
    return true;
}

bool CommandEmpty(ServiceTerminalForm* form)
{
    return RunServiceCommand(form, 8, 1);
}

bool ConfirmSynchronized(ServiceTerminalForm* form)
{
    // The flag rises only once the controller has answered with status 0.
    return RunServiceCommand(form, 8, 2, {}, [](const T_ExtendBiosVar&) { DataSynchronized = true; });
}

bool ReadParameters(ServiceTerminalForm* form)
{
    if (!RunServiceCommand(form, 5, 1, {},
                           [form](const T_ExtendBiosVar& r) { form->controllerParametersRead(r.data_in); }))
        return false;
    return RunServiceCommand(form, 6, 1, {},
                             [form](const T_ExtendBiosVar& r) { form->projectParametersRead(r.data_in); });
}

bool SynchronizeAll(ServiceTerminalForm* form)
{
    // The chain stops at the first failure and the confirmation comes last, so a partial pass does
    // not set DataSynchronized.
    return ReadParameters(form) && RunServiceCommand(form, 6, 4, {form->useEstop0() ? 1u : 0u}) &&
           RunServiceCommand(form, 6, 5, {form->useAssert() ? 1u : 0u}) &&
           RunServiceCommand(form, 6, 6, {form->continueOnError() ? 1u : 0u}) && ConfirmSynchronized(form);
}
