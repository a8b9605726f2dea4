#include "Platform/Elevation.h"

#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"

#include <unistd.h>

namespace Platform
{
namespace
{
// pkexec's answers when no elevated program ran: the dialog was dismissed, or not authorised.
constexpr std::uint32_t HelperDismissed = 126;
constexpr std::uint32_t HelperNotAuthorised = 127;
} // namespace

bool IsAdministrator()
{
    if (auto forced = PlatformConfig::AdministratorOverride())
        return *forced;
    return ::geteuid() == 0;
}

std::uint32_t StartElevated(const std::vector<std::string>& argv, const StartOptions& options, ChildProcess& child)
{
    if (IsAdministrator() || argv.empty())
        return StartProcess(argv, options, child);
    std::vector<std::string> viaHelper;
    viaHelper.reserve(argv.size() + 1);
    viaHelper.push_back(PlatformConfig::ElevationHelper());
    viaHelper.insert(viaHelper.end(), argv.begin(), argv.end());
    // A helper that cannot be started asked nobody: its own error, not a refusal.
    return StartProcess(viaHelper, options, child);
}

std::uint32_t RunElevatedAndWait(const std::vector<std::string>& argv, const StartOptions& options)
{
    const bool viaHelper = !IsAdministrator();
    ChildProcess child;
    if (std::uint32_t status = StartElevated(argv, options, child); status != 0)
        return status;
    child.Wait(Infinite);
    std::uint32_t code = 0;
    child.ExitCode(code);
    if (viaHelper && (code == HelperDismissed || code == HelperNotAuthorised))
    {
        SetLastError(ErrorCancelled);
        return ErrorCancelled;
    }
    SetLastError(ErrorNumber::Success);
    return 0;
}
} // namespace Platform
