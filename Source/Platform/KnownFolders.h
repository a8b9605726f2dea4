#pragma once
// The system's special folders, inside the "C:" drive with their Windows names.
// Each query creates its folder when missing (the temporary folder with mode
// 0700: it is private to the user, never the shared /tmp). Results are Windows
// paths without a trailing separator; empty (last error set) when the folder
// cannot be made.

#include <string>

namespace Platform
{
// The effective user's login name (the <user> of C:\Users\<user>).
std::wstring GetUserName();

std::wstring GetCommonAppDataFolder();     // C:\ProgramData
std::wstring GetCommonProgramsFolder();    // C:\ProgramData\Microsoft\Windows\Start Menu\Programs
std::wstring GetDesktopFolder();           // C:\Users\<user>\Desktop
std::wstring GetWindowsFolder();           // C:\Windows
std::wstring GetFontsFolder();             // C:\Windows\Fonts
std::wstring GetTempFolder();              // C:\Users\<user>\AppData\Local\Temp
} // namespace Platform
