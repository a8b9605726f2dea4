// The self-delete task: its text across minute, hour, day and year ends, paths
// with blanks and shell syntax, and the stand-in running it a minute later.

#include "System/HiddenCommand.h"
#include "System/SelfDelete.h"
#include "Platform/LocalTime.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// Tests the self-delete task first as text and then by its effect on files. The text tests pass
// fixed times built by At, which takes a full year and a month from 1 to 12, so their results do
// not depend on the clock. The others run the task under a shortened time scale and poll the host
// file system, because deletion happens after the command has been started. In the last one a copy
// of this executable runs SelfDeleteChild, so the file that disappears is the copy and not the
// test program.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(SelfDeleteCommand, FullTextForAnInstallationBelowProgramFiles)
{
    // One minute after 10:59:30 carries into the hour and gives 11:00:30.
    EXPECT_EQ(BuildSelfDeleteCommand(L"C:\\Program Files\\Orvane 2024\\uninstall000.exe",
                                     L"C:\\Program Files\\Orvane 2024", At(2026, 12, 21, 10, 59, 30)),
              L"schtasks /create /TN OrvaneCleaningCrew /TR \"cmd.exe /c Del /f /q \\\"C:\\Program Files\\Orvane "
              L"2024\\uninstall000.exe\\\" & rmdir /q \\\"C:\\Program Files\\Orvane 2024\\\"\" /SC ONCE /SD "
              L"12/21/2026 /st 11:00:30 /f /RL highest /ru \"SYSTEM\" /V1 /Z");

    // Each path is one quoted word of the action, and the action one quoted word of /TR.
    const std::wstring hostile = LR"x(C:\Program Files\a b&c;$(touch CANARY)'")x";
    // The quote at the end of the folder name is escaped twice, once for the word inside the
    // action and once for /TR, which makes it three backslashes and a quote. The path's own
    // separators stay single.
    EXPECT_EQ(BuildSelfDeleteCommand(hostile + L"\\uninstall000.exe", hostile, At(2026, 12, 21, 23, 59, 30)),
              LR"x(schtasks /create /TN OrvaneCleaningCrew /TR "cmd.exe /c Del /f /q \"C:\Program Files\a b&c;$(touch CANARY)'\\\"\uninstall000.exe\" & rmdir /q \"C:\Program Files\a b&c;$(touch CANARY)'\\\"\"" /SC ONCE /SD 12/22/2026 /st 00:00:30 /f /RL highest /ru "SYSTEM" /V1 /Z)x");
}

TEST(SelfDeleteCommand, StartIsOneMinuteAheadWithItsDate)
{
    struct Case
    {
        std::tm Now;
        const wchar_t* Start;
    };
    // The February rows cover the leap year rule: 2028 has a 29th, 2027 has none, and 2100 has
    // none either because it divides by 100 but not by 400.
    const Case cases[] = {
        {At(2026, 12, 21, 10, 58, 30), L"/SD 12/21/2026 /st 10:59:30 "},
        {At(2026, 12, 21, 10, 59, 30), L"/SD 12/21/2026 /st 11:00:30 "},
        {At(2026, 12, 21, 23, 59, 30), L"/SD 12/22/2026 /st 00:00:30 "},
        {At(2026, 12, 31, 23, 59, 59), L"/SD 01/01/2027 /st 00:00:59 "},
        {At(2027, 2, 28, 23, 59, 0), L"/SD 03/01/2027 /st 00:00:00 "},
        {At(2028, 2, 28, 23, 59, 0), L"/SD 02/29/2028 /st 00:00:00 "},
        {At(2100, 2, 28, 23, 59, 0), L"/SD 03/01/2100 /st 00:00:00 "},
        {At(2026, 4, 30, 23, 59, 7), L"/SD 05/01/2026 /st 00:00:07 "},
    };
    for (const Case& c : cases)
    {
        const std::wstring text = BuildSelfDeleteCommand(L"C:\\x\\u.exe", L"C:\\x", c.Now);
        // The fragment is anchored by /SC ONCE before it and /f after it, so nothing extra can
        // stand around the date and time.
        EXPECT_NE(text.find(std::wstring(L" /SC ONCE ") + c.Start + L"/f "), std::wstring::npos)
            << std::string(text.begin(), text.end());
    }
}

class SelfDeleteTaskTest : public TestSupport::PlatformRootTest
{
protected:
    // 60 s of task delay become 1.2 s.
    void SetUp() override { root.Configure({{"system", "time_scale", "0.02"}}); }
};

