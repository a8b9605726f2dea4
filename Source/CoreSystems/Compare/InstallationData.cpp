// Writing and reading installationData.json.
#include "CoreSystems/Compare/InstallationData.h"

#include "System/Json11Text.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

// Turns an update manifest into JSON text and back. Writing copies the five fields of the struct
// into one object, while reading starts from a cleared struct and fills it key by key. Version and
// product are read leniently, but the path lists are strict: the first bad one ends the read with
// a reason.
std::string InstallationProductWord(ProductType product) { return product == STUDENT ? "student" : "pro"; }

std::string InstallationDataText(const InstallationData& data)
{
    nlohmann::json object = nlohmann::json::object();
    object["filesAdded"] = data.Added;
    object["filesDeleted"] = data.Deleted;
    object["filesModified"] = data.Modified;
    object["orvaneProduct"] = data.Product;
    object["orvaneVersion"] = data.Version;
    return Json11Text(object);
}

namespace
{
// A key that is missing or null succeeds with an empty list. On false the list may still hold the
// items before the bad one, so it is usable only after true.
bool ReadList(const nlohmann::json& object, const char* key, std::vector<std::string>& list, std::string& reason)
{
    list.clear();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_array())
    {
        reason = std::string("\"") + key + "\" is not a list";
        return false;
    }
    for (const auto& item : *found)
    {
        if (!item.is_string())
        {
            reason = std::string("\"") + key + "\" holds an item that is not a text";
            return false;
        }
        const std::string& path = item.get_ref<const std::string&>();
        if (!IsPlainRelativePath(ToWide(path)))
        {
            reason = std::string("\"") + key + "\" names a path outside the installation: " + path;
            return false;
        }
        list.push_back(path);
    }
    return true;
}

// A missing key or a value that is not a string gives an empty text, so it does not refuse the
// manifest.
std::string ReadText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}
} // namespace

bool ParseInstallationData(const std::string& text, InstallationData& data, std::string& reason)
{
    data = InstallationData();
    nlohmann::json object;
    try
    {
        object = nlohmann::json::parse(text);
    }
    catch (const nlohmann::json::exception& e)
    {
        reason = e.what();
        return false;
    }
    if (!object.is_object())
    {
        reason = "the manifest is not a JSON object";
        return false;
    }
    data.Version = ReadText(object, "orvaneVersion");
    data.Product = ReadText(object, "orvaneProduct");
    // The chain stops at the first false, so the reason names that list and the later ones stay
    // empty from the reset above.
    return ReadList(object, "filesAdded", data.Added, reason) &&
           ReadList(object, "filesModified", data.Modified, reason) &&
           ReadList(object, "filesDeleted", data.Deleted, reason);
}
