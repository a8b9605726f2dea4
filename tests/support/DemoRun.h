#pragma once
// scripts/demo.sh run as a user would, in a private folder: the build's
// programs, a clean environment, the output kept for the checks.
#include "support/TestSupport.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace DemoRun
{
struct Demo
{
    const std::string Scratch = TestSupport::MakeTempDir("orvane-demo");
    const std::string Folder = Scratch + "/demo";

    ~Demo() { TestSupport::RemoveTree(Scratch); }

    // keepDisplay: the run sees this process's DISPLAY (windowed roads).
    TestSupport::RunResult Run(const std::vector<std::string>& arguments, bool keepDisplay = false) const
    {
        std::vector<std::string> argv = {"/bin/bash", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        TestSupport::RunOptions options;
        options.ClearEnv = true;
        options.TimeoutSeconds = 180;
        options.ExtraEnv = {"PATH=/usr/bin:/bin", "HOME=" + Scratch, "LC_ALL=C.UTF-8", "DEMO_DIR=" + Folder,
                            std::string("BUILD=") + ORVANE_BINARY_DIR};
        if (keepDisplay)
            for (const char* name : {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE"})
                if (const char* value = std::getenv(name))
                    options.ExtraEnv.push_back(std::string(name) + "=" + value);
        return TestSupport::RunProgram(argv, options);
    }
};

inline std::string LineStartingWith(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}

// What each road's line says when it ended as it must: the demo compares the
// installed tree with build 24.0.1, after the update with build 24.0.3, and
// finds nothing of the product after the uninstall.
struct RoadOutcome
{
    const char* Road;
    const char* Outcome;
};
inline constexpr RoadOutcome EveryRoad[] = {{"Road install:", "installed build 24.0.1"},
                                            {"Road bake:", "2 added, 4 modified, 1 deleted"},
                                            {"Road update:", "the tree is build 24.0.3"},
                                            {"Road uninstall:", "removed the product"}};
} // namespace DemoRun
