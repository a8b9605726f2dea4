// The window-state machine: construction, one pass, the state change, and
// each state's entry work and polling step.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Core/RunMode.h"
#include "Platform/LastError.h"
#include "System/Console.h"
#include "System/ErrorLog.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace
{
// Shortest time between two tries at locking the executable.
constexpr double LockRetrySeconds = 0.5;
constexpr double UpdateDownloadPassSeconds = 0.5;
// Long enough to leave the core idle, short enough for the progress line.
constexpr double WindowlessTaskWaitSeconds = 0.05;
} // namespace

// One spelling of the enumerator gives both the value and, through #state, the name used in the
// log, so the two cannot drift apart.
#define STATE_ENTRY(state, step) {state, #state, &CoreInterface::step}
// Update and GetWindowStateName both search this table. A state without a row would have an empty
// name in the log and no step to run, so a new state needs its line here.
const std::vector<CoreInterface::StateEntry>& CoreInterface::States()
{
    static const std::vector<StateEntry> table = {
    STATE_ENTRY(LOADING_APP, StepLoadingApp),
    STATE_ENTRY(RUNNING_DOWNLOAD, StepRunningDownload),
    STATE_ENTRY(ENTER_INSTALLATION_INFO, StepEnterInstallationInfo),
    STATE_ENTRY(RUNNING_INSTALLATION, StepRunningInstallation),
    STATE_ENTRY(INSTALLATION_FINISHED, StepInstallationFinished),
    STATE_ENTRY(ENTER_UNINSTALL, StepEnterUninstall),
    STATE_ENTRY(RUNNING_UNINSTALL, StepRunningUninstall),
    STATE_ENTRY(UNINSTALL_FINISHED, StepUninstallFinished),
    STATE_ENTRY(COMPARE_UPDATE, StepCompareUpdate),
    STATE_ENTRY(RUNNING_UPDATE_DOWNLOAD, StepRunningUpdateDownload),
    STATE_ENTRY(RUNNING_UPDATE_INSTALLATION, StepRunningUpdateInstallation),
    STATE_ENTRY(RUNNING_UPDATE_RESTORE, StepRunningUpdateRestore),
    STATE_ENTRY(UPDATE_RESTORE_FINISHED, StepUpdateRestoreFinished),
    STATE_ENTRY(RUNNING_SYSADMIN_DOWNLOAD, StepRunningSysadminDownload),
    STATE_ENTRY(RUNNING_SYSADMIN_INSTALLATION, StepRunningSysadminInstallation),
    STATE_ENTRY(SHOW_FATAL_ERROR, StepShowFatalError),
    STATE_ENTRY(SETUP_ERROR, StepSetupError),
    };
    return table;
}
#undef STATE_ENTRY

std::shared_ptr<CoreInterface> CoreInterface::GetInstance()
{
    // The pointer is allocated once and not deleted, so the instance is not destroyed during
    // static destruction at exit.
    static auto* instance = new std::shared_ptr<CoreInterface>(std::make_shared<CoreInterface>());
    return *instance;
}

CoreInterface::CoreInterface(InterfaceCore core) : Core(std::move(core)) {}

std::string CoreInterface::GetWindowStateName(std::int32_t state)
{
    for (const StateEntry& entry : States())
        if (entry.State == state)
            return entry.Name;
    return {};
}

// Only records the wanted state; Update makes it current at the start of the next pass. The rest
// of the calling step still runs under the old state, and of several calls within one pass the
// last one wins. The alpha and screen values are reset at once.
void CoreInterface::ChangeState(WindowState state)
{
    NextState = state;
    Alpha = 0.0f;
    for (float& value : ScreenValues)
        value = 0.0f;
}

bool CoreInterface::Update()
{
    if (NextState != CurrentState)
    {
        ErrorLog::Info("Next window state: " + GetWindowStateName(NextState), __FILE__, __LINE__);
        CurrentState = NextState;
    }
    // Cleared before the step runs, so a hover noted in one pass does not linger into the next.
    TextButtonHovered = false;
    for (const StateEntry& entry : States())
        if (entry.State == CurrentState)
        {
            (this->*entry.Step)();
            break;
        }
    // The result is true on every path, so the main loop does not end through it; steps that end
    // the run call Core.RequestClose.
    return true;
}

