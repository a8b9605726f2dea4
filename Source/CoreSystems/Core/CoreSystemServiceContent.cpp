// Service content: meta.json, its assets and the translations, loaded once
// per run from the offline cache beside the executable or from the store,
// and the cache written after an online load.
//
// Sections: helpers | loading | the cache | assets
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/UI/CoreTranslator.h"
#include "DeploymentSettings.h"
#include "DownloadSystem/FileDownload.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/Json11Text.h"
#include "System/LogCodes.h"
#include "System/RelativePath.h"
#include "System/Sha256.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

namespace
{
// ---- helpers ----

struct ProductTag
{
    // Key of the product line in the root object of meta.json. VIEWER and NONE have no entry in
    // the table, so ParseScripts reads nothing for them.
    const char* Name;
    ProductType Type;
};

// Visited in this alphabetical order.
const ProductTag ProductTags[] = {
    {"commercial", COMMERCIAL}, {"pro", PRO}, {"standard", STANDARD}, {"student", STUDENT}, {"trial", TRIAL}};

using Platform::LastErrorNumber;

void LogRefusedPath(const std::wstring& path)
{
    ErrorLog::ErrorNoCodeW(L"Asset path refused, it leaves its folder: " + path, 0, __FILE__, __LINE__);
}

// A value of another JSON type reads as empty, so callers handle a wrong type just like a missing
// member.
std::string TextOf(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

const nlohmann::json& MemberOf(const nlohmann::json& object, const char* name)
{
    // The shared null value lets the function return a reference even when nothing is found, so
    // lookups can be chained: a missing "general" simply makes "minimalWindowsBuild" missing too.
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

// An asset path in its used form, with one leading "/"; empty when it names
// nothing or would leave the folder it is joined to (a "..", a drive, a second
// root), which is logged.
std::wstring UsedAssetPath(const std::string& path)
{
    std::wstring used = ToWide(path);
    // "icons/a.png" becomes "/icons/a.png", while a path that already starts with a slash of
    // either kind is kept. An empty text turns into a bare "/", whose remainder is empty, and is
    // passed over below without a log entry.
    if (used.empty() || (used[0] != L'/' && used[0] != L'\\'))
        used.insert(used.begin(), L'/');
    const std::wstring relative = used.substr(1);
    if (relative.empty())
        return {};
    // The test runs on the part after the leading slash, since that is what ends up below the
    // working folder. Skipping it would let meta.json point file reads at places outside that
    // folder.
    if (!IsContainedRelativePath(relative))
    {
        LogRefusedPath(ToWide(path));
        return {};
    }
    return used;
}

// Each asset that meta.json's "assets" names (category, name) with a path in its used
// form; assets without a usable path are passed over.
template <typename Use>
void ForEachAsset(const nlohmann::json& root, Use use)
{
    const nlohmann::json& assets = MemberOf(root, "assets");
    if (!assets.is_object())
        return;
    for (const auto& [category, entries] : assets.items())
    {
        if (!entries.is_object())
            continue;
        for (const auto& [name, path] : entries.items())
        {
            const std::wstring used = UsedAssetPath(TextOf(path));
            if (!used.empty())
                use(category, name, used);
        }
    }
}

// The parsed document, or a message why there is none (a valid text that is
// no object counts as unparsable: every member would read as empty).
bool ParseMeta(const std::string& text, nlohmann::json& root, std::string& message)
{
    try
    {
        root = nlohmann::json::parse(text);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        message = e.what();
        return false;
    }
    if (!root.is_object())
    {
        message = "the document is not a JSON object";
        return false;
    }
    return true;
}

std::wstring StoreHost(bool beta) { return beta ? Deployment::ContentBlobHost : Deployment::ContentCdnHost; }
} // namespace

// ---- loading ----

std::wstring CoreSystem::GetCachePassword(const std::wstring& setupPassword)
{
    // The archive password is the hex SHA-256 digest of the setup password, not the password
    // itself. WriteCache and LoadMeta must both derive it here, or a written cache could not be
    // opened on the next run.
    Sha256 digest;
    return ToWide(digest.ComputeHex(ToNarrow(setupPassword)));
}

std::wstring CoreSystem::GetCachePath() { return GetModuleDir() + L"\\" + GetExeBaseName() + L".cache"; }

bool CoreSystem::LoadMeta()
{
    // The cache is unpacked into the working folder, read into memory and the folder removed
    // again. A missing cache, or one without a usable meta.json, leads to DownloadMeta, which
    // fills the same members and writes a new cache.
    const std::wstring cachePath = GetCachePath();
    const std::wstring working = GetTempFolder();
    if (!FileExists(cachePath))
    {
        // A run without a window does not fetch a missing cache; it stops here with an error.
        if (Application::GetWindowMode() == WINDOW_MODE_NONE)
        {
            ErrorLog::Error("Cache doesn't exist, run the DM in normal mode to download a new cache!",
                            LogCode::NoServiceCache, LastErrorNumber(), __FILE__, __LINE__);
            return false;
        }
        return DownloadMeta();
    }

    // Leftovers of an earlier run must go first, or an old meta.json or asset could pass for part
    // of this cache.
    RemoveFolder(working, true);
    PathSet files;
    PathSet folders;
    std::wstring errorText;
    // A reported extraction error ends the load without a download; only the checks after it fall
    // back to DownloadMeta.
    if (!Core7z::GetInstance()->ExtractFile(cachePath, working, GetCachePassword(SetupArchivePassword), files, folders,
                                            errorText))
    {
        ErrorLog::ErrorW(errorText, LogCode::None, LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    if (!DirectoryExists(working))
    {
        ErrorLog::Info("Orvane temp folder doesn't exit, cache extract probably has failed", __FILE__, __LINE__);
        return DownloadMeta();
    }

    const Hvr_Buffer metaBytes = Hvr_Buffer::ConstructFromFile(working + L"\\meta.json");
    MetaJsonText.assign(reinterpret_cast<const char*>(metaBytes.GetData()), metaBytes.GetSize());
    if (MetaJsonText.empty())
    {
        ErrorLog::Info("Failed to read meta.json", __FILE__, __LINE__);
        return DownloadMeta();
    }
    nlohmann::json root;
    std::string message;
    if (!ParseMeta(MetaJsonText, root, message))
    {
        ErrorLog::Info("Meta.json failed to parse: " + message, __FILE__, __LINE__);
        return DownloadMeta();
    }
    MinimalWindowsBuild = TextOf(MemberOf(MemberOf(root, "general"), "minimalWindowsBuild"));
    // ParseScripts appends to the script lists, so it may run once per load. It stands after the
    // last fallback to DownloadMeta, which calls it as well; any earlier and the scripts could be
    // listed twice.
    ParseScripts(root);

    ForEachAsset(root, [&](const std::string& category, const std::string& name, const std::wstring& used) {
        const std::wstring file = working + used;
        // An asset named in meta.json but absent from the cache is skipped, and the load still
        // succeeds. GetAsset then returns nullptr for it, so its callers must expect that.
        if (!FileExists(file))
            return;
        Hvr_Buffer buffer = Hvr_Buffer::ConstructFromFile(file);
        // The buffer name is the path relative to the working folder. WriteCache places the file
        // by this name, so it has to be set before the buffer is stored.
        buffer.SetName(used);
        Assets[category].insert_or_assign(name, std::move(buffer));
    });

    for (const auto& language : CoreTranslator::GetInstance()->GetLanguages())
    {
        const std::wstring file = working + L"\\translations\\" + language.first + L".json";
        if (!FileExists(file))
            continue;
        Hvr_Buffer buffer = Hvr_Buffer::ConstructFromFile(file);
        buffer.SetName(L"/translations/" + language.first + L".json");
        Assets["translations"].insert_or_assign(ToNarrow(language.first), std::move(buffer));
    }

    // Everything needed is now held in memory, so the unpacked files can go.
    RemoveFolder(working, true);
    return true;
}

bool CoreSystem::DownloadMeta()
{
    // Version 25.1 with the build name "Beta 2" gives "/downloadmanager/2025_1-Beta 2"; without a
    // build name the folder ends at "2025_1". meta.json and the assets it names are all fetched
    // from below this folder.
    std::wstring versionFolder =
        L"/downloadmanager/" + GetVersionText(VersionParts::Major) + L"_" + GetVersionText(VersionParts::Minor);
    const std::wstring customName = GetCustomBuildName(false);
    if (!customName.empty())
        versionFolder += L"-" + customName;
    const std::wstring host = StoreHost(Beta);

    FileDownload transfer;
    transfer.SetHost(host);
    transfer.SetPath(versionFolder + L"/meta.json");
    transfer.DownloadToMemory(L"");
    if (transfer.GetStatus() != FILE_DOWNLOAD_ENDED)
        return false;
    // An error page is no meta.json: it reads as an empty one.
    std::string text;
    if (transfer.IsVerified())
        text.assign(reinterpret_cast<const char*>(transfer.GetBuffer().GetData()), transfer.GetBuffer().GetSize());
    if (text.empty())
    {
        ErrorLog::WinError("Meta.json is empty!", LogNumber::MetaJsonEmpty, __FILE__, __LINE__);
        ErrorLog::Error("There is an issue with the installation cache file.", LogCode::None, 0, __FILE__, __LINE__);
        return false;
    }
    nlohmann::json root;
    std::string message;
    if (!ParseMeta(text, root, message))
    {
        ErrorLog::WinError("Meta.json failed to read: " + message, LogNumber::MetaJsonUnreadable, __FILE__, __LINE__);
        ErrorLog::Error("There is an issue with the installation cache file.", LogCode::None, 0, __FILE__, __LINE__);
        return false;
    }
    // The text is written out anew from the parsed document, and WriteCache stores this form, not
    // the received bytes.
    MetaJsonText = Json11Text(root);
    MinimalWindowsBuild = TextOf(MemberOf(MemberOf(root, "general"), "minimalWindowsBuild"));
    ParseScripts(root);

    const std::shared_ptr<CoreDownload> download = CoreDownload::GetInstance();
    // The download engine has logged the failed transfer with its own status.
    auto fetch = [&](const std::wstring& url, const std::string& category, const std::string& name,
                     const std::wstring& bufferName) {
        // A failed asset is logged and left out without ending the load, and an empty one is
        // dropped silently. Neither gets an entry in Assets, so a lookup finds nothing instead of
        // an empty buffer.
        std::unique_ptr<Hvr_Buffer> buffer = download->DownloadAsset(url);
        if (!buffer)
        {
            ErrorLog::WinErrorW(L"Failed to download asset: " + url + L" - " + std::to_wstring(FILE_DOWNLOAD_ENDED),
                                LogNumber::ServiceAssetNotDownloaded, __FILE__, __LINE__);
            return;
        }
        if (buffer->GetSize() == 0)
            return;
        buffer->SetName(bufferName);
        Assets[category].insert_or_assign(name, std::move(*buffer));
    };

    ForEachAsset(root, [&](const std::string& category, const std::string& name, const std::wstring& used) {
        fetch(host + versionFolder + used, category, name, used);
    });
    // Translations lie outside the version folder and are shared by all versions; the narrow
    // language name becomes the key under "translations", the same key LoadMeta uses.
    for (const auto& language : CoreTranslator::GetInstance()->GetLanguages())
        fetch(host + L"/downloadmanager/translations/" + language.first + L".json", "translations",
              ToNarrow(language.first), L"/translations/" + language.first + L".json");

    // The result of WriteCache affects only the log line. The content is already in memory, so
    // this run can go on even if the cache could not be written.
    if (WriteCache(true))
        ErrorLog::Info("Cache loaded.", __FILE__, __LINE__);
    return true;
}

void CoreSystem::ParseScripts(const nlohmann::json& root)
{
    for (const ProductTag& tag : ProductTags)
    {
        const nlohmann::json& line = MemberOf(root, tag.Name);
        // A product line that is missing or empty gets no AppUserModelIds entry and no scripts.
        if (!line.is_object() || line.empty())
            continue;
        AppUserModelIds[tag.Type] = TextOf(MemberOf(line, "appUserModelID"));
        // The number is the second index into Scripts: 0 holds the install scripts, 1 the
        // uninstall scripts.
        const std::pair<const char*, std::int32_t> lists[] = {{"install_script", 0}, {"uninstall_script", 1}};
        for (const auto& [member, kind] : lists)
        {
            const nlohmann::json& names = MemberOf(line, member);
            if (!names.is_array())
                continue;
            // The order of the array is kept, and an entry that is not a string is added as an
            // empty name.
            for (const nlohmann::json& name : names)
                Scripts[tag.Type][kind].push_back(TextOf(name));
        }
    }
}

// ---- the cache ----

bool CoreSystem::WriteCache(bool overwrite)
{
    const std::wstring cachePath = GetCachePath();
    // Without overwrite an existing cache counts as success and is not looked into; DownloadMeta
    // passes true to replace it with the fresh content.
    if (FileExists(cachePath) && !overwrite)
        return true;

    const std::wstring working = GetTempFolder();
    // The folder is packed as a whole later on, so any leftover file would end up in the new
    // cache.
    RemoveFolder(working, true);
    bool created = false;
    try
    {
        CreateDirectories(working);
        // CreateDirectories may throw or leave no folder behind; testing for the folder covers
        // both cases with one flag.
        created = DirectoryExists(working);
    }
    catch (const std::exception&)
    {
    }
    if (!created)
    {
        ErrorLog::Error("Failed to create temp folder!", LogCode::TempFolderNotCreated, LastErrorNumber(), __FILE__,
                        __LINE__);
        return false;
    }

    bool complete = true;
    if (!MetaJsonText.empty())
        complete = WriteTextFile(working + L"\\meta.json", MetaJsonText);
    for (const auto& category : Assets)
        for (const auto& asset : category.second)
        {
            const Hvr_Buffer& buffer = asset.second;
            if (buffer.GetSize() == 0)
                continue;
            const std::wstring& name = buffer.GetName();
            // The name is joined to the working folder and written to, so it is tested again here,
            // whatever route the buffer took into Assets. A refused name is skipped and does not
            // fail the cache.
            if (name.size() < 2 || name[0] != L'/' || !IsContainedRelativePath(name.substr(1)))
            {
                LogRefusedPath(name);
                continue;
            }
            // The write stands left of "&&" so that it still runs after an earlier failure; the
            // flag stays false once any file has failed.
            complete = WriteFileBytes(working + name, buffer.GetData(), buffer.GetSize()) && complete;
        }

    // Packed beside the old cache first: a failed pack (a full disk) keeps the old one.
    const std::wstring fresh = cachePath + L".new";
    RemoveFile(fresh);
    // The steps are chained through complete: after a failed write nothing is packed, and the old
    // cache is removed only once the new archive exists.
    complete = complete &&
               Core7z::GetInstance()->CompressFolder(working + L"\\*", fresh, GetCachePassword(SetupArchivePassword)) &&
               FileExists(fresh);
    if (complete && FileExists(cachePath))
    {
        // Windows refuses to delete a file marked read-only, so the attribute is cleared first.
        ClearReadOnlyAttribute(cachePath);
        complete = RemoveFile(cachePath);
    }
    complete = complete && RenameFile(fresh, cachePath);
    if (!complete)
    {
        RemoveFile(fresh);
        ErrorLog::WinErrorW(L"Failed to write the cache " + cachePath, Platform::GetLastError(), __FILE__, __LINE__);
    }
    RemoveFolder(working, true);
    return complete;
}

// ---- assets ----

const Hvr_Buffer* CoreSystem::GetAsset(const std::string& category, const std::string& name)
{
    // find is used instead of operator[], which would add an empty category for each unknown name.
    // The returned pointer refers to the buffer inside Assets and must not be used after Shutdown,
    // which frees and clears them.
    const auto found = Assets.find(category);
    if (found == Assets.end())
        return nullptr;
    const auto asset = found->second.find(name);
    return asset == found->second.end() ? nullptr : &asset->second;
}

std::vector<const Hvr_Buffer*> CoreSystem::GetAssets(const std::string& category)
{
    std::vector<const Hvr_Buffer*> buffers;
    const auto found = Assets.find(category);
    if (found != Assets.end())
        for (const auto& asset : found->second)
            buffers.push_back(&asset.second);
    return buffers;
}

std::unordered_map<std::string, const Hvr_Buffer*> CoreSystem::GetAssetCategory(const std::string& category)
{
    // Only the map is new; its pointers still refer to the buffers in Assets. Unlike GetAssets it
    // keeps the asset names as keys.
    std::unordered_map<std::string, const Hvr_Buffer*> copy;
    const auto found = Assets.find(category);
    if (found != Assets.end())
        for (const auto& asset : found->second)
            copy.emplace(asset.first, &asset.second);
    return copy;
}
