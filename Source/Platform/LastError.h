#pragma once
// Thread-local last error, in Windows error numbers.

#include <cstdint>
#include <string>

namespace Platform
{
// Every Windows error number the program sets, tests or explains: one row
// each, X(name, number, text), sorted by number. The name is the constant of
// ErrorNumber below; the text is the system's English message without its
// line break, or nullptr where the program has none to give.
#define ORVANE_WINDOWS_ERRORS(X) \
    X(Success, 0, L"The operation completed successfully.") \
    X(InvalidFunction, 1, L"Incorrect function.") \
    X(FileNotFound, 2, L"The system cannot find the file specified.") \
    /* a folder on the way is missing */ \
    X(PathNotFound, 3, L"The system cannot find the path specified.") \
    X(TooManyOpenFiles, 4, L"The system cannot open the file.") \
    X(AccessDenied, 5, L"Access is denied.") \
    X(InvalidHandle, 6, L"The handle is invalid.") \
    X(NotEnoughMemory, 8, L"Not enough memory resources are available to process this command.") \
    X(InvalidData, 13, L"The data is invalid.") \
    X(InvalidDrive, 15, L"The system cannot find the drive specified.") \
    X(CurrentDirectory, 16, L"The directory cannot be removed.") \
    /* a move across volumes */ \
    X(NotSameDevice, 17, L"The system cannot move the file to a different disk drive.") \
    X(NoMoreFiles, 18, L"There are no more files.") \
    X(WriteProtect, 19, L"The media is write protected.") \
    X(ReadFault, 30, nullptr) \
    /* an errno without a closer number */ \
    X(GenFailure, 31, L"A device attached to the system is not functioning.") \
    /* held by another opener */ \
    X(SharingViolation, 32, L"The process cannot access the file because it is being used by another process.") \
    X(LockViolation, 33, L"The process cannot access the file because another process has locked a portion of the file.") \
    X(HandleEof, 38, L"Reached the end of the file.") \
    X(HandleDiskFull, 39, L"The disk is full.") \
    X(NotSupported, 50, L"The request is not supported.") \
    X(FileExists, 80, L"The file exists.") \
    X(CannotMake, 82, L"The directory or file cannot be created.") \
    X(InvalidParameter, 87, L"The parameter is incorrect.") \
    X(DiskFull, 112, L"There is not enough space on the disk.") \
    X(InsufficientBuffer, 122, L"The data area passed to a system call is too small.") \
    X(InvalidName, 123, L"The filename, directory name, or volume label syntax is incorrect.") \
    X(NegativeSeek, 131, L"An attempt was made to move the file pointer before the beginning of the file.") \
    X(DirNotEmpty, 145, L"The directory is not empty.") \
    X(BadPathname, 161, L"The specified path is invalid.") \
    X(AlreadyExists, 183, L"Cannot create a file when that file already exists.") \
    X(BadExeFormat, 193, L"%1 is not a valid Win32 application.") \
    X(FilenameTooLong, 206, L"The filename or extension is too long.") \
    X(FileTooLarge, 223, L"The file size exceeds the limit allowed and cannot be saved.") \
    X(MoreData, 234, L"More data is available.") \
    X(WaitTimeout, 258, L"The wait operation timed out.") \
    X(NoMoreItems, 259, L"No more data is available.") \
    /* the name is not a folder */ \
    X(Directory, 267, L"The directory name is invalid.") \
    X(ElevationRequired, 740, L"The requested operation requires elevation.") \
    X(OperationAborted, 995, L"The I/O operation has been aborted because of either a thread exit or an application request.") \
    X(BadDb, 1009, L"The configuration registry database is corrupt.") \
    X(BadKey, 1010, L"The configuration registry key is invalid.") \
    X(KeyDeleted, 1018, L"Illegal operation attempted on a registry key that has been marked for deletion.") \
    X(IoDevice, 1117, L"The request could not be performed because of an I/O device error.") \
    /* no program for the request */ \
    X(NoAssociation, 1155, nullptr) \
    /* the user refused (elevation) */ \
    X(Cancelled, 1223, L"The operation was canceled by the user.") \
    X(PrivilegeNotHeld, 1314, L"A required privilege is not held by the client.") \
    X(FileCorrupt, 1392, L"The file or directory is corrupted and unreadable.") \
    X(NoSystemResources, 1450, L"Insufficient system resources exist to complete the requested service.") \
    X(Timeout, 1460, L"This operation returned because the timeout period expired.") \
    X(ResourceDataNotFound, 1812, L"The specified image file did not contain a resource section.") \
    X(ResourceTypeNotFound, 1813, L"The specified resource type cannot be found in the image file.") \
    /* too many links */ \
    X(CantResolveFilename, 1921, L"The name of the file cannot be resolved by the system.")

namespace ErrorNumber
{
#define ORVANE_WINDOWS_ERROR_CONSTANT(name, number, text) inline constexpr std::uint32_t name = number;
ORVANE_WINDOWS_ERRORS(ORVANE_WINDOWS_ERROR_CONSTANT)
#undef ORVANE_WINDOWS_ERROR_CONSTANT
} // namespace ErrorNumber

std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);
// The last error as the signed number the error log records.
inline std::int32_t LastErrorNumber() { return static_cast<std::int32_t>(GetLastError()); }

// The Windows number for a POSIX errno value. ENOENT gives 2 (file not found);
// callers that know a folder on the way is missing pass missingFolder for 3.
std::uint32_t WindowsErrorFromErrno(int errnoValue, bool missingFolder = false);
// Sets the last error from errno (or the given value) and returns the Windows number.
std::uint32_t SetLastErrorFromErrno(int errnoValue, bool missingFolder = false);

// The system's English message text for a Windows error number, ending in CR LF
// as the system's texts do; inserts such as "%1" stay as they are. Empty for a
// number without a text.
std::wstring GetSystemErrorText(std::uint32_t error);
} // namespace Platform
