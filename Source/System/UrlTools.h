#pragma once
// Splitting a server URL for the request thread, and percent-encoding of form fields.

#include <cstdint>
#include <string>

// Fills host, path (no leading "/"), port (80, 443 for https, or the URL's own) and secure.
// A port too large for 32 bits throws std::out_of_range with host and path already set.
void SplitServerUrl(std::wstring url, std::wstring& host, std::wstring& path, std::int32_t& port, bool& secure);

// Letters and digits stay; a space is "%20"; every other character becomes its UTF-8 bytes
// (as UTF-16 would hold it) in lower-case "%xx" form.
std::wstring UrlEncode(const std::wstring& text);