// True on the first call for a state and false afterwards, which lets a step that runs every pass
// do its entry work once. ChangeState leaves the flag set, so coming back to a state does not
// repeat that work.
bool CoreInterface::Once(WindowState state)
{
    bool& done = EntryDone[state];
    if (done)
        return false;
    done = true;
    return true;
}

// Keeps its own flags apart from those of Once, so centring does not use up a state's entry work.
void CoreInterface::CenterOnce(WindowState state)
{
    bool& done = CentreDone[state];
    if (done)
        return;
    done = true;
    Application::CenterOnBestMonitor();
}

bool CoreInterface::TryLockExecutable()
{
    // A missing or busy Orvane.exe is tried again twice a second, not every pass.
    const double now = Core.Now();
    // A negative LastLockAttempt means there is nothing to wait for. After a try at 10.0 a pass at
    // 10.3 returns false without a new try, and one at 10.5 tries again. Callers cannot tell a
    // skipped try from a failed one and simply return until a later pass.
    if (LastLockAttempt >= 0.0 && now - LastLockAttempt < LockRetrySeconds)
        return false;
    LastLockAttempt = now;
    return Core.LockExecutable();
}

TaskResult CoreInterface::PollTask()
{
    // The window-less loop has no pause of its own, so the wait happens here. Windowed frames are
    // paced by the frame cap, and waiting here would only hold up drawing.
    if (Application::IsWindowless())
        Core.WaitForTask(WindowlessTaskWaitSeconds);
    return Core.GetTaskResult();
}

void CoreInterface::StepRunningDownload()
{
    SizeFor(RUNNING_DOWNLOAD);
    CenterOnce(RUNNING_DOWNLOAD);
    if (Once(RUNNING_DOWNLOAD))
    {
        ErrorLog::Info("Orvane download started.", __FILE__, __LINE__);
        Core.StartSetupDownload();
    }
    if (Core.IsDownloadFinished())
        ChangeState(Core.HasDownloadSucceeded() ? ENTER_INSTALLATION_INFO : SETUP_ERROR);
}

void CoreInterface::StepEnterInstallationInfo()
{
    SizeFor(ENTER_INSTALLATION_INFO);
    CenterOnce(ENTER_INSTALLATION_INFO);
    // The archive is read once, while the state lasts for many passes; this step does not change
    // the state itself.
    if (Once(ENTER_INSTALLATION_INFO))
    {
        Core.ReadArchiveInfo();
        ErrorLog::Info("Orvane installation file statistics retrieved.", __FILE__, __LINE__);
    }
}

void CoreInterface::StepRunningInstallation()
{
    SizeFor(RUNNING_INSTALLATION);
    if (Once(RUNNING_INSTALLATION))
    {
        ErrorLog::InfoW(L"Starting installation of Orvane " + Core.GetVersionText(VersionParts::MajorMinorPatch),
                        __FILE__, __LINE__);
        Core.StartInstallation();
    }
    if (PollTask().Code == 0)
        ChangeState(INSTALLATION_FINISHED);
}

void CoreInterface::StepInstallationFinished()
{
    SizeFor(INSTALLATION_FINISHED);
    if (!Application::IsWindowless())
        return;
    // Code 0 brought the run here, but the outcome is taken from a separate check of the
    // installation. With a window this point is not reached and the screen simply stays up.
    const bool installed = Core.IsInstalled();
    if (installed)
        ErrorLog::Info("Installation finished without errors! ", __FILE__, __LINE__);
    End = installed ? RunEnd::Finished : RunEnd::Failed;
    Core.RequestClose();
}

void CoreInterface::StepEnterUninstall()
{
    SizeFor(ENTER_UNINSTALL);
    CenterOnce(ENTER_UNINSTALL);
    // Asked again on every pass, so the flag follows the product being closed or started while the
    // screen is open.
    ProductRunning = Core.IsProductRunningIn(Core.GetInstalledFolder());
}

