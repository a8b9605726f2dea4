#pragma once
// Questions about files and folders that change nothing. Status queries that
// fail for a reason other than a missing path raise a file-system error
// (std::filesystem::filesystem_error); missing paths are never an error.

#include <cstdint>
#include <string>

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// True when the path is not an existing folder, or the folder has no entries.
bool IsFolderEmpty(const std::wstring& path);

// True when a folder between the folder and the relative path below it is a
// link: a write, rename or delete through it would land outside the folder.
bool FolderLinkOnTheWay(const std::wstring& folder, const std::wstring& relative);

// Size of a regular file modulo 2^32; 0 when missing or not a regular file.
std::uint32_t GetFileLength(const std::wstring& path);
// Full size; 0 when missing or not openable for reading; logs a failed size query.
std::int64_t GetFileSizeBytes(const std::wstring& path);
// Sum of the sizes of the regular files below the folder (links not counted).
std::int64_t GetFolderSize(const std::wstring& folder);
// Last-write time in seconds since 1970 (UTC); 0 when not a regular file.
std::int64_t GetFileModifiedTime(const std::wstring& path);
// The caller's available bytes, the capacity and the free bytes of the folder's volume.
bool GetDiskSpace(const std::wstring& folder, std::uint64_t& available, std::uint64_t& capacity,
                  std::uint64_t& free);
