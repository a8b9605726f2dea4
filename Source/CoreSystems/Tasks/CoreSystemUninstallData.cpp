// uninstall000.dat: what an installation put into its folder and who it is,
// as JSON enciphered with the rotation cipher.
#include "CoreSystems/Core/CoreSystem.h"

#include "DeploymentSettings.h"
#include "DownloadSystem/FileSystem.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Json11Text.h"
#include "System/PathTools.h"
#include "System/RotationCipher.h"
#include "System/SpecialFolders.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace
{
// Callers pass the folder both with and without a trailing backslash (the update passes its
// InstallFolder with one, the uninstall strips it), so the separator is settled here.
std::wstring DataFilePath(const std::wstring& folder) { return EnsureTrailingBackslash(folder) + L"uninstall000.dat"; }

// The file's JSON root, or a discarded value when the file cannot be deciphered
// (decipherFailed) or parsed.
nlohmann::json ReadDataFile(const std::wstring& path, bool& decipherFailed)
{
    decipherFailed = false;
    std::string decoded;
    // The flag after the key picks the direction: true deciphers here, false enciphers in
    // WriteDataFile. Both sides must keep the same key, or the file reads as undecipherable.
    if (!RotateCipherText(ReadFileText(path), Deployment::UninstallDataKey, true, decoded))
    {
        decipherFailed = true;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // With exceptions switched off, malformed text comes back as a discarded value, the same value
    // a failed deciphering gives. Only decipherFailed tells the two apart.
    return nlohmann::json::parse(decoded, nullptr, false);
}

// The non-empty string items of an array member, in file order; anything else is skipped.
std::vector<std::wstring> StringItems(const nlohmann::json& root, const char* key)
{
    std::vector<std::wstring> items;
    if (!root.is_object())
        return items;
    const auto found = root.find(key);
    if (found == root.end() || !found->is_array())
        return items;
    for (const auto& item : *found)
        if (item.is_string() && !item.get_ref<const std::string&>().empty())
            items.push_back(ToWide(item.get<std::string>()));
    return items;
}

// A missing member, one of another type and an empty string all come back as "", so callers cannot
// tell them apart.
std::string StringMember(const nlohmann::json& root, const char* key)
{
    if (!root.is_object())
        return {};
    const auto found = root.find(key);
    return found != root.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Starts from an explicit array so that an empty list is written as [] and not as null.
nlohmann::json PathArray(const std::vector<std::wstring>& paths)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& path : paths)
        array.push_back(ToNarrow(path));
    return array;
}
} // namespace

// Loads the data once and keeps it in Uninstall. Everything is collected in a fresh object and
// published at the end, so a failed read leaves Uninstall, StoredVersion and StoredCustomBuildName
// as they were.
bool CoreSystem::ReadUninstallData(const std::wstring& folder)
{
    // Data already held wins whatever folder is asked for, and the stored version is not refreshed
    // either. A caller that needs the file read again clears Uninstall first, as the restore run
    // does.
    if (Uninstall)
        return true;
    const std::wstring path = DataFilePath(folder);
    if (!FileExists(path))
    {
        ErrorLog::ErrorNoCodeW(L".dat file not found: " + path, 0, __FILE__, __LINE__);
        return false;
    }
    bool decipherFailed = false;
    const nlohmann::json root = ReadDataFile(path, decipherFailed);
    if (root.is_discarded())
        return false;

    auto data = std::make_shared<UninstallData>();
    data->Version = ToWide(StringMember(root, "orvane_version"));
    data->CustomBuildName = ToWide(StringMember(root, "orvane_custom_build_name"));
    if (root.is_object())
    {
        const auto type = root.find("orvane_type");
        if (type != root.end() && type->is_number())
        {
            // A number beyond the integer range reads as 0 rather than as an undefined conversion.
            const double value = type->get<double>();
            // The range test comes before the cast: 3000000000 gives 0, while 2.7 is cut to 2.
            data->Product = static_cast<ProductType>(
                value >= -2147483648.0 && value <= 2147483647.0 ? static_cast<int>(value) : 0);
        }
        const auto flag = root.find("orvane_install_include_subversion");
        data->IncludeSubversion = flag != root.end() && flag->is_boolean() && flag->get<bool>();
    }
    else
        data->Product = static_cast<ProductType>(0);
    // A root that parsed but is no object still counts as read: texts and lists stay empty and the
    // product is 0.
    data->SourceFolder = folder;
    for (const auto& file : StringItems(root, "files"))
        data->Files.insert(file);
    for (const auto& sub : StringItems(root, "folders"))
        data->Folders.insert(sub);

    Uninstall = data;
    StoredVersion = data->Version;
    StoredCustomBuildName = data->CustomBuildName;
    return true;
}

