// Self-update deployment: the exact command text, its refusals, and the
// stand-in carrying it out on a tree whose names are full of shell syntax.

#include "Platform/Processes.h"
#include "System/ErrorLog.h"
#include "System/SelfUpdateDeployment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// A folder name that would run commands if any layer gave it to a shell.
const std::wstring HostileFolder = L"C:\\Program Files\\a b&c;$(touch CANARY)'\"";
// The same folder as narrow text, because Put and HostPath take narrow strings while the
// deployment takes wide ones. The two must spell the same name, or the files on disk are not the
// ones the deployment is told to replace.
const std::string HostileFolderNarrow = "C:\\Program Files\\a b&c;$(touch CANARY)'\"";

// Former arguments that would do the same if they were not kept as data.
const std::vector<std::wstring> HostileArguments = {
    L"update", L"a&b", L"$(touch CANARY)", L"x\" & touch CANARY & \"", L"%PATH%", L"back\\slash\\", L"", L"`id`;|>o"};

// Swaps descriptor 1 itself for a temporary file while the body runs, so text written past stdio,
// straight to the descriptor, is caught too.
std::string Captured(const std::function<void()>& body)
{
    // Text buffered before the swap would otherwise be written into the capture file.
    std::fflush(stdout);
    char name[] = "/tmp/orvane-stdout-XXXXXX";
    const int fd = ::mkstemp(name);
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    body();
    // The second flush has to come while descriptor 1 still points at the file; later the buffered
    // text would reach the real output and be absent from the result.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    const std::string text = TestSupport::ReadHostFile(name);
    ::unlink(name);
    return text;
}

TEST(SelfUpdateCommand, TwoPairsRestartWithEveryArgumentQuoted)
{
    // Both pairs share one source, and the expected text deletes it and removes its folder once
    // per pair, not once per distinct file. All copies stand before the first deletion, so the
    // second copy still finds the source.
    const DeploymentPairs pairs = {{L"T\\update.exe", L"D\\update000.exe"}, {L"T\\update.exe", L"D\\uninstall000.exe"}};
    // The arguments arrive as one string and are split again: "update -p 1" becomes three
    // separately quoted words after "-z".
    EXPECT_EQ(BuildSelfUpdateCommand(pairs, L"D\\update000.exe", L"update -p 1"),
              L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL & xcopy /S /Q /Y /F \"T\\update.exe\" \"D\\update000.exe\" & "
              L"xcopy /S /Q /Y /F \"T\\update.exe\" \"D\\uninstall000.exe\" & Del /f /q \"T\\update.exe\" & Del /f /q "
              L"\"T\\update.exe\" & rmdir /q \"T\" & rmdir /q \"T\" & start \"\" \"D\\update000.exe\" -z \"update\" "
              L"\"-p\" \"1\"");
    // Without a program to restart the command ends after the clean-up; without arguments, after "-z".
    EXPECT_EQ(BuildSelfUpdateCommand({pairs[0]}, L"", L"update"),
              L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL & xcopy /S /Q /Y /F \"T\\update.exe\" \"D\\update000.exe\" & "
              L"Del /f /q \"T\\update.exe\" & rmdir /q \"T\"");
    // With no pairs, only the wait and the restart are left.
    EXPECT_EQ(BuildSelfUpdateCommand({}, L"D\\u.exe", L""), L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL & start \"\" "
                                                             L"\"D\\u.exe\" -z");
}

TEST(SelfUpdateCommand, HostilePathsAndArgumentsStayInsideTheirQuotes)
{
    const std::wstring source = L"C:\\Temp\\Orvane\\update.exe";
    const std::wstring target = HostileFolder + L"\\update000.exe";
    const std::wstring tail = Platform::JoinCommandLine(HostileArguments);
    EXPECT_EQ(BuildSelfUpdateCommand({{source, target}}, target, tail),
              L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL & xcopy /S /Q /Y /F \"C:\\Temp\\Orvane\\update.exe\" "
              L"\"C:\\Program Files\\a b&c;$(touch CANARY)'\\\"\\update000.exe\" & Del /f /q "
              L"\"C:\\Temp\\Orvane\\update.exe\" & rmdir /q \"C:\\Temp\\Orvane\" & start \"\" "
              L"\"C:\\Program Files\\a b&c;$(touch CANARY)'\\\"\\update000.exe\" -z \"update\" \"a&b\" "
              L"\"$(touch CANARY)\" \"x\\\" & touch CANARY & \\\"\" \"%PATH%\" \"back\\slash\\\\\" \"\" \"`id`;|>o\"");
}

class SelfUpdateDeploymentTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override { root.Configure({{"system", "time_scale", "0.01"}}); }

    // Writes a file under the test root, making its folders first, and returns the host path. The
    // mode is set by chmod after writing, so the umask has no part in it and tests can compare it
    // exactly.
    std::string Put(const std::string& windowsPath, const std::string& content, mode_t mode)
    {
        const std::string host = root.HostPath(windowsPath);
        fs::create_directories(fs::path(host).parent_path());
        TestSupport::WriteHostFile(host, content);
        ::chmod(host.c_str(), mode);
        return host;
    }

    // The hostile folder holds the word CANARY in its own name, so an entry whose name also
    // contains "$(" does not count. A file named plainly CANARY, as a run "touch CANARY" would
    // leave, makes this false.
    bool NoCanaryAnywhere()
    {
        for (const auto& entry : fs::recursive_directory_iterator(root.Root()))
            if (entry.path().filename().string().find("CANARY") != std::string::npos &&
                entry.path().filename().string().find("$(") == std::string::npos)
                return false;
        return true;
    }
};

TEST_F(SelfUpdateDeploymentTest, RefusesWithoutSourceOrTargetFolderAndStartsNothing)
{
    Put("C:\\T\\update.exe", "new", 0644);
    Put("C:\\D\\update000.exe", "old", 0755);
    struct Case
    {
        DeploymentPairs Pairs;
        std::wstring Executable;
        std::string Logged; // empty: nothing logged
    };
    // In order: a source that is missing; a folder given as source, which counts as missing and
    // also holds back the good pair before it; a target folder that is missing, where the message
    // names the folder and not the file; and a missing program to restart, which is refused
    // without a message.
    const Case cases[] = {
        {{{L"C:\\T\\missing.exe", L"C:\\D\\update000.exe"}}, L"C:\\D\\update000.exe",
         "C:\\T\\missing.exe: file we try to copy doesnt exist!"},
        {{{L"C:\\T\\update.exe", L"C:\\D\\update000.exe"}, {L"C:\\T", L"C:\\D\\u.exe"}}, L"",
         "C:\\T: file we try to copy doesnt exist!"},
        {{{L"C:\\T\\update.exe", L"C:\\Nowhere\\update000.exe"}}, L"C:\\D\\update000.exe",
         "C:\\Nowhere folder we try to copy file to doesnt exist!"},
        {{{L"C:\\T\\update.exe", L"C:\\D\\update000.exe"}}, L"C:\\D\\gone.exe", ""},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so an error logged by the case before cannot satisfy or spoil
        // this one.
        ErrorLog::Clear();
        const std::string out = Captured([&] { DeploySelfUpdate(c.Pairs, c.Executable, L"update"); });
        EXPECT_EQ(out.find("cmd.exe"), std::string::npos) << out;
        if (c.Logged.empty())
            EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
        else
            EXPECT_EQ(ErrorLog::LastError(), c.Logged);
    }
    // A deployment works in another process after the call has returned. The pause gives one
    // started by mistake time to do its copying before the files are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(TestSupport::ReadHostFile(root.HostPath("C:\\D\\update000.exe")), "old");
    EXPECT_TRUE(TestSupport::HostPathExists(root.HostPath("C:\\T\\update.exe")));
}

