#pragma once
// Appending to a file in a folder other users may write: a symbolic link or
// anything but a regular file in its place is refused, so nobody can redirect
// the write to another file.

#include <string>

namespace Platform
{
// Appends all bytes in one write, creating the file when missing. False with
// the last error set when the file cannot be opened or the write falls short;
// access denied when the path is a link (symbolic or a second hard link), a FIFO
// or anything but a regular file.
bool AppendToFileNoFollow(const std::wstring& windowsPath, const std::string& bytes);
} // namespace Platform