bool CoreSystem::ReadOwnUninstallData() { return ReadUninstallData(GetContainingFolder(GetModulePath())); }

namespace
{
// Builds the whole document anew from the arguments and the system's current values; nothing is
// carried over from an existing file. A new field must therefore be written here and also read in
// ReadUninstallData.
bool WriteDataFile(CoreSystem& system, const std::wstring& folder, const std::vector<std::wstring>& files,
                   const std::vector<std::wstring>& folders, bool includeSubversion)
{
    nlohmann::json root = nlohmann::json::object();
    root["files"] = PathArray(files);
    root["folders"] = PathArray(folders);
    root["orvane_custom_build_name"] = ToNarrow(system.GetCustomBuildName(true));
    root["orvane_install_include_subversion"] = includeSubversion;
    root["orvane_type"] = static_cast<int>(system.Product);
    // The version is the one the system reports at this moment. An update's Register sets
    // StoredVersion to the new version before it gets here, because the version in this file marks
    // the commit.
    root["orvane_version"] = ToNarrow(system.GetVersionText(VersionParts::MajorMinorPatch));

    std::string encoded;
    if (!RotateCipherText(Json11Text(root), Deployment::UninstallDataKey, false, encoded))
    {
        ErrorLog::ErrorNoCode("Unable to encipher uninstall000.dat: the uninstall-data key is not valid.", 0,
                              __FILE__, __LINE__);
        return false;
    }
    // Written whole through a flushed temporary sibling: a failed write keeps the old file.
    return WriteTextFileFlushed(DataFilePath(folder), encoded);
}
} // namespace

// Takes the include-subversion choice from the system's own member, whereas UpdateUninstallData
// keeps the choice already recorded for the installation.
bool CoreSystem::WriteUninstallData(const std::wstring& folder, const PathSet& files, const PathSet& folders)
{
    return WriteDataFile(*this, folder, std::vector<std::wstring>(files.begin(), files.end()),
                         std::vector<std::wstring>(folders.begin(), folders.end()), IncludeSubversion);
}

// Applies an update's changes to the lists on disk, not to those held in Uninstall, which stays
// unchanged. False makes Register fail, and the update is then rolled back.
bool CoreSystem::UpdateUninstallData(const std::wstring& folder, const PathSet& filesToAdd,
                                     const PathSet& filesToRemove, const PathSet& foldersToAdd,
                                     const PathSet& foldersToRemove)
{
    const std::wstring path = DataFilePath(folder);
    if (!FileExists(path))
    {
        ErrorLog::Info("Can't update uninstall000.dat because there isnt one.", __FILE__, __LINE__);
        return false;
    }
    bool decipherFailed = false;
    const nlohmann::json root = ReadDataFile(path, decipherFailed);
    // Tested before is_discarded, since a failed deciphering also returns a discarded root and
    // would otherwise be logged as corrupted JSON.
    if (decipherFailed)
    {
        ErrorLog::Info("Can't update uninstall000.dat because decypher failed.", __FILE__, __LINE__);
        return false;
    }
    if (root.is_discarded())
    {
        ErrorLog::Info("Can't update uninstall000.dat because json is corrupted.", __FILE__, __LINE__);
        return false;
    }

    // Removal runs before adding, so a path in both sets ends up listed: {a, b} with b removed and
    // b, c added gives {a, b, c}.
    auto merge = [](std::vector<std::wstring> list, const PathSet& remove, const PathSet& add) {
        if (!remove.empty())
            std::erase_if(list, [&](const std::wstring& entry) { return remove.count(entry) != 0; });
        list.insert(list.end(), add.begin(), add.end());
        return list;
    };
    const auto files = merge(StringItems(root, "files"), filesToRemove, filesToAdd);
    const auto folders = merge(StringItems(root, "folders"), foldersToRemove, foldersToAdd);

    // The installation's include-subversion choice stays: key and shortcut names hang on it.
    bool includeSubversion = false;
    // The held data goes first; the file's flag counts only when nothing is loaded, and a missing
    // or non-boolean flag reads as false.
    if (const std::shared_ptr<UninstallData> held = Uninstall)
        includeSubversion = held->IncludeSubversion;
    else if (root.is_object())
    {
        const auto flag = root.find("orvane_install_include_subversion");
        includeSubversion = flag != root.end() && flag->is_boolean() && flag->get<bool>();
    }
    return WriteDataFile(*this, folder, files, folders, includeSubversion);
}
