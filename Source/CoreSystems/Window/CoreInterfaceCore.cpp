// The calls the window-state machine makes into the program core and the
// download engine.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/FileHandles.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "Platform/Processes.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/Handles.h"
#include "System/PathTools.h"
#include "System/ProcessQueries.h"

#include <chrono>
#include <set>
#include <thread>

namespace
{
// The lambdas below fetch the singleton at each call instead of capturing it, so building the
// table creates neither the core nor the download engine.
std::shared_ptr<CoreSystem> Core() { return CoreSystem::GetInstance(); }
std::shared_ptr<CoreDownload> Download() { return CoreDownload::GetInstance(); }

// Whether Orvane.exe beside the executable can be opened exclusively, and if
// not, why: 0 when it can, 2 when it is missing, else the Windows error.
std::uint32_t ProbeExecutableLock(const std::wstring& path)
{
    if (!FileExists(path))
        return 2;
    // Asking for read and write access with no sharing makes the open fail while another process
    // runs or holds the file. OpenExisting keeps the probe from creating an Orvane.exe that has
    // vanished since the check above.
    Platform::Handle file =
        Platform::OpenFile(path, Platform::FileAccessRead | Platform::FileAccessWrite, Platform::FileShareNone,
                           Platform::FileDisposition::OpenExisting);
    // A failed open must not return 0, which means the file can be locked, so 5, Windows'
    // access-denied code, stands in when no error is recorded.
    if (!file)
        return Platform::GetLastError() ? Platform::GetLastError() : 5;
    // Released at once: this handle shares nothing, so the real lock attempt that follows a result
    // of 0 would fail against it.
    CloseHandleIfOpen(file);
    return 0;
}
} // namespace

