// The update installation task: each verified update extracted, lock-tested,
// journalled, applied with ".backup" copies, checked by CRC-32, Orvane.exe
// rewritten in place through the held lock, then rolled back or committed.
//
// Sections: helpers | lock test | one update (journal, apply, check, executable,
// rollback, commit) | the task | shortcuts and status.ini
//
// The journal (UpdateJournal.h) names every path the update adds or moves aside
// before the first change. Old files move to their ".backup" name by rename, so
// a rollback renames them back and needs no room; Orvane.exe's old bytes go to
// "Orvane.exe.backup" (flushed) before the in-place rewrite. The commit writes
// the new Uninstall key, then renames the new uninstall000.dat into place; the
// stale key and the backups go after that, the journal last. An update killed
// anywhere is rolled back (before the commit) or finished (after it) by the
// restore run or the next update.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Tasks/CoreRegistry.h"
#include "CoreSystems/Compare/InstallationData.h"
#include "CoreSystems/Tasks/UpdateJournal.h"
#include "CoreSystems/Download/UpdateList.h"
#include "DownloadSystem/FileSystem.h"
#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "Platform/TestKillPoint.h"
#include "System/Crc32.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Handles.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/RelativePath.h"
#include "System/ShellLinks.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace
{
// ---- helpers ----

const std::wstring BackupExtension = L".backup";
const std::wstring ExecutableName = L"Orvane.exe";

using Platform::LastErrorNumber;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds * Platform::PlatformConfig::TimeScale())));
}

bool IsExecutable(const std::wstring& path) { return GetFileName(path) == ExecutableName; }

// The folder part of a relative path: everything before its last component.
std::wstring FolderPart(const std::wstring& relative)
{
    const std::size_t separator = relative.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : relative.substr(0, separator);
}

std::uint32_t Crc32Of(const std::vector<std::uint8_t>& bytes)
{
    return ComputeCrc32(bytes.data(), bytes.size(), 0);
}

std::wstring Temporary(const std::wstring& target)
{
    return target + L".tmp" + RandomWString(8, "abcdefghijklmnopqrstuvwxyz0123456789");
}

// Copies through a temporary sibling renamed into place: the target is never
// seen half-written. An existing target is replaced only with replace.
bool CopyWhole(const std::wstring& source, const std::wstring& target, bool replace)
{
    if (!FileExists(source))
        return false;
    const std::wstring temporary = Temporary(target);
    if (!Platform::CopyFile(source, temporary, true))
        return false;
    const bool moved = replace && FileExists(target) ? Platform::ReplaceFileWith(temporary, target)
                                                     : Platform::MoveFileNoReplace(temporary, target);
    if (!moved)
        Platform::DeleteFile(temporary);
    return moved;
}

// Writes bytes to a new file, flushed before it appears under its name.
bool WriteFlushed(const std::wstring& target, const std::vector<std::uint8_t>& bytes)
{
    const std::wstring temporary = Temporary(target);
    Platform::Handle file = Platform::OpenFile(temporary, Platform::FileAccessWrite, Platform::FileShareNone,
                                               Platform::FileDisposition::CreateNew);
    if (!file)
        return false;
    std::size_t written = 0;
    const bool ok = Platform::WriteFile(file, bytes.data(), bytes.size(), &written) && written == bytes.size() &&
                    Platform::FlushFileBuffers(file);
    Platform::CloseHandle(file);
    if (!ok || !Platform::MoveFileNoReplace(temporary, target))
    {
        Platform::DeleteFile(temporary);
        return false;
    }
    return true;
}

// What one update works on, its paths joined once.
struct UpdateWork
{
    std::wstring InstallFolder;  // ends with "\"
    std::wstring ExtractFolder;  // ends with "\"
    InstallationData Manifest;
    std::vector<std::wstring> Added, Modified, Deleted; // relative, wide
    std::set<std::wstring> Replaced;  // added paths that existed before the update
    std::wstring StoredVersion;       // the run's version before the update
    std::wstring NewExecutable;  // the package's Orvane.exe, when it has one
    bool ExecutableBackedUp = false;
    bool ExecutableRewritten = false;
    PathSet AddedFiles, AddedFolders, DeletedFiles, DeletedFolders;
};

