/*
 * Appends bytes to a regular file and refuses links. The file is opened first and then checked
 * through its descriptor, not its path, so the file that passed the checks is the one written to.
 */
#include "Platform/AppendFile.h"
#include "Platform/Internal/HostModes.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
bool AppendToFileNoFollow(const std::wstring& windowsPath, const std::string& bytes)
{
    const std::string hostPath = ToHostPath(windowsPath);
    if (hostPath.empty())
        return false;
    // O_NONBLOCK: a FIFO planted in the file's place must not hang the writer.
    struct stat before = {};
    const bool creates = lstat(hostPath.c_str(), &before) != 0;
    const int fd =
        open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, FileMode);
    if (fd >= 0 && creates)
        SetCreatedFileMode(fd);
    if (fd < 0)
    {
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link;
        // callers see that as access denied.
        SetLastErrorFromErrno(errno == ELOOP ? EACCES : errno);
        return false;
    }
    struct stat status = {};
    // A hard link would let the append land in another file, as a symbolic one would.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1)
    {
        close(fd);
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            // Recorded before close, which may overwrite errno.
            SetLastErrorFromErrno(errno);
            close(fd);
            return false;
        }
        // Without this exit a write that accepts nothing would repeat for ever.
        if (written == 0)
        {
            SetLastError(ErrorNumber::DiskFull);
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only at close, so its result decides too.
    if (close(fd) != 0)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}
} // namespace Platform
