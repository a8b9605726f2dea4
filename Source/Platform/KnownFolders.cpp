#include "Platform/KnownFolders.h"
#include "Platform/Internal/HostModes.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Platform
{
namespace
{
// Creates every missing folder of the host path; the last one with lastMode.
bool MakeFolders(const std::string& host, mode_t lastMode)
{
    if (MakeHostFolders(host, lastMode))
        return true;
    SetLastErrorFromErrno(errno); // a non-folder in the way: path not found
    return false;
}

std::wstring Known(const std::wstring& windowsPath, mode_t mode = FolderMode)
{
    const std::string host = ToHostPath(windowsPath);
    if (host.empty() || !MakeFolders(host, mode))
        return {};
    return windowsPath;
}
} // namespace

std::wstring GetUserName()
{
    const uid_t uid = ::geteuid();
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return Utf8ToWide(found->pw_name);
    return L"user" + std::to_wstring(uid);
}

std::wstring GetCommonAppDataFolder() { return Known(L"C:\\ProgramData"); }

std::wstring GetCommonProgramsFolder()
{
    return Known(L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
}

std::wstring GetDesktopFolder() { return Known(L"C:\\Users\\" + GetUserName() + L"\\Desktop"); }

std::wstring GetWindowsFolder() { return Known(L"C:\\Windows"); }

std::wstring GetFontsFolder() { return Known(L"C:\\Windows\\Fonts"); }

std::wstring GetTempFolder()
{
    const std::wstring path = L"C:\\Users\\" + GetUserName() + L"\\AppData\\Local\\Temp";
    const std::string host = ToHostPath(path);
    if (host.empty() || !MakeFolders(host, PrivateFolderMode))
        return {};
    // An existing folder must be ours and private, or another user could plant
    // files that an elevated run then trusts.
    struct stat st{};
    if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    {
        SetLastError(ErrorNumber::AccessDenied);
        return {};
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(host.c_str(), PrivateFolderMode) != 0)
    {
        SetLastErrorFromErrno(errno);
        return {};
    }
    return path;
}
} // namespace Platform
