// The journal of an update in progress, and the roll-back and finish of an
// interrupted update that it allows.
#include "CoreSystems/Tasks/UpdateJournal.h"

#include "CoreSystems/Tasks/CoreRegistry.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "DownloadSystem/FileSystem.h"
#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "Platform/TestKillPoint.h"
#include "System/Crc32.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/RelativePath.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

namespace
{
// Appended to the whole file name: "core.dll" is kept as "core.dll.backup". Roll-back, finish and
// the search for stale temporaries all build on this one suffix.
const std::wstring BackupExtension = L".backup";
const std::wstring ExecutableName = L"Orvane.exe";

std::wstring Folder(const std::wstring& installFolder) { return EnsureTrailingBackslash(installFolder); }

bool IsExecutable(const std::wstring& relative) { return GetFileName(relative) == ExecutableName; }

// Starts from an explicit array because a default JSON value is null: an empty list must be
// written as [], or ReadTexts would refuse the journal.
nlohmann::json Texts(const std::vector<std::wstring>& items)
{
    nlohmann::json array = nlohmann::json::array();
    for (const std::wstring& item : items)
        array.push_back(ToNarrow(item));
    return array;
}

// Appends to items without clearing them, and on a bad element leaves those already read.
// ReadUpdateJournal therefore resets the journal first and treats false as a broken one.
bool ReadTexts(const nlohmann::json& root, const char* key, std::vector<std::wstring>& items)
{
    const auto found = root.find(key);
    if (found == root.end() || !found->is_array())
        return false;
    for (const auto& item : *found)
    {
        if (!item.is_string())
            return false;
        items.push_back(ToWide(item.get<std::string>()));
    }
    return true;
}

// A missing member or one of another type reads as empty text, so such a field does not make the
// journal unusable.
std::wstring Text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? ToWide(found->get<std::string>()) : std::wstring();
}

// A missing member, a negative number, a fraction or a number in quotes reads as 0.
std::uint32_t Number(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<std::uint32_t>() : 0;
}

// The member names must match those in EntriesFrom. A field added to RegEntries needs a line in
// both, or a roll-back would write it back as empty or 0.
nlohmann::json EntriesJson(const RegEntries& e)
{
    return {{"InstallLocation", ToNarrow(e.InstallLocation)},
            {"DisplayName", ToNarrow(e.DisplayName)},
            {"DisplayVersion", ToNarrow(e.DisplayVersion)},
            {"DisplayIcon", ToNarrow(e.DisplayIcon)},
            {"Publisher", ToNarrow(e.Publisher)},
            {"UninstallString", ToNarrow(e.UninstallString)},
            {"InstallDate", ToNarrow(e.InstallDate)},
            {"QuietUninstallString", ToNarrow(e.QuietUninstallString)},
            {"URLInfoAbout", ToNarrow(e.URLInfoAbout)},
            {"URLUpdateInfo", ToNarrow(e.URLUpdateInfo)},
            {"HelpLink", ToNarrow(e.HelpLink)},
            {"NoModify", e.NoModify},
            {"NoRepair", e.NoRepair},
            {"EstimatedSize", e.EstimatedSize},
            {"MajorVersion", e.MajorVersion},
            {"MinorVersion", e.MinorVersion}};
}

RegEntries EntriesFrom(const nlohmann::json& o)
{
    RegEntries e;
    e.InstallLocation = Text(o, "InstallLocation");
    e.DisplayName = Text(o, "DisplayName");
    e.DisplayVersion = Text(o, "DisplayVersion");
    e.DisplayIcon = Text(o, "DisplayIcon");
    e.Publisher = Text(o, "Publisher");
    e.UninstallString = Text(o, "UninstallString");
    e.InstallDate = Text(o, "InstallDate");
    e.QuietUninstallString = Text(o, "QuietUninstallString");
    e.URLInfoAbout = Text(o, "URLInfoAbout");
    e.URLUpdateInfo = Text(o, "URLUpdateInfo");
    e.HelpLink = Text(o, "HelpLink");
    e.NoModify = Number(o, "NoModify");
    e.NoRepair = Number(o, "NoRepair");
    e.EstimatedSize = Number(o, "EstimatedSize");
    e.MajorVersion = Number(o, "MajorVersion");
    e.MinorVersion = Number(o, "MinorVersion");
    return e;
}

// "<leaf>.tmpXXXXXXXX" or "<leaf>.backup.tmpXXXXXXXX": the temporaries this road writes beside a file.
bool IsTemporaryName(const std::wstring& name, const std::wstring& leaf)
{
    return IsTemporaryOf(name, leaf) || IsTemporaryOf(name, leaf + BackupExtension);
}

