// The window-state machine with a scripted core: which states each run mode
// passes through, which tasks it starts, and how the run ends.
#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/Core/RunMode.h"
#include "System/ErrorLog.h"
#include "System/Timer.h"
#include "Platform/PathTranslation.h"
#include "Platform/Processes.h"
#include "support/TestSupport.h"
#include "system/StdoutCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// What the scripted core answers.
struct Script
{
    // The defaults describe a run in which things go well: the meta data loads, the download and
    // the task succeed, and no other instance or product is alive. A case therefore sets just the
    // answers in which it differs.
    std::int32_t Mode = DOWNLOAD_MANAGER;
    bool InstallOnly = false;
    bool Beta = false;
    bool LoadMeta = true;
    bool RegistryEntry = false;
    bool AlreadyRunning = false;
    bool RequestDownload = true;
    bool DownloadSucceeds = true;
    bool Installed = true;
    bool Uninstalled = true;
    // A task reports code 1 for this many polls, then code 0 (or -1 when FailWithCode is set).
    int TaskPolls = 2;
    // Takes effect after TaskPolls polls, in place of code 0. It is separate from TaskSucceeds,
    // which leaves the code at 0 and changes the answer of TaskSucceeded.
    bool TaskFailsWithMinusOne = false;
    // The download task runs for this many polls of IsDownloadRunning.
    int DownloadPolls = 2;
    // The product process (orvanepid) is alive for this many polls; -1 forever.
    int PidAlivePolls = 0;
    // An empty text stands for a run without orvanepid, as two of the updater cases set it.
    std::string Pid = "4242";
    // Number of lock attempts that fail before one holds. With 1, the first attempt fails and the
    // second succeeds.
    int LockFailures = 0;
    bool ProductInFolder = false;
    // Errors the run's task adds, and what its body returns.
    int TaskErrors = 0;
    bool TaskSucceeds = true;
    bool CompareSucceeds = true;
    bool CacheUnreadable = false;
};

// What one run did, plus the counters behind the scripted answers. The lambdas of MakeCore write
// into it by reference, so each run needs a fresh one that outlives its machine.
struct RunLog
{
    std::vector<std::string> Events;
    bool Closed = false;
    // Feeds the core's ErrorCount. It grows by Script::TaskErrors at each task start and is
    // independent of what ErrorLog counts.
    std::size_t Errors = 0;
    // Simulated seconds. Nothing here really sleeps: Drive, Sleep and WaitForTask move this value
    // forward, and Now reads it.
    double Clock = 0.0;
    int TaskPolled = 0;
    // Waits on the task, and polls of a started task that no wait came before.
    int TaskWaits = 0;
    int PollsWithoutWait = 0;
    // True between a wait and the next poll. Each poll of a started task clears it, so one wait
    // covers exactly one poll.
    bool Waited = false;
    // Shared by IsDownloadFinished and IsDownloadRunning, so calls to either use up the same
    // DownloadPolls budget.
    int DownloadPolled = 0;
    int PidPolled = 0;
    int LockTries = 0;
    bool TaskStarted = false;
    // Points at the progress object handed to StartUninstall and does not own it. It is null while
    // the current task reports no progress.
    TaskProgress* Progress = nullptr;
};

