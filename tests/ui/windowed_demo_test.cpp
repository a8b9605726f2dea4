// scripts/demo.sh --auto under the test display: xdotool clicks every
// windowed road through, so a screen whose buttons moved shows up here.
#include "support/DemoRun.h"
#include "support/WindowedRun.h"

#include <gtest/gtest.h>

TEST(WindowedDemo, AutoClicksEveryWindowedRoadToItsEnd)
{
    if (!WindowedRun::DisplayAvailable())
        GTEST_SKIP() << "no display or X tools";
    const DemoRun::Demo demo;
    const TestSupport::RunResult run = demo.Run({"--auto"}, true);
    ASSERT_FALSE(run.TimedOut) << run.Out << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    for (const auto& expected : DemoRun::EveryRoad)
        EXPECT_NE(DemoRun::LineStartingWith(run.Out, expected.Road).find(expected.Outcome), std::string::npos)
            << expected.Road << "\n" << run.Out << run.Err;
    EXPECT_NE(DemoRun::LineStartingWith(run.Out, "Demo (windowed, clicked by xdotool) ran the roads:"), "") << run.Out;
    // Every screen came in time: none was ended by the clicker.
    EXPECT_EQ(run.Err.find("demo --auto: no"), std::string::npos) << run.Err;
}
