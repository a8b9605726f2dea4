// scripts/demo.sh without a display: every road runs window-less against the
// maker's services on loopback, on the release the demo makes, and ends with
// the tree a user must be left with.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

std::string LineStartingWith(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}

class DemoRoads : public ::testing::Test
{
protected:
    void TearDown() override { TestSupport::RemoveTree(scratch); }

    TestSupport::RunResult RunDemo(const std::vector<std::string>& roads)
    {
        std::vector<std::string> argv = {"/bin/bash", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo.sh"};
        argv.insert(argv.end(), roads.begin(), roads.end());
        TestSupport::RunOptions options;
        options.ClearEnv = true;
        options.TimeoutSeconds = 180;
        options.ExtraEnv = {"PATH=/usr/bin:/bin", "HOME=" + scratch, "LC_ALL=C.UTF-8", "DEMO_DIR=" + demo,
                            std::string("BUILD=") + ORVANE_BINARY_DIR};
        return TestSupport::RunProgram(argv, options);
    }

    const std::string scratch = TestSupport::MakeTempDir("orvane-demo");
    const std::string demo = scratch + "/demo";
};
} // namespace

TEST_F(DemoRoads, EveryRoadEndsWithTheTreeAUserExpects)
{
    const TestSupport::RunResult run = RunDemo({});
    ASSERT_FALSE(run.TimedOut) << run.Out << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // Each road checks its own result (installed tree equal to build 24.0.1,
    // after the update equal to 24.0.3, nothing left after the uninstall).
    const struct
    {
        const char* road;
        const char* outcome;
    } roads[] = {{"Road install:", "installed build 24.0.1"},
                 {"Road bake:", "2 added, 4 modified, 1 deleted"},
                 {"Road update:", "the tree is build 24.0.3"},
                 {"Road uninstall:", "removed the product"}};
    for (const auto& expected : roads)
    {
        const std::string line = LineStartingWith(run.Out, expected.road);
        EXPECT_NE(line.find(expected.outcome), std::string::npos) << expected.road << "\n" << run.Out << run.Err;
    }
    EXPECT_NE(LineStartingWith(run.Out, "Demo (window-less) ran the roads: install bake update uninstall;"), "")
        << run.Out;

    // The release carries what the screens and the scripts ask for.
    const nlohmann::json meta = nlohmann::json::parse(
        TestSupport::ReadHostFile(demo + "/services/content/downloadmanager/2024_0/meta.json"));
    const nlohmann::json& assets = meta["assets"];
    for (const char* logo : {"orvane_pro_logo", "orvane_standard_logo", "orvane_trial_logo", "orvane_student_logo"})
        EXPECT_TRUE(assets["core"].contains(logo)) << logo << "\n" << meta.dump(1);
    EXPECT_GE(assets["slideshow"].size(), 2u) << meta.dump(1);
    EXPECT_FALSE(meta["pro"]["install_script"].empty()) << meta.dump(1);
    EXPECT_FALSE(meta["pro"]["uninstall_script"].empty()) << meta.dump(1);
    const nlohmann::json dutch = nlohmann::json::parse(
        TestSupport::ReadHostFile(demo + "/services/content/downloadmanager/translations/LANG-NL.json"));
    ASSERT_TRUE(dutch.is_array());
    EXPECT_FALSE(dutch.empty());

    // The demo stops its services.
    EXPECT_EQ(TestSupport::RunProgram({"/usr/bin/pgrep", "-f", demo + "/services"}).ExitCode, 1);
}

TEST_F(DemoRoads, ARoadWithoutItsInstallationIsSkippedAndTheRunReplacesTheFolder)
{
    fs::create_directories(demo + "/stale");
    const TestSupport::RunResult run = RunDemo({"uninstall"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(LineStartingWith(run.Out, "Road uninstall:").find("SKIPPED: nothing installed"), std::string::npos)
        << run.Out;
    EXPECT_FALSE(fs::exists(demo + "/stale"));
    EXPECT_EQ(RunDemo({"nowhere"}).ExitCode, 2);
}