// Both arguments are captured by reference, not copied. The script and the log have to be declared
// before the machine that uses the core, so that they are destroyed after it.
InterfaceCore MakeCore(const Script& s, RunLog& r)
{
    InterfaceCore c;
    auto event = [&r](const std::string& what) { r.Events.push_back(what); };
    // Common start of the scripted tasks. Resetting TaskPolled gives the second task of a run its
    // own TaskPolls; without it, the installation that follows an uninstall would be done at its
    // first poll. Replacing Progress keeps that installation from writing to the progress of the
    // uninstall.
    auto startTask = [&r, &s, event](const std::string& what, TaskProgress* progress) {
        event(what);
        r.TaskStarted = true;
        r.TaskPolled = 0;
        r.Progress = progress;
        r.Errors += static_cast<std::size_t>(s.TaskErrors);
    };
    c.GetRunMode = [&s] { return s.Mode; };
    c.IsInstallOnly = [&s] { return s.InstallOnly; };
    c.IsBeta = [&s] { return s.Beta; };
    c.LoadMeta = [&s, event] {
        event("LoadMeta");
        return s.LoadMeta;
    };
    c.HasRegistryEntry = [&s] { return s.RegistryEntry; };
    c.ReadOwnUninstallData = [event] {
        event("ReadOwnUninstallData");
        return true;
    };
    c.IsAlreadyRunning = [&s] { return s.AlreadyRunning; };
    c.ReadArchiveInfo = [event] {
        event("ReadArchiveInfo");
        return true;
    };
    // Builds the text from the requested parts: Minor and Patch together give "24.0.3", Minor
    // alone "24.0". The two flags are tested independently, so Patch without Minor would give
    // "24.3".
    c.GetVersionText = [](VersionParts parts) {
        return std::wstring(L"24") + (Has(parts, VersionParts::Minor) ? L".0" : L"") +
               (Has(parts, VersionParts::Patch) ? L".3" : L"");
    };
    c.GetInstalledFolder = [] { return std::wstring(L"C:\\Program Files\\Orvane 24.0"); };
    c.GetProductPid = [&s] { return s.Pid; };
    // The download cases expect the request for "Orvane_24_0", which is this name without its
    // "_Download" ending.
    c.GetExeBaseName = [] { return std::wstring(L"Orvane_24_0_Download"); };
    c.IsInstalled = [&s] { return s.Installed; };
    c.IsUninstalled = [&s] { return s.Uninstalled; };
    c.StartInstallation = [startTask] { startTask("StartInstallation", nullptr); };
    c.StartUpdateInstallation = [startTask](bool sysadmin) {
        startTask(sysadmin ? "StartUpdateInstallation(sysadmin)" : "StartUpdateInstallation", nullptr);
    };
    c.StartUninstall = [startTask](TaskProgress& progress) { startTask("StartUninstall", &progress); };
    c.StartRestore = [startTask] { startTask("StartRestore", nullptr); };
    // Plays the task's life by counting polls. With TaskPolls at 2, polls one and two give code 1,
    // and the third gives 0, or -1 for a scripted exception.
    c.GetTaskResult = [&r, &s] {
        TaskResult result;
        // Before a start, the default result goes back and no counter moves, so such a poll is not
        // held against the machine as one without a wait.
        if (!r.TaskStarted)
            return result;
        if (!r.Waited)
            ++r.PollsWithoutWait;
        r.Waited = false;
        if (++r.TaskPolled <= s.TaskPolls)
        {
            // Code 1 means still running, so the machine has to poll again.
            result.Code = 1;
            result.Message = "timeout, not ready.";
            return result;
        }
        if (r.Progress)
            r.Progress->SetProgress(1.0f);
        if (s.TaskFailsWithMinusOne)
        {
            result.Code = -1;
            result.Message = "The task left an exception.";
            return result;
        }
        result.Code = 0;
        return result;
    };
    // Does not block. It advances the simulated clock by the wait and marks the next poll as
    // preceded by one.
    c.WaitForTask = [&r](double seconds) {
        ++r.TaskWaits;
        r.Waited = true;
        r.Clock += seconds;
    };
    c.TaskSucceeded = [&s] { return s.TaskSucceeds; };
    c.RunCompareTool = [&s, event] {
        event("RunCompareTool");
        return s.CompareSucceeds;
    };
    c.IsCacheUnreadable = [&s] { return s.CacheUnreadable; };
    // The event is recorded before the outcome is known, so failed attempts appear too: with
    // LockFailures at 1 the log holds "Lock" twice.
    c.LockExecutable = [&r, &s, event] {
        event("Lock");
        return ++r.LockTries > s.LockFailures;
    };
    c.UnlockExecutable = [event] {
        event("Unlock");
        return true;
    };
    // Narrows the release name character by character, which is enough for the plain ASCII names
    // used here.
    c.RequestDownload = [&s, event](const std::wstring& release) {
        event("RequestDownload " + std::string(release.begin(), release.end()));
        return s.RequestDownload;
    };
    c.StartSetupDownload = [event] { event("StartSetupDownload"); };
    // Counts from the other side than IsDownloadRunning: with DownloadPolls at 2, the first two
    // calls say false and the third true.
    c.IsDownloadFinished = [&r, &s] { return ++r.DownloadPolled > s.DownloadPolls; };
    c.HasDownloadSucceeded = [&s] { return s.DownloadSucceeds; };
    c.StartUpdate = [event](bool sysadmin) { event(sysadmin ? "StartUpdate(sysadmin)" : "StartUpdate"); };
    // With DownloadPolls at 2, the first two calls say true and the third false. With 0, the first
    // call already reports the end.
    c.IsDownloadRunning = [&r, &s] { return ++r.DownloadPolled <= s.DownloadPolls; };
    c.StoreProgress = [event] { event("StoreProgress"); };
    c.PauseAndStopDownloads = [event] { event("PauseAndStop"); };
    // Id 0 counts as no process, whatever the script says, and uses up no poll. Otherwise
    // PidAlivePolls at 3 gives three answers of true and then false, while a negative value stays
    // true and leaves PidPolled alone.
    c.IsProcessAlive = [&r, &s](std::uint32_t id) {
        if (id == 0)
            return false;
        return s.PidAlivePolls < 0 || r.PidPolled++ < s.PidAlivePolls;
    };
    c.IsProductRunningIn = [&s](const std::wstring&) { return s.ProductInFolder; };
    c.Sleep = [&r](double seconds) { r.Clock += seconds; };
    c.Now = [&r] { return r.Clock; };
    // A repeated request leaves no second event, so a run's events hold "Close" at most once.
    // Drive sees Closed and makes no further pass.
    c.RequestClose = [&r, event] {
        if (!r.Closed)
            event("Close");
        r.Closed = true;
    };
    c.ErrorCount = [&r] { return r.Errors; };
    return c;
}

