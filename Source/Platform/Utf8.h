#pragma once
// The system's UTF-8 <-> wide text conversion, used by the layer and by the
// program's own ToWide/ToNarrow.

#include <string>

namespace Platform
{
// Each maximal ill-formed byte sequence becomes one U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
// A surrogate pair held in two units is joined; an unpaired surrogate or a
// value beyond U+10FFFF becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);
} // namespace Platform
