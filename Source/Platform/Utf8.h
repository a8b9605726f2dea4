#pragma once
// UTF-8 <-> wide text inside the layer (the layer cannot depend on the program's own conversions).

#include <string>

namespace Platform
{
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
} // namespace Platform
