#pragma once
// Archive item names as the library hands them ("/"-separated, unchecked) and
// as the program records them ("\"-separated, inside the target).

#include "System/RelativePath.h"

#include <cstdint>
#include <string>

inline bool IsSafeItemPath(const std::wstring& itemPath) { return IsContainedRelativePath(itemPath); }

// "\"-separated, with UTF-16 surrogate pairs (the archive's own text form)
// joined into the characters they stand for.
inline std::wstring ToRecordedPath(const std::wstring& itemPath)
{
    std::wstring recorded;
    recorded.reserve(itemPath.size());
    for (std::size_t i = 0; i < itemPath.size(); ++i)
    {
        const auto unit = static_cast<std::uint32_t>(itemPath[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < itemPath.size())
        {
            const auto low = static_cast<std::uint32_t>(itemPath[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                recorded += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        recorded += itemPath[i] == L'/' ? L'\\' : itemPath[i];
    }
    return recorded;
}