// Every text in the "assets" of the update's meta.json names a file below the
// unpacked cache; one that would reach outside refuses the update. A cache
// that cannot be read is left to the script step, which reports it.
bool ScriptCacheNamesForeignPaths(const std::wstring& cache, const std::wstring& scratch, std::string& reason)
{
    if (!FileExists(cache))
        return false;
    PathSet files, folders;
    std::wstring errorText;
    RemoveFolder(scratch, true);
    const bool extracted = Core7z::GetInstance()->ExtractFile(cache, scratch, L"", files, folders, errorText);
    const std::string text = extracted ? ReadFileText(scratch + L"\\meta.json") : std::string();
    RemoveFolder(scratch, true);
    nlohmann::json meta = nlohmann::json::parse(text, nullptr, false);
    if (meta.is_discarded() || !meta.is_object() || !meta.contains("assets"))
        return false;
    std::function<bool(const nlohmann::json&)> foreign = [&](const nlohmann::json& value) {
        if (value.is_string())
        {
            if (!ContainedAssetPath(ToWide(value.get<std::string>())).empty())
                return false;
            reason = "meta.json names an asset outside the update: " + value.get<std::string>();
            return true;
        }
        if (value.is_object() || value.is_array())
            for (const auto& item : value)
                if (foreign(item))
                    return true;
        return false;
    };
    return foreign(meta["assets"]);
}

std::wstring NewVersionText(const std::shared_ptr<CrcInfo>& info)
{
    return std::to_wstring(info->version.major) + L"." + std::to_wstring(info->version.minor) + L"." +
           std::to_wstring(info->version.patch);
}

void SetProgress(CoreSystem& system, float base, std::size_t done, std::size_t total)
{
    system.UpdateProgress = base + (total == 0 ? 0.25f : 0.25f * static_cast<float>(done) / static_cast<float>(total));
}
} // namespace

// ---- lock test ----

bool CoreSystem::CheckFilesLockable(const std::wstring& installFolder, const std::vector<std::string>& items,
                                    std::wstring& errorText)
{
    for (const std::string& item : items)
    {
        const std::wstring path = installFolder + ToWide(item);
        if (IsExecutable(path))
            continue; // held by the run's own lock
        // A backup left by an interrupted run is put back before anything changes.
        if (!FileExists(path) && FileExists(path + BackupExtension))
            RenameFile(path + BackupExtension, path);
        Platform::Handle file = OpenFileReadWrite(path);
        if (!file)
        {
            errorText = L"Unable to lock file: " + path;
            return false;
        }
        CloseHandleIfOpen(file);
        // A process outside this program (a viewer, the product itself) takes no lock that
        // our open meets, yet it would go on with the old file: it counts as a holder too.
        bool inUse = false;
        if (Platform::IsFileOpenElsewhere(path, &inUse) && inUse)
        {
            errorText = L"Unable to lock file: " + path;
            return false;
        }
    }
    return true;
}

// ---- one update ----

namespace
{
// The old file to its backup name by rename, which needs no room; a copy only
// when the rename is refused. An older backup is kept: it holds the older content.
bool MoveToBackup(const std::wstring& target)
{
    const std::wstring backup = target + BackupExtension;
    if (FileExists(backup))
        return true;
    return RenameFile(target, backup) || CopyWhole(target, backup, false);
}

// What the journal names before the first change: the files the update adds,
// those whose old content it moves aside, and the folders it creates.
UpdateJournal PlanJournal(CoreSystem& system, const std::string& name, const std::shared_ptr<CrcInfo>& info,
                          const UpdateWork& work)
{
    UpdateJournal journal;
    journal.Name = name;
    std::set<std::wstring> newFolders;
    for (const std::wstring& item : work.Added)
    {
        if (work.Replaced.count(item) && !IsExecutable(item))
            journal.Backed.push_back(item);
        else if (!work.Replaced.count(item))
            journal.Added.push_back(item);
        for (std::wstring folder = FolderPart(item); !folder.empty(); folder = FolderPart(folder))
            if (!DirectoryExists(work.InstallFolder + folder))
                newFolders.insert(folder);
    }
    journal.Backed.insert(journal.Backed.end(), work.Modified.begin(), work.Modified.end());
    journal.Backed.insert(journal.Backed.end(), work.Deleted.begin(), work.Deleted.end());
    journal.NewFolders.assign(newFolders.begin(), newFolders.end());
    // Deepest first, so that each folder is empty when its turn comes.
    std::sort(journal.NewFolders.begin(), journal.NewFolders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });

