// The built program started from outside, as a user would, in a private platform root.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Startup, ExecutableRunsAndLogsItsBanner)
{
    TestSupport::PlatformRoot root;
    // A copy, so the logfile.txt a run may write beside itself stays in the root too.
    const std::filesystem::path exe = std::filesystem::path(root.Root()) / "app" /
                                      std::filesystem::path(TestSupport::ExePath()).filename();
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(TestSupport::ExePath(), exe);
    const TestSupport::RunResult run = TestSupport::RunProgram({exe.string()});
    const std::string out = run.Out + run.Err;
    EXPECT_NE(out.find("############ Downloadmanager ############"), std::string::npos) << out;
    // What the run wrote stays below the private root's "C:" drive.
    EXPECT_TRUE(std::filesystem::exists(root.DriveC())) << out;
}
