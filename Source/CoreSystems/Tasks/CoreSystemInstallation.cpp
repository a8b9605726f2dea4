// The installation task: the setup archive beside the executable extracted
// into the installation folder, every archived item checked, uninstall000.dat,
// the installer copies, the install scripts, the shortcuts and the Uninstall
// registry entry; and the listing of the setup archive that comes before it.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Download/CoreDownload.h"
#include "Platform/CreationModes.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/LogCodes.h"
#include "System/PathSet.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace
{
// What must remain free on the installation's volume once the files are out.
constexpr std::uint64_t RequiredFreeBytes = 104857600;

using Platform::LastErrorNumber;

bool Fail(const char* message, std::int32_t code, const char* file, std::int32_t line)
{
    ErrorLog::Error(message, code, LastErrorNumber(), file, line);
    return false;
}

// Checks archived items below one installation folder and collects the ones missing.
class VerifyInstalledItems
{
public:
    VerifyInstalledItems(const std::wstring& folder, std::vector<std::wstring>& missing)
        : Folder(folder), Missing(missing)
    {
    }

    void operator()(const std::vector<std::wstring>& relativePaths, bool files)
    {
        for (const std::wstring& relative : relativePaths)
        {
            const std::wstring path = Folder + L"\\" + relative;
            if (!(files ? FileExists(path) : DirectoryExists(path)))
                Missing.push_back(path);
        }
    }

private:
    const std::wstring& Folder;
    std::vector<std::wstring>& Missing;
};

// The nearest of the folder and its parents that exists now.
std::wstring ExistingAncestor(const std::wstring& folder)
{
    std::wstring current = folder;
    while (!current.empty() && !DirectoryExists(current))
    {
        const std::wstring parent = RemoveTrailingBackslash(GetParentPath(current));
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

// What a failed run made goes again: the extracted items (the product
// executable too), the files written after them, and the folders that the
// run created up to the one that was there before. Nothing else is touched.
class InstallationUndo
{
public:
    // Notes which of the archive's folders are there before the extraction.
    InstallationUndo(CoreSystem& system, const std::wstring& folder, const std::vector<std::wstring>& archiveFolders)
        : System(system), Folder(folder), Existed(ExistingAncestor(folder))
    {
        for (const std::wstring& relative : archiveFolders)
            if (DirectoryExists(folder + L"\\" + relative))
                FoldersBefore.insert(relative);
    }

    void Extracted(const PathSet& extractedFiles, const PathSet& extractedFolders)
    {
        Files = extractedFiles;
        Folders = extractedFolders;
    }
    void Written(const std::wstring& path) { WrittenPaths.push_back(path); }

    // Logs the failure, then undoes what the run made; false.
    bool Fail(const char* message, std::int32_t code, const char* file, std::int32_t line)
    {
        ::Fail(message, code, file, line);
        Run();
        return false;
    }

    void Run()
    {
        for (const std::wstring& path : WrittenPaths)
            RemoveFile(path);
        if (Files.count(L"Orvane.exe"))
            RemoveFile(Folder + L"\\Orvane.exe");
        System.DeleteInstalledFiles(Folder, Files, Folders, nullptr);
        // Deepest first, so that a parent is empty when its turn comes.
        std::vector<std::wstring> made;
        for (const std::wstring& relative : Folders)
            if (!FoldersBefore.count(relative))
                made.push_back(relative);
        std::sort(made.begin(), made.end(),
                  [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
        for (const std::wstring& relative : made)
        {
            const std::wstring path = Folder + L"\\" + relative;
            if (DirectoryExists(path) && IsFolderEmpty(path))
                RemoveFolder(path, false);
        }
        for (std::wstring current = Folder; !current.empty() && !PathsEquivalent(current, Existed);)
        {
            if (!DirectoryExists(current) || !IsFolderEmpty(current) || !RemoveFolder(current, false))
                break;
            const std::wstring parent = RemoveTrailingBackslash(GetParentPath(current));
            if (parent == current)
                break;
            current = parent;
        }
    }

private:
    CoreSystem& System;
    const std::wstring Folder;
    const std::wstring Existed;
    PathSet FoldersBefore;
    PathSet Files;
    PathSet Folders;
    std::vector<std::wstring> WrittenPaths;
};

// The setup archive and its cache are beside the executable, and the cache opens.
bool CheckSetupFiles(CoreSystem& system, const std::wstring& setupArchive, const std::wstring& cache)
{
    if (!FileExists(setupArchive))
        return Fail("Installation .001 file not found!", LogCode::ArchiveMissing, __FILE__, __LINE__);
    if (!FileExists(cache))
        return Fail("Installation cacheFile not found!", LogCode::CacheUnusable, __FILE__, __LINE__);
    // The cache becomes uninstall000.cache: one that cannot be opened would
    // make an installation that cannot be uninstalled.
    if (!system.CanOpenCache())
        return Fail("Installation cacheFile cannot be opened (damaged, or made with another password)!",
                    LogCode::CacheUnusable, __FILE__, __LINE__);
    return true;
}

// A folder that exists already must take a new file and a new folder.
bool ProbeInstallFolder(const std::wstring& folder)
{
    if (!DirectoryExists(folder))
        return true;
    const std::wstring probeFile = folder + L"\\_orvane12345.txt";
    const std::wstring probeFolder = folder + L"\\_orvane12345";
    if (!CreateEmptyFile(probeFile))
        return Fail("Installation file is not accessible!", LogCode::InstallFileInaccessible, __FILE__, __LINE__);
    if (!CreateDirectories(probeFolder))
        return Fail("Installation folder is not accessible!", LogCode::InstallFolderInaccessible, __FILE__, __LINE__);
    RemoveFile(probeFile);
    RemoveFolder(probeFolder, false);
    return true;
}

// The setup archive out into the folder; the undo learns what it wrote.
bool ExtractSetupArchive(const std::wstring& setupArchive, const std::wstring& folder, InstallationUndo& undo,
                         PathSet& files, PathSet& folders)
{
    std::wstring errorText;
    const std::shared_ptr<Core7z> archive = Core7z::GetInstance();
    const bool extracted = archive->ExtractFile(setupArchive, folder, SetupArchivePassword, files, folders, errorText);
    undo.Extracted(files, folders);
    if (extracted)
        return true;
    // A cancelled extraction has removed its own files already.
    if (archive->IsCancelRequested())
        return Fail("Installation is cancelled!", LogCode::InstallCancelled, __FILE__, __LINE__);
    if (!errorText.empty())
        ErrorLog::ErrorNoCodeW(errorText, 0, __FILE__, __LINE__);
    return undo.Fail("Extracting installation files has failed.", LogCode::InstallStepFailed, __FILE__, __LINE__);
}

// Every archived item is there and the volume keeps its reserve.
bool VerifyExtraction(CoreSystem& system, const std::wstring& folder, InstallationUndo& undo)
{
    // The volume that holds the installation, whatever its letter.
    std::uint64_t available = 0, capacity = 0, free = 0;
    GetDiskSpace(folder, available, capacity, free);

    std::vector<std::wstring> missing;
    VerifyInstalledItems verify(folder, missing);
    verify(system.ArchiveFolders, false);
    verify(system.ArchiveFiles, true);
    if (!missing.empty())
        return undo.Fail("Not all installation files or folders are installed correctly.", LogCode::FilesIncomplete,
                         __FILE__, __LINE__);
    if (available < RequiredFreeBytes)
        return undo.Fail("Not enough disk space available.", LogCode::NotEnoughDiskSpace, __FILE__, __LINE__);
    return true;
}

// Without any of these the installation could not be uninstalled or updated.
bool CopyInstallerFiles(const std::wstring& folder, const std::wstring& cache, InstallationUndo& undo)
{
    const std::wstring running = GetModulePath();
    const std::pair<const std::wstring*, const wchar_t*> copies[] = {
        {&cache, L"uninstall000.cache"},
        {&running, L"uninstall000.exe"},
        {&cache, L"update000.cache"},
        {&running, L"update000.exe"},
    };
    for (const auto& [source, name] : copies)
    {
        const std::wstring target = folder + L"\\" + name;
        undo.Written(target);
        if (!CopyFileTo(*source, target, true))
        {
            ErrorLog::ErrorNoCodeW(L"Unable to copy " + *source + L" to " + target,
                                   static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
            return undo.Fail("Copying the installer files has failed.", LogCode::InstallStepFailed, __FILE__,
                             __LINE__);
        }
        // A copy keeps its source's mode; a cache others can write would feed the uninstall its scripts.
        Platform::SetExtractedMode(target);
    }
    return true;
}

bool RunInstallation(CoreSystem& system)
{
    system.InstallationFinished = false;
    const std::wstring exeFolder = EnsureTrailingBackslash(system.GetModuleDir());
    const std::wstring baseName = system.GetExeBaseName();
    const std::wstring setupArchive = exeFolder + baseName + L".001";
    const std::wstring cache = exeFolder + baseName + L".cache";
    const std::wstring folder = RemoveTrailingBackslash(system.GetInstallFolder());
    if (!CheckSetupFiles(system, setupArchive, cache) || !ProbeInstallFolder(folder))
        return false;

    InstallationUndo undo(system, folder, system.ArchiveFolders);
    PathSet files;
    PathSet folders;
    if (!ExtractSetupArchive(setupArchive, folder, undo, files, folders) || !VerifyExtraction(system, folder, undo))
        return false;

    CoreDownload::GetInstance()->DeleteUpdateIniFiles();
    undo.Written(folder + L"\\uninstall000.dat");
    if (!system.WriteUninstallData(folder, files, folders))
        return undo.Fail("Unable to write uninstall000.dat.", LogCode::InstallStepFailed, __FILE__, __LINE__);
    if (!CopyInstallerFiles(folder, cache, undo))
        return false;

    system.RunScripts(system.GetProductType(), 0, L"\\Various");

    system.CreateShortcuts(folder, true);

    system.WriteRegistryEntry(folder, system.IncludeSubversion);
    RemoveFolder(system.GetTempFolder(), true);
    system.InstallationFinished = true;
    return true;
}
} // namespace

bool CoreSystem::InstallThread(CoreSystem* system)
{
    try
    {
        return RunInstallation(*system);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), LastErrorNumber(), __FILE__, __LINE__);
        return Fail("Installation has failed. Check log.", LogCode::InstallFailed, __FILE__, __LINE__);
    }
}

void CoreSystem::ReadArchiveInfo()
{
    if (ArchiveListed)
        return;
    const std::wstring setupArchive = GetModuleDir() + L"\\" + GetExeBaseName() + L".001";
    ArchiveListed = Core7z::GetInstance()->GetArchiveInfo(setupArchive, SetupArchivePassword, ArchiveFiles,
                                                          ArchiveFolders, ArchiveFolderCount, ArchiveFileCount,
                                                          ArchivePackedSize, ArchiveUnpackedSize);
}

bool CoreSystem::CanOpenCache()
{
    std::vector<std::wstring> files, folders;
    std::uint64_t folderCount = 0, fileCount = 0, packed = 0, unpacked = 0;
    return Core7z::GetInstance()->GetArchiveInfo(GetCachePath(), GetCachePassword(SetupArchivePassword), files,
                                                 folders, folderCount, fileCount, packed, unpacked);
}

bool CoreSystem::CheckInstallerFiles()
{
    ReadArchiveInfo();
    return ArchiveFileCount > 1 && FileExists(GetCachePath());
}

std::wstring CoreSystem::GetStartMenuFolder()
{
    return EnsureTrailingBackslash(GetCommonAppDataFolder()) + L"Microsoft\\Windows\\Start Menu\\Programs";
}