    const bool includeSubversion = system.GetIncludeSubversion();
    journal.FromVersion = system.Uninstall ? system.Uninstall->Version : system.StoredVersion;
    journal.OldKey = system.GetRegistryKeyName(includeSubversion, includeSubversion);
    journal.HadOldEntries = CoreRegistry::GetInstance()->ReadEntries(&journal.OldKey, &journal.OldEntries);
    const std::wstring stored = system.StoredVersion;
    system.StoredVersion = NewVersionText(info);
    journal.NewKey = system.GetRegistryKeyName(includeSubversion, includeSubversion);
    journal.ToVersion = system.GetVersionText(VersionParts::MajorMinorPatch);
    system.StoredVersion = stored;
    return journal;
}

// Stops at the first change that fails: the rollback then undoes what was done.
bool Apply(CoreSystem& system, UpdateWork& work)
{
    const auto failed = [](const char* what, const std::wstring& target, std::int32_t number) {
        ErrorLog::ErrorNoCodeW(ToWide(what) + target, number, __FILE__, __LINE__);
        return false;
    };
    try
    {
        for (std::size_t i = 0; i < work.Added.size(); ++i)
        {
            const std::wstring& item = work.Added[i];
            const std::wstring target = work.InstallFolder + item;
            CreateDirectories(GetParentPath(target));
            // A file the update adds over an existing one keeps the old one like a modified file.
            if (work.Replaced.count(item) && !IsExecutable(target) && FileExists(target) && !MoveToBackup(target))
                return failed("ADD failed: ", target, 10762);
            if (!CopyWhole(work.ExtractFolder + item, target, true))
                return failed("ADD failed: ", target, 10762);
            work.AddedFiles.insert(item);
            if (!FolderPart(item).empty())
                work.AddedFolders.insert(FolderPart(item));
            SetProgress(system, 0.0f, i + 1, work.Added.size());
            Platform::KillPoint("update.apply.added");
        }
        system.UpdateProgress = 0.25f;

        for (std::size_t i = 0; i < work.Modified.size(); ++i)
        {
            const std::wstring& item = work.Modified[i];
            const std::wstring target = work.InstallFolder + item;
            const std::wstring source = work.ExtractFolder + item;
            if (IsExecutable(target))
            {
                // Held by this run's lock: rewritten in place once every other file is in.
                if (FileExists(source))
                    work.NewExecutable = source;
            }
            else
            {
                if (FileExists(target) && !MoveToBackup(target))
                    return failed("MOD failed: ", target, 10806);
                Platform::KillPoint("update.apply.modified.renamed");
                if (FileExists(target))
                    ClearReadOnlyAttribute(target);
                CreateDirectories(GetParentPath(target));
                if (!CopyWhole(source, target, true))
                    return failed("MOD failed: ", target, 10806);
            }
            SetProgress(system, 0.25f, i + 1, work.Modified.size());
            Platform::KillPoint("update.apply.modified");
        }
        system.UpdateProgress = 0.5f;

        for (std::size_t i = 0; i < work.Deleted.size(); ++i)
        {
            const std::wstring& item = work.Deleted[i];
            const std::wstring path = work.InstallFolder + item;
            if (FileExists(path))
            {
                if (Platform::KillPointArmed("update.apply.deleted.backup"))
                {
                    // Stands for a kill in the middle of a copy where no rename was possible.
                    CopyFileTo(path, Temporary(path + BackupExtension), false);
                    Platform::KillPoint("update.apply.deleted.backup");
                }
                if (!MoveToBackup(path))
                    return failed("DEL failed: ", path, 10832);
                // Still there when an older backup was kept or the backup had to be a copy.
                if (FileExists(path))
                {
                    ClearReadOnlyAttribute(path);
                    if (!RemoveFile(path))
                        return failed("DEL failed: ", path, 10832);
                }
            }
            work.DeletedFiles.insert(item);
            if (!FolderPart(item).empty())
                work.DeletedFolders.insert(FolderPart(item));
            SetProgress(system, 0.5f, i + 1, work.Deleted.size());
            Platform::KillPoint("update.apply.deleted");
        }
    }
    catch (const std::exception& e)
    {
        // A folder that cannot be made (a full disk) raises.
        ErrorLog::ErrorNoCode(std::string("Applying the update failed: ") + e.what(), LastErrorNumber(), __FILE__,
                              __LINE__);
        return false;
    }
    system.UpdateProgress = 0.75f;
    return true;
}

