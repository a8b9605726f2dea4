// File handles with Windows sharing rules: a table of open files per identity
// in this process, a lock file between processes, then read, write and seek.
//
// Sections: the open-file table | cross-process locks | sharing errors |
// open | handle operations
#include "Platform/FileHandles.h"
#include "Platform/Internal/HostModes.h"
#include "Platform/Internal/UniqueFd.h"

#include "Platform/HostPathErrors.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform
{
namespace
{
// ---- the open-file table ----

class FileHandleObject;

struct OpenEntry
{
    const FileHandleObject* Owner;
    std::uint32_t Access;
    std::uint32_t Share;
};

std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<FileIdentity, std::vector<OpenEntry>, FileIdentityHash>& Table()
{
    static std::unordered_map<FileIdentity, std::vector<OpenEntry>, FileIdentityHash> table;
    return table;
}

bool Compatible(const OpenEntry& held, std::uint32_t access, std::uint32_t share)
{
    if ((access & FileAccessRead) && !(held.Share & FileShareRead))
        return false;
    if ((access & FileAccessWrite) && !(held.Share & FileShareWrite))
        return false;
    if ((held.Access & FileAccessRead) && !(share & FileShareRead))
        return false;
    if ((held.Access & FileAccessWrite) && !(share & FileShareWrite))
        return false;
    return true;
}

bool IsExclusive(std::uint32_t share) { return (share & (FileShareRead | FileShareWrite)) == 0; }

class FileHandleObject : public HandleObject
{
public:
    FileHandleObject(int fd, int lockFd, FileIdentity identity, std::uint32_t access)
        : Fd(fd), LockFd(lockFd), Identity(identity), Access(access)
    {
    }
    ~FileHandleObject() override
    {
        {
            std::lock_guard lock(TableMutex());
            auto it = Table().find(Identity);
            if (it != Table().end())
            {
                std::erase_if(it->second, [this](const OpenEntry& e) { return e.Owner == this; });
                if (it->second.empty())
                    Table().erase(it);
            }
        }
        if (LockFd >= 0 && LockFd != Fd)
            ::close(LockFd);
        ::close(Fd);
    }
    int Fd;
    int LockFd;
    FileIdentity Identity;
    std::uint32_t Access;
};

FileHandleObject* AsFile(Handle h)
{
    auto* file = HandleAs<FileHandleObject>(h);
    if (!file)
        SetLastError(ErrorNumber::InvalidHandle);
    return file;
}

FileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A second open file description of fd with the given mode, for a lock type the
// first one's access mode does not allow.
int Reopen(int fd, int mode)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), mode | O_CLOEXEC);
}

// ---- cross-process locks ----

// Takes the cross-process lock; false with errno when another holder refuses it.
bool TakeProcessLock(int fd, std::uint32_t access, std::uint32_t share, int& lockFd)
{
    const bool exclusive = IsExclusive(share);
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    lockFd = fd;
    const bool fdFits = exclusive ? (access & FileAccessWrite) != 0 : (access & FileAccessRead) != 0;
    if (!fdFits)
    {
        lockFd = Reopen(fd, exclusive ? O_RDWR : O_RDONLY);
        if (lockFd < 0)
        {
            // Without the rights for that lock the open is still honoured inside the process.
            lockFd = -1;
            return true;
        }
    }
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(lockFd, F_OFD_SETLK, &fl) == 0)
        return true;
    const int err = errno;
    if (lockFd != fd)
        ::close(lockFd);
    lockFd = -1;
    if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP)
        return true; // a file system without locks: only the table protects
    errno = err;
    return false;
}

// True when another open file description holds a write lock on the file.
bool HeldExclusivelyElsewhere(const std::string& hostPath)
{
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
} // namespace

// ---- sharing errors ----

std::uint32_t SharingErrorForOpen(const FileIdentity& identity, std::uint32_t access, std::uint32_t share)
{
    std::lock_guard lock(TableMutex());
    const auto it = Table().find(identity);
    if (it == Table().end())
        return 0;
    for (const auto& held : it->second)
        if (!Compatible(held, access, share))
            return 32;
    return 0;
}