// Recovers the road from the log, in order and with the prefix cut off. It reads every record
// since the last ErrorLog::Clear, so a run has to start with a cleared log to see its own states
// alone.
std::vector<std::string> StateLines()
{
    std::vector<std::string> states;
    const std::string prefix = "Next window state: ";
    for (const LogRecord& record : ErrorLog::Records())
    {
        const std::string message = record.value("message", "");
        if (message.rfind(prefix, 0) == 0)
            states.push_back(message.substr(prefix.size()));
    }
    return states;
}

// Compares the whole message, so trailing blanks count, as in "Installation finished without
// errors! ". A record without a message is treated as an empty one.
bool Logged(const std::string& message)
{
    for (const LogRecord& record : ErrorLog::Records())
        if (record.value("message", "") == message)
            return true;
    return false;
}

// Passes until the run asks to close (window-less) or the pass budget ends.
void Drive(CoreInterface& machine, RunLog& run, int passes)
{
    // Closed is tested before each pass, so the pass that asks to close is the last one. A run
    // that stays open uses the whole budget: 60 passes are about 6 simulated seconds, apart from
    // what the machine's own sleeps and waits add.
    for (int i = 0; i < passes && !run.Closed; ++i)
    {
        machine.Update();
        run.Clock += 0.1;
    }
}

// The log, the frame time and the window mode are shared by the whole process. SetUp renews the
// first two and TearDown puts the mode back, so a test may change them without restoring them
// itself.
class WindowStateMachine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ErrorLog::Clear();
        // A long frame: the fade of a windowed run is complete after one step.
        Timer::DeltaSeconds = 0.25f;
    }
    void TearDown() override { Application::SetWindowMode(WINDOW_MODE_NONE); }
};

// One run and its complete expected outcome. States and Events are compared as whole lists, so an
// extra, missing or swapped entry fails the case. End is None for the windowed cases, which stay
// open in their last state.
struct RoadCase
{
    const char* What;
    WindowMode Window;
    Script Core;
    std::vector<std::string> States;
    std::vector<std::string> Events;
    RunEnd End;
};

// The default change is an empty std::function. Calling one throws std::bad_function_call, hence
// the test before the call.
Script With(std::int32_t mode, const std::function<void(Script&)>& change = {})
{
    Script s;
    s.Mode = mode;
    if (change)
        change(s);
    return s;
}
} // namespace

