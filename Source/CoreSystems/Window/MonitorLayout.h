#pragma once
// Where the window lies among the monitors: the monitor nearest a point, the
// centre on the monitor a window overlaps most, and the 60 Hz video modes.
// Pure functions of the monitor list, in GLFW's order.

#include "CoreSystems/Window/Application.h"
#include "Platform/GlfwWindow.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Index of the monitor nearest the point (the one containing it, else the
// closest rectangle; the earlier wins a tie); -1 when no monitor has a mode.
std::int32_t NearestMonitor(const std::vector<Platform::MonitorInfo>& monitors, std::int32_t x, std::int32_t y);
// The monitor under both stored corners, or -1 when they lie on different ones.
std::int32_t MonitorUnderWindow(const std::vector<Platform::MonitorInfo>& monitors, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height);
// The window position that centres it on the monitor it overlaps most; when it
// overlaps none, centred by the primary's size alone; none without a primary mode.
std::optional<std::pair<std::int32_t, std::int32_t>> BestCentre(const std::vector<Platform::MonitorInfo>& monitors,
                                                                std::int32_t x, std::int32_t y, std::int32_t width,
                                                                std::int32_t height);
// Monitor index (0 for the primary, else the count so far, 1 when still empty)
// -> its modes of exactly 60 Hz.
std::map<std::int32_t, std::vector<VideoMode>> SixtyHertzModes(const std::vector<Platform::MonitorInfo>& monitors);
