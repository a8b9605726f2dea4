// scripts/demo.sh without a display: every road runs window-less against the
// maker's services on loopback, on the release the demo makes, and ends with
// the tree a user must be left with.
#include "support/DemoRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;
} // namespace

TEST(DemoRoads, EveryRoadEndsWithTheTreeAUserExpects)
{
    const DemoRun::Demo demo;
    const TestSupport::RunResult run = demo.Run({});
    ASSERT_FALSE(run.TimedOut) << run.Out << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    for (const auto& expected : DemoRun::EveryRoad)
        EXPECT_NE(DemoRun::LineStartingWith(run.Out, expected.Road).find(expected.Outcome), std::string::npos)
            << expected.Road << "\n" << run.Out << run.Err;
    EXPECT_NE(DemoRun::LineStartingWith(run.Out, "Demo (window-less) ran the roads: install bake update uninstall;"),
              "")
        << run.Out;

    // The release carries what the screens and the scripts ask for.
    const nlohmann::json meta = nlohmann::json::parse(
        TestSupport::ReadHostFile(demo.Folder + "/services/content/downloadmanager/2024_0/meta.json"));
    const nlohmann::json& assets = meta["assets"];
    for (const char* logo : {"orvane_pro_logo", "orvane_standard_logo", "orvane_trial_logo", "orvane_student_logo"})
        EXPECT_TRUE(assets["core"].contains(logo)) << logo << "\n" << meta.dump(1);
    EXPECT_GE(assets["slideshow"].size(), 2u) << meta.dump(1);
    EXPECT_FALSE(meta["pro"]["install_script"].empty()) << meta.dump(1);
    EXPECT_FALSE(meta["pro"]["uninstall_script"].empty()) << meta.dump(1);
    const nlohmann::json dutch = nlohmann::json::parse(
        TestSupport::ReadHostFile(demo.Folder + "/services/content/downloadmanager/translations/LANG-NL.json"));
    ASSERT_TRUE(dutch.is_array());
    EXPECT_FALSE(dutch.empty());

    // The demo stops its services.
    EXPECT_EQ(TestSupport::RunProgram({"/usr/bin/pgrep", "-f", demo.Folder + "/services"}).ExitCode, 1);
}

TEST(DemoRoads, ARoadWithoutItsInstallationIsSkippedAndTheRunReplacesTheFolder)
{
    const DemoRun::Demo demo;
    fs::create_directories(demo.Folder + "/stale");
    const TestSupport::RunResult run = demo.Run({"uninstall"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(DemoRun::LineStartingWith(run.Out, "Road uninstall:").find("SKIPPED: nothing installed"),
              std::string::npos)
        << run.Out;
    EXPECT_FALSE(fs::exists(demo.Folder + "/stale"));
    EXPECT_EQ(demo.Run({"nowhere"}).ExitCode, 2);
}
