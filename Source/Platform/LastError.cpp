#include "Platform/LastError.h"

#include <cerrno>
#include <unordered_map>

namespace Platform
{
namespace
{
thread_local std::uint32_t LastErrorValue = 0;
}

std::uint32_t GetLastError() { return LastErrorValue; }
void SetLastError(std::uint32_t error) { LastErrorValue = error; }

std::uint32_t WindowsErrorFromErrno(int errnoValue, bool missingFolder)
{
    switch (errnoValue)
    {
    case 0: return ErrorNumber::Success;
    case ENOENT: return missingFolder ? ErrorNumber::PathNotFound : ErrorNumber::FileNotFound;
    case ENOTDIR: return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ErrorNumber::AccessDenied;
    case EBADF: return ErrorNumber::InvalidHandle;
    case ENOMEM: return ErrorNumber::NotEnoughMemory;
    case EMFILE:
    case ENFILE: return ErrorNumber::TooManyOpenFiles;
    case EXDEV: return ErrorNumber::NotSameDevice;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return ErrorNumber::SharingViolation;
    case EEXIST: return ErrorNumber::AlreadyExists;
    case ENOSPC:
    case EDQUOT: return ErrorNumber::DiskFull;
    case EFBIG: return ErrorNumber::FileTooLarge;
    case ENOTEMPTY: return ErrorNumber::DirNotEmpty;
    case ENAMETOOLONG: return ErrorNumber::FilenameTooLong;
    case EINVAL: return ErrorNumber::InvalidParameter;
    case ELOOP: return ErrorNumber::CantResolveFilename;
    case EIO: return ErrorNumber::IoDevice;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorNumber::NotSupported;
    case ETIMEDOUT: return ErrorNumber::Timeout;
    case EINTR: return ErrorNumber::OperationAborted;
    case ECANCELED: return ErrorNumber::Cancelled;
    default: return ErrorNumber::GenFailure;
    }
}

std::uint32_t SetLastErrorFromErrno(int errnoValue, bool missingFolder)
{
    const std::uint32_t error = WindowsErrorFromErrno(errnoValue, missingFolder);
    SetLastError(error);
    return error;
}

std::wstring GetSystemErrorText(std::uint32_t error)
{
    static const std::unordered_map<std::uint32_t, const wchar_t*> texts = {
        {ErrorNumber::Success, L"The operation completed successfully."},
        {1, L"Incorrect function."},
        {ErrorNumber::FileNotFound, L"The system cannot find the file specified."},
        {ErrorNumber::PathNotFound, L"The system cannot find the path specified."},
        {ErrorNumber::TooManyOpenFiles, L"The system cannot open the file."},
        {ErrorNumber::AccessDenied, L"Access is denied."},
        {ErrorNumber::InvalidHandle, L"The handle is invalid."},
        {ErrorNumber::NotEnoughMemory, L"Not enough memory resources are available to process this command."},
        {13, L"The data is invalid."},
        {15, L"The system cannot find the drive specified."},
        {16, L"The directory cannot be removed."},
        {ErrorNumber::NotSameDevice, L"The system cannot move the file to a different disk drive."},
        {18, L"There are no more files."},
        {19, L"The media is write protected."},
        {ErrorNumber::GenFailure, L"A device attached to the system is not functioning."},
        {ErrorNumber::SharingViolation, L"The process cannot access the file because it is being used by another process."},
        {33, L"The process cannot access the file because another process has locked a portion of the file."},
        {38, L"Reached the end of the file."},
        {39, L"The disk is full."},
        {ErrorNumber::NotSupported, L"The request is not supported."},
        {ErrorNumber::FileExists, L"The file exists."},
        {82, L"The directory or file cannot be created."},
        {ErrorNumber::InvalidParameter, L"The parameter is incorrect."},
        {ErrorNumber::DiskFull, L"There is not enough space on the disk."},
        {122, L"The data area passed to a system call is too small."},
        {123, L"The filename, directory name, or volume label syntax is incorrect."},
        {131, L"An attempt was made to move the file pointer before the beginning of the file."},
        {ErrorNumber::DirNotEmpty, L"The directory is not empty."},
        {161, L"The specified path is invalid."},
        {ErrorNumber::AlreadyExists, L"Cannot create a file when that file already exists."},
        {ErrorNumber::BadExeFormat, L"%1 is not a valid Win32 application."},
        {ErrorNumber::FilenameTooLong, L"The filename or extension is too long."},
        {ErrorNumber::FileTooLarge, L"The file size exceeds the limit allowed and cannot be saved."},
        {234, L"More data is available."},
        {258, L"The wait operation timed out."},
        {259, L"No more data is available."},
        {ErrorNumber::Directory, L"The directory name is invalid."},
        {740, L"The requested operation requires elevation."},
        {ErrorNumber::OperationAborted, L"The I/O operation has been aborted because of either a thread exit or an application request."},
        {1009, L"The configuration registry database is corrupt."},
        {1010, L"The configuration registry key is invalid."},
        {1018, L"Illegal operation attempted on a registry key that has been marked for deletion."},
        {ErrorNumber::IoDevice, L"The request could not be performed because of an I/O device error."},
        {ErrorNumber::Cancelled, L"The operation was canceled by the user."},
        {1314, L"A required privilege is not held by the client."},
        {1392, L"The file or directory is corrupted and unreadable."},
        {1450, L"Insufficient system resources exist to complete the requested service."},
        {ErrorNumber::Timeout, L"This operation returned because the timeout period expired."},
        {1812, L"The specified image file did not contain a resource section."},
        {1813, L"The specified resource type cannot be found in the image file."},
        {ErrorNumber::CantResolveFilename, L"The name of the file cannot be resolved by the system."},
    };
    const auto it = texts.find(error);
    if (it == texts.end())
        return {};
    return std::wstring(it->second) + L"\r\n";
}
} // namespace Platform
