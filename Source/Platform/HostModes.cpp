#include "Platform/Internal/HostModes.h"

#include <cerrno>
#include <sys/stat.h>

namespace Platform
{
bool MakeHostFolder(const std::string& host, mode_t mode)
{
    if (::mkdir(host.c_str(), mode) != 0)
        return false;
    // The umask only narrows mkdir's mode; the mode is set whole afterwards.
    const int saved = errno;
    ::chmod(host.c_str(), mode);
    errno = saved;
    return true;
}

void SetCreatedFileMode(int fd, mode_t mode)
{
    const int saved = errno;
    ::fchmod(fd, mode);
    errno = saved;
}
} // namespace Platform
