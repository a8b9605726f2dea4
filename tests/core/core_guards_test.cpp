// The Windows build check and the single-instance test. This test binary
// doubles as the second process: started with "--instance", it asks for the
// single-instance name of its folder and holds it until told to let go.
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/Processes.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// argv: --instance <ready file> <release file>
int RunInstance(char** argv)
{
    // The question is also the claim: a process that hears "no" holds the name from then on, until
    // it ends. That is why the loop below needs only to keep the process alive.
    const bool running = CoreSystem::GetInstance()->IsAlreadyRunning();
    std::printf("running=%d\n", running ? 1 : 0);
    std::fflush(stdout);
    // Written after the question, so a test that sees this file knows the answer is settled. "0"
    // means this process found the name free and now holds it.
    TestSupport::WriteHostFile(argv[2], running ? "1" : "0");
    // At most 400 waits of 50 ms, about 20 seconds, so a holder whose release file never comes
    // still ends by itself. If the release file is there beforehand, the loop ends without
    // waiting.
    for (int i = 0; i < 400 && !fs::exists(argv[3]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

class WindowsBuild : public ::testing::Test
{
protected:
    void SetUp() override { ErrorLog::Clear(); }
    TestSupport::PlatformRoot root;
};

TEST_F(WindowsBuild, MinimalBuildAgainstTheRunningOne)
{
    struct Case
    {
        const char* Minimal;
        const char* Running; // windows_version setting
        bool Result;
        const char* LastError;
    };
    // The last part of the version is the build that counts: with "10.0.19045", 19044 and 19045
    // pass and 19046 fails. A build that is merely too old leaves no error text; text is expected
    // only for an empty, malformed or unavailable number. "19045 " is refused, so blanks are not
    // trimmed.
    const Case cases[] = {
        {"19045", "10.0.19045", true, ""},
        {"19044", "10.0.19045", true, ""},
        {"19046", "10.0.19045", false, ""},
        {"0", "10.0.19045", true, ""},
        {"", "10.0.19045", false, "MinimalWindowsBuild string is empty."},
        {"10.0.19045", "10.0.19045", false, "MinimalWindowsBuild has characters which cannot be used."},
        {"19045 ", "10.0.19045", false, "MinimalWindowsBuild has characters which cannot be used."},
        {"22000", "unavailable", false, "Unable to retrieve build number."},
        {"22000", "10.0.22631", true, ""},
    };
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Minimal) + " vs " + c.Running);
        root.Configure({{"system", "windows_version", c.Running}});
        // The log is shared by the whole process, and an error left by the case before would break
        // the cases that expect an empty text.
        ErrorLog::Clear();
        system->MinimalWindowsBuild = c.Minimal;
        EXPECT_EQ(system->CheckWindowsBuild(), c.Result);
        EXPECT_EQ(ErrorLog::LastError(), c.LastError);
    }
}

class SingleInstance : public ::testing::Test
{
protected:
    std::string Copy(const std::string& folder, const std::string& name)
    {
        const std::string dir = root.Root() + "/" + folder;
        fs::create_directories(dir);
        // The copy is this test binary, so it understands "--instance". Overwriting lets a test
        // ask for the same copy twice.
        fs::copy_file("/proc/self/exe", dir + "/" + name, fs::copy_options::overwrite_existing);
        return dir + "/" + name;
    }

    // Starts a holder of its folder's name and waits until it has asked.
    Platform::ChildProcess Hold(const std::string& exe, const std::string& tag)
    {
        const std::string ready = root.Root() + "/" + tag + ".ready";
        Platform::ChildProcess child;
        EXPECT_EQ(Platform::StartProcess({exe, "--instance", ready, Release()}, Platform::StartOptions{}, child), 0u);
        // Waits up to 200 times 25 ms, 5 seconds, for the child's answer. Going on earlier could
        // let a probe take the name first.
        for (int i = 0; i < 200 && !fs::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(TestSupport::ReadHostFile(ready), "0");
        return child;
    }

    bool AsksRunning(const std::string& exe)
    {
        const std::string ready = root.Root() + "/probe.ready";
        fs::remove(ready);
        const std::string release = root.Root() + "/probe.release";
        // The release file exists before the probe starts, so the probe answers and ends at once
        // and RunProgram does not sit through the 20-second limit.
        TestSupport::WriteHostFile(release, "");
        const TestSupport::RunResult run = TestSupport::RunProgram({exe, "--instance", ready, release});
        EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        return run.Out.find("running=1") != std::string::npos;
    }

    // Shared by the holders of a test and missing until the test writes it; AsksRunning uses a
    // release file of its own so that a probe does not free the holder.
    std::string Release() const { return root.Root() + "/release"; }

    TestSupport::PlatformRoot root;
};

TEST_F(SingleInstance, CopiesInOneFolderExcludeEachOtherOnly)
{
    const std::string holder = Copy("Orvane 2024", "uninstall000.exe");
    Platform::ChildProcess child = Hold(holder, "holder");

    EXPECT_TRUE(AsksRunning(Copy("Orvane 2024", "update000.exe")));
    EXPECT_FALSE(AsksRunning(Copy("Orvane 2024 copy", "uninstall000.exe")));
    // Names are compared exactly: another letter case is another folder's name.
    EXPECT_FALSE(AsksRunning(Copy("orvane 2024", "uninstall000.exe")));

    TestSupport::WriteHostFile(Release(), "");
    // The holder looks for the release file every 50 ms, so it normally ends long before these
    // 20000 ms. The wait must come before the next probe, which would otherwise still find the
    // name taken.
    EXPECT_EQ(child.Wait(20000), Platform::WaitObject0);
    // The name is free again once its holder has ended.
    EXPECT_FALSE(AsksRunning(Copy("Orvane 2024", "update000.exe")));
}

TEST_F(SingleInstance, TheSameProcessAskingTwiceFindsItself)
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    EXPECT_FALSE(system->IsAlreadyRunning());
    // The first call took the name and the process still has it, so the second call reports a
    // running instance although no other process exists. One process must therefore ask only once.
    EXPECT_TRUE(system->IsAlreadyRunning());
}
} // namespace

int main(int argc, char** argv)
{
    // Checked before GoogleTest starts, so a child process answers and ends without running tests
    // of its own.
    if (argc == 4 && std::strcmp(argv[1], "--instance") == 0)
        return RunInstance(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
