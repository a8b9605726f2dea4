#pragma once
// The Windows version, the user's locale and the texts of Windows error numbers.

#include <cstdint>
#include <string>

// True with the running Windows's major, minor and build numbers; false when they cannot be had.
bool GetWindowsVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build);
// The user's locale name, such as en-US (at most 85 characters); empty on failure.
std::wstring GetThreadLocaleName();
// Its parent, such as en for en-US; empty on failure.
std::wstring GetParentLocaleName();

// The system's message for a Windows error, line break included; empty when there is none.
std::wstring GetSystemErrorText(std::uint32_t errorCode);
// The message for the calling thread's last Windows error in UTF-8; empty for 0 or no message.
std::string GetLastErrorText();
