// CoreSystem's one tracked background task: polls, refusal of a second start,
// the cooperative hold, and the product lock.
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/FileHandles.h"
#include "Platform/LastError.h"
#include "System/BackgroundTask.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Opens the protected starter so a test can run a body of its own.
class TaskSystem : public CoreSystem
{
public:
    using CoreSystem::StartTask;
};

// Shared between the test's thread and the task's, hence the atomics. Open ends the body, and
// Steps lets a test see whether the body is moving.
struct Gate
{
    std::atomic<bool> Open{false};
    std::atomic<int> Steps{0};
};

// A body that advances through hold points until its gate opens.
std::function<bool()> GatedBody(std::shared_ptr<Gate> gate)
{
    // The lambda holds its own shared_ptr, so the gate outlives a test that returns early.
    // HoldPoint comes before the count, so a body that has just passed it when a pause arrives can
    // still add one step, but no more.
    return [gate] {
        while (!gate->Open)
        {
            BackgroundTask::HoldPoint();
            ++gate->Steps;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
}

bool WaitUntil(const std::function<bool()>& condition)
{
    // Waits up to 2000 times 5 ms, about 10 seconds plus the time of the calls. The condition is
    // evaluated repeatedly and once more for the result, so it must give the same answer when
    // asked again.
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(5ms);
    return condition();
}

// Every test gets a new TaskSystem, so no task carries over from another one. Members are
// destroyed in reverse order, so the fixture gives up its system before the root goes.
class ThreadedCoreTask : public ::testing::Test
{
protected:
    void SetUp() override { ErrorLog::Clear(); }
    TestSupport::PlatformRoot root;
    std::shared_ptr<TaskSystem> system = std::make_shared<TaskSystem>();
};

TEST_F(ThreadedCoreTask, PollsFollowTheTaskFromNoneToEnded)
{
    // The codes are -1 for no task yet, 1 for running and 0 for ended. The message is the same for
    // the first two, so only the code tells them apart.
    TaskResult none = system->GetTaskResult();
    EXPECT_EQ(none.Code, -1);
    EXPECT_EQ(none.Message, "timeout, not ready.");
    EXPECT_FALSE(system->IsTaskRunning());

    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(system->StartTask(GatedBody(gate), "Test task"));
    TaskResult running = system->GetTaskResult();
    EXPECT_EQ(running.Code, 1);
    EXPECT_EQ(running.Message, "timeout, not ready.");
    EXPECT_TRUE(system->IsTaskRunning());

    gate->Open = true;
    ASSERT_TRUE(WaitUntil([&] { return system->GetTaskResult().Code == 0; }));
    // Asks again after the end was seen: the ended state stays and is not used up by a poll.
    EXPECT_EQ(system->GetTaskResult().Message, "");
    EXPECT_FALSE(system->IsTaskRunning());
}

TEST_F(ThreadedCoreTask, AwaitTaskReturnsWhenTheTaskEndsAndAtTheBoundWhileItRuns)
{
    using Clock = std::chrono::steady_clock;
    auto at = Clock::now();
    system->AwaitTask(30.0);
    // The limit of 5 seconds is far below the 30 passed to AwaitTask, so meeting it shows that the
    // call returned early and did not run to its bound.
    EXPECT_LT(Clock::now() - at, 5s) << "without a task there is nothing to wait for";

    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(system->StartTask(GatedBody(gate), "Test task"));
    at = Clock::now();
    system->AwaitTask(0.1);
    EXPECT_GE(Clock::now() - at, 100ms) << "a running task is waited on up to the bound";
    // Reaching the bound ends the wait only; the task runs on.
    EXPECT_EQ(system->GetTaskResult().Code, 1);

    // Opens the gate while the main thread is inside AwaitTask. The thread has to be joined before
    // its object goes out of scope, or the program would terminate.
    std::thread opener([gate] {
        std::this_thread::sleep_for(50ms);
        gate->Open = true;
    });
    at = Clock::now();
    system->AwaitTask(30.0);
    opener.join();
    EXPECT_LT(Clock::now() - at, 5s) << "the wait ends with the task";
    EXPECT_EQ(system->GetTaskResult().Code, 0) << "the poll after the wait sees the end";
    at = Clock::now();
    system->AwaitTask(30.0);
    EXPECT_LT(Clock::now() - at, 5s) << "an ended task is not waited on";
}

TEST_F(ThreadedCoreTask, AnEndedBodyCountsAsEndedWhateverItReturnedOrThrew)
{
    // Code 0 therefore says that a body has ended, not that it succeeded; failures have to be
    // looked for in the error log.
    for (const auto& body : std::vector<std::function<bool()>>{
             [] { return false; }, [] { return true; }, []() -> bool { throw std::runtime_error("task failed"); }})
    {
        ASSERT_TRUE(system->StartTask(body, "Test task"));
        ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
        EXPECT_EQ(system->GetTaskResult().Code, 0);
    }
}

TEST_F(ThreadedCoreTask, NoSecondTaskWhileOneRuns)
{
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(system->StartTask(GatedBody(gate), "Test task"));

    // The installation starters refuse instead of running a second task on the tree.
    system->StartInstallation();
    system->StartUpdateInstallation(true);
    TaskProgress progress;
    system->StartUninstall(progress);
    // Each of the three refused starters logs one error, and the last message comes from the last
    // call.
    EXPECT_EQ(ErrorLog::ErrorCount(), 3u);
    EXPECT_EQ(ErrorLog::LastError(), "Uninstall not started: another task is still running.");
    EXPECT_TRUE(system->IsTaskRunning()) << "the first task is still the one tracked";

    gate->Open = true;
    ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
    // Once it has ended a new task may start.
    ErrorLog::Clear();
    system->StartInstallation();
    // Waiting for the end first makes sure the task has logged its error before the log is read.
    ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
    // No setup archive lies beside this test program.
    EXPECT_EQ(ErrorLog::LastError(), "Installation .001 file not found!");
}

TEST_F(ThreadedCoreTask, PauseHoldsTheTaskAtItsNextHoldPointAndResumeLetsItGo)
{
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(system->StartTask(GatedBody(gate), "Test task"));
    // Shows that the body is moving before the pause, so that its standstill afterwards can be put
    // down to the hold.
    ASSERT_TRUE(WaitUntil([&] { return gate->Steps > 3; }));

    system->PauseTask();
    system->PauseTask(); // a second pause is no second hold
    EXPECT_TRUE(system->IsTaskPaused());
    // Gives the body time to arrive at its hold point before the count is taken. The allowance of
    // one step below covers a body that was past the hold point and had not counted yet.
    std::this_thread::sleep_for(20ms);
    const int held = gate->Steps;
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(gate->Steps - held, 1) << "the task kept going while held";
    EXPECT_EQ(system->GetTaskResult().Code, 1) << "a held task counts as running";

    // One resume is enough after two pauses, so pauses are not counted.
    system->ResumeTask();
    EXPECT_FALSE(system->IsTaskPaused());
    EXPECT_TRUE(WaitUntil([&] { return gate->Steps > held + 5; }));
    gate->Open = true;
    EXPECT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
}

TEST_F(ThreadedCoreTask, PauseWithoutARunningTaskHoldsNothing)
{
    // A pause without a task is dropped and not kept for the next one.
    system->PauseTask();
    EXPECT_FALSE(system->IsTaskPaused());
    ASSERT_TRUE(system->StartTask([] { return true; }, "Test task"));
    ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
    system->PauseTask();
    EXPECT_FALSE(system->IsTaskPaused()) << "an ended task is not affected";
    system->ResumeTask();
    EXPECT_EQ(system->GetTaskResult().Code, 0);
}

TEST_F(ThreadedCoreTask, RestoreStartsOnlyInTheRestoreModeAndNotBesideARunningTask)
{
    system->Mode = UPDATER;
    system->StartRestore();
    EXPECT_EQ(system->GetTaskResult().Code, -1) << "no task outside the restore mode";

    system->Mode = RESTORE;
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(system->StartTask(GatedBody(gate), "Test task"));
    system->StartRestore();
    EXPECT_EQ(ErrorLog::LastError(), "Restore not started: another task is still running.");
    gate->Open = true;
    ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));

    ErrorLog::Clear();
    // Nothing has been put into this folder, so the restore starts, finds no files and ends. Its
    // code is 0 all the same, with the reason in the error log.
    system->ExecutableFolder = L"C:\\Program Files\\Orvane 2024";
    system->StartRestore();
    ASSERT_TRUE(WaitUntil([&] { return !system->IsTaskRunning(); }));
    EXPECT_EQ(system->GetTaskResult().Code, 0);
    EXPECT_EQ(ErrorLog::LastError(), "No restore files found!");
}