TEST_F(SelfDeleteTaskTest, DeletesTheExecutableThenTheFolderOnlyWhenEmpty)
{
    const std::string hostile = "C:\\Program Files\\a b&c;$(touch CANARY)'\"";
    // This file is the only one in its folder, so the folder can go as well. The shared one has
    // settings.ini beside it, and rmdir without /s must leave that folder standing.
    const std::string alone = root.HostPath(hostile + "\\uninstall000.exe");
    const std::string shared = root.HostPath("C:\\Program Files\\Orvane 2024\\uninstall000.exe");
    const std::string kept = root.HostPath("C:\\Program Files\\Orvane 2024\\settings.ini");
    for (const std::string& file : {alone, shared, kept})
    {
        fs::create_directories(fs::path(file).parent_path());
        TestSupport::WriteHostFile(file, "x");
    }
    fs::permissions(alone, fs::perms::owner_read); // Del /f takes read-only files too

    // A shell that evaluated the folder name would create CANARY in its working directory. The
    // state is noted first so that a file already lying there does not fail the test.
    const bool canaryBefore = fs::exists("CANARY");
    const std::wstring hostileWide(hostile.begin(), hostile.end());
    // Both commands use the same task name, yet both have to run: the second must not replace the
    // first.
    StartHiddenCommand(BuildSelfDeleteCommand(hostileWide + L"\\uninstall000.exe", hostileWide,
                                              Platform::LocalTimeNow()));
    StartHiddenCommand(BuildSelfDeleteCommand(L"C:\\Program Files\\Orvane 2024\\uninstall000.exe",
                                              L"C:\\Program Files\\Orvane 2024", Platform::LocalTimeNow()));

    // Half a second lies well inside the scaled delay of 1.2 seconds, so the file must still be
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(TestSupport::HostPathExists(alone)) << "ran before its time";

    // Waits at most 200 times 50 ms, or 10 seconds, and stops early once both are gone. For the
    // first task it watches the folder, since rmdir comes after Del.
    for (int i = 0; i < 200 && (TestSupport::HostPathExists(fs::path(alone).parent_path().string()) ||
                                TestSupport::HostPathExists(shared));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(TestSupport::HostPathExists(fs::path(alone).parent_path().string()));
    EXPECT_FALSE(TestSupport::HostPathExists(shared));
    EXPECT_TRUE(TestSupport::HostPathExists(kept));
    // Searches the whole platform root, in case the folder name was evaluated with a working
    // directory other than the test's own.
    for (const auto& entry : fs::recursive_directory_iterator(root.Root()))
        EXPECT_NE(entry.path().filename(), "CANARY");
    EXPECT_EQ(fs::exists("CANARY"), canaryBefore);
}

// Run by SelfDeleteTaskTest.ScheduledByTheRunningUninstaller inside a copy of this executable.
TEST(SelfDeleteChild, ScheduleSelfDelete)
{
    // Without this guard an ordinary run of all tests would schedule the deletion of the test
    // executable itself.
    if (!std::getenv("ORVANE_SELF_DELETE_CHILD"))
        GTEST_SKIP() << "runs only inside a copy made by SelfDeleteTaskTest";
    ScheduleSelfDelete();
}

TEST_F(SelfDeleteTaskTest, ScheduledByTheRunningUninstallerForItsOwnFileAndFolder)
{
    struct Case
    {
        const char* Folder;
        // Decides the expected outcome: with another file present the folder must survive,
        // otherwise it must go.
        bool OtherFile;
    };
    for (const Case c : {Case{"Orvane 2024", false}, Case{"Orvane 2025 Student", true}})
    {
        SCOPED_TRACE(c.Folder);
        const std::string folder = std::string("C:\\Program Files\\") + c.Folder;
        const std::string copy = root.HostPath(folder + "\\uninstall000.exe");
        fs::create_directories(fs::path(copy).parent_path());
        // On Linux /proc/self/exe leads to the running program, so the copy contains these same
        // tests, including SelfDeleteChild.
        fs::copy_file("/proc/self/exe", copy);
        fs::permissions(copy, fs::perms::owner_all);
        const std::string other = root.HostPath(folder + "\\Orvane.exe");
        if (c.OtherFile)
            TestSupport::WriteHostFile(other, "x");

        TestSupport::RunOptions options;
        // Set for the child only; in this process the variable stays as it was, so SelfDeleteChild
        // is still skipped here.
        options.ExtraEnv = {"ORVANE_SELF_DELETE_CHILD=1"};
        options.WorkingDir = root.Root();
        const TestSupport::RunResult r =
            TestSupport::RunProgram({copy, "--gtest_filter=SelfDeleteChild.ScheduleSelfDelete"}, options);
        // A skipped test also exits with 0, so this alone does not show that anything was
        // scheduled; the echoed text checked below does.
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        // The echoed task names the running copy and its folder.
        const std::string task = "schtasks /create /TN OrvaneCleaningCrew /TR \"cmd.exe /c Del /f /q \\\"" + folder +
                                 "\\uninstall000.exe\\\" & rmdir /q \\\"" + folder + "\\\"\" /SC ONCE /SD ";
        // The expected text ends at /SD because the date and time after it depend on when the
        // child ran.
        EXPECT_NE(r.Out.find(task), std::string::npos) << r.Out;

        for (int i = 0; i < 400 && TestSupport::HostPathExists(copy); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(TestSupport::HostPathExists(copy));
        // The folder is removed in a separate step after the file, so it may outlive the copy for
        // a moment. With another file inside there is nothing to wait for and the loop is skipped.
        for (int i = 0; i < 100 && !c.OtherFile && TestSupport::HostPathExists(root.HostPath(folder)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(TestSupport::HostPathExists(root.HostPath(folder)), c.OtherFile);
        EXPECT_EQ(TestSupport::HostPathExists(other), c.OtherFile);
    }
}
} // namespace