std::uint32_t SharingErrorForChange(const std::string& hostPath, std::uint32_t neededShare)
{
    struct stat st{};
    if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    {
        std::lock_guard lock(TableMutex());
        const auto it = Table().find(IdentityOf(st));
        if (it != Table().end())
            for (const auto& held : it->second)
                if ((held.Share & neededShare) != neededShare)
                    return 32;
    }
    return HeldExclusivelyElsewhere(hostPath) ? 32 : 0;
}

// ---- open ----

namespace
{
// Whether the file existed before the open. The translation's own finding
// answers, unless the name is a link (followed here, so the finding becomes
// unknown). errno is ENOENT (or the stat's error) when it did not.
bool ExistedBeforeOpen(const std::string& host, HostPathFinding& finding, struct stat& before)
{
    if (finding == HostPathFinding::Found && S_ISLNK(before.st_mode))
        finding = HostPathFinding::Unknown;
    bool existed = finding == HostPathFinding::Found;
    if (finding == HostPathFinding::Missing)
        errno = ENOENT;
    else if (finding == HostPathFinding::Unknown)
        existed = ::stat(host.c_str(), &before) == 0;
    return existed;
}

bool Truncates(FileDisposition disposition)
{
    return disposition == FileDisposition::CreateAlways || disposition == FileDisposition::TruncateExisting;
}

// The refusals given before the file is touched; false with the last error set.
// Reads errno as ExistedBeforeOpen left it.
bool AllowedBeforeOpen(const std::string& host, bool existed, const struct stat& before, std::uint32_t access,
                       FileDisposition disposition)
{
    if (existed && S_ISDIR(before.st_mode))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    if (existed && disposition == FileDisposition::CreateNew)
    {
        SetLastError(ErrorNumber::FileExists);
        return false;
    }
    if (!existed && (disposition == FileDisposition::OpenExisting || disposition == FileDisposition::TruncateExisting))
    {
        SetLastErrorFromErrno(errno == ENOTDIR ? ENOTDIR : ENOENT, ParentMissing(host));
        return false;
    }
    // Root ignores the mode bits, so the read-only attribute is ours to enforce.
    if (existed && S_ISREG(before.st_mode) && !(before.st_mode & S_IWUSR) &&
        ((access & FileAccessWrite) || Truncates(disposition)))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    return true;
}

int OpenFlags(std::uint32_t access, FileDisposition disposition)
{
    int flags = O_CLOEXEC;
    const bool writes = (access & FileAccessWrite) || Truncates(disposition);
    if ((access & FileAccessRead) && writes)
        flags |= O_RDWR;
    else if (writes)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (disposition == FileDisposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == FileDisposition::CreateAlways || disposition == FileDisposition::OpenAlways)
        flags |= O_CREAT;
    return flags;
}

// Opens the host file and gives a file the open creates our mode; no descriptor,
// with the last error set, on failure.
UniqueFd OpenHostFile(const std::string& host, int flags, HostPathFinding finding)
{
    struct stat existing{};
    const bool creates = (flags & O_CREAT) != 0 &&
                         ((flags & O_EXCL) != 0 || (finding == HostPathFinding::Unknown
                                                        ? ::lstat(host.c_str(), &existing) != 0
                                                        : finding == HostPathFinding::Missing));
    UniqueFd fd(::open(host.c_str(), flags, FileMode));
    if (fd.Valid() && creates)
        SetCreatedFileMode(fd.Get());
    if (!fd.Valid())
    {
        const int err = errno;
        if (err == EEXIST)
            SetLastError(ErrorNumber::FileExists);
        else
            FailFromErrno(host, err);
    }
    return fd;
}

struct OpenRequest
{
    FileIdentity Identity;
    std::uint32_t Access;
    std::uint32_t Share;
    bool Created;  // by this open: a refused one removes it again
    bool Truncate; // an existing file is emptied once the open is allowed
};

// Admits the open against the handles open in this process and in others, then
// hands the descriptor to a new handle; null with the last error set when refused.
Handle AdmitOpen(UniqueFd fd, const std::string& host, const OpenRequest& request)
{
    std::unique_lock lock(TableMutex());
    auto& entries = Table()[request.Identity];
    // Drops the row this open added when nobody else holds the file.
    const auto refuse = [&] {
        if (entries.empty())
            Table().erase(request.Identity);
        lock.unlock();
    };
    for (const auto& held : entries)
    {
        if (!Compatible(held, request.Access, request.Share))
        {
            refuse();
            SetLastError(ErrorNumber::SharingViolation);
            return nullptr;
        }
    }
    int lockFd = -1;
    if (!TakeProcessLock(fd.Get(), request.Access, request.Share, lockFd))
    {
        refuse();
        if (request.Created)
            ::unlink(host.c_str());
        SetLastError(ErrorNumber::SharingViolation);
        return nullptr;
    }
    // The lock may sit on a second descriptor of its own.
    UniqueFd separateLock(lockFd != fd.Get() ? lockFd : -1);
    if (request.Truncate && !request.Created && ::ftruncate(fd.Get(), 0) != 0)
    {
        const int err = errno;
        refuse();
        SetLastErrorFromErrno(err);
        return nullptr;
    }
    separateLock.Release(); // the handle closes both from now on
    auto* object = new FileHandleObject(fd.Release(), lockFd, request.Identity, request.Access);
    entries.push_back({object, request.Access, request.Share});
    return object;
}
} // namespace

