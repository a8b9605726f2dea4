#pragma once
// Thread-local last error, in Windows error numbers.

#include <cstdint>
#include <string>

namespace Platform
{
std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);

// The Windows number for a POSIX errno value. ENOENT gives 2 (file not found);
// callers that know a folder on the way is missing pass missingFolder for 3.
std::uint32_t WindowsErrorFromErrno(int errnoValue, bool missingFolder = false);
// Sets the last error from errno (or the given value) and returns the Windows number.
std::uint32_t SetLastErrorFromErrno(int errnoValue, bool missingFolder = false);

// The system's English message text for a Windows error number, ending in CR LF
// as the system's texts do; inserts such as "%1" stay as they are. Empty for a
// number without a text.
std::wstring GetSystemErrorText(std::uint32_t error);
} // namespace Platform
