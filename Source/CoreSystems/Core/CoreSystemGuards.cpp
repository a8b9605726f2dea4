// The Windows build check and the single-instance test.
#include "CoreSystems/Core/CoreSystem.h"

#include "Platform/LastError.h"
#include "Platform/NamedMutex.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/SystemQueries.h"

#include <string>

// Needs MinimalWindowsBuild from LoadMeta or DownloadMeta, so the service content must be loaded
// first; a minimum that is absent from meta.json or not a JSON string arrives empty and fails the
// check. Only the build number is compared, major and minor just go to the log. With a minimum of
// "19041", build 22631 passes, and so does 19041 itself.
bool CoreSystem::CheckWindowsBuild()
{
    if (MinimalWindowsBuild.empty())
    {
        ErrorLog::Error("MinimalWindowsBuild string is empty.", LogCode::MinimalBuildEmpty, Platform::LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
    if (!IsAllDigitsNarrow(MinimalWindowsBuild))
    {
        ErrorLog::Error("MinimalWindowsBuild has characters which cannot be used.", LogCode::MinimalBuildInvalid,
                        Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    std::uint32_t major = 0, minor = 0, build = 0;
    if (!GetWindowsVersion(major, minor, build))
    {
        ErrorLog::Error("Unable to retrieve build number.", LogCode::BuildNumberUnknown, Platform::LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
    ErrorLog::Info("Windows build: major(" + std::to_string(major) + ") minor (" + std::to_string(minor) +
                       ") build (" + std::to_string(build) + ")",
                   __FILE__, __LINE__);
    return build >= ParseUnsigned(MinimalWindowsBuild);
}

bool CoreSystem::IsAlreadyRunning()
{
    // The module folder serves as the mutex name, so copies in one folder exclude each other.
    // Windows reserves the backslash in mutex names for prefixes such as Global\, hence the
    // forward slashes.
    std::wstring name = GetModuleDir();
    for (wchar_t& c : name)
        if (c == L'\\')
            c = L'/';
    return Platform::CreateNamedMutex(name, ::GetTempFolder()) == Platform::NamedMutexResult::AlreadyExists;
}
