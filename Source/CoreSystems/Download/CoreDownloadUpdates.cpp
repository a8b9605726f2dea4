// The update list and the background update download.
#include "CoreSystems/Download/CoreDownload.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Download/DownloadRunValues.h"
#include "CoreSystems/Download/UpdateList.h"
#include "DeploymentSettings.h"
#include "DownloadSystem/FileDownload.h"
#include "DownloadSystem/FileUpload.h"
#include "Platform/KnownFolders.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "DownloadSystem/FileSystem.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/RelativePath.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace
{
using Platform::LastErrorNumber;

// "2024_0_3" for 24.0.3 and for 2024.0.3.
std::wstring StoreVersionFolder(const CrcVersion& version)
{
    const std::wstring major = std::to_wstring(version.major);
    // Two digits are taken as a short year: 24 becomes "2024", while 2024 has four digits and
    // stays as it is.
    return (major.size() == 2 ? L"20" : L"") + major + L"_" + std::to_wstring(version.minor) + L"_" +
           std::to_wstring(version.patch);
}

} // namespace

// Converts a list entry into the form the transfers use. The destination folder and file stay
// empty, because UpdateThread and GetVerifiedUpdates each choose their own and must set them
// before the result is used.
std::shared_ptr<CrcInfo> CoreDownload::MakeUpdateCrcInfo(const UpdateListEntry& entry)
{
    auto info = std::make_shared<CrcInfo>();
    const std::pair<std::string, std::string> signedUrl = MakeSignedUrl(entry.host, entry.path, entry.signature);
    info->host = ToWide(entry.host);
    // MakeSignedUrl returns the suffix first and the path second, so the pair is read crosswise
    // here.
    info->signedPath = ToWide(signedUrl.second);
    info->urlSuffix = ToWide(signedUrl.first);
    info->crcListName = ToWide(entry.textFile);
    info->name = ToWide(entry.name);
    info->archivePassword = ToWide(entry.password);
    info->version.major = entry.major;
    info->version.minor = entry.minor;
    info->version.patch = entry.patch;
    info->version.build = entry.build;
    return info;
}

// Merges a repeated update name: where to fetch it, its CRC list and its password come from the
// later entry, while the version and destination stay those of the first. UpdateThread and
// GetVerifiedUpdates must both merge this way, or the check would compare the files with another
// entry's CRC list.
void CoreDownload::TakeLaterListEntry(CrcInfo& kept, const CrcInfo& later)
{
    kept.host = later.host;
    kept.signedPath = later.signedPath;
    kept.urlSuffix = later.urlSuffix;
    kept.crcListName = later.crcListName;
    kept.archivePassword = later.archivePassword;
    kept.progress = 0.0f;
}

