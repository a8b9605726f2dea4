#pragma once
// The last error for a failed call on a host path, told apart as the system does: a missing
// file (2) from a missing folder on the way (3).

#include <string>

namespace Platform
{
// True when the folder that would hold hostPath is not there or is not a folder.
bool ParentMissing(const std::string& hostPath);
// Sets the last error for errno value err of a call on hostPath; always false.
bool FailFromErrno(const std::string& hostPath, int err);
} // namespace Platform
