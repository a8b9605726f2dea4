#pragma once
// Text tools: number parsing, ASCII case mapping, tests, splitting and editing,
// a smooth-step curve, random identifiers, byte counts and date texts.
// Every function is pure except the random and clock ones.

#include <cstdint>
#include <string>
#include <vector>

// Hexadecimal after a "0x"/"0X" prefix when longer than 2 characters, else decimal;
// overflow gives 4294967295, a minus sign negates in unsigned arithmetic.
std::uint32_t ParseUnsigned(const std::string& text);
// A new zero-terminated copy up to the first zero byte; the caller releases it with delete[].
char* DuplicateCString(const std::string& text);

std::string ToLowerNarrow(const std::string& text);
std::wstring ToLower(const std::wstring& text);
std::string ToUpperNarrow(const std::string& text);
std::wstring ToUpper(const std::wstring& text);

bool IsAllDigitsNarrow(const std::string& text);
bool IsAllDigits(const std::wstring& text);
// True when the text is not empty and holds the part (an empty part counts).
bool ContainsNarrow(const std::string& text, const std::string& part);
// True only when both are non-empty and the text holds the part.
bool Contains(const std::wstring& text, const std::wstring& part);

std::string EraseFirstNarrow(const std::string& text, const std::string& part);
std::wstring EraseFirst(const std::wstring& text, const std::wstring& part);
// Left to right; a replacement holding the search text is not searched again.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search, const std::wstring& replacement);
// Cut at the first (or, fromEnd, the last) marker: before it with dropMarker, else
// keeping the marker's first character.
std::wstring TruncateAt(const std::wstring& text, const std::wstring& marker, bool dropMarker, bool fromEnd);
// Empty pieces between delimiters are dropped, the remainder after the last one is
// kept even when empty, and a text the delimiter never splits comes back whole.
std::vector<std::string> SplitNarrow(const std::string& text, const std::string& delimiter);
std::vector<std::wstring> SplitWide(const std::wstring& text, const std::wstring& delimiter);

float SmoothStep(float edge0, float edge1, float x);
// "1023 B", "1.00 kB", "1.00 MB", "1.00 GB"; GB is the largest unit.
std::string FormatBytes(std::uint64_t byteCount);
// Seeded from the steady clock: two calls in the same nanosecond agree.
std::string RandomString(std::uint32_t length, const std::string& alphabet);
std::wstring RandomWString(std::uint32_t length, const std::string& alphabet);
// Local time as HH:MM:SS.
std::string TimeOfDayText();
// Local date as YYYYMMDD.
std::string GetDateStamp();
