/*
 * Reads a JSON reply into a list of update entries, formats version numbers and checks single path
 * elements. ParseUpdateList fills each entry through Text and Number, which turn a missing or
 * wrongly typed member into an empty string or 0. Malformed input therefore gives empty fields or
 * an empty list instead of an exception.
 */
#include "CoreSystems/UpdateList.h"

#include <nlohmann/json.hpp>

namespace
{
std::string Text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int32_t Number(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    if (found->is_number_float())
        return static_cast<std::int32_t>(found->get<double>());
    return static_cast<std::int32_t>(found->get<std::int64_t>());
}
} // namespace

std::vector<UpdateListEntry> ParseUpdateList(const std::string& replyText)
{
    std::vector<UpdateListEntry> entries;
    // With exceptions turned off, bad text gives a discarded value, which is no array and so ends
    // in the empty list.
    const nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
    if (!reply.is_array())
        return entries;
    for (const nlohmann::json& element : reply)
    {
        UpdateListEntry entry;
        if (element.is_object())
        {
            entry.name = Text(element, "name");
            entry.host = Text(element, "host");
            entry.path = Text(element, "path");
            entry.signature = Text(element, "signature");
            entry.password = Text(element, "password");
            entry.textFile = Text(element, "textFile");
            const auto version = element.find("version");
            if (version != element.end() && version->is_object())
            {
                entry.major = Number(*version, "major");
                entry.minor = Number(*version, "minor");
                entry.patch = Number(*version, "patch");
                entry.build = Number(*version, "build");
            }
        }
        // An element that is no object still adds an entry with nothing filled in, so the result
        // keeps the count and order of the array.
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string UpdateVersionText(std::int32_t major, std::int32_t minor, std::int32_t patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Rejects whatever could lead out of one folder level: "a.dat" passes, while "..", "x/a.dat" and
// "C:a.dat" fail, as do control characters.
bool IsPlainPathElement(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20)
            return false;
    return true;
}
