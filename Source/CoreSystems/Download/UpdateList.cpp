/*
 * Reads the server's JSON update list into entries and holds the rules for names and paths that
 * come from outside. ParseUpdateList uses Text and Number to read fields leniently, but drops an
 * entry whose name or version cannot be used. UpdateVersionText gives the one spelling of a
 * version that folder names and update.ini sections share. The two path checks judge text alone
 * and do not touch the disk.
 */
#include "CoreSystems/Download/UpdateList.h"

#include "System/ErrorLog.h"
#include "System/RelativePath.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// A missing key and a value of another type both read as empty text, so the caller cannot tell
// them apart.
std::string Text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A version field: absent or not a number reads 0; a number that is not a whole
// value within the field's signed 32-bit range is no version at all (nullopt).
std::optional<std::int32_t> Number(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    constexpr double Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double Highest = std::numeric_limits<std::int32_t>::max();
    if (found->is_number_float())
    {
        const double value = found->get<double>();
        // 24.0 is accepted as 24, while 24.5 and 3000000000.0 are refused. The range test must
        // come before the cast, which is undefined for values that do not fit.
        if (!(value >= Lowest && value <= Highest) || std::trunc(value) != value)
            return std::nullopt; // NaN fails the range test too
        return static_cast<std::int32_t>(value);
    }
    // The parser stores whole numbers without a minus sign as unsigned, so 24 arrives here and
    // negative ones go on to the signed test below.
    if (found->is_number_unsigned())
    {
        const std::uint64_t value = found->get<std::uint64_t>();
        // Compared while still unsigned: read as signed, a value above the 64-bit signed range
        // could turn negative and be misjudged.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    const std::int64_t value = found->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}
} // namespace

std::vector<UpdateListEntry> ParseUpdateList(const std::string& replyText)
{
    std::vector<UpdateListEntry> entries;
    // With exceptions switched off, malformed text gives a discarded value. That is not an array,
    // so it ends in the same empty list as any other unexpected reply.
    const nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
    if (!reply.is_array())
        return entries;
    for (const nlohmann::json& element : reply)
    {
        UpdateListEntry entry;
        // An element that is not an object skips this block and is still added, with its default
        // values.
        if (element.is_object())
        {
            entry.name = Text(element, "name");
            // The name picks a folder below the installation; a path in it would reach elsewhere.
            if (!entry.name.empty() && !IsPlainPathElement(ToWide(entry.name)))
            {
                ErrorLog::ErrorNoCode("Update list: the update name \"" + entry.name +
                                          "\" cannot name a folder; the update is skipped.",
                                      0, __FILE__, __LINE__);
                // Skips this update alone; the entries after it are still read.
                continue;
            }
            entry.host = Text(element, "host");
            entry.path = Text(element, "path");
            entry.signature = Text(element, "signature");
            entry.password = Text(element, "password");
            entry.textFile = Text(element, "textFile");
            const auto version = element.find("version");
            // Without a version object the entry keeps its default numbers and is not dropped.
            if (version != element.end() && version->is_object())
            {
                const auto major = Number(*version, "major");
                const auto minor = Number(*version, "minor");
                const auto patch = Number(*version, "patch");
                const auto build = Number(*version, "build");
                // One unusable field rejects the whole update, because a number replaced by 0
                // would point to another version's folder.
                if (!major || !minor || !patch || !build)
                {
                    ErrorLog::ErrorNoCode("Update list: the update \"" + entry.name +
                                              "\" has a version number that is not a whole number in range; "
                                              "the update is skipped.",
                                          0, __FILE__, __LINE__);
                    continue;
                }
                entry.major = *major;
                entry.minor = *minor;
                entry.patch = *patch;
                entry.build = *build;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string UpdateVersionText(std::int32_t major, std::int32_t minor, std::int32_t patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// True for a name that stays a single folder or file name: "abc" and "a.b" pass, while "..", "a/b"
// and "c:" do not. Callers test with it before joining the name into a path.
bool IsPlainPathElement(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20)
            return false;
    return true;
}

// Returns the path with forward slashes and one leading slash, or empty text when it is refused.
// "img\a.png" and "/img/a.png" both give "/img/a.png", which can be appended to a URL or a folder.
std::wstring ContainedAssetPath(const std::wstring& relative)
{
    std::wstring path = relative;
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    // Removes one leading slash at most, so "//a" still starts with a slash when
    // IsPlainRelativePath judges it.
    const std::wstring rest = path.substr(!path.empty() && path[0] == L'/' ? 1 : 0);
    // A colon could bring in a drive letter, so it is refused anywhere in the path.
    if (rest.find(L':') != std::wstring::npos || !IsPlainRelativePath(rest))
        return {};
    return L"/" + rest;
}
