#pragma once
// Signed storage paths open a folder for days: log lines carry them shortened.

#include <string>

// Every signature of a signed path ("<24-character digest>,<expiry>/...") in the
// text keeps only its first four characters.
std::wstring ShortenSignedPaths(const std::wstring& text);
std::string ShortenSignedPaths(const std::string& text);
