#pragma once
// The file-system error that status queries, walks and folder creation raise:
// a std::filesystem::filesystem_error carrying the operation, the path and the
// Windows error number (whose text is the system's message).

#include <cstdint>
#include <string>
#include <system_error>

const std::error_category& WindowsErrorCategory();

// Throws the error for the operation on the path with the calling thread's last error.
[[noreturn]] void ThrowFileSystemError(const std::string& operation, const std::wstring& path);
