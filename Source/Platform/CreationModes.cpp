#include "Platform/CreationModes.h"

#include "Platform/Internal/HostModes.h"
#include "Platform/PathTranslation.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace Platform
{
ScopedCreationModes::ScopedCreationModes() : Previous(::umask(0022)) {}

ScopedCreationModes::~ScopedCreationModes() { ::umask(static_cast<mode_t>(Previous)); }

bool SetExtractedMode(const std::wstring& path)
{
    const std::string host = ToHostPath(path);
    struct stat status{};
    if (host.empty() || ::lstat(host.c_str(), &status) != 0)
        return false;
    mode_t mode = 0;
    if (S_ISDIR(status.st_mode))
        mode = FolderMode;
    else if (S_ISREG(status.st_mode))
        mode = (status.st_mode & 0111) != 0 ? (FileMode | 0111) : FileMode;
    else
        return true;
    // Mostly right already: the path is resolved only when a mode must change.
    if ((status.st_mode & 07777) == mode)
        return true;
    // Never through a link on the way: the mode would land outside.
    char* resolved = ::realpath(host.c_str(), nullptr);
    const bool direct = resolved && host == resolved;
    std::free(resolved);
    if (!direct)
        return false;
    const int saved = errno;
    const bool set = ::chmod(host.c_str(), mode) == 0;
    errno = saved;
    return set;
}
} // namespace Platform