TEST_F(WindowStateMachine, EveryRunModeWalksItsRoadAndStartsItsTasks)
{
    const WindowMode none = WINDOW_MODE_NONE;
    const WindowMode window = WINDOW_MODE_UNDECORATED;
    // The number of "StoreProgress" entries follows from DownloadPolls. At the default 2,
    // IsDownloadRunning says true, true, false, and the three passes write progress three times;
    // at 0 there is a single write. The case with the unreadable cache sets RegistryEntry as well,
    // to show that the registered release is not uninstalled once loading has failed.
    const RoadCase cases[] = {
        {"silent install", none, With(DOWNLOAD_MANAGER),
         {"LOADING_APP", "RUNNING_INSTALLATION", "INSTALLATION_FINISHED"},
         {"LoadMeta", "StartInstallation", "Close"}, RunEnd::Finished},
        {"silent install over a registered release", none,
         With(DOWNLOAD_MANAGER, [](Script& s) { s.RegistryEntry = true; }),
         {"LOADING_APP", "RUNNING_UNINSTALL", "RUNNING_INSTALLATION", "INSTALLATION_FINISHED"},
         {"LoadMeta", "StartUninstall", "StartInstallation", "Close"}, RunEnd::Finished},
        {"silent install that failed", none, With(DOWNLOAD_MANAGER, [](Script& s) { s.Installed = false; }),
         {"LOADING_APP", "RUNNING_INSTALLATION", "INSTALLATION_FINISHED"},
         {"LoadMeta", "StartInstallation", "Close"}, RunEnd::Failed},
        {"silent uninstall", none, With(UNINSTALLER),
         {"LOADING_APP", "RUNNING_UNINSTALL", "UNINSTALL_FINISHED"},
         {"ReadOwnUninstallData", "LoadMeta", "StartUninstall", "Close"}, RunEnd::Finished},
        {"silent uninstall whose task left an exception", none,
         With(UNINSTALLER, [](Script& s) { s.TaskFailsWithMinusOne = true; }),
         {"LOADING_APP", "RUNNING_UNINSTALL", "UNINSTALL_FINISHED"},
         {"ReadOwnUninstallData", "LoadMeta", "StartUninstall", "Close"}, RunEnd::Failed},
        {"updater while the product runs", none, With(UPDATER, [](Script& s) { s.PidAlivePolls = -1; }),
         {"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"},
         {"StartUpdate", "StoreProgress", "StoreProgress", "StoreProgress", "Close"}, RunEnd::Finished},
        {"updater whose downloads failed", none,
         With(UPDATER, [](Script& s) { s.PidAlivePolls = -1; s.DownloadSucceeds = false; s.DownloadPolls = 0; }),
         {"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"}, {"StartUpdate", "StoreProgress", "Close"}, RunEnd::Failed},
        {"updater without orvanepid stops at its first poll", none,
         With(UPDATER, [](Script& s) { s.Pid = ""; }),
         {"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"}, {"StartUpdate", "StoreProgress", "PauseAndStop", "Close"},
         RunEnd::Finished},
        {"beta updater without orvanepid goes on", none,
         With(UPDATER, [](Script& s) { s.Pid = ""; s.Beta = true; }),
         {"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"},
         {"StartUpdate", "StoreProgress", "StoreProgress", "StoreProgress", "Close"}, RunEnd::Finished},
        {"administrator download", none, With(SYSADMIN_DOWNLOAD),
         {"LOADING_APP", "RUNNING_SYSADMIN_DOWNLOAD"}, {"StartUpdate(sysadmin)", "Close"}, RunEnd::Finished},
        {"administrator install", none, With(SYSADMIN_INSTALL),
         {"LOADING_APP", "RUNNING_SYSADMIN_INSTALLATION"},
         {"Lock", "StartUpdateInstallation(sysadmin)", "Unlock", "Close"}, RunEnd::Finished},
        {"administrator install whose task failed", none,
         With(SYSADMIN_INSTALL, [](Script& s) { s.TaskSucceeds = false; }),
         {"LOADING_APP", "RUNNING_SYSADMIN_INSTALLATION"},
         {"Lock", "StartUpdateInstallation(sysadmin)", "Unlock", "Close"}, RunEnd::Failed},
        // An update without scripts logs an error on the way; the installation still succeeded.
        {"administrator install whose task logged an error and succeeded", none,
         With(SYSADMIN_INSTALL, [](Script& s) { s.TaskErrors = 1; }),
         {"LOADING_APP", "RUNNING_SYSADMIN_INSTALLATION"},
         {"Lock", "StartUpdateInstallation(sysadmin)", "Unlock", "Close"}, RunEnd::Finished},
        {"silent compare tool", none, With(UPDATE_COMPARE_TOOL),
         {"LOADING_APP", "COMPARE_UPDATE"}, {"RunCompareTool", "Close"}, RunEnd::Finished},
        {"silent compare tool whose bake failed", none,
         With(UPDATE_COMPARE_TOOL, [](Script& s) { s.CompareSucceeds = false; }),
         {"LOADING_APP", "COMPARE_UPDATE"}, {"RunCompareTool", "Close"}, RunEnd::Failed},
        {"silent install with an unreadable cache", none,
         With(DOWNLOAD_MANAGER, [](Script& s) { s.LoadMeta = false; s.CacheUnreadable = true; s.RegistryEntry = true; }),
         {"LOADING_APP", "SETUP_ERROR"}, {"LoadMeta", "Close"}, RunEnd::Failed},

        {"download manager", window, With(DOWNLOAD_MANAGER),
         {"LOADING_APP", "RUNNING_DOWNLOAD", "ENTER_INSTALLATION_INFO"},
         {"LoadMeta", "RequestDownload Orvane_24_0", "StartSetupDownload", "ReadArchiveInfo"}, RunEnd::None},
        {"download manager, web service refuses", window,
         With(DOWNLOAD_MANAGER, [](Script& s) { s.RequestDownload = false; }),
         {"LOADING_APP", "SETUP_ERROR"}, {"LoadMeta", "RequestDownload Orvane_24_0"}, RunEnd::None},
        {"download manager, download fails", window,
         With(DOWNLOAD_MANAGER, [](Script& s) { s.DownloadSucceeds = false; }),
         {"LOADING_APP", "RUNNING_DOWNLOAD", "SETUP_ERROR"},
         {"LoadMeta", "RequestDownload Orvane_24_0", "StartSetupDownload"}, RunEnd::None},
        {"download manager, no service content", window,
         With(DOWNLOAD_MANAGER, [](Script& s) { s.LoadMeta = false; }),
         {"LOADING_APP", "SHOW_FATAL_ERROR"}, {"LoadMeta"}, RunEnd::None},
        {"install only", window, With(DOWNLOAD_MANAGER, [](Script& s) { s.InstallOnly = true; }),
         {"LOADING_APP", "ENTER_INSTALLATION_INFO"}, {"LoadMeta", "ReadArchiveInfo"}, RunEnd::None},
        {"uninstaller", window, With(UNINSTALLER),
         {"LOADING_APP", "ENTER_UNINSTALL"}, {"LoadMeta", "ReadOwnUninstallData"}, RunEnd::None},
        {"second uninstaller", window, With(UNINSTALLER, [](Script& s) { s.AlreadyRunning = true; }),
         {"LOADING_APP", "SHOW_FATAL_ERROR"}, {"LoadMeta", "ReadOwnUninstallData"}, RunEnd::None},
        {"update installer waits for the product, then locks", window,
         With(UPDATE_INSTALLER, [](Script& s) { s.PidAlivePolls = 3; s.LockFailures = 1; }),
         {"LOADING_APP", "RUNNING_UPDATE_INSTALLATION", "INSTALLATION_FINISHED"},
         {"LoadMeta", "ReadOwnUninstallData", "Lock", "Lock", "StartUpdateInstallation", "Unlock"}, RunEnd::None},
        {"restore", window, With(RESTORE), {"LOADING_APP", "RUNNING_UPDATE_RESTORE", "UPDATE_RESTORE_FINISHED"},
         {"LoadMeta", "StartRestore"}, RunEnd::None},
        {"compare tool", window, With(UPDATE_COMPARE_TOOL), {"LOADING_APP", "COMPARE_UPDATE"}, {}, RunEnd::None},
        {"updater has no window", window, With(UPDATER), {"LOADING_APP", "SHOW_FATAL_ERROR"}, {}, RunEnd::None},
    };
    for (const RoadCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        // SetUp clears the log once per test, not once per case, and StateLines would otherwise
        // return the states of the earlier cases too.
        ErrorLog::Clear();
        Application::SetWindowMode(c.Window);
        RunLog run;
        Script script = c.Core;
        CoreInterface machine(MakeCore(script, run));
        // Keeps the console output of window-less runs out of the test output. Finish comes before
        // the expectations, so that what GoogleTest prints about a failure is not captured as
        // well.
        StdoutCapture quiet;
        // A window-less run ends early through its close request. A windowed one makes all 60
        // passes, which also shows that it rests in its last expected state.
        Drive(machine, run, 60);
        quiet.Finish();
        EXPECT_EQ(StateLines(), c.States);
        // Progress writes of the update download repeat per pass; count them only where the case lists them.
        std::vector<std::string> events = run.Events;
        // When the case lists no "StoreProgress", all of them are dropped before the comparison;
        // when it lists at least one, their number and place must match exactly.
        if (std::find(c.Events.begin(), c.Events.end(), "StoreProgress") == c.Events.end())
            events.erase(std::remove(events.begin(), events.end(), "StoreProgress"), events.end());
        EXPECT_EQ(events, c.Events);
        EXPECT_EQ(machine.GetRunEnd(), c.End);
        // No frame paces a window-less pass: each poll of the task comes after a wait
        // on it. A windowed frame never blocks on the task.
        if (c.Window == none)
            EXPECT_EQ(run.PollsWithoutWait, 0);
        else
            EXPECT_EQ(run.TaskWaits, 0);
    }
}

