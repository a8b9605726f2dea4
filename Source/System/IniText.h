#pragma once
// Text operations of the INI library; each changes its first argument in place.

#include <string>

// Removes space, tab, line feed, carriage return, form feed and vertical tab at both ends.
void IniTrim(std::string& text);

// Lower-cases A to Z only; every other byte, UTF-8 sequences included, stays.
void IniToLower(std::string& text);

// Replaces every occurrence left to right, never searching inserted text again.
// An empty search text changes nothing.
void IniReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// The stored form of a section or key name: trimmed, then lower-cased.
std::string IniNormalizedName(std::string name);