Handle OpenFile(const std::wstring& path, std::uint32_t access, std::uint32_t share, FileDisposition disposition)
{
    HostPathFinding finding = HostPathFinding::Unknown;
    struct stat before{};
    const std::string host = ToHostPath(path, finding, before);
    if (host.empty())
        return nullptr;
    access &= FileAccessRead | FileAccessWrite;
    if (access == 0)
        access = FileAccessRead;

    const bool existed = ExistedBeforeOpen(host, finding, before);
    if (!AllowedBeforeOpen(host, existed, before, access, disposition))
        return nullptr;
    UniqueFd fd = OpenHostFile(host, OpenFlags(access, disposition), finding);
    if (!fd.Valid())
        return nullptr;
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return nullptr;
    }
    const Handle object =
        AdmitOpen(std::move(fd), host, {IdentityOf(st), access, share, !existed, Truncates(disposition)});
    if (!object)
        return nullptr;
    SetLastError(existed && (disposition == FileDisposition::CreateAlways || disposition == FileDisposition::OpenAlways)
                     ? ErrorNumber::AlreadyExists
                     : ErrorNumber::Success);
    return object;
}

// ---- handle operations ----

bool ReadFile(Handle file, void* buffer, std::size_t size, std::size_t* read)
{
    if (read)
        *read = 0;
    auto* f = AsFile(file);
    if (!f)
        return false;
    if (!(f->Access & FileAccessRead))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::read(f->Fd, static_cast<char*>(buffer) + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (read)
                *read = done;
            SetLastErrorFromErrno(errno);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (read)
        *read = done;
    return true;
}

bool WriteFile(Handle file, const void* data, std::size_t size, std::size_t* written)
{
    if (written)
        *written = 0;
    auto* f = AsFile(file);
    if (!f)
        return false;
    if (!(f->Access & FileAccessWrite))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(f->Fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            SetLastErrorFromErrno(errno);
            return false;
        }
        if (n == 0)
        {
            if (written)
                *written = done;
            SetLastError(ErrorNumber::DiskFull);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return true;
}

bool SetFilePointer(Handle file, std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition)
{
    auto* f = AsFile(file);
    if (!f)
        return false;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(f->Fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
    {
        SetLastError(errno == EINVAL ? 131 : WindowsErrorFromErrno(errno));
        return false;
    }
    if (newPosition)
        *newPosition = pos;
    return true;
}

bool SetEndOfFile(Handle file)
{
    auto* f = AsFile(file);
    if (!f)
        return false;
    const off_t pos = ::lseek(f->Fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->Fd, pos) != 0)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool GetFileSize(Handle file, std::int64_t* size)
{
    auto* f = AsFile(file);
    if (!f)
        return false;
    struct stat st{};
    if (::fstat(f->Fd, &st) != 0)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (size)
        *size = st.st_size;
    return true;
}

bool FlushFileBuffers(Handle file)
{
    auto* f = AsFile(file);
    if (!f)
        return false;
    if (::fsync(f->Fd) != 0)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool GetHandleIdentity(Handle file, FileIdentity* identity)
{
    auto* f = AsFile(file);
    if (!f)
        return false;
    if (identity)
        *identity = f->Identity;
    return true;
}

int FileDescriptorOf(Handle file)
{
    auto* f = AsFile(file);
    return f ? f->Fd : -1;
}
} // namespace Platform
