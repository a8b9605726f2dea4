#pragma once
// Case-insensitive find and replace, delimiter split and integer texts for the HTTP layer.
// Case folding maps only the ASCII letters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Position of the first case-insensitive occurrence, or std::wstring::npos.
// An empty search text is found at 0.
std::size_t FindNoCase(std::wstring text, std::wstring search);

// Radix 10 writes a sign; any other radix from 2 to 36 writes the 32-bit pattern unsigned,
// with lower-case digits. A radix outside 2 to 36 gives an empty text.
std::string IntToString(std::int32_t value, int radix);
std::wstring IntToWString(std::int32_t value, int radix);

// Replaces the first occurrence again and again, searching from the start each time, so
// an occurrence formed by a replacement is replaced too. An empty search text changes
// nothing; a replacement that holds the search text replaces each original occurrence once.
std::string& ReplaceAllNarrow(std::string& text, const std::string& search, const std::string& replacement);
std::wstring& ReplaceAllNoCase(std::wstring& text, const std::wstring& search, const std::wstring& replacement);

// Appends the pieces around the non-overlapping occurrences of delimiter (empty pieces only
// with keepEmpty) and gives the number of occurrences; with none, nothing is appended.
std::uint32_t SplitInto(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& list,
                        bool keepEmpty);

void ToLowerInPlace(std::wstring& text);
