/*
 * Keeps one last error number per thread and translates errno values into Windows numbers, and
 * those into text. SetLastErrorFromErrno joins translation and storing; callers pass errno at
 * once, before another call can change it. The text lookup reads only the constant table and
 * leaves the stored number alone.
 */
#include "Platform/LastError.h"
#include "Platform/NumberedRows.h"

#include <cerrno>

namespace Platform
{
namespace
{
thread_local std::uint32_t LastErrorValue = 0;

struct WindowsErrorRow
{
    std::uint32_t number;
    const wchar_t* text;
};

constexpr WindowsErrorRow WindowsErrors[] = {
#define ORVANE_WINDOWS_ERROR_ROW(name, number, text) {number, text},
    ORVANE_WINDOWS_ERRORS(ORVANE_WINDOWS_ERROR_ROW)
#undef ORVANE_WINDOWS_ERROR_ROW
};

// A row out of order in the macro list stops the build here instead of making lookups miss.
static_assert(SortedByNumber(WindowsErrors), "the lookup below searches the rows by number");
} // namespace

std::uint32_t GetLastError() { return LastErrorValue; }
void SetLastError(std::uint32_t error) { LastErrorValue = error; }

std::uint32_t WindowsErrorFromErrno(int errnoValue, bool missingFolder)
{
    switch (errnoValue)
    {
    case 0: return ErrorNumber::Success;
    // errno is the same for a missing file and a missing folder on the way to it, so the caller
    // has to say which it was.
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
    // On Linux ENOTSUP equals EOPNOTSUPP, so a case of its own would be a duplicate and not
    // compile.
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
    const WindowsErrorRow* found = FindByNumber(WindowsErrors, error);
    // An unknown number and a row without text both give an empty string, without the line end.
    if (found == nullptr || found->text == nullptr)
        return {};
    return std::wstring(found->text) + L"\r\n";
}
} // namespace Platform
