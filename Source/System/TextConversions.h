#pragma once
// UTF-8 <-> wide text. Wide texts are std::wstring; malformed input becomes U+FFFD.

#include <string>

// Each maximal ill-formed byte sequence becomes one U+FFFD.
std::wstring ToWide(const std::string& narrow);
// A surrogate pair held in two units is joined; an unpaired surrogate or a
// value beyond U+10FFFF becomes U+FFFD.
std::string ToNarrow(const std::wstring& wide);