TEST_F(WindowStateMachine, LogLinesOfTheRoadsThatMatter)
{
    Application::SetWindowMode(WINDOW_MODE_NONE);
    {
        // The block bounds the life of one run. Locals are destroyed in reverse order, so the
        // machine goes before the script and the log that its core refers to.
        RunLog run;
        Script s = With(DOWNLOAD_MANAGER, [](Script& x) { x.RegistryEntry = true; });
        CoreInterface machine(MakeCore(s, run));
        StdoutCapture quiet;
        Drive(machine, run, 60);
        quiet.Finish();
        // The previous release is named by major and minor version, the new one below with the
        // patch as well, so both forms of GetVersionText are covered.
        EXPECT_TRUE(Logged("Uninstalling previous version of Orvane 24.0"));
        EXPECT_TRUE(Logged("Previous installation of Orvane is successfully uninstalled!"));
        EXPECT_TRUE(Logged("Starting installation of Orvane 24.0.3"));
        EXPECT_TRUE(Logged("Installation finished without errors! "));
    }
    // Needed for the negative check that follows: the successful run has just logged the very line
    // that the failed one must not contain.
    ErrorLog::Clear();
    {
        RunLog run;
        Script s = With(DOWNLOAD_MANAGER, [](Script& x) { x.Installed = false; });
        CoreInterface machine(MakeCore(s, run));
        Drive(machine, run, 60);
        EXPECT_FALSE(Logged("Installation finished without errors! "));
    }
    ErrorLog::Clear();
    {
        RunLog run;
        Script s = With(UNINSTALLER, [](Script& x) { x.TaskFailsWithMinusOne = true; });
        CoreInterface machine(MakeCore(s, run));
        StdoutCapture quiet;
        Drive(machine, run, 60);
        quiet.Finish();
        EXPECT_TRUE(Logged("The task left an exception."));
        // This is the real log's count, not RunLog::Errors. The exception of the task must be
        // logged as an error once, with no second error for the failed uninstall.
        EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
    }
    ErrorLog::Clear();
    {
        Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
        RunLog run;
        Script s = With(UNINSTALLER, [](Script& x) { x.AlreadyRunning = true; });
        CoreInterface machine(MakeCore(s, run));
        Drive(machine, run, 10);
        EXPECT_TRUE(Logged("Loading started."));
        EXPECT_TRUE(Logged("Instance already running, please close this one."));
        // The refusal has to be logged as an error, not just as a message, since LastError must
        // return it.
        EXPECT_EQ(ErrorLog::LastError(), "Instance already running, please close this one.");
    }
}

