#pragma once
// Fixture builds of the product: a PE "Orvane.exe" with a real version resource
// (made with the mingw-w64 binutils) and small file trees around it.

#include <cstdint>
#include <string>

namespace TestSupport
{
// Builds a PE executable at hostPath from a resource script (the .rc and .o
// beside it). False (with a test failure) when the tools fail.
bool MakePeExe(const std::string& hostPath, const std::string& script);

// Writes a PE executable at hostPath whose version resource holds the file
// version ("24,1,3,0") and the ProductName; an empty product name leaves the
// string out. Identical arguments give identical bytes. False (with a test
// failure) when the tools fail.
bool MakeVersionedExe(const std::string& hostPath, const std::string& fileVersion, const std::string& productName);

// Writes a host file (its folders created) and sets its modification time (seconds since 1970).
void WriteFileAt(const std::string& hostPath, const std::string& content, std::int64_t modifiedSeconds);
void SetModifiedTime(const std::string& hostPath, std::int64_t modifiedSeconds);
} // namespace TestSupport
