// Path-level file operations over POSIX calls with Windows results: status
// and attributes, delete, copy, move and replace, folders, free space.
//
// Sections: helpers | status and attributes | files | folders | volumes and identity
#include "Platform/FileOperations.h"
#include "Platform/Internal/HostModes.h"

#include "Platform/FileHandles.h"
#include "Platform/HostPathErrors.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace Platform
{
namespace
{
// ---- helpers ----

bool FailWith(std::uint32_t error)
{
    SetLastError(error);
    return false;
}

bool Succeed()
{
    SetLastError(ErrorNumber::Success);
    return true;
}

// Copies from the descriptors' offsets to the end of the source: in the kernel
// (no pass through this process, a reflink where the file system shares
// blocks), else through a buffer where the two files do not allow that. An
// empty source goes through the buffer too: files of the kernel's own report
// no size but have content. False with the Windows error of the failed step.
bool CopyContent(int sourceFd, int targetFd, off_t expectedSize, std::uint32_t& error)
{
    bool copiedAny = false;
    while (expectedSize > 0)
    {
        // Asked for at least the size known, so most files take one call and
        // the call that returns 0 ends the copy.
        const std::size_t chunk = static_cast<std::size_t>(std::max<off_t>(expectedSize, 1 << 20));
        const ssize_t n = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, chunk, 0);
        if (n > 0)
        {
            copiedAny = true;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Files or file systems the kernel cannot copy between: known before
        // the first byte, so the buffer goes on from the same offsets.
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                                 errno == EBADF || errno == EPERM;
        if (copiedAny || !unsupported)
        {
            error = WindowsErrorFromErrno(errno);
            return false;
        }
        break;
    }
    // One buffer per thread: a fresh zeroed megabyte per copy costs more than
    // copying a small file.
    thread_local std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t got = ::read(sourceFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = WindowsErrorFromErrno(errno);
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;)
        {
            const ssize_t put = ::write(targetFd, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                error = put < 0 ? WindowsErrorFromErrno(errno) : 112; // no room left for the rest
                return false;
            }
            done += put;
        }
    }
}

// The host path of path and the status of what it names (of a link itself unless followLinks);
// false with the last error set when either cannot be had.
bool StatHostPath(const std::wstring& path, bool followLinks, std::string& host, struct stat& st)
{
    host = ToHostPath(path);
    if (host.empty())
        return false;
    if ((followLinks ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0)
        return FailFromErrno(host, errno);
    return true;
}

PathKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return PathKind::RegularFile;
    if (S_ISDIR(mode))
        return PathKind::Folder;
    return PathKind::Other;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}
} // namespace

// ---- status and attributes ----

bool GetPathStatus(const std::wstring& path, PathStatus* status, bool followLinks)
{
    PathStatus result;
    const std::string host = ToHostPath(path);
    if (host.empty())
    {
        if (status)
            *status = result;
        return true; // an unmapped drive names nothing
    }
    struct stat st{};
    if (::lstat(host.c_str(), &st) != 0)
    {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
        {
            if (status)
                *status = result;
            return true;
        }
        return FailFromErrno(host, err);
    }
    result.IsLink = S_ISLNK(st.st_mode);
    if (followLinks && result.IsLink && ::stat(host.c_str(), &st) != 0)
    {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
        {
            result.Kind = PathKind::Missing; // a dangling link names nothing
            if (status)
                *status = result;
            return true;
        }
        return FailFromErrno(host, err);
    }
    result.Kind = result.IsLink && !followLinks ? PathKind::Other : KindOf(st.st_mode);
    result.Size = static_cast<std::uint64_t>(st.st_size);
    result.ModifiedSeconds = st.st_mtim.tv_sec;
    result.ReadOnly = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
    result.Identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (status)
        *status = result;
    return true;
}

std::uint32_t GetFileAttributes(const std::wstring& path)
{
    PathStatus status;
    if (!GetPathStatus(path, &status, false))
        return InvalidAttributes;
    if (status.Kind == PathKind::Missing)
    {
        const std::string host = ToHostPath(path);
        SetLastError(host.empty() || ParentMissing(host) ? 3 : 2);
        return InvalidAttributes;
    }
    if (status.IsLink)
    {
        PathStatus target;
        GetPathStatus(path, &target, true);
        return AttributeReparsePoint | (target.Kind == PathKind::Folder ? AttributeDirectory : AttributeArchive);
    }
    if (status.Kind == PathKind::Folder)
        return AttributeDirectory;
    return AttributeArchive | (status.ReadOnly ? AttributeReadOnly : 0);
}