// Every check runs for every item; false when one failed.
bool Check(const UpdateWork& work)
{
    bool good = true;
    auto compare = [&](const std::wstring& item, const char* what, std::int32_t number) {
        const std::wstring source = work.ExtractFolder + item;
        const std::wstring target = work.InstallFolder + item;
        // A listed file missing from the package is no match for anything.
        if (!FileExists(source) || Crc32Of(ReadFileBytes(source)) != Crc32Of(ReadFileBytes(target)) ||
            !FileExists(target))
        {
            ErrorLog::ErrorNoCodeW(ToWide(what) + target, number, __FILE__, __LINE__);
            good = false;
        }
    };
    for (const std::wstring& item : work.Added)
        compare(item, "ADD failed: ", 10762);
    for (const std::wstring& item : work.Modified)
        if (!IsExecutable(work.InstallFolder + item))
            compare(item, "MOD failed: ", 10806);
    for (const std::wstring& item : work.Deleted)
        if (FileExists(work.InstallFolder + item))
        {
            ErrorLog::ErrorNoCodeW(L"DEL failed: " + work.InstallFolder + item, LogNumber::UpdateFileNotDeleted, __FILE__, __LINE__);
            good = false;
        }
    return good;
}

// False when the rewrite failed; restored tells whether the old bytes are in place then.
bool RewriteExecutable(CoreSystem& system, UpdateWork& work, bool& restored)
{
    restored = true;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(work.NewExecutable);
    if (work.NewExecutable.empty() || bytes.empty())
        return true;
    Platform::Handle lock = system.ProductLock;
    const std::vector<std::uint8_t> old = ReadAllFromHandle(lock);
    const std::uint32_t oldCrc = Crc32Of(old);
    const std::wstring exe = work.InstallFolder + ExecutableName;
    const std::wstring backup = exe + BackupExtension;
    // The old bytes reach the disk before the file is cut: a run killed during
    // the rewrite leaves them for the restore run. An older backup is kept.
    if (!FileExists(backup))
    {
        if (old.empty() || !WriteFlushed(backup, old))
        {
            ErrorLog::ErrorNoCodeW(L"Unable to keep a copy of " + exe + L" before its rewrite.", LastErrorNumber(),
                                   __FILE__, __LINE__);
            ErrorLog::ErrorNoCode("Failed to update Orvane.exe", LogNumber::ExeNotUpdated, __FILE__, __LINE__);
            return false;
        }
        work.ExecutableBackedUp = true;
    }
    Platform::KillPoint("update.exe.backed-up");
    if (Platform::KillPointArmed("update.exe.partial"))
    {
        ReplaceFileContents(lock, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
        Platform::KillPoint("update.exe.partial");
    }
    if (ReplaceFileContents(lock, bytes))
    {
        work.ExecutableRewritten = true;
        return true;
    }
    if (Crc32Of(ReadAllFromHandle(lock)) == oldCrc)
        ErrorLog::ErrorNoCode("Failed to update Orvane.exe", LogNumber::ExeNotUpdated, __FILE__, __LINE__);
    else if (ReplaceFileContents(lock, old) && Crc32Of(ReadAllFromHandle(lock)) == oldCrc)
        ErrorLog::ErrorNoCode("Failed to update Orvane.exe, restored to previous version.", LogNumber::ExeRestored, __FILE__,
                              __LINE__);
    else
    {
        ErrorLog::ErrorNoCode("Failed to update Orvane.exe, Couldnt restore Orvane.exe!", LogNumber::ExeNotRestored, __FILE__, __LINE__);
        restored = false;
    }
    return false;
}

// A rewritten Orvane.exe gets its old bytes back through the held lock.
bool RestoreExecutable(CoreSystem& system, const UpdateWork& work)
{
    const std::vector<std::uint8_t> old = ReadFileBytes(work.InstallFolder + ExecutableName + BackupExtension);
    if (old.empty() || !ReplaceFileContents(system.ProductLock, old) ||
        Crc32Of(ReadAllFromHandle(system.ProductLock)) != Crc32Of(old))
    {
        ErrorLog::ErrorNoCode("Failed to update Orvane.exe, Couldnt restore Orvane.exe!", LogNumber::ExeNotRestored, __FILE__, __LINE__);
        return false;
    }
    return true;
}

void Rollback(CoreSystem& system, const std::shared_ptr<CrcInfo>& info, const UpdateWork& work,
              const UpdateJournal& journal, bool executableRestored)
{
    if (work.ExecutableRewritten)
        executableRestored = RestoreExecutable(system, work);
    const bool whole = RollBackJournal(work.InstallFolder, journal, true) && executableRestored;
    system.StoredVersion = work.StoredVersion;
    // Orvane.exe holds its old bytes: the copy this update made has served.
    if (executableRestored && work.ExecutableBackedUp)
        RemoveFile(work.InstallFolder + ExecutableName + BackupExtension);
    if (whole)
    {
        RemoveFile(UpdateJournalPath(work.InstallFolder));
        ErrorLog::ErrorNoCode("Update failed to install, restored Orvane successfully!", LogNumber::UpdateRolledBack, __FILE__, __LINE__);
    }
    else
        // The journal stays: the restore run finishes the roll-back.
        info->SetError(L"Update failed to install, tried to restore but that also failed!", L"", 10817);
    RemoveFolder(work.ExtractFolder, true);
    CoreDownload::GetInstance()->UpdateUpdateIni(info, false);
}

// The commit: the new key is written, then uninstall000.dat renamed into place;
// the stale key and the backups go only after that (FinishJournal).
bool Register(CoreSystem& system, const std::shared_ptr<CrcInfo>& info, const UpdateWork& work,
              UpdateJournal& journal)
{
    const std::shared_ptr<UninstallData> data = system.Uninstall;
    const bool includeSubversion = system.GetIncludeSubversion();
    const bool withSubversion = data && data->IncludeSubversion;
    const std::wstring oldName = system.GetDisplayName({.WithMinor = withSubversion,
                                                        .WithPatch = withSubversion,
                                                        .WithProductWord = data && data->Product == STUDENT,
                                                        .WithCustomBuildName = data && !data->CustomBuildName.empty()});
    system.StoredVersion = NewVersionText(info);
    if (!system.WriteRegistryEntry(work.InstallFolder, includeSubversion))
    {
        ErrorLog::ErrorNoCode("Unable to write the registry entry of the update.", LastErrorNumber(), __FILE__,
                              __LINE__);
        return false;
    }
    Platform::KillPoint("update.registry");
    if (!system.UpdateUninstallData(work.InstallFolder, work.AddedFiles, work.DeletedFiles, work.AddedFolders,
                                    work.DeletedFolders))
    {
        ErrorLog::ErrorNoCode("Unable to renew uninstall000.dat for the update.", LastErrorNumber(), __FILE__,
                              __LINE__);
        return false;
    }
    Platform::KillPoint("update.renewed");
    // uninstall000.dat's new version marks the commit already; the flag says it plainly.
    journal.Committed = true;
    WriteUpdateJournal(work.InstallFolder, journal);

    const bool desktopRemoved = RemoveFile(GetDesktopFolder() + L"\\" + oldName + L".lnk");
    RemoveFile(system.GetStartMenuFolder() + L"\\" + oldName + L".lnk");
    system.CreateShortcuts(desktopRemoved);
    return true;
}

enum class Outcome
{
    Installed,
    Failed,
    Skipped,
};

// Every manifest path is a plain relative one that reaches its file through
// real folders only: a folder link would carry writes and deletes outside.
bool ManifestPathsContained(const UpdateWork& work, std::string& reason)
{
    for (const auto* list : {&work.Added, &work.Modified, &work.Deleted})
        for (const std::wstring& item : *list)
        {
            if (!IsPlainRelativePath(item))
            {
                reason = "a path outside the installation folder: " + ToNarrow(item);
                return false;
            }
            if (FolderLinkOnTheWay(work.InstallFolder, item))
            {
                reason = "a path through a folder link: " + ToNarrow(item);
                return false;
            }
        }
    return true;
}

// The update's archive unpacked into its extraction folder.
bool ExtractUpdate(const std::shared_ptr<CrcInfo>& info, bool sysadminInstall, UpdateWork& work)
{
    const std::wstring archive = info->destinationFolder + info->destinationFile + L".001";
    work.ExtractFolder = info->destinationFolder + L"extracted\\";
    if (sysadminInstall)
    {
        work.ExtractFolder = GetCommonAppDataFolder() + CoreDownload::GetUpdaterFolderName() + L"extracted\\";
        RemoveFolder(work.ExtractFolder, true);
        CreateDirectories(GetParentPath(RemoveTrailingBackslash(work.ExtractFolder)));
    }
    PathSet extractedFiles, extractedFolders;
    std::wstring errorText;
    if (!Core7z::GetInstance()->ExtractFile(archive, work.ExtractFolder, info->archivePassword, extractedFiles,
                                            extractedFolders, errorText))
    {
        ErrorLog::Error("Extracting update has failed.", LogCode::FilesIncomplete, LastErrorNumber(), __FILE__,
                        __LINE__);
        return false;
    }
    if (!DirectoryExists(work.ExtractFolder))
    {
        ErrorLog::Error("Extraction folder not found, something went wrong.", LogCode::ExtractionFolderMissing,
                        LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool RefuseManifest(const UpdateWork& work, const std::string& reason)
{
    RemoveFolder(work.ExtractFolder, true);
    ErrorLog::Info("installationData.json refused: " + reason, __FILE__, __LINE__);
    ErrorLog::Error("Update installation information contains errors.", LogCode::UpdateInfoInvalid, LastErrorNumber(),
                    __FILE__, __LINE__);
    return false;
}

// installationData.json read into the work; a manifest or a script cache that
// names a path outside the installation refuses the update.
bool ReadManifest(const std::wstring& scriptCache, UpdateWork& work)
{
    std::string reason;
    if (!ParseInstallationData(ReadFileText(work.ExtractFolder + InstallationDataFileName), work.Manifest, reason))
        return RefuseManifest(work, reason);
    for (const std::string& item : work.Manifest.Added)
        work.Added.push_back(ToWide(item));
    for (const std::string& item : work.Manifest.Modified)
        work.Modified.push_back(ToWide(item));
    for (const std::string& item : work.Manifest.Deleted)
        work.Deleted.push_back(ToWide(item));
    if (!ManifestPathsContained(work, reason) ||
        ScriptCacheNamesForeignPaths(scriptCache, work.ExtractFolder + L"meta-check", reason))
        return RefuseManifest(work, reason);
    return true;
}

// Every file the update changes can be opened exclusively; then the added
// paths that exist already are noted as replaced.
bool LockUpdateFiles(CoreSystem& system, UpdateWork& work)
{
    const std::wstring& installFolder = work.InstallFolder;
    // Added paths that exist already are changed too, so they are tested with the others.
    std::vector<std::string> replaced, present;
    for (const std::string& item : work.Manifest.Added)
    {
        const std::wstring target = installFolder + ToWide(item);
        if (FileExists(target) || FileExists(target + BackupExtension))
            replaced.push_back(item);
    }
    // A deleted file already gone needs no lock: the update may run again over its own result.
    for (const std::string& item : work.Manifest.Deleted)
    {
        const std::wstring target = installFolder + ToWide(item);
        if (FileExists(target) || FileExists(target + BackupExtension))
            present.push_back(item);
    }
    std::wstring modifiedError, deletedError, addedError;
    const bool modifiedLockable = system.CheckFilesLockable(installFolder, work.Manifest.Modified, modifiedError);
    const bool deletedLockable = system.CheckFilesLockable(installFolder, present, deletedError);
    const bool addedLockable = system.CheckFilesLockable(installFolder, replaced, addedError);
    if (!modifiedLockable || !deletedLockable || !addedLockable)
    {
        ErrorLog::ErrorW(modifiedError + deletedError + addedError, LogCode::UpdateNotStarted, LastErrorNumber(),
                         __FILE__, __LINE__);
        ErrorLog::Error("Unable to lock the files required for the installation.", LogCode::UpdateNotStarted,
                        LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    for (const std::wstring& item : work.Added)
        if (FileExists(installFolder + item))
            work.Replaced.insert(item);
    return true;
}

// The journal on disk, then every change, its check, the executable and the
// commit; any failure before the commit is rolled back.
bool ApplyJournalled(CoreSystem& system, const std::string& name, const std::shared_ptr<CrcInfo>& info,
                     UpdateWork& work)
{
    UpdateJournal journal = PlanJournal(system, name, info, work);
    if (!WriteUpdateJournal(work.InstallFolder, journal))
    {
        RemoveFolder(work.ExtractFolder, true);
        ErrorLog::Error("Unable to start the update: its journal cannot be written.", LogCode::UpdateNotStarted,
                        LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    Platform::KillPoint("update.journal");

    const bool applied = Apply(system, work);
    Pause(5000);
    if (!applied || !Check(work))
    {
        Rollback(system, info, work, journal, true);
        return false;
    }
    bool executableRestored = true;
    if (!RewriteExecutable(system, work, executableRestored))
    {
        Rollback(system, info, work, journal, executableRestored);
        return false;
    }
    Platform::KillPoint("update.exe.rewritten");

    if (!Register(system, info, work, journal))
    {
        Rollback(system, info, work, journal, true);
        return false;
    }
    FinishJournal(work.InstallFolder, journal);
    Platform::KillPoint("update.backups-removed");
    RemoveFile(UpdateJournalPath(work.InstallFolder));
    return true;
}

// After the commit: the update's scripts, its downloaded or extracted files
// gone, and the update counted as installed.
void FinishUpdate(CoreSystem& system, const std::string& name, const std::shared_ptr<CrcInfo>& info,
                  const std::wstring& scriptCache, const UpdateWork& work, bool sysadminInstall)
{
    const std::wstring& installFolder = work.InstallFolder;
    const std::wstring scriptFolder = installFolder + L"Various\\Scripts\\" + ToWide(name);
    if (FolderLinkOnTheWay(installFolder, L"Various\\Scripts\\" + ToWide(name) + L"\\meta.json"))
        ErrorLog::ErrorNoCodeW(L"Update scripts skipped: a folder on the way to " + scriptFolder + L" is a link.", 0,
                               __FILE__, __LINE__);
    else
        system.RunUpdateScripts(scriptCache, scriptFolder);
    if (sysadminInstall)
        RemoveFolder(work.ExtractFolder, true);
    else
    {
        RemoveFolder(info->destinationFolder, true);
        CoreDownload::GetInstance()->UpdateUpdateIni(info, true);
    }
    info->status = CRC_INFO_INSTALLED;
    system.UpdateProgress = 1.0f;
    ++system.UpdatesDone;
}

Outcome InstallOne(CoreSystem& system, const std::string& name, const std::shared_ptr<CrcInfo>& info,
                   const std::wstring& installFolder, bool sysadminInstall)
{
    // The name becomes a folder below "Various\Scripts": one plain element only.
    if (!IsPlainPathElement(ToWide(name)))
    {
        ErrorLog::ErrorNoCode("The update name \"" + name + "\" cannot name a folder; the update is skipped.", 0,
                              __FILE__, __LINE__);
        return Outcome::Skipped;
    }
    ErrorLog::Info("--- Starting installing update: " + name, __FILE__, __LINE__);
    Pause(500);
    system.UpdateProgress = 0.0f;
    system.SetUpdateTexts(system.GetUpdateDisplayName(), name, ToNarrow(info->destinationFile));

    UpdateWork work;
    work.InstallFolder = installFolder;
    work.StoredVersion = system.StoredVersion;
    const std::wstring scriptCache = info->destinationFolder + info->destinationFile + L".cache";
    if (!ExtractUpdate(info, sysadminInstall, work) || !ReadManifest(scriptCache, work) ||
        !LockUpdateFiles(system, work) || !ApplyJournalled(system, name, info, work))
        return Outcome::Failed;
    // Written again so that its estimated size counts the finished tree, without the backups.
    system.WriteRegistryEntry(installFolder, system.GetIncludeSubversion());

    FinishUpdate(system, name, info, scriptCache, work, sysadminInstall);
    Pause(500);
    return Outcome::Installed;
}

bool RunUpdateInstallation(CoreSystem& system, bool sysadminInstall)
{
    const std::wstring installFolder = EnsureTrailingBackslash(
        system.ExecutableFolder.empty() ? system.GetModuleDir() : RemoveTrailingBackslash(system.ExecutableFolder));
    if (!system.ReadUninstallData(RemoveTrailingBackslash(installFolder)))
    {
        ErrorLog::Error("Uninstall .dat parsing failed", LogCode::UninstallDataUnreadable, LastErrorNumber(), __FILE__,
                        __LINE__);
        return false;
    }
    // An update interrupted earlier is rolled back or finished before anything else changes.
    if (!RecoverInterruptedUpdate(system, installFolder))
    {
        ErrorLog::Error("An interrupted update could not be undone; run the restore first.", LogCode::UpdateNotStarted,
                        LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    RemoveStaleUpdateTemporaries(installFolder);
    system.UpdatesFolder = GetCommonAppDataFolder() + CoreDownload::GetUpdaterFolderName() +
                           ToWide(system.ProductArgument);
    system.UpdatesDone = 0;
    system.UpdatesTotal = 0;
    system.UpdateProgress = 0.0f;
    if (sysadminInstall)
    {
        const std::shared_ptr<UninstallData> data = system.Uninstall;
        const std::vector<std::string> parts = SplitNarrow(ToNarrow(data->Version), ".");
        if (parts.size() < 3)
            return false;
        const std::string shortMajor = EraseFirstNarrow(parts[0], "20");
        system.ProductArgument = "orv" + shortMajor + ProductTypeWord(data->Product);
        system.VersionArgument = shortMajor + "." + parts[1] + "." + parts[2];
        system.UpdatesFolder = system.SysadminUpdatePath;
    }
    const UpdateMap updates = CoreDownload::GetInstance()->GetVerifiedUpdates();
    if (updates.empty())
    {
        ErrorLog::Error("No updates available to install! Check log.", LogCode::NoUpdatesToInstall, LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
    system.UpdatesTotal = static_cast<std::int32_t>(updates.size());
    for (const auto& [name, info] : updates)
    {
        if (!info)
        {
            ErrorLog::ErrorNoCode("Update information is missing! Cannot continue installation!", LogNumber::UpdateInformationMissing, __FILE__,
                                  __LINE__);
            return false;
        }
        const Outcome outcome = InstallOne(system, name, info, installFolder, sysadminInstall);
        if (outcome == Outcome::Skipped)
            continue;
        if (outcome != Outcome::Installed)
            return false;
        if (system.SingleUpdate)
            break;
    }
    Pause(500);
    system.InstallationFinished = true;
    return true;
}
} // namespace

// ---- the task ----

bool CoreSystem::UpdateInstallThread(CoreSystem* system, bool sysadminInstall)
{
    try
    {
        return RunUpdateInstallation(*system, sysadminInstall);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), LastErrorNumber(), __FILE__, __LINE__);
        ErrorLog::Error("Installation update has failed. Check log.", LogCode::UpdateInstallFailed, LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
}

// ---- shortcuts and status.ini ----

void CoreSystem::CreateShortcuts(bool desktop) { CreateShortcuts(GetInstallFolder(), desktop); }

void CoreSystem::CreateShortcuts(const std::wstring& folder, bool desktop)
{
    const std::wstring target = folder + L"\\" + ExecutableName;
    const std::wstring startMenu = GetStartMenuFolder();
    CreateDirectories(startMenu);
    const std::wstring name = GetDisplayName({.WithProductWord = GetProductType() == STUDENT, .WithCustomBuildName = true});
    auto id = AppUserModelIds.find(GetProductType());
    if (id == AppUserModelIds.end())
        id = AppUserModelIds.find(COMMERCIAL);
    const std::wstring appUserModelId = id == AppUserModelIds.end() ? std::wstring() : ToWide(id->second);
    const wchar_t* linkId = appUserModelId.empty() ? nullptr : appUserModelId.c_str();
    const std::wstring startLink = startMenu + L"\\" + name + L".lnk";
    CreateShortcut(target.c_str(), nullptr, startLink.c_str(), nullptr, 0, folder.c_str(), nullptr, 0, linkId);
    if (desktop)
    {
        const std::wstring desktopLink = GetDesktopFolder() + L"\\" + name + L".lnk";
        CreateShortcut(target.c_str(), nullptr, desktopLink.c_str(), nullptr, 0, folder.c_str(), nullptr, 0, linkId);
    }
}