TEST(CoreProduct, ProductLockIsExclusiveHeldOnceAndReleasedOnce)
{
    TestSupport::PlatformRoot root;
    ErrorLog::Clear();
    CoreSystem system;
    const std::wstring product = L"C:\\Program Files\\Orvane 2024\\Orvane.exe";
    EXPECT_EQ(system.LockExecutable(product), nullptr);
    EXPECT_EQ(ErrorLog::LastError(), "Unable to lock Orvane.exe because it doesn't exist on disk.");

    std::filesystem::create_directories(root.DriveC() + "/Program Files/Orvane 2024");
    TestSupport::WriteHostFile(root.DriveC() + "/Program Files/Orvane 2024/Orvane.exe", "MZ");
    const Platform::Handle lock = system.LockExecutable(product);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(system.LockExecutable(product), lock) << "a held lock is handed back, not opened again";
    // Even an open for reading that would share both reading and writing is turned away while the
    // lock is held. 32 is the Windows code for a sharing violation.
    EXPECT_EQ(Platform::OpenFile(product, Platform::FileAccessRead, Platform::FileShareRead | Platform::FileShareWrite,
                                 Platform::FileDisposition::OpenExisting),
              nullptr);
    EXPECT_EQ(Platform::GetLastError(), 32u);

    // The lock was asked for twice above, yet one unlock frees it: handing out the held handle
    // adds no count. The second call finds nothing to release and returns false.
    EXPECT_TRUE(system.UnlockExecutable());
    EXPECT_FALSE(system.UnlockExecutable());
    const Platform::Handle reader = Platform::OpenFile(product, Platform::FileAccessRead, Platform::FileShareRead,
                                                       Platform::FileDisposition::OpenExisting);
    EXPECT_NE(reader, nullptr) << "the file is free again";
    Platform::CloseHandle(reader);
}

