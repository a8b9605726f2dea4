#pragma once
// What the program asks of the system: the Windows version it runs on and the user's locale.

#include <cstdint>
#include <string>

namespace Platform
{
// The Windows version from the platform configuration ([system] windows_version), never the
// kernel's. False when the setting is "unavailable" (the version query cannot be had).
bool QueryWindowsVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build);

// The user's locale as a locale name ("nl-NL") from LC_ALL, LC_MESSAGES or LANG, the first that
// is set; "C" and "POSIX" are en-US. Empty when the setting is not a locale name.
std::wstring UserLocaleName();
// The parent of a locale name: "nl" for "nl-NL", "sr-Latn" for "sr-Latn-RS"; empty for a name
// without a parent.
std::wstring ParentLocaleName(const std::wstring& localeName);
} // namespace Platform
