#pragma once
// The web API's list of updates for a product version.

#include <cstdint>
#include <string>
#include <vector>

struct UpdateListEntry
{
    std::string name;
    std::string host;
    std::string path;
    std::string signature;
    std::string password;
    std::string textFile;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::int32_t build = 0;
};

// The reply's elements in order; none when it is not a JSON array. A missing
// member, or one of another type, reads as empty or 0. An update whose name
// could not be one element of a local path is skipped (logged).
std::vector<UpdateListEntry> ParseUpdateList(const std::string& replyText);

// "major.minor.patch": an update's folder and update.ini section.
std::string UpdateVersionText(std::int32_t major, std::int32_t minor, std::int32_t patch);

// A name that may become one element of a local path: no separators, drive or "..".
bool IsPlainPathElement(const std::wstring& name);

// An asset path of an update's meta.json in its one form "/category/name" ("\"
// separators become "/", the leading "/" may be missing); empty when it would
// leave the update's folder (a "..", a drive, an empty component).
std::wstring ContainedAssetPath(const std::wstring& relative);