// The deployment as shutdown makes it, from a process that ends a while later.
TEST_F(SelfUpdateDeploymentTest, ReplacesBothCopiesAfterTheProgramEndedAndRestartsIt)
{
    const std::string record = root.Root() + "/restart-arguments";
    // The new build is a shell script that writes its own path and then each argument on a line of
    // its own into the record. The record therefore proves the restart and shows exactly which
    // arguments arrived.
    const std::string newBuild = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record + "'\n";
    // The source is not executable while both targets are 0755, so the mode check at the end shows
    // that the replaced files can still be run.
    const std::string source = Put("C:\\Users\\u\\AppData\\Local\\Temp\\Orvane\\update.exe", newBuild, 0644);
    const std::string updater = Put(HostileFolderNarrow + "\\update000.exe", "old updater", 0755);
    const std::string uninstaller = Put(HostileFolderNarrow + "\\uninstall000.exe", "old uninstaller", 0755);
    const std::wstring updaterPath = HostileFolder + L"\\update000.exe";
    const DeploymentPairs pairs = {{L"C:\\Users\\u\\AppData\\Local\\Temp\\Orvane\\update.exe", updaterPath},
                                   {L"C:\\Users\\u\\AppData\\Local\\Temp\\Orvane\\update.exe",
                                    HostileFolder + L"\\uninstall000.exe"}};
    const std::wstring tail = Platform::JoinCommandLine(HostileArguments);

    // The child plays the program that is shutting down; the parent stays behind to watch the
    // files.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0)
    {
        // A stray "touch CANARY" would create its file in the working directory, so the child
        // moves into the tree that NoCanaryAnywhere searches.
        if (::chdir(root.Root().c_str()) != 0)
            ::_exit(2);
        DeploySelfUpdate(pairs, updaterPath, tail);
        // The child leaves through _exit, which skips the inherited exit handlers and does not
        // flush stdio either, so the output is flushed by hand.
        std::fflush(stdout);
        ::usleep(1500 * 1000); // still shutting down: nothing may be replaced yet
        ::_exit(0);
    }
    // 900 ms falls well inside the 1500 ms the child stays alive, so a copy made without waiting
    // for the program to end shows up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(TestSupport::ReadHostFile(updater), "old updater") << "copied while the program still ran";
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);

    // The deployment's processes are not children of this one and cannot be waited for, so the
    // record is polled for, 200 times 50 ms or about ten seconds at most.
    for (int i = 0; i < 200 && !TestSupport::HostPathExists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(TestSupport::HostPathExists(record)) << "the program was not restarted";
    // The shell creates the record when it opens the redirection, before printf has filled it; the
    // pause covers that gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    for (const std::string& copy : {updater, uninstaller})
    {
        EXPECT_EQ(TestSupport::ReadHostFile(copy), newBuild);
        struct stat st{};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
    EXPECT_FALSE(TestSupport::HostPathExists(source));
    // The emptied source folder goes, but its parent must stay.
    EXPECT_FALSE(TestSupport::HostPathExists(fs::path(source).parent_path().string()));
    EXPECT_TRUE(TestSupport::HostPathExists(root.HostPath("C:\\Users\\u\\AppData\\Local\\Temp")));

    std::string expected = updater + "\n-z\n";
    // Copying character by character is enough because these arguments are plain ASCII. The empty
    // one adds an empty line, so losing it would change the text.
    for (const std::wstring& argument : HostileArguments)
        expected += std::string(argument.begin(), argument.end()) + "\n";
    EXPECT_EQ(TestSupport::ReadHostFile(record), expected);
    EXPECT_TRUE(NoCanaryAnywhere());
}
// The helper is the program itself started again: its marker must be taken
// before the program's own start-up reads the command line.
TEST_F(SelfUpdateDeploymentTest, TheProgramItselfServesAsTheHelper)
{
    // The space in the name means this file appears only if the path is handed on as a single
    // argument.
    const std::string made = root.Root() + "/made by helper";
    const TestSupport::RunResult r = TestSupport::RunProgram(
        {TestSupport::ExePath(), "--orvane-platform-helper", "plan", "delay", "0", "start", "2", "/usr/bin/touch", made});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Out, "");
    // The program may return before the started command has done its work, so the file gets up to
    // five seconds to appear.
    for (int i = 0; i < 200 && !TestSupport::HostPathExists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(TestSupport::HostPathExists(made));
}
} // namespace
