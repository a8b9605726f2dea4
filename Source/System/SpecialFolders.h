#pragma once
// The system's special folders and the running executable's own path.

#include <string>

// The current user's desktop, without a trailing separator; empty on failure.
std::wstring GetDesktopFolder();
// The all-users application-data folder, without a trailing separator.
std::wstring GetCommonAppDataFolder();
// The user's temporary folder, ending with "\".
std::wstring GetTempFolder();
// The Windows folder, without a trailing separator.
std::wstring GetWindowsFolder();
// The running executable's full path (at most 259 characters: a longer one is cut).
std::wstring GetModulePath();