// Fetches the raw reply text; ParseUpdateList makes sense of it later. `reply` is assigned on
// status 200 alone and keeps its old content when the result is false.
bool CoreDownload::RequestUpdateList(const std::wstring& orvaneVersion, const std::wstring& productHeader,
                                     std::string& reply)
{
    UploadMap headers;
    headers[L"OrvaneVersion"] = orvaneVersion;
    headers[L"ProductCode"] = productHeader;
    ErrorLog::Info("Retrieving update list from server.", __FILE__, __LINE__);
    auto upload = std::make_shared<FileUpload>();
    upload->Send(std::wstring(L"https://") + Deployment::WebApiHost + L"/api/downloads", UPLOAD_GET, headers, {},
                 false);
    // Every status other than 200 takes this path, whether the server was out of reach or answered
    // with an error.
    if (upload->GetStatus() != 200)
    {
        ErrorLog::Error("The connection to the update server timed out. Please check your internet connection.",
                        LogCode::UpdateServerTimeout, LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    reply = upload->GetResponse();
    return true;
}

// Runs the update download from start to end: request the list, merge it by name, choose
// destinations, write update.ini, then fetch each update's parts and extra files. `sysadmin` takes
// version, product and target folder from the administrator's values and does without update.ini.
// False comes from the early checks, a failed request, an empty list or a failed update.ini; the
// results of the transfers do not enter it.
bool CoreDownload::UpdateThread(bool sysadmin)
{
    // One copy of the values serves the whole method, so the headers, folders and file names all
    // come from the same reading.
    const DownloadRunValues run = ReadDownloadRunValues();
    const std::wstring orvaneVersion =
        sysadmin ? TruncateAt(run.adminVersion, L".", true, false) : ToWide(run.versionArgument);
    const std::wstring productCodeHeader =
        sysadmin ? ToUpper(MakeProductCode(run.adminVersion, run.adminProduct)) : ToUpper(ToWide(run.productArgument));

    ErrorLog::Info("Start update thread.", __FILE__, __LINE__);
    ErrorLog::InfoW(run.installFolder, __FILE__, __LINE__);
    ErrorLog::Info(run.versionArgument, __FILE__, __LINE__);
    ErrorLog::Info(run.productArgument, __FILE__, __LINE__);

    // The product names a folder and a file below the updater folder.
    const std::wstring product = ToWide(run.productArgument);
    // An administrator's run does not build its path from this product, so the test applies to the
    // ordinary run.
    if (!sysadmin && !IsPlainPathElement(product))
    {
        ErrorLog::ErrorNoCodeW(L"The product argument \"" + product + L"\" cannot name a folder.", 0, __FILE__,
                               __LINE__);
        return false;
    }

    // Transfers make one folder level only: without the administrator's folder no part could land.
    if (sysadmin && !DirectoryExists(run.adminUpdatePath))
    {
        ErrorLog::ErrorNoCodeW(L"The update folder " + run.adminUpdatePath + L" does not exist.", 0, __FILE__,
                               __LINE__);
        return false;
    }

    std::string reply;
    if (!RequestUpdateList(orvaneVersion, productCodeHeader, reply))
        return false;
    try
    {
        UpdateMap updates;
        for (const UpdateListEntry& entry : ParseUpdateList(reply))
        {
            std::shared_ptr<CrcInfo> info = MakeUpdateCrcInfo(entry);
            // The name is the map's key. A second entry with the same name updates the stored one,
            // and its own `info` is dropped.
            auto found = updates.find(entry.name);
            if (found != updates.end())
            {
                TakeLaterListEntry(*found->second, *info);
                continue;
            }
            const std::wstring versionFolder =
                ToWide(UpdateVersionText(entry.major, entry.minor, entry.patch)) + L"\\";
            if (sysadmin)
            {
                // With the folder "D:\Updates" and version 24.0.3 this gives "D:\Updates\24.0.3\".
                // The trailing backslash matters, as DownloadExtraFiles appends names directly to
                // it.
                info->destinationFolder = EnsureTrailingBackslash(run.adminUpdatePath) + versionFolder;
                info->destinationFile = ToLower(L"orv" + orvaneVersion + run.adminProduct);
            }
            else
            {
                // The product folder here is the one that holds update.ini, with one folder per
                // version below it.
                info->destinationFolder = Platform::GetCommonAppDataFolder() + GetUpdaterFolderName() + product +
                                          L"\\" + versionFolder;
                info->destinationFile = product;
            }
            updates.emplace(entry.name, std::move(info));
        }
        if (updates.empty())
        {
            ErrorLog::Error("No updates found!", LogCode::NoUpdatesFound, LastErrorNumber(), __FILE__, __LINE__);
            return false;
        }
        ErrorLog::WinError("We have found " + std::to_string(updates.size()) + " update(s).", 0, __FILE__, __LINE__);
        // Written before the first transfer, because UpdateUpdateIni refuses to report progress
        // for an update whose section is not there yet.
        if (!sysadmin && !WriteUpdateIni(updates))
        {
            ErrorLog::Error("Failed to export Update.ini file!", LogCode::UpdateIniNotExported, LastErrorNumber(),
                            __FILE__, __LINE__);
            return false;
        }
        for (const auto& update : updates)
        {
            // The parts come first and the extra files second, for one update at a time. The extra
            // files are requested whatever the parts' transfer returned.
            DownloadAllBins(update.second);
            DownloadExtraFiles(update.second);
            // Tested after the downloads, so a single-update run still fetches the first update in
            // the map's order.
            if (run.singleUpdate)
                break;
        }
        ErrorLog::Info("All updates are downloaded/finished", __FILE__, __LINE__);
    }
    catch (const std::exception& e)
    {
        ErrorLog::Error(e.what(), LogCode::UpdateDownloadFailed, LastErrorNumber(), __FILE__, __LINE__);
    }
    return true;
}

// Fetches the update's meta.json, downloads the assets it names into a temporary folder, and packs
// that folder into a .cache file beside the parts. It returns false for a null `info` or when
// meta.json is missing, empty or unreadable. An asset that is refused or fails to download is left
// out and the rest go on.
bool CoreDownload::DownloadExtraFiles(const std::shared_ptr<CrcInfo>& info)
{
    if (!info)
        return false;
    const DownloadRunValues run = ReadDownloadRunValues();
    // The beta flag changes the host alone; the path below it is the same for both.
    const std::wstring contentHost = run.beta ? Deployment::ContentBlobHost : Deployment::ContentCdnHost;
    const std::wstring updateFolder = L"/downloadmanager/updates/" + StoreVersionFolder(info->version);

    FileDownload metaTransfer;
    metaTransfer.SetHost(contentHost);
    metaTransfer.SetPath(updateFolder + L"/meta.json");
    metaTransfer.DownloadToMemory(L"");
    // An empty body is tested apart from the status, since a finished transfer can still have
    // brought no bytes.
    if (metaTransfer.GetStatus() != FILE_DOWNLOAD_ENDED || metaTransfer.GetBuffer().GetSize() == 0)
        return false;
    // A reference into `metaTransfer`, which therefore has to outlive the parsing.
    const Hvr_Buffer& body = metaTransfer.GetBuffer();
    nlohmann::json meta;
    try
    {
        // Parses by start and end pointer, so the buffer needs no terminating zero.
        meta = nlohmann::json::parse(reinterpret_cast<const char*>(body.GetData()),
                                     reinterpret_cast<const char*>(body.GetData()) + body.GetSize());
    }
    catch (const nlohmann::json::parse_error& e)
    {
        ErrorLog::WinError(std::string("Update meta.json failed to read: ") + e.what(), LogNumber::MetaJsonUnreadable, __FILE__, __LINE__);
        ErrorLog::ErrorNoCode("There is an issue with the update cache file.", 0, __FILE__, __LINE__);
        return false;
    }

    // Relies on `destinationFolder` ending in a backslash, as UpdateThread sets it.
    const std::wstring extraFolder = info->destinationFolder + L"extraFiles";
    if (!DirectoryExists(extraFolder))
        CreateDirectories(extraFolder);
    // Saved inside the folder to be packed, so the cache carries its own description. The text is
    // the parsed document written out again, not the received bytes.
    WriteTextFile(extraFolder + L"\\meta.json", meta.dump());

    const auto assets = meta.find("assets");
    // Expects "assets" as an object of categories, each an object whose string values are paths.
    // Anything of another type is skipped, and without "assets" the cache holds just meta.json.
    if (assets != meta.end() && assets->is_object())
    {
        for (const auto& category : assets->items())
        {
            if (!category.value().is_object())
                continue;
            for (const auto& asset : category.value().items())
            {
                if (!asset.value().is_string())
                    continue;
                const std::wstring relative = ToWide(asset.value().get<std::string>());
                // The path comes from the server and is about to name a local file, so it is
                // checked before it is used for the URL or the disk.
                const std::wstring contained = ContainedAssetPath(relative);
                if (contained.empty())
                {
                    ErrorLog::ErrorNoCodeW(L"Update asset path refused, it leaves its folder: " + relative, 0,
                                           __FILE__, __LINE__);
                    continue;
                }
                // The URL and the unpacked cache use the same "/category/name" form.
                std::unique_ptr<Hvr_Buffer> bytes = DownloadAsset(contentHost + updateFolder + contained);
                if (!bytes)
                    continue;
                const std::wstring target = NormalizePath(extraFolder + contained, PathChange::ForwardSlashes);
                // An asset path may contain folders, such as "/img/a.png", so its own folder has
                // to exist before the file is written.
                const std::wstring targetFolder = GetParentPath(target);
                if (!DirectoryExists(targetFolder))
                    CreateDirectories(targetFolder);
                WriteFileBytes(target, bytes->GetData(), bytes->GetSize());
            }
        }
    }
    // Packing must come before the removal below, as it reads the files from that folder. For the
    // file name "abc" the result is "abc.cache" in the version folder.
    Core7z::GetInstance()->CompressFolder(extraFolder + L"\\*",
                                          info->destinationFolder + info->destinationFile + L".cache", L"");
    RemoveFolder(extraFolder, true);
    return true;
}