TEST_F(WindowStateMachine, WindowedLoadingWaitsForTheFadeIn)
{
    Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
    // Overrides the long frame of SetUp, with which the fade would be complete after one step and
    // there would be no waiting to observe.
    Timer::DeltaSeconds = 0.01f;
    RunLog run;
    Script s = With(UPDATE_COMPARE_TOOL);
    CoreInterface machine(MakeCore(s, run));
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState(), LOADING_APP);
    EXPECT_LT(machine.Fade, 1.0f);
    EXPECT_FALSE(Logged("Loading started."));
    int passes = 1;
    // The next state stays LOADING_APP until loading has run and chosen another one. The limit of
    // 10000 turns a fade that never completes into a failed test instead of an endless loop.
    while (machine.GetNextState() == LOADING_APP && passes < 10000)
    {
        machine.Update();
        ++passes;
    }
    // A lower bound rather than an exact count, so the fade speed may be tuned without breaking
    // the test. The fade itself must stop at 1 and not overshoot.
    EXPECT_GT(passes, 10);
    EXPECT_FLOAT_EQ(machine.Fade, 1.0f);
    EXPECT_TRUE(Logged("Loading started."));
}

TEST_F(WindowStateMachine, ChangeStateResetsAlphaAndTheScreenValuesAndTakesEffectAtTheNextPass)
{
    Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
    RunLog run;
    Script s = With(UPDATE_COMPARE_TOOL);
    CoreInterface machine(MakeCore(s, run));
    machine.Update();
    // Values other than zero are set first, since otherwise the checks below would pass even if
    // ChangeState reset nothing.
    machine.Alpha = 0.7f;
    machine.ScreenValues[0] = machine.ScreenValues[2] = 3.0f;
    machine.ChangeState(SETUP_ERROR);
    // ChangeState has reset the values at once but merely noted the new state; the current one
    // changes in the next Update.
    EXPECT_EQ(machine.GetCurrentState(), LOADING_APP);
    EXPECT_EQ(machine.Alpha, 0.0f);
    EXPECT_EQ(machine.ScreenValues[0] + machine.ScreenValues[1] + machine.ScreenValues[2], 0.0f);
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState(), SETUP_ERROR);
    // A number that has no state gives an empty name, both for one above the named 16 and for a
    // gap below it.
    EXPECT_EQ(CoreInterface::GetWindowStateName(20), "");
    EXPECT_EQ(CoreInterface::GetWindowStateName(2), "");
    EXPECT_EQ(CoreInterface::GetWindowStateName(16), "RUNNING_SYSADMIN_INSTALLATION");
}

