// The installation task: the setup archive beside the executable extracted
// into the installation folder, every archived item checked, uninstall000.dat,
// the installer copies, the install scripts, the shortcuts and the Uninstall
// registry entry; and the listing of the setup archive that comes before it.
#include "CoreSystems/CoreSystem.h"

#include "CoreSystems/Core7z.h"
#include "CoreSystems/CoreDownload.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"

#include <exception>
#include <vector>

namespace
{
// What must remain free on the installation's volume once the files are out.
constexpr std::uint64_t RequiredFreeBytes = 104857600;

using Platform::LastErrorNumber;

// Lets a failed step log and return in one statement. The system's last error is read here, so
// call it directly after the failing step; file and line are passed in so that the log names the
// caller's place.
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
        : folder(folder), missing(missing)
    {
    }

    // Appends to the shared list, so the folder call and the file call add up to one result. The
    // flag picks the test: a path counts as present only if it exists as the expected kind.
    void operator()(const std::vector<std::wstring>& relativePaths, bool files)
    {
        for (const std::wstring& relative : relativePaths)
        {
            const std::wstring path = folder + L"\\" + relative;
            if (!(files ? FileExists(path) : DirectoryExists(path)))
                missing.push_back(path);
        }
    }

private:
    // Both are references: the folder text and the list must outlive this object.
    const std::wstring& folder;
    std::vector<std::wstring>& missing;
};

// Runs the steps in a fixed order: check the sources and the target, extract, verify, then
// register the installation. Verification comes before the uninstall data, shortcuts and registry
// entry, so an incomplete extraction is not registered.
bool RunInstallation(CoreSystem& system)
{
    // Set back to true only after the last step, so every failed return leaves it false.
    system.InstallationFinished = false;
    // The archive and cache are found by the running executable's own name: with the base name
    // Setup in D:\Kit they are D:\Kit\Setup.001 and D:\Kit\Setup.cache.
    const std::wstring exeFolder = EnsureTrailingBackslash(system.GetModuleDir());
    const std::wstring baseName = system.GetExeBaseName();
    const std::wstring setupArchive = exeFolder + baseName + L".001";
    const std::wstring cache = exeFolder + baseName + L".cache";
    const std::wstring folder = RemoveTrailingBackslash(system.GetInstallFolder());
    const std::wstring probeFile = folder + L"\\_orvane12345.txt";
    const std::wstring probeFolder = folder + L"\\_orvane12345";

    if (!FileExists(setupArchive))
        return Fail("Installation .001 file not found!", 10450, __FILE__, __LINE__);
    if (!FileExists(cache))
        return Fail("Installation cacheFile not found!", 10456, __FILE__, __LINE__);

    // A folder that exists already must take a new file and a new folder.
    if (DirectoryExists(folder))
    {
        if (!CreateEmptyFile(probeFile))
            return Fail("Installation file is not accessible!", 10472, __FILE__, __LINE__);
        if (!CreateDirectories(probeFolder))
            return Fail("Installation folder is not accessible!", 10479, __FILE__, __LINE__);
        // The probes have done their work and must not stay behind in the installation.
        RemoveFile(probeFile);
        RemoveFolder(probeFolder, false);
    }

    PathSet files;
    PathSet folders;
    std::wstring errorText;
    const std::shared_ptr<Core7z> archive = Core7z::GetInstance();
    // Fills files and folders with what was extracted; the uninstall data is written from these
    // two sets. A cancelled extraction also returns false, so the cancel request is asked for to
    // log it under its own code.
    if (!archive->ExtractFile(setupArchive, folder, SetupArchivePassword, files, folders, errorText))
    {
        if (archive->IsCancelRequested())
            return Fail("Installation is cancelled!", 10546, __FILE__, __LINE__);
        return Fail("Extracting installation files has failed.", 10544, __FILE__, __LINE__);
    }

    // The volume that holds the installation, whatever its letter.
    std::uint64_t available = 0, capacity = 0, free = 0;
    GetDiskSpace(folder, available, capacity, free);

    std::vector<std::wstring> missing;
    VerifyInstalledItems verify(folder, missing);
    // The expected items come from ReadArchiveInfo, not from the extraction. It must have listed
    // the archive before this task, as empty lists would leave nothing to check.
    verify(system.ArchiveFolders, false);
    verify(system.ArchiveFiles, true);
    if (!missing.empty())
        return Fail("Not all installation files or folders are installed correctly.", 10529, __FILE__, __LINE__);
    // Measured after extraction, so the files' own size is already taken off. The limit is 100 *
    // 1024 * 1024 bytes, and exactly that much still passes.
    if (available < RequiredFreeBytes)
        return Fail("Not enough disk space available.", 10513, __FILE__, __LINE__);

    CoreDownload::GetInstance()->DeleteUpdateIniFiles();
    system.WriteUninstallData(folder, files, folders);

    // Each copy of the executable gets a cache with the same base name, because a run looks for
    // its cache by its own name: uninstall000.exe finds uninstall000.cache.
    const std::wstring running = GetModulePath();
    CopyFileTo(cache, folder + L"\\uninstall000.cache", true);
    CopyFileTo(running, folder + L"\\uninstall000.exe", true);
    CopyFileTo(cache, folder + L"\\update000.cache", true);
    CopyFileTo(running, folder + L"\\update000.exe", true);

    system.RunScripts(system.GetProductType(), 0, L"\\Various");

    system.CreateShortcuts(folder, true);

    system.WriteRegistryEntry(folder, system.IncludeSubversion);
    RemoveFolder(system.GetTempFolder(), true);
    system.InstallationFinished = true;
    return true;
}
} // namespace

// Turns a standard exception from any step into a logged failure and a false result, so it does
// not leave the task body. Two entries are written: the exception's text, then the general code
// 10586.
bool CoreSystem::InstallThread(CoreSystem* system)
{
    try
    {
        return RunInstallation(*system);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), LastErrorNumber(), __FILE__, __LINE__);
        return Fail("Installation has failed. Check log.", 10586, __FILE__, __LINE__);
    }
}

// Lists the archive once. After a success later calls return at once; after a failure the flag
// stays false and the next call tries again.
void CoreSystem::ReadArchiveInfo()
{
    if (ArchiveListed)
        return;
    const std::wstring setupArchive = GetModuleDir() + L"\\" + GetExeBaseName() + L".001";
    ArchiveListed = Core7z::GetInstance()->GetArchiveInfo(setupArchive, SetupArchivePassword, ArchiveFiles,
                                                          ArchiveFolders, ArchiveFolderCount, ArchiveFileCount,
                                                          ArchivePackedSize, ArchiveUnpackedSize);
}

// An archive that lists a single file or none is refused, as is a missing cache.
bool CoreSystem::CheckInstallerFiles()
{
    ReadArchiveInfo();
    return ArchiveFileCount > 1 && FileExists(GetCachePath());
}

// The Programs folder shared by all users: C:\ProgramData gives
// C:\ProgramData\Microsoft\Windows\Start Menu\Programs.
std::wstring CoreSystem::GetStartMenuFolder()
{
    return EnsureTrailingBackslash(GetCommonAppDataFolder()) + L"Microsoft\\Windows\\Start Menu\\Programs";
}
