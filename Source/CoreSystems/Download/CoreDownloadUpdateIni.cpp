// update.ini: the update run's record of the updates found and how far each has come.
#include "CoreSystems/Download/CoreDownload.h"

#include "CoreSystems/Download/DownloadRunValues.h"
#include "CoreSystems/Download/UpdateList.h"
#include "Platform/KnownFolders.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "DownloadSystem/FileSystem.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/IniFile.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
// Callers append the product name or a version straight onto this result, so it has to end in a
// path separator.
std::wstring UpdaterFolder() { return Platform::GetCommonAppDataFolder() + CoreDownload::GetUpdaterFolderName(); }

std::string SectionName(const std::string& product, const CrcInfo& info)
{
    return product + "_" + UpdateVersionText(info.version.major, info.version.minor, info.version.patch);
}

// "%f" writes six decimals, so 0.5 becomes "0.500000". Even the largest float needs 39 digits, a
// point and six decimals, which fits the 64 characters.
std::string ProgressText(float progress)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(progress));
    return text;
}
} // namespace

// Builds the whole file anew from the map, so sections and progress of an earlier run do not
// survive. Each pointer in the map is dereferenced unchecked and must not be null. False means a
// folder could not be made, the product cannot name a folder, or the write failed.
bool CoreDownload::WriteUpdateIni(const UpdateMap& updates)
{
    // Held until return. The mutex is not recursive, so code that already holds it must not call
    // this method or UpdateUpdateIni.
    std::lock_guard<std::mutex> guard(UpdateIniMutex);
    const std::string product = ReadDownloadRunValues().productArgument;
    const std::wstring updaterFolder = UpdaterFolder();
    if (!DirectoryExists(updaterFolder) && !CreateDirectories(updaterFolder))
    {
        ErrorLog::ErrorNoCodeW(L"Unable to create Orvane folder in " + Platform::GetCommonAppDataFolder() +
                                   GetUpdaterFolderName(),
                               0, __FILE__, __LINE__);
        return false;
    }
    // The product becomes a folder name in the path below, so a separator, a colon or ".." in it
    // has to be refused before the path is built.
    if (!IsPlainPathElement(ToWide(product)))
    {
        ErrorLog::ErrorNoCode("The product argument \"" + product + "\" cannot name a folder.", 0, __FILE__, __LINE__);
        return false;
    }
    const std::wstring path = updaterFolder + ToWide(product) + L"\\update.ini";
    const std::wstring productFolder = GetContainingFolder(path);
    if (!DirectoryExists(productFolder) && !CreateDirectories(productFolder))
    {
        ErrorLog::ErrorNoCodeW(L"Unable to create product folder: " + productFolder, 0, __FILE__, __LINE__);
        return false;
    }

    // A fresh document replaces the old file in one step, so no reader ever meets it half written.
    IniDocument document;
    // Naming "general" here creates it ahead of the update sections; the list of sections joins it
    // after the loop.
    document.GetOrAddSection("general").GetOrAddValue("error") = "none";
    std::string list;
    for (const auto& update : updates)
    {
        const CrcInfo& info = *update.second;
        const std::string section = SectionName(product, info);
        IniSection& values = document.GetOrAddSection(section);
        values.GetOrAddValue("name") = ToNarrow(info.name);
        values.GetOrAddValue("destDir") =
            ToNarrow(updaterFolder) + UpdateVersionText(info.version.major, info.version.minor, info.version.patch) +
            "\\";
        values.GetOrAddValue("destFile") = ToNarrow(info.destinationFile);
        values.GetOrAddValue("progress") = ProgressText(info.progress);
        values.GetOrAddValue("status") = StatusName(info.status);
        values.GetOrAddValue("versionMajor") = std::to_string(info.version.major);
        values.GetOrAddValue("versionMinor") = std::to_string(info.version.minor);
        values.GetOrAddValue("versionPatch") = std::to_string(info.version.patch);
        // The comma goes in front of each section but the first, giving "abc_24.0.1,abc_24.0.2"
        // with no trailing comma. UpdateUpdateIni splits on the same character.
        if (!list.empty())
            list += ",";
        list += section;
    }
    // The product is the key and the joined section names are the value, which is how an entry is
    // found again when it is to be removed.
    document.GetOrAddSection("general").GetOrAddValue(product) = list;
    if (!IniFile(ToNarrow(path)).Generate(document, true))
    {
        ErrorLog::ErrorNoCodeW(L"Failed to write update.ini file in " + updaterFolder, 0, __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Reads the file, changes one update's entry in memory and writes the whole document back. With
// `remove` false it refreshes progress, status and error text; with `remove` true it drops the
// section and its name in the list. It relies on WriteUpdateIni having created the file and the
// section, and each failure returns before anything is written.
bool CoreDownload::UpdateUpdateIni(const std::shared_ptr<CrcInfo>& info, bool remove)
{
    // Covers the read as well as the write: two callers interleaving between them would each write
    // back a copy lacking the other's change.
    std::lock_guard<std::mutex> guard(UpdateIniMutex);
    const std::string product = ReadDownloadRunValues().productArgument;
    const std::wstring updaterFolder = UpdaterFolder();
    const std::wstring path = updaterFolder + ToWide(product) + L"\\update.ini";
    // The name test stands first so that the disk is not asked about a path built from an unusable
    // product.
    if (!IsPlainPathElement(ToWide(product)) || !FileExists(path))
    {
        ErrorLog::ErrorNoCodeW(L"No update.ini found in " + updaterFolder, 0, __FILE__, __LINE__);
        return false;
    }
    if (!info)
    {
        ErrorLog::ErrorNoCode("CrcInfo is empty, unable to export!", 0, __FILE__, __LINE__);
        return false;
    }
    const IniFile file(ToNarrow(path));
    IniDocument document;
    if (!file.Read(document))
    {
        ErrorLog::ErrorNoCodeW(L"Failed to read update.ini file from " + updaterFolder, 0, __FILE__, __LINE__);
        return false;
    }
    const std::string section = SectionName(product, *info);
    if (!remove)
    {
        // Tested first because GetOrAddSection would otherwise create a section holding just these
        // three values, with no name, destination or entry in the list.
        if (!document.Has(section))
        {
            ErrorLog::ErrorNoCode("Update.ini header not found! Unable to update. " + section, 0, __FILE__, __LINE__);
            return false;
        }
        IniSection& values = document.GetOrAddSection(section);
        values.GetOrAddValue("progress") = ProgressText(info->progress);
        values.GetOrAddValue("status") = StatusName(info->status);
        values.GetOrAddValue("error") = ToNarrow(info->errorText);
    }
    else
    {
        // A reference into the document, so assigning `listed` after the loop changes what
        // Generate writes.
        std::string& listed = document.GetOrAddSection("general").GetOrAddValue(product);
        std::string rebuilt;
        for (const std::string& piece : SplitNarrow(listed, ","))
        {
            // Leaves out the update and joins the rest again: removing "abc_24.0.1" from
            // "abc_24.0.1,abc_24.0.2" leaves "abc_24.0.2". Whole names are compared, so
            // "abc_24.0.1" does not match "abc_24.0.10".
            if (piece == section)
                continue;
            if (!rebuilt.empty())
                rebuilt += ",";
            rebuilt += piece;
        }
        listed = rebuilt;
        if (!document.Has(section))
        {
            ErrorLog::ErrorNoCode("Update.ini header not found! Unable to remove. " + section, 0, __FILE__, __LINE__);
            return false;
        }
        document.Remove(section);
    }
    if (!file.Generate(document, true))
    {
        ErrorLog::ErrorNoCodeW(L"Failed to write update.ini file in " + GetContainingFolder(path), 0, __FILE__,
                               __LINE__);
        return false;
    }
    return true;
}

// Turns the byte counters into a share from 0 to 1 and saves it for the current download.
// UpdateUpdateIni takes the ini mutex itself, so the caller must not hold it.
void CoreDownload::StoreProgress()
{
    const std::shared_ptr<CrcInfo> info = GetCurrentDownload();
    // A download that is pending, finished or failed keeps the progress it has.
    if (!info || info->status != CRC_INFO_DOWNLOADING)
        return;
    const std::uint64_t total = totalBytes.load();
    // A total of 0 would divide by zero, so it counts as no progress. With 50 of 200 bytes done
    // the share is 0.25.
    const double share = total == 0 ? 0.0 : static_cast<double>(doneBytes.load()) / static_cast<double>(total);
    // The two counters are loaded one after the other and may change in between, so the share is
    // held within 0 to 1.
    info->progress = std::clamp(static_cast<float>(share), 0.0f, 1.0f);
    UpdateUpdateIni(info, false);
}

// Searches the updater folder and the folders below it, since each product has its own update.ini.
// A file that cannot be deleted is logged and the loop goes on with the next.
void CoreDownload::DeleteUpdateIniFiles()
{
    for (const std::wstring& file : ListFilesRecursive(UpdaterFolder(), {".ini"}))
    {
        // The listing filters by extension alone, so other .ini files are passed over by their
        // stem here.
        if (!FileExists(file) || GetFileStem(file) != L"update")
            continue;
        if (!RemoveFile(file))
            ErrorLog::ErrorW(L"Failed to delete ini file! " + file, LogCode::IniNotDeleted, Platform::LastErrorNumber(),
                             __FILE__, __LINE__);
    }
}
