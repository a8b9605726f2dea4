#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

TEST(Startup, ExecutableRunsAndLogsItsBanner)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("env -u DISPLAY -u WAYLAND_DISPLAY " + TestSupport::ExePath() + " 2>&1").c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), pipe.get()))
        out += buf.data();
    EXPECT_NE(out.find("############ Downloadmanager ############"), std::string::npos) << out;
}
