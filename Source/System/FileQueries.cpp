/*
 * Answers questions about paths: their kind, size, age, disk space and links on the way. Queries
 * built on StatusOf treat a missing path as an ordinary answer and throw when the lookup itself
 * fails. GetFileSizeBytes instead opens the file and reports failures as 0. Nothing is cached, so
 * an answer can be out of date by the time the caller acts on it.
 */
#include "System/FileQueries.h"

#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileSystemError.h"
#include "System/PathTools.h"

#include <vector>

namespace
{
Platform::PathStatus StatusOf(const std::wstring& path)
{
    Platform::PathStatus status;
    if (!Platform::GetPathStatus(path, &status))
        ThrowFileSystemError("status", path);
    return status;
}

// Adds up regular files depth first. One subfolder that cannot be listed throws out of the whole
// recursion, so callers never get a partial sum.
std::int64_t SumFolder(const std::wstring& folder)
{
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(folder, &entries, true))
        ThrowFileSystemError("directory_iterator::directory_iterator", folder);
    std::int64_t total = 0;
    for (const auto& entry : entries)
    {
        if (entry.IsLink)
            continue; // neither counted nor followed
        if (entry.Kind == Platform::PathKind::Folder)
            total += SumFolder(JoinPath(folder, entry.Name));
        else if (entry.Kind == Platform::PathKind::RegularFile)
            total += static_cast<std::int64_t>(entry.Size); // from the listing: no lookup per file
    }
    return total;
}
} // namespace

bool FileExists(const std::wstring& path) { return StatusOf(path).Kind == Platform::PathKind::RegularFile; }

bool DirectoryExists(const std::wstring& path) { return StatusOf(path).Kind == Platform::PathKind::Folder; }

// A path that is missing or not a folder counts as empty, so true does not prove that the folder
// exists.
bool IsFolderEmpty(const std::wstring& path)
{
    if (!DirectoryExists(path))
        return true;
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(path, &entries))
        ThrowFileSystemError("directory_iterator::directory_iterator", path);
    return entries.empty();
}

std::uint32_t GetFileLength(const std::wstring& path)
{
    const auto status = StatusOf(path);
    if (status.Kind != Platform::PathKind::RegularFile)
        return 0;
    // Only the low 32 bits are kept: a file of 4294967306 bytes yields 10. GetFileSizeBytes
    // returns the full 64-bit size.
    return static_cast<std::uint32_t>(status.Size & 0xFFFFFFFFu);
}

std::int64_t GetFileSizeBytes(const std::wstring& path)
{
    if (Platform::GetFileAttributes(path) == Platform::InvalidAttributes)
        return 0;
    Platform::Handle file = Platform::OpenFile(path, Platform::FileAccessRead, Platform::FileShareRead,
                                               Platform::FileDisposition::OpenExisting);
    if (!file)
        return 0;
    std::int64_t size = 0;
    if (!Platform::GetFileSize(file, &size))
    {
        // Read before CloseHandle, which could overwrite the last error.
        const auto error = Platform::LastErrorNumber();
        Platform::CloseHandle(file);
        ErrorLog::ErrorNoCode("GetFileSizeEx failed", error, __FILE__, __LINE__);
        return 0;
    }
    Platform::CloseHandle(file);
    return size;
}

std::int64_t GetFolderSize(const std::wstring& folder) { return SumFolder(folder); }

std::int64_t GetFileModifiedTime(const std::wstring& path)
{
    const auto status = StatusOf(path);
    return status.Kind == Platform::PathKind::RegularFile ? status.ModifiedSeconds : 0;
}

bool GetDiskSpace(const std::wstring& folder, std::uint64_t& available, std::uint64_t& capacity,
                  std::uint64_t& free)
{
    if (!DirectoryExists(folder))
        return false;
    // Filled first, so the caller's variables stay untouched when the query throws.
    std::uint64_t a = 0, c = 0, f = 0;
    if (!Platform::GetDiskFreeSpace(folder, &a, &c, &f))
        ThrowFileSystemError("space", folder);
    available = a;
    capacity = c;
    free = f;
    return true;
}

// Tests the folders named in relative, but neither the base folder itself nor the last component.
// For C:\app and a/b/c.txt it looks at C:\app\a, then C:\app\a\b, and ends at c.txt because no
// separator follows.
bool FolderLinkOnTheWay(const std::wstring& folder, const std::wstring& relative)
{
    std::wstring current = RemoveTrailingBackslash(folder);
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = relative.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            return false;
        current += L"\\" + relative.substr(start, end - start);
        Platform::PathStatus status;
        // Passing false asks about the link itself rather than the folder it points to.
        if (Platform::GetPathStatus(current, &status, false) && status.IsLink)
            return true;
        start = end + 1;
    }
}
