// Administrator rights and the elevated restart through the configured helper.

#include "Platform/Elevation.h"
#include "Platform/Processes.h"
#include "System/Elevation.h"
#include "System/ErrorLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Blanks, quotes, backslashes and shell metacharacters: all must arrive as they are.
const std::vector<std::wstring> Arguments = {L"-s", L"-d", L"C:\\My Dir\\", L"a\"b", L"x&y|z;$(touch CANARY)`id`",
                                             L"", L"%TEMP%", L"'single'"};

// A helper that records its arguments and answers with the given exit code.
std::string WriteHelper(const std::string& folder, int exitCode)
{
    // In ElevationAsNobody the helper is started by a process without root rights, so the folder
    // must be writable for all. The chmod is needed because the umask can take bits away from the
    // mode given to mkdir.
    const std::string out = folder + "/out";
    ::mkdir(out.c_str(), 0777);
    ::chmod(out.c_str(), 0777);
    const std::string path = folder + "/helper.sh";
    // The shell's printf repeats its format for each argument, so each one ends in a NUL. Blanks
    // and empty arguments therefore survive, and SplitNul can recover the exact list.
    TestSupport::WriteHostFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + "/argv'\nexit " +
                                         std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}
} // namespace

// Run by ElevationAsNobody as uid 65534; the helper's answer decides whether it returns.
TEST(ElevationChild, ElevateSelf)
{
    // In an ordinary run of the whole suite the variable is unset and the test skips itself, as
    // ElevateSelf may end the process.
    if (!std::getenv("ORVANE_ELEVATION_CHILD"))
        GTEST_SKIP() << "runs only inside ElevationAsNobody";
    ASSERT_FALSE(IsAdmin());
    ElevateSelf(Platform::JoinCommandLine(Arguments));
    // The parent test searches the output for this text to learn that ElevateSelf came back, so
    // the two wordings must stay the same.
    std::printf("ElevateSelf returned; last error: %s\n", ErrorLog::LastError().c_str());
}

TEST(ElevationAsNobody, TheHelperReRunsUsWithTheSameArgumentsOrRefuses)
{
    struct Case
    {
        const char* what;
        int helperExit; // -1: no helper at all
        int childExit;
        const char* logged; // the last error once ElevateSelf returns; nullptr: it does not return
    };
    // Exit codes 126 and 127 count as a refusal: ElevateSelf returns and the child ends with 0.
    // With 0 or 1 the elevated run did take place, so the child ends with 1 without returning.
    for (const Case& c : std::vector<Case>{{"accepted", 0, 1, nullptr},
                                           {"elevated run failed, still elevated", 1, 1, nullptr},
                                           {"dialog dismissed", 126, 0, "User did not allow elevation"},
                                           {"not authorised", 127, 0, "User did not allow elevation"},
                                           {"helper missing", -1, 0, "Elevation helper not found: "}})
    {
        SCOPED_TRACE(c.what);
        TestSupport::PlatformRoot root({}, std::nullopt);
        const std::string helper = c.helperExit >= 0 ? WriteHelper(root.Root(), c.helperExit)
                                                     : root.Root() + "/no-such-helper";
        root.Configure({{"system", "elevation_helper", helper}}, std::nullopt);
        // The child runs from a copy of this test program, whose path must also come back as the
        // first argument the helper receives.
        const std::string copy = root.PrepareForNobody("elevation_test", "/proc/self/exe");

        TestSupport::RunOptions options;
        options.AsNobody = true;
        options.WorkingDir = root.Root();
        options.ExtraEnv = {"ORVANE_ELEVATION_CHILD=1"};
        const auto result = TestSupport::RunProgram({copy, "--gtest_filter=ElevationChild.ElevateSelf"}, options);
        // gtest also exits with 1 when a test fails, so the code alone proves little; the missing
        // marker and the recorded arguments below settle it.
        EXPECT_EQ(result.ExitCode, c.childExit) << result.Out << result.Err;
        if (c.logged)
        {
            EXPECT_NE(result.Out.find(std::string("ElevateSelf returned; last error: ") + c.logged),
                      std::string::npos)
                << result.Out;
        }
        else
        {
            EXPECT_EQ(result.Out.find("ElevateSelf returned"), std::string::npos) << result.Out;
        }
        if (c.helperExit < 0)
        {
            EXPECT_NE(result.Out.find(helper), std::string::npos) << result.Out;
        }
        // One argument holds $(touch CANARY). Had a shell expanded it in the working folder set
        // above, this file would exist.
        EXPECT_FALSE(TestSupport::HostPathExists(root.Root() + "/CANARY"));
        if (c.helperExit < 0)
            continue;
        std::vector<std::string> expected = {copy};
        // Copying wide characters one by one into a narrow string is enough here because the
        // arguments are plain ASCII.
        for (const auto& a : Arguments)
            expected.emplace_back(a.begin(), a.end());
        EXPECT_EQ(TestSupport::SplitNul(TestSupport::ReadHostFile(root.Root() + "/out/argv")), expected);
    }
}

TEST(Elevation, AdministratorComesFromTheOverrideElseTheEffectiveUser)
{
    {
        // The braces end each root before the next one is set up.
        TestSupport::PlatformRoot root({}, true);
        EXPECT_TRUE(IsAdmin());
    }
    {
        TestSupport::PlatformRoot root({}, false);
        EXPECT_FALSE(IsAdmin());
    }
    TestSupport::PlatformRoot root({}, std::nullopt);
    EXPECT_EQ(IsAdmin(), ::geteuid() == 0);
}

TEST(Elevation, AnAdministratorStartsElevatedProgramsDirectly)
{
    TestSupport::PlatformRoot root({}, true);
    const std::string helper = WriteHelper(root.Root(), 0);
    root.Configure({{"system", "elevation_helper", helper}}, true);
    Platform::ChildProcess child;
    // Exit code 4 can only come from the command itself, as the helper would answer 0 and leave an
    // argv file.
    ASSERT_EQ(Platform::StartElevated({"/bin/sh", "-c", "exit 4"}, {}, child), 0u);
    ASSERT_EQ(child.Wait(10000), Platform::WaitObject0);
    std::uint32_t code = 0;
    ASSERT_TRUE(child.ExitCode(code));
    EXPECT_EQ(code, 4u);
    EXPECT_FALSE(TestSupport::HostPathExists(root.Root() + "/out/argv"));
}