// Looks only in the target's own folder and only at regular files. It is a best effort: a folder
// that cannot be listed or a file that cannot be removed is not reported to the caller.
void RemoveTemporariesOf(const std::wstring& target)
{
    const std::wstring folder = GetParentPath(target);
    const std::wstring leaf = GetFileName(target);
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(folder, &entries))
        return;
    for (const Platform::FolderEntry& entry : entries)
        if (entry.Kind == Platform::PathKind::RegularFile && IsTemporaryName(entry.Name, leaf))
            RemoveFile(folder + L"\\" + entry.Name);
}

// Compares length and CRC-32 instead of each byte. The FileExists tests keep a missing file from
// passing for an empty one.
bool SameContent(const std::wstring& a, const std::wstring& b)
{
    const std::vector<std::uint8_t> left = ReadFileBytes(a);
    const std::vector<std::uint8_t> right = ReadFileBytes(b);
    return FileExists(a) && FileExists(b) && left.size() == right.size() &&
           ComputeCrc32(left.data(), left.size(), 0) == ComputeCrc32(right.data(), right.size(), 0);
}

// A backup renamed over its file, which needs no room; a copy only when the
// rename is refused.
bool PutBack(const std::wstring& target)
{
    const std::wstring backup = target + BackupExtension;
    // Windows refuses to replace a read-only file, so the attribute goes first.
    if (FileExists(target))
        ClearReadOnlyAttribute(target);
    const bool renamed = FileExists(target) ? Platform::ReplaceFileWith(backup, target)
                                            : Platform::MoveFileNoReplace(backup, target);
    if (renamed)
        return true;
    // The outcome of the copy is judged by comparing the two files. The backup is deleted only
    // after they match, as until then it is the only sure copy of the old content.
    CopyFileTo(backup, target, true);
    return SameContent(backup, target) && RemoveFile(backup);
}
// The held Orvane.exe cannot be renamed over: its old bytes go back through the lock.
bool PutBackThroughLock(const std::wstring& target, Platform::Handle lock)
{
    // Nothing read counts as a failure, so the held executable is not emptied when its backup
    // gives no bytes.
    const std::vector<std::uint8_t> old = ReadFileBytes(target + BackupExtension);
    if (old.empty() || !ReplaceFileContents(lock, old))
        return false;
    // Reads back through the same handle and compares length and CRC-32 before the backup goes. A
    // mismatch keeps the backup for another try.
    const std::vector<std::uint8_t> now = ReadAllFromHandle(lock);
    const bool same = now.size() == old.size() &&
                      ComputeCrc32(now.data(), now.size(), 0) == ComputeCrc32(old.data(), old.size(), 0);
    return same && RemoveFile(target + BackupExtension);
}
} // namespace

std::wstring UpdateJournalPath(const std::wstring& installFolder)
{
    return Folder(installFolder) + L"update000.journal";
}

bool WriteUpdateJournal(const std::wstring& installFolder, const UpdateJournal& journal)
{
    // ReadUpdateJournal looks these names up again. The three lists must be present there, while
    // the other members fall back to empty, and any phase except "committed" counts as not
    // committed.
    nlohmann::json root = {{"name", journal.Name},
                           {"from", ToNarrow(journal.FromVersion)},
                           {"to", ToNarrow(journal.ToVersion)},
                           {"phase", journal.Committed ? "committed" : "apply"},
                           {"added", Texts(journal.Added)},
                           {"backed", Texts(journal.Backed)},
                           {"newFolders", Texts(journal.NewFolders)},
                           {"oldKey", ToNarrow(journal.OldKey)},
                           {"newKey", ToNarrow(journal.NewKey)}};
    // Left out when there was no entry before the update; the absence of the member is what tells
    // the reader so.
    if (journal.HadOldEntries)
        root["oldEntries"] = EntriesJson(journal.OldEntries);
    if (WriteTextFileFlushed(UpdateJournalPath(installFolder), root.dump(1)))
        return true;
    ErrorLog::ErrorNoCodeW(L"Unable to write the update journal " + UpdateJournalPath(installFolder),
                           Platform::LastErrorNumber(), __FILE__, __LINE__);
    return false;
}

