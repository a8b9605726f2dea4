#pragma once
// One difference between two builds of the product, as the build compare finds it.

#include <cstdint>
#include <string>

enum CompareStatus : std::int32_t
{
    COMPARE_ADDED = 0,    // only in the update build
    COMPARE_DELETED = 1,  // only in the current build
    COMPARE_MODIFIED = 2, // in both, contents differ
};

struct CompareEntry
{
    std::int32_t Status = COMPARE_ADDED;
    std::int32_t IsFolder = 0;
    // Below the build folder, "\" between components, no leading or trailing "\".
    std::wstring RelativePath;

    bool operator==(const CompareEntry&) const = default;
};
