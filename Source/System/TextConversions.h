#pragma once
// UTF-8 <-> wide text. Wide texts are std::wstring; malformed input becomes U+FFFD.

#include <string>

std::wstring ToWide(const std::string& narrow);
std::string ToNarrow(const std::wstring& wide);
