/*
 * Tells a missing file from a missing folder by looking at the parent whenever a call failed with
 * ENOENT.
 */
#include "Platform/HostPathErrors.h"

#include "Platform/LastError.h"

#include <sys/stat.h>

#include <cerrno>

namespace Platform
{
bool ParentMissing(const std::string& hostPath)
{
    const auto slash = hostPath.rfind('/');
    // "a.txt" and "/a.txt" have no parent that could be missing.
    if (slash == std::string::npos || slash == 0)
        return false;
    struct stat st{};
    return ::stat(hostPath.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

bool FailFromErrno(const std::string& hostPath, int err)
{
    SetLastErrorFromErrno(err, err == ENOENT && ParentMissing(hostPath));
    return false;
}
} // namespace Platform
