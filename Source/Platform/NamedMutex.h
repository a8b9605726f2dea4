#pragma once
// Named mutexes of the user's logon: a lock file per name, flock-ed and kept
// open until the process ends, so the kernel frees the name with its last
// holder. A second claim fails even from the same process, as on Windows.

#include <cstdint>
#include <string>

namespace Platform
{
enum class NamedMutexResult
{
    Created,
    AlreadyExists, // last error 183
    Failed,        // last error set
};

// Claims the exact name (compared byte for byte). The lock files live in
// $XDG_RUNTIME_DIR, else in a 0700 folder "OrvaneMutexes" inside the given
// Windows folder (the user's temporary folder).
NamedMutexResult CreateNamedMutex(const std::wstring& name, const std::wstring& fallbackFolder);
} // namespace Platform
