/*
 * Turns the text into a CommandPlan and starts it detached. A parse failure surfaces as
 * InvalidParameter; the parser's own message is dropped.
 */
#include "Platform/HiddenCommand.h"

#include "Platform/CommandInterpreter.h"
#include "Platform/LastError.h"
#include "Platform/Internal/ShellHelper.h"

namespace Platform
{
bool StartHiddenCommand(const std::wstring& commandLine)
{
    CommandPlan plan;
    std::string error;
    if (!ParseCommandLine(commandLine, plan, error))
    {
        SetLastError(ErrorNumber::InvalidParameter);
        return false;
    }
    return RunPlanDetached(plan);
}
} // namespace Platform
