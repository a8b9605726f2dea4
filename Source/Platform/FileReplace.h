#pragma once
// Whole-file access for small settings files (the INI library), on Windows paths.
// A rewrite goes to "<file>.tmp" first and then replaces the file in one rename, so a
// reader never sees a half-written file and a failed write (full disk) keeps the old one.

#include <string>

namespace Platform
{
// True when the path names an existing file system object.
bool PathHasStatus(const std::wstring& path);

// Reads the whole file into bytes; false (last error set) when it cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// Writes bytes to "<path>.tmp", checks every write, the flush and the close, then renames
// it over path. False with the last error set (112 on a full disk, 5 for a read-only
// target) and the old file untouched; the temporary file is removed.
bool WriteFileReplacing(const std::wstring& path, const std::string& bytes);
} // namespace Platform