void CoreInterface::WriteUninstallProgressLine()
{
    const float percent = UninstallProgress.GetProgress() * 100.0f;
    std::ostringstream line;
    // The carriage return makes each line overwrite the one before. The bar gets the whole percent
    // and the text the full value: 0.425 draws the bar for 42 and prints 42.5%.
    line << "\r" << ProgressBarText(static_cast<std::int32_t>(percent)) << " " << percent << "% completed.";
    // Redrawn when it changes: the loop has no pause, and a pipe or file
    // would otherwise fill with copies of one line.
    if (line.str() == LastProgressLine)
        return;
    LastProgressLine = line.str();
    std::fputs(LastProgressLine.c_str(), stdout);
    // The line has no newline, so a buffered stdout could hold it back without the flush.
    std::fflush(stdout);
}

void CoreInterface::StepRunningUninstall()
{
    SizeFor(RUNNING_UNINSTALL);
    if (Once(RUNNING_UNINSTALL))
    {
        ErrorLog::InfoW(L"Uninstalling previous version of Orvane " + Core.GetVersionText(VersionParts::MajorMinor),
                        __FILE__, __LINE__);
        Core.StartUninstall(UninstallProgress);
    }
    if (Application::IsWindowless())
        WriteUninstallProgressLine();
    const TaskResult result = PollTask();
    // Both conditions must hold: with code 0 but progress at 0.9 the state stays and is polled
    // again.
    if (result.Code == 0 && UninstallProgress.GetProgress() >= 1.0f)
    {
        // In the uninstaller the removal is the whole job; in other run modes it clears the way
        // for the new version, so installation follows.
        if (Core.GetRunMode() == UNINSTALLER)
            ChangeState(UNINSTALL_FINISHED);
        else
        {
            ErrorLog::Info("Previous installation of Orvane is successfully uninstalled!", __FILE__, __LINE__);
            ChangeState(RUNNING_INSTALLATION);
        }
    }
    else if (result.Code == -1)
    {
        ErrorLog::ErrorNoCode(result.Message, static_cast<std::int32_t>(Platform::GetLastError()), __FILE__,
                              __LINE__);
        // UNINSTALL_FINISHED is reached after success and after failure, so this flag carries the
        // difference into the final result.
        UninstallFailed = true;
        ChangeState(UNINSTALL_FINISHED);
    }
}

void CoreInterface::StepUninstallFinished()
{
    if (!Application::IsWindowless())
    {
        SizeFor(UNINSTALL_FINISHED);
        return;
    }
    End = (!UninstallFailed && Core.IsUninstalled()) ? RunEnd::Finished : RunEnd::Failed;
    Core.RequestClose();
}

void CoreInterface::StepCompareUpdate()
{
    SizeFor(COMPARE_UPDATE);
    // Once is asked only in window-less runs because of the short circuit, and it keeps the
    // compare tool from running again on a later pass.
    if (!Application::IsWindowless() || !Once(COMPARE_UPDATE))
        return;
    End = Core.RunCompareTool() ? RunEnd::Finished : RunEnd::Failed;
    Core.RequestClose();
}

void CoreInterface::StepRunningUpdateDownload()
{
    if (Once(RUNNING_UPDATE_DOWNLOAD))
    {
        ErrorLog::Info("Download update process started.", __FILE__, __LINE__);
        Core.StartUpdate(false);
        // Leaving here means the running check below is first made a pass later, not right after
        // the start.
        return;
    }
    Core.StoreProgress();
    Core.Sleep(UpdateDownloadPassSeconds);
    if (!Core.IsDownloadRunning())
    {
        End = Core.HasDownloadSucceeded() ? RunEnd::Finished : RunEnd::Failed;
        Core.RequestClose();
    }
    // The download serves a running product: once that process is gone, the download is stopped,
    // except in a beta. If the download also ended in this pass, End already holds its result and
    // keeps it.
    if (!Core.IsProcessAlive(ParseUnsigned(Core.GetProductPid())) && !Core.IsBeta())
    {
        Core.PauseAndStopDownloads();
        // The product has gone: downloads stop by design, which is no failure.
        if (End == RunEnd::None)
            End = RunEnd::Finished;
        Core.RequestClose();
    }
}

