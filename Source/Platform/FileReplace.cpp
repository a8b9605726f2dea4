#include "Platform/FileReplace.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
constexpr std::uint32_t ErrorAccessDenied = 5;
constexpr std::uint32_t ErrorPathNotFound = 3;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd; }
    // Closes now and reports whether the close succeeded (NFS and full disks report here).
    bool Close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string HostPathOf(const std::wstring& path)
{
    std::string host = ToHostPath(path);
    if (host.empty() && GetLastError() == 0)
        SetLastError(ErrorPathNotFound);
    return host;
}
} // namespace

bool PathHasStatus(const std::wstring& path)
{
    const std::string host = HostPathOf(path);
    struct stat status;
    return !host.empty() && ::stat(host.c_str(), &status) == 0;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    const std::string host = HostPathOf(path);
    if (host.empty())
        return false;
    FileDescriptor file(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    struct stat status;
    if (::fstat(file.Get(), &status) != 0 || S_ISDIR(status.st_mode))
    {
        SetLastError(ErrorAccessDenied);
        return false;
    }
    char chunk[65536];
    for (;;)
    {
        const ssize_t got = ::read(file.Get(), chunk, sizeof(chunk));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
            bytes.clear();
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

bool WriteFileReplacing(const std::wstring& path, const std::string& bytes)
{
    const std::string host = HostPathOf(path);
    if (host.empty())
        return false;

    mode_t mode = 0666;
    bool keepMode = false;
    struct stat status;
    if (::stat(host.c_str(), &status) == 0)
    {
        // The read-only attribute is the owner-write bit; root would ignore it otherwise.
        if (S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0)
        {
            SetLastError(ErrorAccessDenied);
            return false;
        }
        mode = status.st_mode & 07777;
        keepMode = true;
    }

    const std::string temporary = host + ".tmp";
    ::unlink(temporary.c_str());
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.Get() < 0)
    {
        SetLastErrorFromErrno(errno, errno == ENOENT);
        return false;
    }
    // The replacement keeps the old file's permissions, which the umask would otherwise cut.
    if (keepMode && ::fchmod(file.Get(), mode) != 0)
    {
        SetLastErrorFromErrno(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (!WriteAll(file.Get(), bytes.data(), bytes.size()) || ::fsync(file.Get()) != 0 || !file.Close())
    {
        const int failure = errno;
        ::unlink(temporary.c_str());
        SetLastErrorFromErrno(failure);
        return false;
    }
    if (::rename(temporary.c_str(), host.c_str()) != 0)
    {
        const int failure = errno;
        ::unlink(temporary.c_str());
        SetLastErrorFromErrno(failure);
        return false;
    }
    return true;
}
} // namespace Platform