TEST_F(WindowStateMachine, UninstallProgressLineIsWrittenWhenItChanges)
{
    Application::SetWindowMode(WINDOW_MODE_NONE);
    RunLog run;
    Script s = With(UNINSTALLER, [](Script& x) { x.TaskPolls = 500; });
    InterfaceCore core = MakeCore(s, run);
    // The scripted poll has to reach the progress of a machine that is built from this very core.
    // The lambda captures the pointer by reference, so the assignment after construction is seen;
    // it must come before the first pass.
    CoreInterface* self = nullptr;
    core.GetTaskResult = [&run, &self] {
        // The task advances by a quarter every 100 polls, and is done at 1.
        TaskResult result;
        ++run.TaskPolled;
        // The integer division makes the steps: polls 1 to 99 give 0, 100 to 199 give 0.25, and
        // from poll 400 on the value is 1 and the code 0.
        const float progress = std::min(1.0f, static_cast<float>(run.TaskPolled / 100) * 0.25f);
        self->UninstallProgress.SetProgress(progress);
        result.Code = progress >= 1.0f ? 0 : 1;
        return result;
    };
    CoreInterface machine(core);
    self = &machine;
    StdoutCapture capture;
    // The task needs 400 polls, so the budget leaves room. The check of Closed at the end tells a
    // finished run from one that just ran out of passes.
    Drive(machine, run, 1000);
    const std::string out = capture.Finish();
    // The bar is 50 characters wide and its filled part is rounded down: 0.25 * 50 = 12.5 gives 12
    // signs and 38 blanks, 0.75 * 50 = 37.5 gives 37 and 13. The leading carriage return lets each
    // text overwrite the one before it on a console.
    const std::string bar0 = "\r[" + std::string(50, ' ') + "] 0% completed.";
    const std::string bar25 = "\r[" + std::string(12, '=') + std::string(38, ' ') + "] 25% completed.";
    const std::string bar75 = "\r[" + std::string(37, '=') + std::string(13, ' ') + "] 75% completed.";
    EXPECT_NE(out.find(bar0), std::string::npos) << out;
    EXPECT_NE(out.find(bar25), std::string::npos) << out;
    EXPECT_NE(out.find(bar75), std::string::npos) << out;
    // One line per distinct text (0, 25, 50, 75 %), not one per pass.
    std::size_t lines = 0;
    // Counts the texts by their common ending, stepping one character past each match. No 100 %
    // text is expected, because the poll that sets the progress to 1 also reports the task as
    // done.
    for (std::size_t at = out.find("% completed."); at != std::string::npos; at = out.find("% completed.", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << out;
    EXPECT_TRUE(run.Closed);
}

TEST_F(WindowStateMachine, ExecutableLockIsRetriedTwiceASecond)
{
    Application::SetWindowMode(WINDOW_MODE_NONE);
    RunLog run;
    Script s = With(SYSADMIN_INSTALL, [](Script& x) { x.LockFailures = 3; });
    CoreInterface machine(MakeCore(s, run));
    // 1/8 s per pass; the first pass only enters the state. Tries at 0.125,
    // 0.625 and 1.125 s fail, the one at 1.625 s holds.
    for (int i = 0; i < 13; ++i)
    {
        // Driven by hand because Drive adds 0.1 s per pass. An eighth is exact in binary, so the
        // sums carry no rounding error and the half-second limits are met on the exact pass.
        machine.Update();
        run.Clock += 0.125;
    }
    EXPECT_EQ(run.LockTries, 3);
    // The thirteenth pass ran at 1.5 s, still too early for another try. This one runs at 1.625 s,
    // gets the lock and must start the installation in the same pass.
    machine.Update();
    EXPECT_EQ(run.LockTries, 4);
    EXPECT_NE(std::find(run.Events.begin(), run.Events.end(), "StartUpdateInstallation(sysadmin)"),
              run.Events.end());
}

TEST_F(WindowStateMachine, UninstallConfirmationSeesTheProductRunningFromTheInstalledFolder)
{
    Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
    // Both answers are needed: with false alone, a machine that never asked the core could pass.
    for (bool running : {false, true})
    {
        RunLog run;
        Script s = With(UNINSTALLER, [running](Script& x) { x.ProductInFolder = running; });
        CoreInterface machine(MakeCore(s, run));
        Drive(machine, run, 5);
        // An assertion, because ProductRunning says nothing about the confirmation if the run
        // ended up in another state.
        ASSERT_EQ(machine.GetCurrentState(), ENTER_UNINSTALL);
        EXPECT_EQ(machine.ProductRunning, running);
    }
}

// Uses the default core and real processes instead of the script, and so needs neither the fixture
// nor a machine.
TEST(ProductRunning, AnyOrvaneExeFromTheInstalledFolderCounts)
{
    TestSupport::PlatformRoot root;
    namespace fs = std::filesystem;
    const std::string installed = root.DriveC() + "/Program Files/Orvane 24.0";
    const std::string elsewhere = root.DriveC() + "/Elsewhere";
    for (const std::string& folder : {installed, elsewhere})
    {
        fs::create_directories(folder);
        // A copy of sleep under the product's name gives a real process whose executable lies in
        // the chosen folder and which does nothing but wait.
        fs::copy_file("/bin/sleep", folder + "/Orvane.exe");
    }
    const InterfaceCore core = MakeDefaultInterfaceCore();
    // The folders were created through host paths, while the core expects the installed folder in
    // its Windows form.
    const std::wstring installedFolder = Platform::ToWindowsPath(installed);
    // Both files exist but neither has been started, so an executable on disk must not count as
    // running.
    EXPECT_FALSE(core.IsProductRunningIn(installedFolder));

    // One started earlier from another folder comes first in the process list.
    Platform::ChildProcess other, product;
    ASSERT_EQ(Platform::StartProcess({elsewhere + "/Orvane.exe", "30"}, {}, other), 0u);
    // The name matches but the folder does not, so comparing names alone would fail here.
    EXPECT_FALSE(core.IsProductRunningIn(installedFolder));
    ASSERT_EQ(Platform::StartProcess({installed + "/Orvane.exe", "30"}, {}, product), 0u);
    // The other process is still alive, so the search must go on past a process with the right
    // name and the wrong folder.
    EXPECT_TRUE(core.IsProductRunningIn(installedFolder));
    // Ends both children without waiting for their 30 seconds. If an assertion above leaves the
    // test early, that time limit still ends a child that was started.
    for (Platform::ChildProcess* child : {&other, &product})
        ::kill(static_cast<pid_t>(child->Id()), SIGKILL);
}
