#pragma once
// Archive item names as the library hands them ("/"-separated, unchecked) and
// as the program records them ("\"-separated, inside the target).

#include "System/RelativePath.h"

#include <algorithm>
#include <string>

inline bool IsSafeItemPath(const std::wstring& itemPath) { return IsContainedRelativePath(itemPath); }

inline std::wstring ToRecordedPath(std::wstring itemPath)
{
    std::replace(itemPath.begin(), itemPath.end(), L'/', L'\\');
    return itemPath;
}