bool SetFileAttributes(const std::wstring& path, std::uint32_t attributes)
{
    std::string host;
    struct stat st{};
    if (!StatHostPath(path, true, host, st))
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    mode_t mode = st.st_mode & 07777;
    if (attributes & AttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0)
        return FailFromErrno(host, errno);
    return true;
}

// ---- files ----

bool DeleteFile(const std::wstring& path)
{
    std::string host;
    struct stat st{};
    if (!StatHostPath(path, false, host, st))
        return false;
    if (S_ISDIR(st.st_mode))
        return FailWith(ErrorNumber::AccessDenied);
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return FailWith(ErrorNumber::AccessDenied); // a read-only file is not deleted
    if (const std::uint32_t sharing = SharingErrorForChange(host))
        return FailWith(sharing);
    if (::unlink(host.c_str()) != 0)
        return FailFromErrno(host, errno);
    return Succeed();
}

bool CopyFile(const std::wstring& from, const std::wstring& to, bool failIfExists)
{
    Handle source = OpenFile(from, FileAccessRead, FileShareRead, FileDisposition::OpenExisting);
    if (!source)
        return false;
    // The open handles name the files: resolving their paths again would cost
    // folder walks per copy.
    struct stat sourceStat{};
    if (::fstat(FileDescriptorOf(source), &sourceStat) != 0)
    {
        const int err = errno;
        CloseHandle(source);
        SetLastErrorFromErrno(err);
        return false;
    }
    // Only a copy that may replace its target can meet its own source there.
    FileIdentity sourceId, targetId;
    GetHandleIdentity(source, &sourceId);
    if (!failIfExists && GetFileIdentity(to, &targetId) && targetId == sourceId)
    {
        CloseHandle(source);
        SetLastError(ErrorNumber::SharingViolation); // a file cannot be copied onto itself
        return false;
    }
    Handle target = OpenFile(to, FileAccessWrite, FileShareNone,
                             failIfExists ? FileDisposition::CreateNew : FileDisposition::CreateAlways);
    if (!target)
    {
        const std::uint32_t error = GetLastError();
        CloseHandle(source);
        SetLastError(error);
        return false;
    }
    const int sourceFd = FileDescriptorOf(source);
    const int targetFd = FileDescriptorOf(target);
    std::uint32_t error = 0;
    const bool ok = CopyContent(sourceFd, targetFd, sourceStat.st_size, error);
    if (ok)
    {
        // A target just made has the layer's file mode already.
        if (!failIfExists || (sourceStat.st_mode & 07777) != FileMode)
            ::fchmod(targetFd, sourceStat.st_mode & 07777);
        const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
        ::futimens(targetFd, times);
    }
    CloseHandle(target);
    CloseHandle(source);
    if (!ok)
    {
        const std::string targetHost = ToHostPath(to);
        ::unlink(targetHost.c_str()); // no half-copied target stays behind
        SetLastError(error);
        return false;
    }
    return Succeed();
}

bool MoveFileNoReplace(const std::wstring& from, const std::wstring& to)
{
    const std::string source = ToHostPath(from);
    const std::string target = ToHostPath(to);
    if (source.empty() || target.empty())
        return false;
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0)
        return FailFromErrno(source, errno);
    if (const std::uint32_t sharing = SharingErrorForChange(source))
        return FailWith(sharing);
    if (RenameNoReplace(source, target) == 0)
        return Succeed();
    const int err = errno;
    if (err == EEXIST)
        return FailWith(ErrorNumber::AlreadyExists);
    if (err != EXDEV)
        return FailFromErrno(target, err);
    if (!S_ISREG(st.st_mode))
        return FailWith(ErrorNumber::NotSameDevice);
    if (!CopyFile(from, to, true))
        return false;
    // The source goes even when it is read-only: the move itself has succeeded.
    if (::unlink(source.c_str()) != 0)
    {
        const int unlinkErr = errno;
        ::unlink(target.c_str());
        return FailFromErrno(source, unlinkErr);
    }
    return Succeed();
}

