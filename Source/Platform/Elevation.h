#pragma once
// Administrator rights and the elevated restart.

#include "Platform/LastError.h"
#include "Platform/Processes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
inline constexpr std::uint32_t ErrorCancelled = ErrorNumber::Cancelled; // the user refused the elevation

// The platform configuration's override, else effective uid 0.
bool IsAdministrator();

// Starts argv with administrator rights: directly when we have them, otherwise through the
// configured elevation helper (default pkexec) as "helper argv...". Status as StartProcess: the
// helper's start error (2 when it is not installed) when it cannot be started.
std::uint32_t StartElevated(const std::vector<std::string>& argv, const StartOptions& options, ChildProcess& child);

// Runs argv elevated and waits until it ends. 0 when the elevated program ran, 1223 when the user
// refused (the helper reported a refusal: exit 126 dismissed, 127 not authorised), the start
// error when the helper or the program could not be started.
std::uint32_t RunElevatedAndWait(const std::vector<std::string>& argv, const StartOptions& options);
} // namespace Platform
