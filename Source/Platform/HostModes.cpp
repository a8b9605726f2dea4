/*
 * Creates folders and sets modes in full, whatever the umask. MakeHostFolders walks a path from
 * the top down through MakeHostFolder, and errno is kept across the extra mode calls.
 */
#include "Platform/Internal/HostModes.h"

#include <cerrno>
#include <string>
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

bool MakeHostFolders(const std::string& host, mode_t lastMode)
{
    std::size_t pos = 0;
    while (pos != std::string::npos)
    {
        // Starting at pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b" as the last.
        pos = host.find('/', pos + 1);
        const std::string current = host.substr(0, pos);
        if (current.empty())
            continue;
        const bool last = pos == std::string::npos;
        if (MakeHostFolder(current, last ? lastMode : FolderMode))
            continue;
        if (errno != EEXIST)
            return false;
        struct stat st{};
        // EEXIST also comes for a plain file; stat follows links, so a link to a folder passes.
        if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

void SetCreatedFileMode(int fd, mode_t mode)
{
    const int saved = errno;
    ::fchmod(fd, mode);
    errno = saved;
}
} // namespace Platform
