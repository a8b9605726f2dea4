// The easing curves and where the window goes among the monitors.
#include "CoreSystems/Window/MonitorLayout.h"
#include "System/EasingFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(EasingCurves, TableValues)
{
    EXPECT_EQ(GetEasingFunction(-1), nullptr);
    EXPECT_EQ(GetEasingFunction(30), nullptr);
    for (int id = 0; id < 30; ++id)
    {
        SCOPED_TRACE(id);
        const EasingCurve curve = GetEasingFunction(id);
        ASSERT_NE(curve, nullptr);
        EXPECT_NEAR(curve(0.0), 0.0, 1e-6);
        const double atOne = id == EaseOutExpo ? 1.0 - 1.0 / 256 : id == EaseInOutExpo ? 1.0 - 1.0 / 512 : 1.0;
        EXPECT_NEAR(curve(1.0), atOne, 1e-6);
    }
    struct Point
    {
        EasingFunction Id;
        double T;
        double Value;
    };
    const Point points[] = {
        {EaseInBounce, 0.0667, 0.0138},      // the first fade step at 60 frames per second
        {EaseInOutCubic, 0.5, 0.5},          // 0.5 takes the second half: 1 + 4 * (-0.5)^3
        {EaseInOutQuad, 0.5, 0.5},           // 0.5 * (4 - 1) - 1
        {EaseInOutCirc, 0.5, 0.5},
        {EaseInOutElastic, 0.5, 0.5},        // middle band: 0.5 + 0.75 * sin(2 pi)
        {EaseInOutElastic, 0.45, 0.5 + 0.75 * std::sin(4 * 3.1415926545 * 0.45)},
        {EaseInBack, 0.5, 0.25 * (2.70158 * 0.5 - 1.70158)}, // leaves 0..1 on the way
        {EaseInQuad, 2.0, 4.0},              // no clamping
        {EaseInSine, 1.0, std::sin(1.5707963)},
    };
    for (const Point& p : points)
    {
        SCOPED_TRACE(p.Id);
        EXPECT_NEAR(GetEasingFunction(p.Id)(p.T), p.Value, 5e-5);
    }
    EXPECT_EQ(GetEasingFunction(EaseInExpo)(1.0), 1.0);
    EXPECT_LT(GetEasingFunction(EaseInBack)(0.3), 0.0);
}

namespace
{
Platform::MonitorInfo Monitor(int x, int y, int w, int h, bool primary = false, bool hasMode = true)
{
    Platform::MonitorInfo m;
    m.Primary = primary;
    m.X = x;
    m.Y = y;
    m.HasMode = hasMode;
    m.Current = Platform::MonitorMode{w, h, 60, 8, 8, 8};
    return m;
}
} // namespace

TEST(MonitorLayout, CentresOnTheMonitorTheWindowOverlapsMost)
{
    const std::vector<Platform::MonitorInfo> two = {Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1920, 1080)};
    struct Case
    {
        const char* What;
        int X, Y, W, H;
        int TargetX, TargetY;
    };
    const Case cases[] = {
        // 60 % on the first, 40 % on the second.
        {"mostly on A", 1920 - 600, 100, 1000, 500, (1920 - 1000) / 2, (1080 - 500) / 2},
        {"mostly on B", 1920 - 400, 100, 1000, 500, 1920 + (1920 - 1000) / 2, (1080 - 500) / 2},
        {"equal: the earlier wins", 1920 - 500, 100, 1000, 500, (1920 - 1000) / 2, (1080 - 500) / 2},
        // No overlap: by the primary's size alone, without its offset.
        {"off every screen", 5000, 5000, 800, 600, (1920 - 800) / 2, (1080 - 600) / 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        const auto target = BestCentre(two, c.X, c.Y, c.W, c.H);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->first, c.TargetX);
        EXPECT_EQ(target->second, c.TargetY);
    }
    // A primary monitor without a video mode leaves nothing to centre on.
    EXPECT_FALSE(BestCentre({Monitor(0, 0, 0, 0, true, false)}, 10, 10, 800, 600).has_value());
    // 800 x 600 on 1920 x 1080 is placed at (560, 240).
    EXPECT_EQ(BestCentre({Monitor(0, 0, 1920, 1080, true)}, 0, 0, 800, 600), std::make_pair(560, 240));
}

TEST(MonitorLayout, ScreenUnderTheWindowNeedsBothCornersOnOneMonitor)
{
    const std::vector<Platform::MonitorInfo> two = {Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 2560, 1440)};
    EXPECT_EQ(MonitorUnderWindow(two, 100, 100, 800, 600), 0);
    EXPECT_EQ(MonitorUnderWindow(two, 2000, 100, 800, 600), 1);
    EXPECT_EQ(MonitorUnderWindow(two, 1500, 100, 800, 600), -1); // straddling
    // Points outside every monitor go to the nearest one.
    EXPECT_EQ(NearestMonitor(two, -50, 500), 0);
    EXPECT_EQ(NearestMonitor(two, 9000, 500), 1);
    EXPECT_EQ(NearestMonitor({}, 0, 0), -1);
}

TEST(MonitorLayout, VideoModeMapHoldsSixtyHertzModesOnly)
{
    Platform::MonitorInfo primary = Monitor(0, 0, 1920, 1080, true);
    primary.Modes = {{1920, 1080, 60, 8, 8, 8}, {1920, 1080, 144, 8, 8, 8}, {1280, 720, 60, 8, 8, 8}};
    Platform::MonitorInfo other = Monitor(1920, 0, 1920, 1080);
    other.Modes = {{1920, 1080, 59, 8, 8, 8}, {1920, 1080, 144, 8, 8, 8}};
    // Xvfb's one screen: refresh rate 0, so no entry qualifies.
    Platform::MonitorInfo virtualScreen = Monitor(0, 0, 1920, 1080, true);
    virtualScreen.Modes = {{1920, 1080, 0, 8, 8, 8}};

    const auto map = SixtyHertzModes({other, primary});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(0).size(), 2u);
    EXPECT_EQ(map.at(0)[1].Width, 1280);
    EXPECT_TRUE(map.at(1).empty());
    EXPECT_TRUE(SixtyHertzModes({virtualScreen}).at(0).empty());
}