void CoreInterface::StepRunningUpdateInstallation()
{
    SizeFor(RUNNING_UPDATE_INSTALLATION);
    CenterOnce(RUNNING_UPDATE_INSTALLATION);
    // The flag is set by hand further down, not through Once. Once would mark the entry work as
    // done on the first pass, even when the product still runs or the lock fails, and the
    // installation would then not start.
    if (!EntryDone[RUNNING_UPDATE_INSTALLATION])
    {
        ProductRunning = Core.IsProcessAlive(ParseUnsigned(Core.GetProductPid()));
        // While the product runs no lock is tried, so that wait does not touch the retry time.
        if (ProductRunning || !TryLockExecutable())
            return;
        // Taken before the task starts, so errors logged during it can be told from earlier ones.
        ErrorsBeforeTask = Core.ErrorCount();
        Core.StartUpdateInstallation(false);
        EntryDone[RUNNING_UPDATE_INSTALLATION] = true;
    }
    if (PollTask().Code == 0)
    {
        ChangeState(INSTALLATION_FINISHED);
        // The lock taken before the start is held until the task reports code 0.
        if (Core.UnlockExecutable())
            ErrorLog::Info("Unlocked Orvane.exe.", __FILE__, __LINE__);
    }
}

void CoreInterface::StepRunningUpdateRestore()
{
    SizeFor(RUNNING_UPDATE_RESTORE);
    CenterOnce(RUNNING_UPDATE_RESTORE);
    if (Once(RUNNING_UPDATE_RESTORE))
    {
        ErrorLog::InfoW(L"Restore installation of Orvane " + Core.GetVersionText(VersionParts::MajorMinorPatch),
                        __FILE__, __LINE__);
        Core.StartRestore();
    }
    if (PollTask().Code == 0)
        ChangeState(UPDATE_RESTORE_FINISHED);
}

void CoreInterface::StepUpdateRestoreFinished() { SizeFor(UPDATE_RESTORE_FINISHED); }

void CoreInterface::StepRunningSysadminDownload()
{
    if (Once(RUNNING_SYSADMIN_DOWNLOAD))
    {
        ErrorLog::Info("Download update process has started.", __FILE__, __LINE__);
        Core.StartUpdate(true);
        return;
    }
    if (!Core.IsDownloadRunning())
    {
        End = Core.HasDownloadSucceeded() ? RunEnd::Finished : RunEnd::Failed;
        Core.RequestClose();
    }
}

void CoreInterface::StepRunningSysadminInstallation()
{
    // As in the update installation, the flag is set only once the lock is held. Here the lock
    // alone decides, with no check for a running product, and polling starts on the next pass.
    if (!EntryDone[RUNNING_SYSADMIN_INSTALLATION])
    {
        if (!TryLockExecutable())
            return;
        Core.StartUpdateInstallation(true);
        EntryDone[RUNNING_SYSADMIN_INSTALLATION] = true;
        return;
    }
    if (PollTask().Code == 0)
    {
        if (Core.UnlockExecutable())
            ErrorLog::Info("Unlocked Orvane.exe.", __FILE__, __LINE__);
        // How the task ended decides: a failed update script is logged but
        // does not fail the installation.
        End = Core.TaskSucceeded() ? RunEnd::Finished : RunEnd::Failed;
        Core.RequestClose();
    }
}

void CoreInterface::StepShowFatalError()
{
    // Without a window nobody can read the error screen, so the run ends as failed at once.
    if (Application::IsWindowless())
    {
        End = RunEnd::Failed;
        Core.RequestClose();
        return;
    }
    SizeFor(SHOW_FATAL_ERROR);
    CenterOnce(SHOW_FATAL_ERROR);
}

void CoreInterface::StepSetupError()
{
    // A failed setup download leads here; a window-less run turns it into a failed end instead of
    // waiting on a screen.
    if (Application::IsWindowless())
    {
        End = RunEnd::Failed;
        Core.RequestClose();
        return;
    }
    SizeFor(SETUP_ERROR);
    CenterOnce(SETUP_ERROR);
}
