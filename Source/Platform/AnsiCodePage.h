#pragma once
// The system ANSI code page: Windows-1252, one byte per character.

#include <cstddef>
#include <string>

namespace Platform
{
// Characters the code page lacks become DefaultAnsiCharacter. At most maxBytes bytes are
// written; the result ends at the first zero byte, as the system conversion leaves it.
std::string WideToAnsiCodePage(const std::wstring& text, std::size_t maxBytes);

// Every byte maps to one character; the result ends at the first zero character.
std::wstring AnsiCodePageToWide(const std::string& text, std::size_t maxCharacters);

inline constexpr char DefaultAnsiCharacter = '?';
} // namespace Platform
