#pragma once
// Thread-local last error, in Windows error numbers.

#include <cstdint>
#include <string>

namespace Platform
{
// The Windows error numbers the layer sets, by their system names.
namespace ErrorNumber
{
inline constexpr std::uint32_t Success = 0; // the operation completed
inline constexpr std::uint32_t FileNotFound = 2;
inline constexpr std::uint32_t PathNotFound = 3; // a folder on the way is missing
inline constexpr std::uint32_t TooManyOpenFiles = 4;
inline constexpr std::uint32_t AccessDenied = 5;
inline constexpr std::uint32_t InvalidHandle = 6;
inline constexpr std::uint32_t NotEnoughMemory = 8;
inline constexpr std::uint32_t NotSameDevice = 17; // a move across volumes
inline constexpr std::uint32_t ReadFault = 30;
inline constexpr std::uint32_t GenFailure = 31; // an errno without a closer number
inline constexpr std::uint32_t SharingViolation = 32; // held by another opener
inline constexpr std::uint32_t NotSupported = 50;
inline constexpr std::uint32_t FileExists = 80;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t DiskFull = 112;
inline constexpr std::uint32_t DirNotEmpty = 145;
inline constexpr std::uint32_t AlreadyExists = 183;
inline constexpr std::uint32_t BadExeFormat = 193;
inline constexpr std::uint32_t Directory = 267; // the name is not a folder
inline constexpr std::uint32_t FilenameTooLong = 206;
inline constexpr std::uint32_t FileTooLarge = 223;
inline constexpr std::uint32_t OperationAborted = 995;
inline constexpr std::uint32_t IoDevice = 1117;
inline constexpr std::uint32_t NoAssociation = 1155; // no program for the request
inline constexpr std::uint32_t Cancelled = 1223; // the user refused (elevation)
inline constexpr std::uint32_t Timeout = 1460;
inline constexpr std::uint32_t CantResolveFilename = 1921; // too many links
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
