// The restore run: an interrupted update rolled back (or finished, once it had
// committed) through its journal; without a journal (an older build's update),
// the ".backup" copies of the files uninstall000.dat lists put back.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Tasks/UpdateJournal.h"

#include "DownloadSystem/FileSystem.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "System/Crc32.h"
#include "System/Elevation.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

#include <chrono>
#include <thread>

namespace
{
const std::wstring BackupExtension = L".backup";

// Only the trailing extension goes: a folder named "x.backup.d" stays in the path.
std::wstring RestoreTarget(const std::wstring& backup) { return backup.substr(0, backup.size() - BackupExtension.size()); }

// The copy is trusted only when the target now holds the backup's bytes.
bool SameContent(const std::wstring& a, const std::wstring& b)
{
    Platform::PathStatus first, second;
    if (!Platform::GetPathStatus(a, &first) || !Platform::GetPathStatus(b, &second) ||
        first.Kind != Platform::PathKind::RegularFile || second.Kind != Platform::PathKind::RegularFile ||
        first.Size != second.Size)
        return false;
    const std::vector<std::uint8_t> left = ReadFileBytes(a);
    const std::vector<std::uint8_t> right = ReadFileBytes(b);
    return left.size() == first.Size && right.size() == second.Size &&
           ComputeCrc32(left.data(), left.size(), 0) == ComputeCrc32(right.data(), right.size(), 0);
}

// The ".backup" copies of files the installation owns: a user's own "notes.txt.backup"
// beside an unlisted "notes.txt" is no copy of ours.
std::vector<std::wstring> OwnBackups(CoreSystem& system, const std::wstring& folder)
{
    std::vector<std::wstring> own;
    system.Uninstall = nullptr;
    if (!system.ReadUninstallData(folder) || !system.Uninstall)
        return own;
    const std::wstring prefix = EnsureTrailingBackslash(folder);
    for (const std::wstring& backup : ListFilesRecursive(folder, {".backup"}))
    {
        if (backup.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::wstring relative = RestoreTarget(backup).substr(prefix.size());
        for (wchar_t& c : relative)
            if (c == L'/')
                c = L'\\';
        if (system.Uninstall->Files.count(relative))
            own.push_back(backup);
    }
    return own;
}

bool RunRestore(CoreSystem& system)
{
    if (!IsAdmin())
    {
        ErrorLog::ErrorNoCode("Needs to be elevated to restore!", LogNumber::RestoreNeedsElevation, __FILE__, __LINE__);
        return false;
    }
    const std::wstring folder = system.GetRestoreFolder();
    if (FileExists(UpdateJournalPath(folder)))
    {
        const bool recovered = RecoverInterruptedUpdate(system, folder);
        RemoveStaleUpdateTemporaries(folder);
        if (!recovered)
        {
            ErrorLog::Error("Update restore has failed. Check log.", LogCode::RestoreFailed, 0, __FILE__, __LINE__);
            return false;
        }
    }
    else
    {
        RemoveStaleUpdateTemporaries(folder);
        const std::vector<std::wstring> backups = OwnBackups(system, folder);
        if (backups.empty())
        {
            ErrorLog::ErrorNoCode("No restore files found!", LogNumber::NoRestoreFiles, __FILE__, __LINE__);
            return false;
        }
        for (std::size_t i = 0; i < backups.size(); ++i)
        {
            const std::wstring& backup = backups[i];
            const std::wstring target = RestoreTarget(backup);
            ClearReadOnlyAttribute(target);
            CopyFileTo(backup, target, true);
            // A backup whose copy did not land stays for the next restore.
            if (SameContent(backup, target))
                RemoveFile(backup);
            system.RestoreProgress = static_cast<float>(i + 1) / static_cast<float>(backups.size());
        }
    }
    system.RestoreProgress = 1.0f;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<std::int64_t>(1000 * Platform::PlatformConfig::TimeScale())));
    return true;
}
} // namespace

std::wstring CoreSystem::GetRestoreFolder()
{
    return ExecutableFolder.empty() ? GetModuleDir() : RemoveTrailingBackslash(ExecutableFolder);
}

bool CoreSystem::RestoreThread(CoreSystem* system)
{
    try
    {
        return RunRestore(*system);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
        ErrorLog::Error("Update restore has failed. Check log.", LogCode::RestoreFailed,
                        static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
        return false;
    }
}
