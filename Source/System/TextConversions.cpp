/*
 * Forwards both conversions to the platform layer's UTF-8 routines.
 */
#include "System/TextConversions.h"

#include "Platform/Utf8.h"

std::wstring ToWide(const std::string& narrow) { return Platform::Utf8ToWide(narrow); }

std::string ToNarrow(const std::wstring& wide) { return Platform::WideToUtf8(wide); }