bool ReplaceFileWith(const std::wstring& source, const std::wstring& target, bool keepTargetMode)
{
    const std::string from = ToHostPath(source);
    const std::string to = ToHostPath(target);
    if (from.empty() || to.empty())
        return false;
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))
            return FailWith(ErrorNumber::AccessDenied);
        if (const std::uint32_t sharing = SharingErrorForChange(to, FileShareWrite))
            return FailWith(sharing);
        if (keepTargetMode && S_ISREG(st.st_mode))
            ::chmod(from.c_str(), st.st_mode & 07777);
    }
    if (const std::uint32_t sharing = SharingErrorForChange(from))
        return FailWith(sharing);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return FailFromErrno(to, errno);
    return Succeed();
}

// ---- folders ----

bool CreateFolder(const std::wstring& path)
{
    const std::string host = ToHostPath(path);
    if (host.empty())
        return false;
    // A drive's root is part of the machine: its host folder comes with its parents.
    const bool driveRoot = path.size() <= 3 && path.size() >= 2 && path[1] == L':' &&
                           (path.size() == 2 || path[2] == L'\\' || path[2] == L'/');
    if (driveRoot)
    {
        for (std::size_t pos = host.find('/', 1); pos != std::string::npos; pos = host.find('/', pos + 1))
            MakeHostFolder(host.substr(0, pos));
    }
    if (!MakeHostFolder(host))
        return FailFromErrno(host, errno == ENOENT ? ENOTDIR : errno);
    return Succeed();
}

bool RemoveFolder(const std::wstring& path)
{
    std::string host;
    struct stat st{};
    if (!StatHostPath(path, false, host, st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return FailWith(ErrorNumber::Directory);
    if (::rmdir(host.c_str()) != 0)
    {
        const int err = errno;
        SetLastError(err == ENOTEMPTY || err == EEXIST ? 145 : WindowsErrorFromErrno(err));
        return false;
    }
    return Succeed();
}

bool ListFolder(const std::wstring& path, std::vector<FolderEntry>* entries, bool withStatus)
{
    const std::string host = ToHostPath(path);
    if (host.empty())
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.c_str()), ::closedir);
    if (!dir)
        return FailFromErrno(host, errno);
    std::vector<FolderEntry> result;
    const int dirFd = ::dirfd(dir.get());
    for (;;)
    {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
        {
            if (errno != 0)
                return FailFromErrno(host, errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry item;
        item.Name = Utf8ToWide(name);
        // The entry's own type saves a status query per entry on file systems that give it.
        if (!withStatus && (entry->d_type == DT_REG || entry->d_type == DT_DIR))
        {
            item.Kind = entry->d_type == DT_REG ? PathKind::RegularFile : PathKind::Folder;
            result.push_back(std::move(item));
            continue;
        }
        struct stat st{};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished while listed
        item.IsLink = S_ISLNK(st.st_mode);
        if (item.IsLink)
            item.Kind = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 ? KindOf(st.st_mode) : PathKind::Other;
        else
            item.Kind = KindOf(st.st_mode);
        if (withStatus && item.Kind != PathKind::Other)
        {
            item.Size = static_cast<std::uint64_t>(st.st_size);
            item.ModifiedSeconds = st.st_mtim.tv_sec;
        }
        result.push_back(std::move(item));
    }
    if (entries)
        *entries = std::move(result);
    return Succeed();
}

// ---- volumes and identity ----

bool GetDiskFreeSpace(const std::wstring& path, std::uint64_t* available, std::uint64_t* total, std::uint64_t* free)
{
    const std::string host = ToHostPath(path);
    if (host.empty())
        return false;
    struct statvfs vfs{};
    if (::statvfs(host.c_str(), &vfs) != 0)
        return FailFromErrno(host, errno);
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (available)
        *available = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    if (total)
        *total = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    if (free)
        *free = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
    return Succeed();
}

bool GetFileIdentity(const std::wstring& path, FileIdentity* identity)
{
    std::string host;
    struct stat st{};
    if (!StatHostPath(path, true, host, st))
        return false;
    if (identity)
        *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool IsFileOpenElsewhere(const std::wstring& path, bool* inUse)
{
    const std::string host = ToHostPath(path);
    if (host.empty())
        return false;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        if (errno == EWOULDBLOCK)
        {
            // Somebody else holds a lease: the file is in use.
            if (inUse)
                *inUse = true;
            return true;
        }
        return FailFromErrno(host, errno);
    }
    bool ok = true;
    bool used = false;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK); // never keep it: other openers would wait
    else if (errno == EAGAIN || errno == EBUSY)
        used = true;
    else
    {
        SetLastErrorFromErrno(errno);
        ok = false;
    }
    ::close(fd);
    if (ok && inUse)
        *inUse = used;
    return ok;
}
} // namespace Platform
