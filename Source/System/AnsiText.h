#pragma once
// Conversions between wide text and the system's ANSI code page.

#include <string>

std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
