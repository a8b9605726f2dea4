// The built program started from outside, as a user would, in a private platform root.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Startup, ExecutableRunsAndLogsItsBanner)
{
    TestSupport::PlatformRoot root;
    const TestSupport::RunResult run = TestSupport::RunProgram({TestSupport::ExePath()});
    const std::string out = run.Out + run.Err;
    EXPECT_NE(out.find("############ Downloadmanager ############"), std::string::npos) << out;
    // What the run wrote stays below the private root's "C:" drive.
    EXPECT_TRUE(std::filesystem::exists(root.DriveC())) << out;
}
