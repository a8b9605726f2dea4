#pragma once
// File versions and product names of executables, and dotted version comparison.

#include <cstdint>
#include <string>

// The four parts of a file version, lowest part first; all zero when none could be read.
struct VersionNumber
{
    std::uint32_t Revision = 0;
    std::uint32_t Build = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Major = 0;
};

// From the fixed file-version block; prints the failed step to standard output.
VersionNumber GetFileVersion(const std::wstring& path);
// "ProductName" of the US English Unicode string table; empty on any failure.
std::wstring GetFileProductName(const std::wstring& path);
// 1 when a < b, 0 when not, -1 when either is not four "."-separated decimal numbers
// each at most 2147483647.
int IsVersionLower(const std::string& a, const std::string& b);
