#pragma once
// File and folder operations on Windows paths with the Windows behaviour the
// program relies on: deletes and renames refused (32) while a handle that does
// not share deletion is open on the file, the read-only attribute enforced by
// the layer (root ignores mode bits), renames that never replace, copies that
// keep the execute bit. Failures return false (or an empty value) with the last
// error set to a Windows number.

#include "Platform/FileIdentity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
enum class PathKind
{
    Missing,
    RegularFile,
    Folder,
    Other,
};

struct PathStatus
{
    PathKind Kind = PathKind::Missing;
    bool IsLink = false;             // the path itself is a symbolic link
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0; // since 1970-01-01 UTC
    bool ReadOnly = false;
    FileIdentity Identity;
};

// Windows attribute bits the layer reports.
inline constexpr std::uint32_t AttributeReadOnly = 0x1;
inline constexpr std::uint32_t AttributeDirectory = 0x10;
inline constexpr std::uint32_t AttributeArchive = 0x20;
inline constexpr std::uint32_t AttributeReparsePoint = 0x400;
inline constexpr std::uint32_t InvalidAttributes = 0xFFFFFFFF;

// Status following links (followLinks) or of the path itself. A missing path
// (or a missing folder on the way) is no failure: Kind is Missing. False only
// when the status cannot be read for another reason (no access, a name too long).
bool GetPathStatus(const std::wstring& path, PathStatus* status, bool followLinks = true);

std::uint32_t GetFileAttributes(const std::wstring& path);
// Only the read-only bit has an effect (on files; folders keep their mode).
bool SetFileAttributes(const std::wstring& path, std::uint32_t attributes);

bool DeleteFile(const std::wstring& path);
// Never replaces an existing target (183); across volumes a file is copied and
// the source deleted.
bool MoveFileNoReplace(const std::wstring& from, const std::wstring& to);
// Renames a file over an existing one in one step (for "write a temporary file,
// then replace"); 32 when the target is held, 5 when it is read-only. With
// keepTargetMode the new file gets the replaced file's mode bits.
bool ReplaceFileWith(const std::wstring& source, const std::wstring& target, bool keepTargetMode = false);
// Copies content, mode bits (the execute bit too) and modification time;
// failIfExists gives 80 for an existing target. A failed copy leaves no partial target.
bool CopyFile(const std::wstring& from, const std::wstring& to, bool failIfExists);

bool CreateFolder(const std::wstring& path);
// Removes an empty folder (145 when it is not empty, 267 for a file).
bool RemoveFolder(const std::wstring& path);

struct FolderEntry
{
    std::wstring Name;
    PathKind Kind = PathKind::Other; // following links; a dangling link is Other
    bool IsLink = false;
    std::uint64_t Size = 0; // bytes of a regular file that is no link
};

// The entries of a folder in the order the file system gives them, without "." and "..".
bool ListFolder(const std::wstring& path, std::vector<FolderEntry>* entries);

// Bytes available to the caller, the volume's capacity and its free bytes.
bool GetDiskFreeSpace(const std::wstring& path, std::uint64_t* available, std::uint64_t* total, std::uint64_t* free);

bool GetFileIdentity(const std::wstring& path, FileIdentity* identity);

// Asks whether any other opener has the file open (a write lease that is
// dropped at once). False when the question cannot be asked; *inUse otherwise.
bool IsFileOpenElsewhere(const std::wstring& path, bool* inUse);
} // namespace Platform
