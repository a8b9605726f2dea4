#pragma once
// Version information of an executable: the version resource of a PE file
// (VS_VERSIONINFO: the fixed file-version block and the StringFileInfo tables),
// or the ".orvane_version" section this build writes into its own ELF files
// (magic "ORVVER1\0", four little-endian uint32 parts major, minor, build,
// revision, then the NUL-terminated product name; its strings are offered as
// table 040904B0). One query serves both.

#include <cstdint>
#include <map>
#include <string>

namespace Platform
{
struct FileVersionInfo
{
    std::uint32_t FileVersionMS = 0; // major << 16 | minor
    std::uint32_t FileVersionLS = 0; // build << 16 | revision
    bool HasFixedInfo = false;
    // Upper-case language/code-page key ("040904B0") -> name -> value.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> StringTables;
};

enum class VersionQueryStep
{
    None = 0,     // success
    Size = 1,     // no version information (or no readable file)
    Read = 2,     // the information could not be read whole
    RootBlock = 3 // no fixed file-version block
};

// Reads the version information; the step that failed, with the last error set.
VersionQueryStep ReadFileVersionInfo(const std::wstring& path, FileVersionInfo* info);

// A value of the information by its Windows sub-block path, such as
// "\StringFileInfo\040904B0\ProductName" (names compared ignoring case).
bool QueryVersionString(const FileVersionInfo& info, const std::wstring& subBlock, std::wstring* value);
} // namespace Platform
