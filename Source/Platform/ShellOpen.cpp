/*
 * Opens a URL, program, file or folder as a detached process. ShellOpen picks the command line
 * from the kind of target, and UserToOpenFor works out from the environment which user it should
 * run as. ShellOpenForUser adds a check in front that refuses to go on as root when no such user
 * is found.
 */
#include "Platform/ShellOpen.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Internal/ShellHelper.h"
#include "Platform/Utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform
{
namespace
{
// "scheme:" of two or more letters; "C:" is a drive, not a scheme.
bool IsUrl(const std::wstring& target)
{
    const std::size_t colon = target.find(L':');
    // Catches "C:\a", whose colon is at index 1, as well as text with no colon.
    if (colon == std::wstring::npos || colon < 2)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
    {
        const wchar_t c = target[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        if (!letter && !(i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.')))
            return false;
    }
    return true;
}

// The user an elevated run was started for, when we are root on their behalf.
DetachedUser UserToOpenFor()
{
    DetachedUser user;
    if (::geteuid() != 0)
        return user;
    // PKEXEC_UID is tried first; a missing, malformed or unknown id moves on to the next name.
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
    {
        const char* text = std::getenv(name);
        unsigned long uid = 0;
        if (!text || !*text)
            continue;
        const auto r = std::from_chars(text, text + std::strlen(text), uid);
        // The whole text must be a number, so "1000x" is refused, and 0 would mean root again.
        if (r.ec != std::errc() || *r.ptr != '\0' || uid == 0)
            continue;
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            continue;
        user.Switch = true;
        user.UserId = found->pw_uid;
        user.GroupId = found->pw_gid;
        return user;
    }
    return user;
}
} // namespace

bool ShellOpen(const std::wstring& target)
{
    std::vector<std::string> argv;
    if (IsUrl(target))
        argv = {"xdg-open", WideToUtf8(target)};
    else
    {
        const std::string host = ToHostPath(target);
        struct stat st{};
        if (host.empty() || ::stat(host.c_str(), &st) != 0)
        {
            SetLastError(ErrorNumber::FileNotFound);
            return false;
        }
        // Folders carry execute bits too, so only a regular file counts as a program.
        if (S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0)
            argv = {host};
        else
            argv = {"xdg-open", host};
    }
    return StartDetached(argv, UserToOpenFor());
}

bool ShellOpenForUser(const std::wstring& target)
{
    // Must come before ShellOpen, which starts the target without switching user when none is
    // found.
    if (::geteuid() == 0 && !UserToOpenFor().Switch)
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    return ShellOpen(target);
}
} // namespace Platform
