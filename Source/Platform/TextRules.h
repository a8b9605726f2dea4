#pragma once
// The character rules every layer shares: path separators, blanks, ASCII
// letter case and the case folding that Windows names compare under.

#include <string>
#include <string_view>

namespace Platform
{
// "\" and "/" both separate path elements.
inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
// A blank between command words: a space or a tab.
inline bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
// White space as the C library's number conversions skip it.
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Only A-Z change; other characters, UTF-8 bytes too, stay.
std::string LowerAscii(std::string text);
std::wstring LowerAscii(std::wstring text);

// The text without leading and trailing spaces, tabs, CRs and LFs.
std::string TrimBlanks(std::string_view text);

// Simple case folding as Windows names compare: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic capitals become small letters.
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring text);
} // namespace Platform
