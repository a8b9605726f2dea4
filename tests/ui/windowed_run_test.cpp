// The built program in a real window under the virtual display: it starts
// Dear ImGui, builds every font size, fades in and walks to its first screen.
#include "support/TestSupport.h"
#include "support/WindowedRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
}

TEST(WindowedRun, CompareToolFadesInAndSizesItsWindowForItsScreen)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    TestSupport::PlatformRoot root;
    const std::string dir = root.Root() + "/bin";
    fs::create_directories(dir);
    const std::string exe = dir + "/Orvane_Update_Compare_Tool.exe";
    fs::copy_file(TestSupport::ExePath(), exe);
    fs::create_directories(root.DriveC() + "/Windows");
    ASSERT_EQ(std::system(("bash " + TestSupport::SourceDir() + "/scripts/fonts.sh windows '" + root.DriveC() +
                           "/Windows/Fonts'")
                              .c_str()),
              0);
    TestSupport::RunOptions options;
    options.KeepDisplay = true;
    // The window stays until its user closes it: the run is ended after a while.
    options.TimeoutSeconds = 4;
    const TestSupport::RunResult run = TestSupport::RunProgram({exe}, options);
    EXPECT_TRUE(run.TimedOut);
    for (const char* line : {"**** ui preload: ", "font 8 loaded: ", "font 32 loaded: ", "ui rebake: ",
                             "Next window state: LOADING_APP", "Loading started.", "Next window state: COMPARE_UPDATE"})
        EXPECT_NE(run.Out.find(line), std::string::npos) << line << "\n" << run.Out;
    // Fonts and a clean fade: nothing in the run was an error.
    EXPECT_EQ(run.Out.find(" Code: "), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("Couldnt load"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find("ERROR:"), std::string::npos) << run.Err; // shader compile and link
}

TEST(WindowedRun, WindowFirstShowsAtItsScreensSize)
{
    if (!WindowedRun::DisplayAvailable())
        GTEST_SKIP() << "no display or X tools";
    TestSupport::PlatformRoot root;
    const std::string dir = root.Root() + "/bin";
    fs::create_directories(dir);
    const std::string exe = dir + "/Orvane_Update_Compare_Tool.exe";
    fs::copy_file(TestSupport::ExePath(), exe);
    ASSERT_EQ(std::system(("bash " + TestSupport::SourceDir() + "/scripts/fonts.sh windows '" + root.DriveC() +
                           "/Windows/Fonts' >/dev/null")
                              .c_str()),
              0);
    WindowedRun::Program program({exe}, {"ORVANE_PLATFORM=" + root.ConfigPath()}, dir);
    // Seen as soon as it is mapped: by then a screen has sized it (the splash
    // 384 x 75 or the tool 360 x 480), never the bare 800 x 600 it is created with.
    ASSERT_NE(program.Window(30), 0u) << program.Output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(program.Geometry(x, y, width, height));
    EXPECT_FALSE(width == 800 && height == 600) << width << " x " << height;
    EXPECT_TRUE((width == 384 && height == 75) || (width == 360 && height == 480)) << width << " x " << height;
}
