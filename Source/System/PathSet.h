#pragma once
// Ordered sets of relative paths as the archive and uninstall records keep them:
// each path once, ordered by UTF-16 code units (case-sensitive), so that
// characters beyond U+FFFF sort before U+E000-U+FFFF as the stored files expect.

#include <set>
#include <string>

// Compares two wide texts by the UTF-16 code units they would have.
bool Utf16UnitsLess(const std::wstring& a, const std::wstring& b);

struct Utf16Order
{
    bool operator()(const std::wstring& a, const std::wstring& b) const { return Utf16UnitsLess(a, b); }
};

using PathSet = std::set<std::wstring, Utf16Order>;
