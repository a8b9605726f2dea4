/*
 * Reports administrator rights and restarts the running executable through the platform's
 * elevation helper. ElevateSelf finds its own program path, splits the command tail into single
 * arguments and asks for the elevated start. Status 0 ends this process; other statuses are logged
 * and control goes back to the caller.
 */
#include "System/Elevation.h"

#include "Platform/Elevation.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "Platform/ProcessEnd.h"
#include "Platform/Processes.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <vector>

bool IsAdmin() { return Platform::IsAdministrator(); }

void ElevateSelf(const std::wstring& arguments)
{
    const std::string program = Platform::ProcessExecutable(Platform::CurrentProcessId());
    // Without a program path it returns with nothing logged.
    if (program.empty())
        return;
    // The arguments go over as an argument array: nothing in them is read by a shell.
    std::vector<std::string> argv{program};
    for (const std::wstring& argument : Platform::SplitCommandLine(arguments))
        argv.push_back(ToNarrow(argument));
    const std::uint32_t status = Platform::RunElevatedAndWait(argv, Platform::StartOptions{});
    if (status == 0)
        Platform::EndProcess(1);
    // A refusal by the user is logged with code 0, while the other failures pass the status on as
    // their code.
    if (status == Platform::ErrorCancelled)
        ErrorLog::ErrorNoCode("User did not allow elevation", 0, __FILE__, __LINE__);
    else if (status == Platform::ErrorNumber::FileNotFound || status == Platform::ErrorNumber::PathNotFound)
        ErrorLog::ErrorNoCode("Elevation helper not found: " + Platform::PlatformConfig::ElevationHelper(),
                              static_cast<std::int32_t>(status), __FILE__, __LINE__);
    else if (status != 0)
        ErrorLog::ErrorNoCode("Elevation helper could not be started: " + Platform::PlatformConfig::ElevationHelper(),
                              static_cast<std::int32_t>(status), __FILE__, __LINE__);
}
