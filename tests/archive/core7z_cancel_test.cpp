// Cancelling an extraction from the library's own progress callback. The break
// flag stays up for the rest of a process, so the cases run in a child process.
#include "ArchiveFixtures.h"

#include "Installer/ExtractCallbackShared.h"
#include "System/BackgroundTask.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

using namespace ArchiveFixtures;
namespace fs = std::filesystem;

namespace
{
// The same seed gives the same bytes, so a test can build the expected content again instead of
// keeping it. Random bytes also hardly compress, which keeps the archives about as large as their
// input.
std::string Noise(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(ThreadedCancelTest, CancelDeletesWhatWasWrittenKeepsFoldersAndAbortsEveryLaterCall)
{
    TestSupport::RunOptions options;
    // This variable is what makes CancelChild run its body instead of skipping.
    options.ExtraEnv = {"ORVANE_CANCEL_CHILD=1"};
    options.TimeoutSeconds = 120;
    // Starts this same test binary again, with a filter that matches CancelChild alone.
    const TestSupport::RunResult result =
        TestSupport::RunProgram({"/proc/self/exe", "--gtest_filter=CancelChild.*"}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    // A skipped test also exits with 0. The summary counting one passed test shows that the child
    // really ran the case.
    EXPECT_NE(result.Out.find("[  PASSED  ] 1 test"), std::string::npos) << result.Out;
}

// Two promises order the threads: the first progress call announces itself and blocks, the test
// then requests the hold, and only after that lets the callback return. The hold is therefore in
// place while the extraction is still under way, however fast it runs.
TEST(ThreadedExtractionHold, AHeldTaskWaitsInTheCallbacksWhileTheScreensStillSample)
{
    TestSupport::PlatformRoot root;
    auto core = InitializedCore();
    ASSERT_TRUE(core->IsInitialized());
    const std::string source = root.DriveC() + "/src";
    for (int i = 0; i < 8; ++i)
        WriteTree(source, {{"part" + std::to_string(i) + ".bin", Noise(1 << 20, 10 + i)}});
    // Multithreaded LZMA2 in several blocks: callbacks come from the library's threads.
    Run7z({"a", "-t7z", "-m0=LZMA2", "-mmt=4", "-ms=2m", "-psecret", root.DriveC() + "/mt.7z", "."}, source);

    std::promise<void> firstProgress;
    std::promise<void> suspended;
    std::shared_future<void> suspendedDone = suspended.get_future().share();
    std::atomic<int> calls{0};
    SetExtractProgressObserver([&](std::uint64_t) {
        // The atomic increment picks a single caller even when several library threads report at
        // once. A second set_value on the promise would throw.
        if (calls++ == 0)
        {
            firstProgress.set_value();
            suspendedDone.wait();
        }
    });
    BackgroundTask task = RunDetachedTask([&] {
        PathSet files, folders;
        std::wstring error;
        return core->ExtractFile(L"C:\\mt.7z", L"C:\\target", L"secret", files, folders, error);
    });
    firstProgress.get_future().wait();
    SuspendTaskThread(task);
    // Must come after SuspendTaskThread: released earlier, the extraction could finish before it
    // is held.
    suspended.set_value();

    // Sampling never waits for the held task: it holds no lock there.
    auto sample = [&] {
        // Sampling runs on its own thread, so a call that blocks shows up as a timeout after five
        // seconds.
        auto snapshot = std::async(std::launch::async, [&] { return core->GetExtractionProgress(); });
        EXPECT_EQ(snapshot.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return snapshot.get();
    };
    // Gives threads still working between two callbacks time to reach the hold. Only then is the
    // first sample a resting value that the second, 300 ms later, can be compared with.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ExtractionProgress held = sample();
    const int heldCalls = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ExtractionProgress later = sample();
    EXPECT_TRUE(held.Active);
    EXPECT_EQ(later.Completed, held.Completed);
    EXPECT_EQ(calls.load(), heldCalls);

    // Resumes before asking for the result, since get would otherwise wait for a task that is
    // still held. The observer uses locals of this test, so it is removed only after the task has
    // ended.
    ResumeTaskThread(task);
    EXPECT_TRUE(task.Result.get());
    SetExtractProgressObserver(nullptr);
    // part7.bin was written with i = 7, hence seed 10 + 7 = 17.
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/target/part7.bin"), Noise(1 << 20, 17));
}

TEST(CancelChild, Run)
{
    if (!std::getenv("ORVANE_CANCEL_CHILD"))
        GTEST_SKIP() << "runs only as the child of ThreadedCancelTest";
    TestSupport::PlatformRoot root;
    auto core = InitializedCore();
    ASSERT_TRUE(core->IsInitialized());

    const std::string source = root.DriveC() + "/src";
    WriteTree(source, {{"Orvane.exe", Noise(300000, 1)},
                       {"Orvane.exe.config", "cfg"},
                       {"data/one.bin", Noise(2000000, 2)},
                       {"data/two.bin", Noise(2000000, 3)},
                       {"data/three.bin", Noise(2000000, 4)},
                       {"data/deep/four.bin", Noise(2000000, 5)}});
    // Not solid, stored: progress grows file by file.
    Run7z({"a", "-t7z", "-mx=0", "-ms=off", root.DriveC() + "/setup.7z", "."}, source);

    std::atomic<bool> cancelled{false};
    // The small files and one large file come to 2300003 bytes at most, so at 3000000 a second
    // large file has been reached, out of 8300003 bytes in all. The exchange lets Cancel be called
    // once, though later progress calls also pass the limit.
    SetExtractProgressObserver([&](std::uint64_t completed) {
        if (completed >= 3000000 && !cancelled.exchange(true))
            core->Cancel();
    });
    PathSet files, folders;
    std::wstring error;
    EXPECT_FALSE(core->ExtractFile(L"C:\\setup.7z", L"C:\\target", L"", files, folders, error));
    SetExtractProgressObserver(nullptr);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(core->IsCancelRequested());
    EXPECT_TRUE(core->IsFinished());
    EXPECT_FALSE(core->IsCleaningUp());
    // Without a recorded file the loop below would check nothing.
    EXPECT_FALSE(files.empty());
    EXPECT_LT(files.size(), 6u) << "the cancel stopped the extraction";

    const std::string target = root.DriveC() + "/target/";
    for (const std::wstring& file : files)
    {
        std::string path = ToNarrow(file);
        // Recorded paths are relative and use backslashes; the host file system needs slashes.
        std::replace(path.begin(), path.end(), '\\', '/');
        // A substring match, so Orvane.exe.config falls under the kept files as well as
        // Orvane.exe.
        if (file.find(L"Orvane.exe") != std::wstring::npos)
            EXPECT_TRUE(fs::exists(target + path)) << path << " is kept";
        else
            EXPECT_FALSE(fs::exists(target + path)) << path << " is deleted";
    }
    for (const std::wstring& folder : folders)
    {
        std::string path = ToNarrow(folder);
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(fs::is_directory(target + path)) << path << " is kept";
    }
    EXPECT_TRUE(fs::is_directory(target));

    // Every later archive call of the process ends as aborted; a cancel that
    // came before the start still counts as a cancel, and an empty target goes.
    Run7z({"a", "-t7z", root.DriveC() + "/flat.7z", "Orvane.exe.config"}, source);
    // The sets still hold the entries of the first extraction, so only the result, the flag and
    // the missing folder are checked here.
    EXPECT_FALSE(core->ExtractFile(L"C:\\flat.7z", L"C:\\t2", L"", files, folders, error));
    EXPECT_TRUE(core->IsCancelRequested());
    EXPECT_FALSE(fs::exists(root.DriveC() + "/t2"));
    std::vector<std::wstring> names, folderNames;
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(core->GetArchiveInfo(L"C:\\flat.7z", L"", names, folderNames, a, b, c, d));
    EXPECT_FALSE(core->CompressFolder(L"C:\\src\\*", L"C:\\late.7z", L""));
}
} // namespace
