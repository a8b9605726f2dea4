#pragma once
// File handles with Windows share modes. An open names the access it wants and
// the access it lets others have at the same time; an open, delete or rename
// that the handles already open do not allow fails with 32 (sharing violation).
// Inside the process a table of open files by identity decides; other processes
// see the exclusive opens (no read and no write sharing) through an OFD write
// lock on the whole file, and every other open holds an OFD read lock, so an
// exclusive open fails while anybody else has the file open through the layer.
// A write open of a file whose read-only attribute is set fails with 5, also
// for root; a write open of a running executable fails with 32.

#include "Platform/FileIdentity.h"
#include "Platform/Handle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{
enum FileAccess : std::uint32_t
{
    FileAccessRead = 1,
    FileAccessWrite = 2,
};

enum FileShare : std::uint32_t
{
    FileShareNone = 0,
    FileShareRead = 1,
    FileShareWrite = 2,
    FileShareDelete = 4,
};

enum class FileDisposition
{
    CreateNew,        // fails with 80 when the file exists
    CreateAlways,     // creates or truncates
    OpenExisting,     // fails with 2 when missing
    OpenAlways,       // opens or creates
    TruncateExisting, // opens an existing file and truncates it
};

enum class SeekOrigin
{
    Begin,
    Current,
    End,
};

// Null on failure, with the last error set.
Handle OpenFile(const std::wstring& path, std::uint32_t access, std::uint32_t share, FileDisposition disposition);

// Reads up to size bytes; *read gets the count (0 at the end of the file).
bool ReadFile(Handle file, void* buffer, std::size_t size, std::size_t* read);
// Writes all bytes or fails; *written gets what reached the file (short on a full disk).
bool WriteFile(Handle file, const void* data, std::size_t size, std::size_t* written);
bool SetFilePointer(Handle file, std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition = nullptr);
// Cuts or extends the file at the current position.
bool SetEndOfFile(Handle file);
bool GetFileSize(Handle file, std::int64_t* size);
bool FlushFileBuffers(Handle file);
bool GetHandleIdentity(Handle file, FileIdentity* identity);
// The layer's own descriptor of an open file, -1 for any other handle; for the
// layer's work on a file it already holds open, so the path is not resolved again.
int FileDescriptorOf(Handle file);

// Used by the file operations: 32 when a change of the file is refused by the
// handles open on it (in this process: a handle that does not share
// neededShare; in another: an exclusive open), else 0. A delete or rename needs
// FileShareDelete; replacing the content by a rename over it needs FileShareWrite.
std::uint32_t SharingErrorForChange(const std::string& hostPath, std::uint32_t neededShare = FileShareDelete);
// 32 when the open handles on this host file refuse a new open with this access
// and share, else 0 (this process's table only).
std::uint32_t SharingErrorForOpen(const FileIdentity& identity, std::uint32_t access, std::uint32_t share);
} // namespace Platform