// Fills in the members of InterfaceCore one by one. A std::function left empty throws
// std::bad_function_call when it is called, so a member added to the struct needs its default here
// as well.
InterfaceCore MakeDefaultInterfaceCore()
{
    InterfaceCore core;
    core.GetRunMode = [] { return static_cast<std::int32_t>(Core()->Mode); };
    core.IsInstallOnly = [] { return Core()->InstallOnly; };
    core.IsBeta = [] { return Core()->Beta; };
    core.LoadMeta = [] { return Core()->LoadMeta(); };
    core.HasRegistryEntry = [] { return Core()->HasRegistryEntry(); };
    core.IsAlreadyRunning = [] { return Core()->IsAlreadyRunning(); };
    core.GetVersionText = [](VersionParts parts) { return Core()->GetVersionText(parts); };
    core.GetInstalledFolder = [] { return Core()->GetInstalledFolder(); };
    core.GetProductPid = [] { return Core()->GetProductPid(); };
    // The flags are raised by a background task and polled from the UI thread, hence the explicit
    // load here and for the other flags below.
    core.IsInstalled = [] { return Core()->InstallationFinished.load(); };
    core.IsUninstalled = [] { return Core()->UninstallFinished.load(); };

    core.ReadOwnUninstallData = [] { return Core()->ReadOwnUninstallData(); };
    // The answer is the ArchiveListed flag as it stands after the call, not a return value of the
    // call itself.
    core.ReadArchiveInfo = [] {
        Core()->ReadArchiveInfo();
        return Core()->ArchiveListed.load();
    };
    core.RunCompareTool = [] { return Core()->RunCompareTool(); };
    // Both tests are needed: a cache that is simply absent is not unreadable, and window-less
    // loading carries on in that case.
    core.IsCacheUnreadable = [] {
        const std::shared_ptr<CoreSystem> system = Core();
        return FileExists(system->GetCachePath()) && !system->CanOpenCache();
    };

    core.StartInstallation = [] { Core()->StartInstallation(); };
    core.StartUpdateInstallation = [](bool sysadmin) { Core()->StartUpdateInstallation(sysadmin); };
    // The progress object is passed on by reference, so the caller must keep it alive for as long
    // as the uninstall task reports into it.
    core.StartUninstall = [](TaskProgress& progress) { Core()->StartUninstall(progress); };
    core.StartRestore = [] { Core()->StartRestore(); };
    core.GetTaskResult = [] { return Core()->GetTaskResult(); };
    core.WaitForTask = [](double seconds) { Core()->AwaitTask(seconds); };
    core.TaskSucceeded = [] { return Core()->LastTaskSucceeded.load(); };
    core.LockExecutable = [] {
        // The core logs why a lock failed; a cause already seen is not tried,
        // and so not logged, again.
        static std::set<std::uint32_t> seenCauses;
        const std::shared_ptr<CoreSystem> system = Core();
        // A lock already held answers at once. Probing would open the file a second time without
        // sharing and could mistake our own lock for a foreign one.
        if (system->ProductLock)
            return true;
        const std::uint32_t cause = ProbeExecutableLock(system->GetModuleDir() + L"\\Orvane.exe");
        // insert reports false for a cause already in the set. If the probe gives 32 twice, the
        // first call goes on to the real attempt and the second returns false here; a later 5 is
        // new and is tried again. Cause 0 is not stored, so a free file is tried every time. The
        // set lives as long as the process, so a cause that goes away and comes back stays quiet.
        if (cause != 0 && !seenCauses.insert(cause).second)
            return false;
        return system->LockExecutable() != nullptr;
    };
    core.UnlockExecutable = [] { return Core()->UnlockExecutable(); };

    core.RequestDownload = [](const std::wstring& releaseName) { return Download()->RequestDownload(releaseName); };
    core.GetExeBaseName = [] { return Core()->GetExeBaseName(); };
    core.StartSetupDownload = [] { Download()->StartSetupDownload(); };
    core.IsDownloadFinished = [] { return Download()->finished.load(); };
    core.HasDownloadSucceeded = [] { return Download()->succeeded.load(); };
    core.StartUpdate = [](bool sysadmin) { Download()->StartUpdate(sysadmin ? 1 : 0); };
    core.IsDownloadRunning = [] { return Download()->IsTaskRunning(); };
    core.StoreProgress = [] { Download()->StoreProgress(); };
    core.PauseAndStopDownloads = [] {
        Download()->TogglePause();
        Download()->Stop();
    };

    core.IsProcessAlive = [](std::uint32_t processId) { return IsProcessAlive(processId); };
    core.IsProductRunningIn = [](const std::wstring& folder) {
        // Any Orvane.exe from that folder counts, not only the first one listed.
        std::vector<Platform::ProcessEntry> processes;
        // An empty folder and a failed process listing both count as not running.
        if (folder.empty() || !Platform::ListProcesses(processes))
            return false;
        for (const Platform::ProcessEntry& process : processes)
        {
            // The cheap name test comes first, so a path is looked up just for processes that
            // could match.
            if (process.ExeName != "Orvane.exe")
                continue;
            const std::wstring path = GetProcessPath(process.Id);
            // An empty path means the process could not be resolved, for instance because it has
            // just ended; it is passed over and the search goes on.
            if (!path.empty() && PathsEquivalent(GetContainingFolder(path), folder))
                return true;
        }
        return false;
    };
    core.Sleep = [](double seconds) {
        // Blocks the calling thread. TimeScale stretches or shrinks the wait: at 0.5 a request for
        // 2 s sleeps 1 s. Now below is not scaled.
        std::this_thread::sleep_for(
            std::chrono::duration<double>(seconds * Platform::PlatformConfig::TimeScale()));
    };
    core.Now = [] {
        // The steady clock does not jump when the system time is changed, but its zero point is
        // arbitrary, so just differences between two readings mean something.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    core.RequestClose = [] { Application::RequestClose(); };
    core.ErrorCount = [] { return ErrorLog::ErrorCount(); };
    return core;
}