JournalState ReadUpdateJournal(const std::wstring& installFolder, UpdateJournal& journal)
{
    const std::wstring path = UpdateJournalPath(installFolder);
    if (!FileExists(path))
        return JournalState::None;
    // Only a journal that exists resets the caller's object; with JournalState::None it stays as
    // it was passed in.
    journal = UpdateJournal();
    // With exceptions turned off, text that is not JSON gives a discarded value. That is not an
    // object, so the test below reports it as broken.
    const nlohmann::json root = nlohmann::json::parse(ReadFileText(path), nullptr, false);
    const auto broken = [&](const std::wstring& why) {
        ErrorLog::ErrorNoCodeW(L"The journal of an interrupted update cannot be used (" + why + L"): " + path, 0,
                               __FILE__, __LINE__);
        return JournalState::Broken;
    };
    if (!root.is_object() || !ReadTexts(root, "added", journal.Added) ||
        !ReadTexts(root, "backed", journal.Backed) || !ReadTexts(root, "newFolders", journal.NewFolders))
        return broken(L"not a journal");
    journal.Name = ToNarrow(Text(root, "name"));
    journal.FromVersion = Text(root, "from");
    journal.ToVersion = Text(root, "to");
    journal.Committed = Text(root, "phase") == L"committed";
    journal.OldKey = Text(root, "oldKey");
    journal.NewKey = Text(root, "newKey");
    const auto entries = root.find("oldEntries");
    journal.HadOldEntries = entries != root.end() && entries->is_object();
    if (journal.HadOldEntries)
        journal.OldEntries = EntriesFrom(*entries);
    // The paths are later joined to the installation folder for renaming and deleting, so each
    // must be plainly relative and pass through no folder link. One bad path refuses the whole
    // journal before anything is touched.
    for (const auto* list : {&journal.Added, &journal.Backed, &journal.NewFolders})
        for (const std::wstring& item : *list)
            if (!IsPlainRelativePath(item) || FolderLinkOnTheWay(installFolder, item))
                return broken(L"a path outside the folder: " + item);
    return JournalState::Read;
}

// Works in the order old files, added files, new folders, registry, and goes on after a failure so
// that as much as possible is put back. It can be repeated: a file already restored has no backup
// left and is passed over, and an added file already gone is no failure.
bool RollBackJournal(const std::wstring& installFolder, const UpdateJournal& journal, bool skipExecutable,
                     Platform::Handle executableLock)
{
    const std::wstring folder = Folder(installFolder);
    bool whole = true;
    for (const std::wstring& item : journal.Backed)
    {
        const std::wstring target = folder + item;
        // Passed over before the clean-up below as well, so the temporaries of the executable also
        // stay for the caller.
        if (skipExecutable && IsExecutable(item))
            continue;
        // No backup: the update never reached this file, it still holds the old bytes.
        const bool held = executableLock && IsExecutable(item);
        const auto putBack = [&] { return held ? PutBackThroughLock(target, executableLock) : PutBack(target); };
        // The backup is looked for first, so a file without one is neither changed nor counted as
        // a failure.
        if (FileExists(target + BackupExtension) && !putBack())
        {
            ErrorLog::ErrorNoCodeW(L"Failed to restore file from update: " + target, LogNumber::UpdateFileNotRestored, __FILE__, __LINE__);
            whole = false;
        }
        // Runs after a failed restore too. The backup itself does not have the name of a temporary
        // and so stays.
        RemoveTemporariesOf(target);
    }
    for (const std::wstring& item : journal.Added)
    {
        const std::wstring target = folder + item;
        // The journal is written before the first change, so an added file may never have been
        // created.
        if (FileExists(target))
        {
            ClearReadOnlyAttribute(target);
            if (!RemoveFile(target))
            {
                ErrorLog::WinErrorW(L"Failed to delete file from update: " + target, LogNumber::UpdateAddedFileNotDeleted, __FILE__, __LINE__);
                whole = false;
            }
        }
        RemoveTemporariesOf(target);
    }
    // The list runs from the deepest folder up: "a\b" must be gone before "a" can be found empty.
    // A folder that holds anything else stays, and that does not make the roll-back fail.
    for (const std::wstring& item : journal.NewFolders)
        if (DirectoryExists(folder + item) && IsFolderEmpty(folder + item))
            RemoveFolder(folder + item, false);

    // The key of the old build back as it was: a new one of another name goes.
    if (!journal.NewKey.empty() && journal.NewKey != journal.OldKey)
        CoreRegistry::GetInstance()->DeleteEntries(1, &journal.NewKey);
    // Without saved entries nothing is written, as there is no old state to return to. An
    // unchanged key name was not deleted above and is simply written over with the old values.
    if (journal.HadOldEntries && !CoreRegistry::GetInstance()->WriteEntries(1, &journal.OldKey, &journal.OldEntries))
    {
        ErrorLog::ErrorNoCodeW(L"Unable to put back the registry entry " + journal.OldKey, 0, __FILE__, __LINE__);
        whole = false;
    }
    return whole;
}

