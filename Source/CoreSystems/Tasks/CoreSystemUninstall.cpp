// The uninstall task: the uninstall scripts, the product executable, the
// shortcuts, every listed file and the registry entry, then the installer
// copies, the script folder, the caches, uninstall000.dat and the folders left empty.
#include "CoreSystems/Core/CoreSystem.h"

#include "Platform/LastError.h"
#include "Platform/TestKillPoint.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"

#include <exception>

namespace
{
using Platform::LastErrorNumber;

bool RemoveInstallation(CoreSystem& system, TaskProgress* progress)
{
    if (!system.HasRegistryEntry() && system.Mode != UNINSTALLER)
    {
        ErrorLog::Error("Registry not found, unable to start uninstall", LogCode::NoRegistryEntry, LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
    const std::wstring folder = RemoveTrailingBackslash(
        system.Mode == UNINSTALLER ? GetContainingFolder(GetModulePath()) : system.GetInstalledFolder());
    if (!system.ReadUninstallData(folder) || !system.Uninstall)
    {
        ErrorLog::Error("Uninstall .dat parsing failed", LogCode::UninstallDataUnreadable, LastErrorNumber(), __FILE__,
                        __LINE__);
        return false;
    }
    const std::shared_ptr<UninstallData> data = system.Uninstall;
    if (!system.RunScripts(data->Product, 1, L"\\Various\\Scripts"))
    {
        ErrorLog::Error("Uninstall script has failed, cannot continue.", LogCode::UninstallScriptFailed,
                        LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }

    // The listed files and the registry entry go before uninstall000.dat and
    // the caches: a run killed on the way can be finished by the next one,
    // which needs both to start.
    RemoveFile(folder + L"\\Orvane.exe");
    // The name the installation gave its shortcuts, and the longer one an
    // include-subversion release may carry from an update.
    const bool student = data->Product == STUDENT;
    const bool custom = !data->CustomBuildName.empty();
    std::vector<std::wstring> names = {system.GetDisplayName({.WithProductWord = student, .WithCustomBuildName = custom})};
    if (data->IncludeSubversion)
        names.push_back(system.GetDisplayName(
            {.WithMinor = true, .WithPatch = true, .WithProductWord = student, .WithCustomBuildName = custom}));
    for (const std::wstring& name : names)
    {
        RemoveFile(GetDesktopFolder() + L"\\" + name + L".lnk");
        RemoveFile(system.GetStartMenuFolder() + L"\\" + name + L".lnk");
    }

    try
    {
        system.DeleteInstalledFiles(folder, data->Files, data->Folders, progress);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), LastErrorNumber(), __FILE__, __LINE__);
    }
    system.DeleteRegistryEntry(data->IncludeSubversion);
    Platform::KillPoint("uninstall.registry");

    RemoveFile(folder + L"\\update000.exe");
    if (system.Mode != UNINSTALLER)
        RemoveFile(folder + L"\\uninstall000.exe");
    RemoveFolder(folder + L"\\Various\\Scripts", true);
    RemoveFile(folder + L"\\update000.cache");
    RemoveFile(folder + L"\\uninstall000.cache");
    RemoveFile(folder + L"\\uninstall000.dat");
    RemoveEmptyFolders(folder);
    system.UninstallFinished = true;
    return true;
}
} // namespace

bool CoreSystem::UninstallThread(CoreSystem* system, TaskProgress* progress)
{
    bool result = false;
    try
    {
        result = RemoveInstallation(*system, progress);
    }
    catch (const std::exception& e)
    {
        ErrorLog::ErrorNoCode(e.what(), LastErrorNumber(), __FILE__, __LINE__);
    }
    // Every way out ends the caller's polling.
    if (progress)
    {
        progress->SetMessage(L"");
        progress->SetProgress(1.0f);
    }
    return result;
}
