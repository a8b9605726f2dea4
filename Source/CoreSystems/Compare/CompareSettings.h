#pragma once
// settings.ini of the compare tool: the three folders it keeps between runs,
// in section "paths" of "settings.ini" in the working folder.

#include <string>

struct CompareFolders
{
    std::wstring CurrentBuild;
    std::wstring UpdateBuild;
    std::wstring Output;
};

// The three folders from the file; a missing or unreadable file, section or
// key gives an empty folder.
CompareFolders LoadCompareSettings(const std::string& path = "settings.ini");
// Stores the three folders, keeping the file's other sections, keys and
// comments; creates the file when it is missing. A failed write is not reported.
void SaveCompareSettings(const CompareFolders& folders, const std::string& path = "settings.ini");

// True when both product names name the same product line.
bool IsSameProduct(const std::string& first, const std::string& second);
