#pragma once
// The shell's "open" verb: a URL goes to the desktop's opener (xdg-open), an
// executable is started, any other file or folder is handed to the opener.
// Started detached and not awaited. When this process runs elevated on behalf
// of a user (root with SUDO_UID or PKEXEC_UID), what it opens runs as that
// user, never with our rights.

#include <string>

namespace Platform
{
// False with the last error set (2 for a missing file) when nothing could be started.
bool ShellOpen(const std::wstring& target);
// What the user asks to open from the screens (a help link, the installed
// product): the same, but never with root's rights. Run as root for nobody
// known, it opens nothing and fails with 5.
bool ShellOpenForUser(const std::wstring& target);
} // namespace Platform