// Clears away what only a roll-back would need, so it must not run before the update has
// committed. It reports no failures, and files already removed by an interrupted earlier call do
// no harm.
void FinishJournal(const std::wstring& installFolder, const UpdateJournal& journal)
{
    const std::wstring folder = Folder(installFolder);
    // When both names are equal the key already holds the new build's entry and must stay.
    if (!journal.OldKey.empty() && journal.OldKey != journal.NewKey)
        CoreRegistry::GetInstance()->DeleteEntries(1, &journal.OldKey);
    for (const std::wstring& item : journal.Backed)
    {
        const std::wstring target = folder + item;
        RemoveFile(target + BackupExtension);
        RemoveTemporariesOf(target);
        // A deleted file's folder goes with its backup when nothing else is left in it.
        const std::wstring parent = GetParentPath(target);
        // A path without a separator, such as "readme.txt", lies in the installation folder
        // itself, which must not be removed. For "docs\old.txt" the folder "docs" goes once it is
        // empty; folders above it are left alone.
        if (!FileExists(target) && item.find_first_of(L"\\/") != std::wstring::npos && IsFolderEmpty(parent))
            RemoveFolder(parent, false);
        // A process stopped here leaves some backups removed and others not. The journal is still
        // on the disk, so the next recovery finishes the rest.
        Platform::KillPoint("update.backup-removed");
    }
}

bool JournalCommitted(CoreSystem& system, const std::wstring& installFolder, const UpdateJournal& journal)
{
    if (journal.Committed)
        return true;
    // With equal versions the number in uninstall000.dat cannot tell the old build from the new
    // one, so only the flag counts.
    if (journal.FromVersion == journal.ToVersion)
        return false;
    // Read afresh: the file on the disk decides, not what this run read earlier.
    system.Uninstall = nullptr;
    // The freshly read data stays in system.Uninstall for later users. If it cannot be read, the
    // update counts as not committed and is rolled back.
    return system.ReadUninstallData(RemoveTrailingBackslash(installFolder)) && system.Uninstall &&
           system.Uninstall->Version == journal.ToVersion;
}

// Decides between finishing and rolling back by JournalCommitted. The journal goes last, so a run
// stopped halfway finds it again and repeats the same work.
bool RecoverInterruptedUpdate(CoreSystem& system, const std::wstring& installFolder)
{
    UpdateJournal journal;
    switch (ReadUpdateJournal(installFolder, journal))
    {
    case JournalState::None:
        return true;
    case JournalState::Broken:
        // Nothing is changed and the journal stays, since its lists cannot be relied on in either
        // direction.
        return false;
    case JournalState::Read:
        break;
    }
    if (JournalCommitted(system, installFolder, journal))
    {
        ErrorLog::Info("Finishing the interrupted update " + journal.Name + ": it had committed.", __FILE__, __LINE__);
        FinishJournal(installFolder, journal);
    }
    else
    {
        ErrorLog::Info("Rolling back the interrupted update " + journal.Name + ".", __FILE__, __LINE__);
        // The executable is included here; if this process holds it, ProductLock is the handle
        // through which its old bytes return. On failure the journal must stay, as it names the
        // files still to be put back.
        if (!RollBackJournal(installFolder, journal, false, system.ProductLock))
            return false;
    }
    RemoveFile(UpdateJournalPath(installFolder));
    return true;
}

void RemoveStaleUpdateTemporaries(const std::wstring& installFolder)
{
    const std::wstring folder = RemoveTrailingBackslash(installFolder);
    for (const std::wstring& path : ListFilesRecursive(folder, {}))
    {
        const std::wstring name = GetFileName(path);
        // The last match splits the name: in "core.dll.backup.tmp1A2B3C4D" it lies at 8, which
        // gives the leaf "core.dll" to check against. A match at 0 would leave no file name and is
        // refused.
        const std::size_t at = name.rfind(BackupExtension + L".tmp");
        const bool backupCopy = at != std::wstring::npos && at > 0 && IsTemporaryName(name, name.substr(0, at));
        // The journal's and uninstall000.dat's own temporaries lie beside them.
        const bool bookkeeping =
            GetParentPath(path) == folder &&
            (IsTemporaryName(name, L"update000.journal") || IsTemporaryName(name, L"uninstall000.dat"));
        // A plain "core.dll.tmp1A2B3C4D" meets neither test and stays. The bookkeeping names count
        // only directly in the installation folder, not in its subfolders.
        if ((backupCopy || bookkeeping) && IsUnownedTemporary(path))
        {
            ErrorLog::InfoW(L"Removing a stale temporary copy: " + path, __FILE__, __LINE__);
            RemoveFile(path);
        }
    }
}
