// An update's own install scripts, from its script cache.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Compare/InstallationData.h"
#include "CoreSystems/Download/UpdateList.h"
#include "DownloadSystem/FileSystem.h"
#include "Platform/AdminOnlyPath.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <map>

namespace
{
// The scripts run elevated: only a cache that nobody but administrators can
// have changed, in folders nobody else can change, up to the updater folder.
bool CacheIsTrusted(const std::wstring& cache, const std::wstring& updaterFolder)
{
    // The cache file is tested before its folders, because an administrators-only folder says
    // nothing about the rights on the file itself.
    if (!Platform::IsWritableByAdministratorsOnly(cache))
        return false;
    const std::wstring stop = RemoveTrailingBackslash(updaterFolder);
    std::wstring folder = GetParentPath(cache);
    // Walks upwards one folder at a time, testing each before comparing it with the updater
    // folder, so that folder is tested as well. For a cache C:\U\a\s.7z and the updater folder
    // C:\U the steps are C:\U\a and then C:\U, where it ends with true.
    for (;;)
    {
        if (!Platform::IsWritableByAdministratorsOnly(folder))
            return false;
        if (stop.empty() || PathsEquivalent(folder, stop))
            return true;
        const std::wstring parent = GetParentPath(folder);
        if (parent == folder)
            return false; // the updater folder is not above the cache
        folder = parent;
    }
}

// The sections of meta.json and the product each one belongs to. Every section present is loaded;
// the choice of the running product comes only with RunScripts.
const std::map<std::string, ProductType> ScriptTags = {
    {"commercial", COMMERCIAL}, {"pro", PRO}, {"standard", STANDARD}, {"student", STUDENT}, {"trial", TRIAL}};
} // namespace

// True means that the scripts were read and handed to RunScripts, not that they succeeded, since
// its outcome is not looked at here. Assets["scripts"] and Scripts are changed only after
// meta.json has parsed, so an earlier failure leaves both as they were.
bool CoreSystem::RunUpdateScripts(const std::wstring& scriptCache, const std::wstring& scriptFolder)
{
    if (!FileExists(scriptCache))
        return false;
    if (!CacheIsTrusted(scriptCache, UpdatesFolder))
    {
        ErrorLog::InfoW(L"Update scripts skipped: " + scriptCache +
                            L" or a folder above it can be changed by others than administrators.",
                        __FILE__, __LINE__);
        return false;
    }
    PathSet files, folders;
    std::wstring errorText;
    // Unpacking must come after the test of the cache: from here on its content decides what runs.
    if (!Core7z::GetInstance()->ExtractFile(scriptCache, scriptFolder, L"", files, folders, errorText))
        return false;
    const std::string text = ReadFileText(scriptFolder + L"\\meta.json");
    if (text.empty())
    {
        ErrorLog::WinError("Update meta.json has no data!", LogNumber::MetaJsonEmpty, __FILE__, __LINE__);
        ErrorLog::ErrorNoCode("There is an issue with the update cache file.", 0, __FILE__, __LINE__);
        return false;
    }
    nlohmann::json meta;
    try
    {
        meta = nlohmann::json::parse(text);
    }
    catch (const nlohmann::json::exception& e)
    {
        ErrorLog::WinError(std::string("Update meta.json failed to read: ") + e.what(), LogNumber::MetaJsonUnreadable, __FILE__, __LINE__);
        ErrorLog::ErrorNoCode("There is an issue with the update cache file.", 0, __FILE__, __LINE__);
        return false;
    }

    // Emptied before the metadata is searched, so that buffers of an earlier update do not stay
    // behind when this one names no assets.
    auto& scripts = Assets["scripts"];
    scripts.clear();
    // Each level is tested before the next is entered: operator[] on a JSON value that is neither
    // object nor null throws, and nothing catches that outside the try block above.
    if (meta.is_object() && meta.contains("assets") && meta["assets"].is_object() &&
        meta["assets"].contains("scripts") && meta["assets"]["scripts"].is_object())
    {
        // nlohmann keeps members in ascending order of their names.
        for (const auto& [name, path] : meta["assets"]["scripts"].items())
        {
            if (!path.is_string())
                continue;
            const std::wstring relative = ToWide(path.get<std::string>());
            // A script from outside the unpacked cache is never run.
            const std::wstring contained = ContainedAssetPath(relative);
            if (contained.empty())
            {
                ErrorLog::InfoW(L"Update script path refused: " + relative, __FILE__, __LINE__);
                continue;
            }
            // The first character of the contained path is dropped because the folder already ends
            // with a slash: "/a/run.cmd" becomes "<scriptFolder>/a/run.cmd".
            const std::wstring file =
                NormalizePath(EnsureTrailingSlash(scriptFolder) + contained.substr(1), PathChange::ForwardSlashes);
            if (!FileExists(file))
                continue;
            Hvr_Buffer buffer = Hvr_Buffer::ConstructFromFile(file);
            if (buffer.GetSize() == 0)
                continue;
            // The buffer keeps the path as meta.json writes it, not the normalized path on the
            // disk.
            buffer.SetName(ToWide(path.get<std::string>()));
            scripts.insert_or_assign(name, std::move(buffer));
        }
    }

    // RunScripts works from this member, so scripts left by an earlier update must go before the
    // new ones are appended.
    Scripts.clear();
    for (const auto& [tag, product] : ScriptTags)
    {
        if (!meta.is_object() || !meta.contains(tag) || !meta[tag].is_object() || meta[tag].empty())
            continue;
        const nlohmann::json& object = meta[tag];
        // An absent or empty ID leaves the one already known for this product in place.
        if (object.contains("appUserModelID") && object["appUserModelID"].is_string() &&
            !object["appUserModelID"].get<std::string>().empty())
            AppUserModelIds[product] = object["appUserModelID"].get<std::string>();
        // The scripts are appended in the order of the array, under the same number 2 that
        // RunScripts gets below. Elements that are not strings are passed over.
        if (object.contains("install_script") && object["install_script"].is_array())
            for (const auto& script : object["install_script"])
                if (script.is_string())
                    Scripts[product][2].push_back(script.get<std::string>());
    }
    // Reached even when meta.json holds no usable section; Scripts is then empty. Only the last
    // part of the folder is passed on: "C:\T\abc" gives "\Various\Scripts\abc".
    RunScripts(GetProductType(), 2, L"\\Various\\Scripts\\" + GetLeafName(scriptFolder));
    return true;
}