TEST(CoreProduct, StartProductOpensOrvaneExeOfTheInstallFolderAsTheUser)
{
    TestSupport::PlatformRoot root;
    const std::string folder = root.DriveC() + "/Program Files/Orvane 2024";
    std::filesystem::create_directories(folder);
    const std::string out = root.Root() + "/out";
    std::filesystem::create_directories(out);
    const std::string marker = out + "/started";
    TestSupport::WriteHostFile(folder + "/Orvane.exe", "#!/bin/sh\nid -u > '" + marker + "'\n");
    // Opens every folder from the install folder up to the root, since uid 65534 must be able to
    // pass through them to reach the program. The loop stops once the path is shorter than the
    // root's.
    for (std::filesystem::path p = folder; p.string().size() >= root.Root().size(); p = p.parent_path())
        ::chmod(p.c_str(), 0755);
    ::chmod((folder + "/Orvane.exe").c_str(), 0755);
    ::chmod(out.c_str(), 0777);
    const bool asRoot = ::geteuid() == 0;
    const char* previous = std::getenv("PKEXEC_UID");
    // Copied because the pointer from getenv may not survive the changes to the variable below.
    // Afterwards `previous` only tells whether there was a value to restore.
    const std::string saved = previous ? previous : "";
    ::unsetenv("SUDO_UID");

    CoreSystem system;
    system.SetInstallFolder(L"C:\\Program Files\\Orvane 2024");
    if (asRoot)
    {
        // Run as root for nobody known, the installer starts nothing.
        ::unsetenv("PKEXEC_UID");
        system.StartProduct();
        // A start would happen in another process, so it is given a moment to show before its
        // absence is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(std::filesystem::exists(marker));
        ::setenv("PKEXEC_UID", "65534", 1);
    }
    system.StartProduct();
    // The shell creates the marker before id writes to it, so the size is checked too; otherwise
    // the file could be read while still empty.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
    if (asRoot)
    {
        EXPECT_EQ(TestSupport::ReadHostFile(marker), "65534\n") << "the product runs as the user, not as root";
    }
    previous ? ::setenv("PKEXEC_UID", saved.c_str(), 1) : ::unsetenv("PKEXEC_UID");

    // A missing product is started by nobody and reported to nobody.
    ErrorLog::Clear();
    system.SetInstallFolder(L"C:\\Program Files\\Orvane 2025");
    system.StartProduct();
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

TEST(CoreProduct, UnlockWithoutALockAndProgressWithoutUpdates)
{
    CoreSystem system;
    EXPECT_FALSE(system.UnlockExecutable());
    EXPECT_FALSE(system.UnlockExecutable());
    EXPECT_EQ(system.GetProgress(), 0.0f);
    // One of four updates gives 0.25. A total of -1 gives 0 although UpdatesDone is still 1, so a
    // total that is not positive must not reach the division.
    system.UpdatesTotal = 4;
    system.UpdatesDone = 1;
    EXPECT_FLOAT_EQ(system.GetProgress(), 0.25f);
    system.UpdatesTotal = -1;
    EXPECT_EQ(system.GetProgress(), 0.0f);
}
} // namespace
