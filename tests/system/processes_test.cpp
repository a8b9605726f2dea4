// Starting, waiting for and finding processes.

#include "Platform/Processes.h"
#include "System/ProcessQueries.h"
#include "System/TextConversions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Records its arguments NUL-separated, and the descriptors it inherited, into the named files.
std::string WriteRecorder(const std::string& folder)
{
    const std::string path = folder + "/record.sh";
    // printf ends every argument with a NUL, so empty arguments and newlines stay distinguishable
    // in the output. The first argument is the output path and is shifted off before recording.
    // Exit code 3 differs from the usual 0 and 1, so the test can tell that the script's own code
    // came through.
    TestSupport::WriteHostFile(path, "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\0' \"$@\" > \"$out\"\n"
                                     "ls /proc/$$/fd > \"$out.fd\"\nexit 3\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

class ProcessesTest : public TestSupport::PlatformRootTest
{
};

// A suite name of its own lets a test filter pick or leave out the tests that start a second
// thread.
class ThreadedProcessesTest : public ProcessesTest
{
};
} // namespace

TEST_F(ProcessesTest, ArgumentsArriveExactlyAndNoDescriptorLeaks)
{
    const std::string recorder = WriteRecorder(root.Root());
    const std::string out = root.Root() + "/args";
    // Each argument would change if a shell or a word splitter handled it: the empty one would
    // vanish, "*" would expand to file names, and the command substitution would create a file
    // called CANARY.
    const std::vector<std::string> args = {"a b", "", "x&y|z;$(touch CANARY)`id`", "q\"uote", "back\\", "*", "\n"};
    std::vector<std::string> argv = {recorder, out};
    argv.insert(argv.end(), args.begin(), args.end());

    // Opened without O_CLOEXEC, so it survives into the child unless StartProcess keeps it out.
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately inheritable
    Platform::ChildProcess child;
    Platform::StartOptions options;
    options.Hidden = true;
    // A relative "touch CANARY" would create its file in this folder, which is where the check
    // below looks.
    options.WorkingFolder = root.Root();
    ASSERT_EQ(Platform::StartProcess(argv, options, child), 0u);
    // The recorder writes its files while it runs, so they can be read only after this wait has
    // succeeded.
    ASSERT_EQ(child.Wait(10000), Platform::WaitObject0);
    ::close(leaked);
    std::uint32_t code = 0;
    ASSERT_TRUE(child.ExitCode(code));
    EXPECT_EQ(code, 3u);
    // The recorder's own path and the output path are not in the record, so the list must equal
    // args alone.
    EXPECT_EQ(TestSupport::SplitNul(TestSupport::ReadHostFile(out)), args);
    EXPECT_FALSE(TestSupport::HostPathExists(root.Root() + "/CANARY"));
    // 0, 1, 2 and the one ls opens for its listing.
    const std::string fds = TestSupport::ReadHostFile(out + ".fd");
    EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
}

TEST_F(ProcessesTest, StartFailuresGiveTheSystemNumbers)
{
    TestSupport::WriteHostFile(root.Root() + "/plain.txt", "not a program");
    struct Case
    {
        std::vector<std::string> argv;
        std::uint32_t status;
    };
    // The statuses are Windows error numbers: 2 is file not found, 5 is access denied, here for a
    // file that cannot be run, and 87 is invalid parameter, here for an empty argument list. A
    // bare name that is found nowhere gives 2 as well.
    for (const Case& c : std::vector<Case>{{{root.Root() + "/missing.exe"}, 2},
                                           {{root.Root() + "/plain.txt"}, 5},
                                           {{}, 87},
                                           {{"no-such-program-anywhere"}, 2}})
    {
        Platform::ChildProcess child;
        EXPECT_EQ(Platform::StartProcess(c.argv, {}, child), c.status);
        // A failed start leaves the child object without a process, and waiting on it reports
        // failure instead of success or a timeout.
        EXPECT_FALSE(child.Valid());
        EXPECT_EQ(child.Wait(0), Platform::WaitFailed);
    }
}

TEST_F(ProcessesTest, ATimedWaitLeavesTheProcessRunning)
{
    Platform::ChildProcess child;
    // Sleeping 30 seconds keeps the process running well past the 100 ms wait below.
    ASSERT_EQ(Platform::StartProcess({"/bin/sleep", "30"}, {}, child), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.Wait(100), Platform::WaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(IsProcessAlive(child.Id()));
    std::uint32_t code = 0;
    // ExitCode succeeds for a running process too and gives StillActive, so its return value alone
    // does not tell that the process has ended.
    ASSERT_TRUE(child.ExitCode(code));
    EXPECT_EQ(code, Platform::StillActive);

    ::kill(static_cast<pid_t>(child.Id()), SIGKILL);
    EXPECT_EQ(child.Wait(10000), Platform::WaitObject0);
    ASSERT_TRUE(child.ExitCode(code));
    // A process ended by a signal reports 128 plus the signal number, which for SIGKILL is 128 + 9
    // = 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    EXPECT_FALSE(IsProcessAlive(child.Id()));
}

TEST_F(ProcessesTest, AliveMeansExistingAndNotEnded)
{
    EXPECT_TRUE(IsProcessAlive(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(IsProcessAlive(0));
    // As a signed pid_t this is -16. kill() takes negative ids and 0 for process groups, so a bare
    // signal probe could answer for something that is not one process.
    EXPECT_FALSE(IsProcessAlive(0xFFFFFFF0u));

    // Forked directly, so that the child stays a zombie until the waitpid call below collects it.
    pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // its buffered output a second time.
    if (zombie == 0)
        ::_exit(0);
    // Not reaped yet: it has ended, though its id still exists.
    for (int i = 0; i < 500; ++i)
    {
        // The child may not have ended yet, so the check is repeated for up to 500 x 10 ms, or 5
        // seconds, and stops early once it is seen as ended.
        if (!IsProcessAlive(static_cast<std::uint32_t>(zombie)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsProcessAlive(static_cast<std::uint32_t>(zombie)));
    // An ended process has no path to give, even while its id is still taken.
    EXPECT_EQ(GetProcessPath(static_cast<std::uint32_t>(zombie)), L"");
    int status = 0;
    ::waitpid(zombie, &status, 0);
    EXPECT_FALSE(IsProcessAlive(static_cast<std::uint32_t>(zombie)));
}

TEST_F(ProcessesTest, ProcessesAreFoundByTheirWholeExecutableName)
{
    // Longer than the kernel's 15-character command name.
    const std::string folder = root.DriveC() + "/Program Files/Orvane 2024";
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/uninstall000_long_name.exe";
    // A copy of sleep under the long name gives a process whose executable file really bears it.
    std::filesystem::copy_file("/bin/sleep", exe);
    ::chmod(exe.c_str(), 0755);

    Platform::ChildProcess child;
    ASSERT_EQ(Platform::StartProcess({exe, "30"}, {}, child), 0u);
    struct Case
    {
        const wchar_t* name;
        bool found;
    };
    // The match is on the whole name and respects case. "uninstall000_lo" is exactly the first 15
    // characters, so a lookup by the kernel's command name would wrongly find it, and would miss
    // the full name.
    for (const Case& c : std::vector<Case>{{L"uninstall000_long_name.exe", true},
                                           {L"UNINSTALL000_long_name.exe", false},
                                           {L"uninstall000_lo", false},
                                           {L"uninstall000_long_name", false},
                                           {L"not_running_anywhere.exe", false}})
    {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const std::int64_t id = FindProcessId(c.name);
        if (c.found)
            EXPECT_EQ(id, static_cast<std::int64_t>(child.Id()));
        else
            EXPECT_EQ(id, 0);
        EXPECT_EQ(IsProcessRunning(c.name), c.found);
    }
    // The program was started by its host path, but the answer is the Windows path, with the drive
    // folder turned back into "C:".
    EXPECT_EQ(GetProcessPath(child.Id()), L"C:\\Program Files\\Orvane 2024\\uninstall000_long_name.exe");

    // Replacing the file on disk does not hide the running program.
    std::filesystem::remove(exe);
    // Linux lets a running program outlive its file and marks the /proc link to it as deleted, so
    // the name must still match after that.
    EXPECT_EQ(FindProcessId(L"uninstall000_long_name.exe"), static_cast<std::int64_t>(child.Id()));

    ::kill(static_cast<pid_t>(child.Id()), SIGKILL);
    ASSERT_EQ(child.Wait(10000), Platform::WaitObject0);
    // Once the wait has collected the process, neither its name nor its id leads to anything.
    EXPECT_EQ(FindProcessId(L"uninstall000_long_name.exe"), 0);
    EXPECT_EQ(GetProcessPath(child.Id()), L"");
}

TEST(CommandLine, QuotingRoundTripsEveryArgument)
{
    // Backslashes matter only in front of a quote. "C:\Program Files\Orvane 2024\" needs quotes
    // for its spaces, so its last backslash must be doubled or it would escape the closing quote.
    const std::vector<std::wstring> args = {L"plain", L"a b", L"", L"tab\there", L"q\"uote", L"back\\",
                                            L"back\\\\\"q", L"C:\\Program Files\\Orvane 2024\\", L"&|<>^%PATH%",
                                            L"\\\\server\\share"};
    const std::wstring line = Platform::JoinCommandLine(args);
    EXPECT_EQ(Platform::SplitCommandLine(line), args) << std::string(line.begin(), line.end());

    struct Case
    {
        std::wstring line;
        std::vector<std::wstring> args;
    };
    // In the second row three backslashes and a quote become one backslash and a literal quote,
    // while the two backslashes before "b" in the third stay two. An empty pair of quotes is an
    // argument, an unclosed quote runs to the end of the line, and blanks alone give no arguments.
    for (const Case& c : std::vector<Case>{
             {L"-s  -d \"c:\\my dir\"", {L"-s", L"-d", L"c:\\my dir"}},
             {L"a\\\\\\\"b c", {L"a\\\"b", L"c"}},
             {L"a\\\\b", {L"a\\\\b"}},
             {L"\"\" x", {L"", L"x"}},
             {L"\"unclosed arg", {L"unclosed arg"}},
             {L"   ", {}},
         })
        EXPECT_EQ(Platform::SplitCommandLine(c.line), c.args) << std::string(c.line.begin(), c.line.end());
}

TEST_F(ProcessesTest, AProcessPathMustFitTheSystemsPathLength)
{
    // "C:\" + folder + "\" + name; the system's buffer holds 259 UTF-16 units and the terminator.
    const std::string folderName(200, 'd');
    const std::string folder = root.DriveC() + "/" + folderName;
    std::filesystem::create_directories(folder);
    struct Case
    {
        std::string name;
        bool fits;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    // The fixed part takes 3 + 200 + 1 = 204 units, which leaves 55 for the name: 55 letters make
    // 259 and fit, 56 make 260 and do not. With the emoji, 53 + 2 = 55 still fits although the
    // name is 57 bytes long, so bytes must not be counted, nor characters, since 54 + 1 would
    // wrongly pass.
    for (const Case& c : std::vector<Case>{{std::string(55, 'n'), true},
                                           {std::string(56, 'n'), false},
                                           {std::string(53, 'n') + emoji, true},
                                           {std::string(54, 'n') + emoji, false}})
    {
        SCOPED_TRACE(c.name.size());
        const std::string exe = folder + "/" + c.name;
        std::filesystem::copy_file("/bin/sleep", exe);
        ::chmod(exe.c_str(), 0755);
        Platform::ChildProcess child;
        ASSERT_EQ(Platform::StartProcess({exe, "30"}, {}, child), 0u);
        const std::wstring path = GetProcessPath(child.Id());
        if (c.fits)
        {
            ASSERT_FALSE(path.empty());
            // 204 units cover the drive, the folder and the separator after it; the name itself is
            // not compared.
            EXPECT_EQ(path.substr(0, 204), L"C:\\" + std::wstring(folderName.begin(), folderName.end()) + L"\\");
        }
        else
        {
            // A path that is too long gives nothing at all, not a shortened path.
            EXPECT_EQ(path, L"");
        }
        // Found by name all the same: the list does not depend on the path length.
        EXPECT_EQ(FindProcessId(ToWide(c.name)), static_cast<std::int64_t>(child.Id()));
        ::kill(static_cast<pid_t>(child.Id()), SIGKILL);
        ASSERT_EQ(child.Wait(10000), Platform::WaitObject0);
        std::filesystem::remove(exe);
    }
}

TEST_F(ThreadedProcessesTest, QueriesOfProcessesThatComeAndGo)
{
    const std::string exe = root.Root() + "/short_lived_process.exe";
    std::filesystem::copy_file("/bin/true", exe);
    ::chmod(exe.c_str(), 0755);

    // Both counters are shared between the churn thread and this one, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::thread churn([&] {
        while (!stop)
        {
            Platform::ChildProcess child;
            if (Platform::StartProcess({exe}, {}, child) == 0)
            {
                ++started;
                // Waiting here means at most one of these processes exists at a time, and none is
                // left once the thread has been joined.
                child.Wait(10000);
            }
        }
    });
    // Each answer is an allowed one, whether the process is still there, a zombie or gone.
    int found = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs for at least 100 lookups and until 20 have found a process, but gives up after 20
    // seconds on a slow machine.
    for (int i = 0; (i < 100 || found < 20) && std::chrono::steady_clock::now() < end; ++i)
    {
        const std::int64_t id = FindProcessId(L"short_lived_process.exe");
        ASSERT_GE(id, 0);
        if (id == 0)
            continue;
        ++found;
        const std::wstring path = GetProcessPath(static_cast<std::uint32_t>(id));
        // The process can end between the lookup and this call, so an empty path is allowed; a
        // path that does come back must end in the right name, which is 23 characters long.
        if (!path.empty())
        {
            EXPECT_EQ(path.substr(path.size() - 23), L"short_lived_process.exe");
        }
        // Either answer may be right at this moment, so the results are ignored; the calls only
        // have to cope with a process that is vanishing.
        IsProcessAlive(static_cast<std::uint32_t>(id));
        IsProcessRunning(L"short_lived_process.exe");
    }
    // Must come before the join, which would otherwise wait for a loop that never ends.
    stop = true;
    churn.join();
    EXPECT_GT(started.load(), 0);
    EXPECT_GT(found, 0);
    // Nothing of them is left to be found.
    EXPECT_EQ(FindProcessId(L"short_lived_process.exe"), 0);
}
