// The built program's start-up and shutdown as a user sees them: log lines in
// order, where logfile.txt lands, the console pause, the elevated restart and
// the exit code.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Both texts are compared with the program's output literally. Finished is what the tests look for
// to see that a run went through its ordinary shutdown, and its absence marks a process that
// handed over to an elevated one.
const char* const Banner = "############ Downloadmanager ############";
const char* const Finished = "============ Downloadmanager is now finished ============";

// The program picks its run mode from its own file name, so a test installs a copy under the name
// it wants, runs it and judges by output, exit code and the files left behind.
class ProgramRun : public ::testing::Test
{
protected:
    // The program copied under a file name into a folder of its own.
    std::string Install(const std::string& name, const std::string& folder = "bin")
    {
        // A run may write logfile.txt beside its executable, so tests with several cases pass a
        // folder per case. The default "bin" is the folder in which other tests look for the log
        // file by its full path.
        const std::string dir = root.Root() + "/" + folder;
        fs::create_directories(dir);
        const std::string target = dir + "/" + name;
        fs::copy_file(TestSupport::ExePath(), target, fs::copy_options::overwrite_existing);
        return target;
    }

    TestSupport::RunResult Run(const std::string& exe, std::vector<std::string> arguments,
                               const TestSupport::RunOptions& options = {})
    {
        // The executable becomes the first element of the command line. The vector is taken by
        // value, so the caller's arguments stay as they were.
        arguments.insert(arguments.begin(), exe);
        return TestSupport::RunProgram(arguments, options);
    }

    std::string UpdaterFolder() const { return root.DriveC() + "/ProgramData/OrvaneUpdater"; }

    TestSupport::PlatformRoot root;
};

// Positions of the texts in the output, in the order given; -1 when missing.
std::vector<long> Positions(const std::string& out, const std::vector<std::string>& texts)
{
    // Only the first occurrence of a text counts, so a text that also turns up earlier in the
    // output is placed there.
    std::vector<long> at;
    for (const std::string& text : texts)
    {
        const std::size_t found = out.find(text);
        at.push_back(found == std::string::npos ? -1 : static_cast<long>(found));
    }
    return at;
}

// Compares neighbours strictly: with positions 10, -1 and 40 the second text is reported as
// missing and also as out of order after the first. Two texts found at the same position fail as
// well. The checks are EXPECTs, so one run reports all gaps.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts)
{
    const std::vector<long> at = Positions(out, texts);
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_GE(at[i], 0) << "missing: " << texts[i] << "\n" << out;
        if (i > 0)
        {
            EXPECT_LT(at[i - 1], at[i]) << texts[i - 1] << " before " << texts[i] << "\n" << out;
        }
    }
}

TEST_F(ProgramRun, StartUpLinesComeInTheirOrder)
{
    const std::string exe = Install("Orvane_24_0_Download.exe");
    const TestSupport::RunResult run = Run(exe, {"-z", "-d", "C:\\A Dir"});
    // No display here: the window cannot open, and the run says so by its exit code.
    EXPECT_EQ(run.ExitCode, 2) << run.Out;
    // The folder contains a blank and is therefore shown in quotes in the "Arguments used" line,
    // while plain options are not.
    ExpectInOrder(run.Out, {Banner, " Error code: 0x0", "Updater tried to update updater last try, skip it this time.",
                            "Arguments enabled\n", "DM version: 9.5.0.0", "-> Orvane_24_0_Download - File",
                            "Arguments used: (-z -d \"C:\\A Dir\")", Finished});
    EXPECT_EQ(run.Out.find("Elevating process..."), std::string::npos);
}

TEST_F(ProgramRun, ExecutableNameChoosesTheRunModesOptionTable)
{
    struct Case
    {
        // Shows must appear in the output and NeverShows must not; together they tell one option
        // table from another.
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Shows;
        const char* NeverShows;
    };
    // Each of these two lines serves as the sign of its mode: the first for the download manager,
    // the second for the updater started without options.
    const char* const downloadManager = "Updater tried to update updater last try, skip it this time.";
    const char* const updater = "Please start Orvane to download and install any pending updates.";
    // Case in the name does not matter, and a name without a known part, such as setup.exe, runs
    // as download manager. Where several parts occur, update000 wins over the compare tool, which
    // wins over uninstall000. The option -c separates the last two: the compare tool reads it as
    // currentbuildpath, the uninstaller rejects it.
    const Case cases[] = {
        {"Orvane_24_0_Download.exe", {"-z"}, downloadManager, "Error parsing options: "},
        {"setup.exe", {"-z"}, downloadManager, "Error parsing options: "},
        {"Orvane_Student_Download (1).exe", {"-z"}, downloadManager, "Error parsing options: "},
        {"uninstall000.exe", {"-e"}, "silentautoexit = true", "forceproduct"},
        {"uninstall000.exe", {"-c", "x"}, "Error parsing options: ", "currentbuildpath"},
        {"UNINSTALL000.EXE", {"-c", "x"}, "Error parsing options: ", "currentbuildpath"},
        {"Orvane_update_compare_tool.exe", {"-c", "x"}, "currentbuildpath = x", "Error parsing options: "},
        {"Orvane_Update_Compare_Tool_uninstall000.exe", {"-c", "x"}, "currentbuildpath = x", "Error parsing options: "},
        {"update000.exe", {}, updater, "Arguments enabled"},
        {"uninstall000_update000.exe", {}, updater, "Arguments enabled"},
        {"orvane_update_compare_tool_update000.exe", {}, updater, "Arguments enabled"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Some names occur twice in the table, so the index gives every case a folder of its own.
        const std::string exe = Install(c.Name, "name" + std::to_string(index++));
        const TestSupport::RunResult run = Run(exe, c.Arguments);
        // Windowed without a display, or ended by an option error: neither did anything.
        EXPECT_EQ(run.ExitCode, 2) << run.Out;
        EXPECT_NE(run.Out.find(c.Shows), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find(c.NeverShows), std::string::npos) << run.Out;
    }
}

// An option the run mode does not know, or a value of the wrong kind, ends the
// run before anything starts, window-less, with the reason and exit code 2.
TEST_F(ProgramRun, OptionErrorsEndTheRunWithTheReasonAndExitCode2)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Arguments;
    };
    // The faulty part stands last in each list, because the trace prints the last argument. Cases
    // with -s or -j are mixed with plain ones to show that the outcome is the same either way.
    const Case cases[] = {
        {"Orvane_24_0_Download.exe", {"-z", "-s", "--bogus"}},
        {"Orvane_24_0_Download.exe", {"-z", "-s", "-p", "abc"}},
        {"Orvane_24_0_Download.exe", {"-z", "--bogus"}},
        {"uninstall000.exe", {"-s", "-q"}},
        {"update000.exe", {"-j", "--bogus"}},
        {"Orvane_Update_Compare_Tool.exe", {"-s", "-x"}},
        {"Orvane_Update_Compare_Tool.exe", {"--bogus"}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Arguments.back());
        const std::string exe = Install(c.Name, "options" + std::to_string(index++));
        TestSupport::RunOptions options;
        options.KeepDisplay = true; // even with a display no window opens
        const TestSupport::RunResult run = Run(exe, c.Arguments, options);
        EXPECT_EQ(run.ExitCode, 2) << run.Out;
        EXPECT_NE(run.Out.find("Error parsing options: "), std::string::npos) << run.Out;
        // The window state line and any GLFW output would come from opening a window, so their
        // absence shows that the run ended before that.
        EXPECT_EQ(run.Out.find("Next window state: "), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("GLFW"), std::string::npos) << run.Out;
        // An option error still goes through the ordinary shutdown.
        EXPECT_NE(run.Out.find(Finished), std::string::npos) << run.Out;
    }
}

TEST_F(ProgramRun, RenamedDownloadReadsTheVersionOfItsBaseNameFile)
{
    const std::string renamed = Install("Orvane_24_0_Download (1).exe");
    const TestSupport::RunResult alone = Run(renamed, {"-z"});
    EXPECT_NE(alone.Out.find("DM version: 0.0.0.0"), std::string::npos) << alone.Out;
    EXPECT_NE(alone.Out.find("-> Orvane_24_0_Download - File"), std::string::npos) << alone.Out;

    // Goes into the same default folder as the renamed copy; in another folder it would not be
    // found and the version would stay 0.0.0.0.
    Install("Orvane_24_0_Download.exe");
    const TestSupport::RunResult beside = Run(renamed, {"-z"});
    EXPECT_NE(beside.Out.find("DM version: 9.5.0.0"), std::string::npos) << beside.Out;
}

TEST_F(ProgramRun, ShutdownWritesTheLogFileOnlyOnErrorOrForcedAndWhereTheModeSays)
{
    struct Case
    {
        const char* What;
        const char* Name;
        std::vector<std::string> Arguments;
        // UpdaterFolderExists sets the scene; BesideExe and InUpdaterFolder say where logfile.txt
        // must be found afterwards, and at most one of the two is true in a case.
        bool UpdaterFolderExists;
        bool BesideExe;
        bool InUpdaterFolder;
        int ExitCode;
    };
    // Download manager and uninstaller log beside the executable, update000.exe in the updater
    // folder. If that folder is missing, no log file appears in either place. Every case here ends
    // with 2, so the table covers where the file goes after a failure.
    const Case cases[] = {
        // Windowed runs find no display here: they fail, and the error writes the log file.
        {"windowed run", "Orvane_24_0_Download.exe", {"-z"}, true, true, false, 2},
        {"forced logging", "Orvane_24_0_Download.exe", {"-z", "-l"}, true, true, false, 2},
        {"forced logging set false", "Orvane_24_0_Download.exe", {"-z", "--forcelogging=false"}, true, true, false, 2},
        {"parse error", "Orvane_24_0_Download.exe", {"--bogus"}, true, true, false, 2},
        {"parse error, uninstaller", "uninstall000.exe", {"-x"}, true, true, false, 2},
        {"silent sysadmin download without arguments", "Orvane_24_0_Download.exe", {"-t"}, true, true, false, 2},
        // Without a product to name the updater folder the update download fails.
        {"update run without a product", "update000.exe", {"-u"}, true, false, true, 2},
        {"forced update run without a product", "update000.exe", {"-u", "-l"}, true, false, true, 2},
        {"sysadmin install without a path", "update000.exe", {"-j"}, true, false, true, 2},
        {"updater folder missing", "update000.exe", {"-j"}, false, false, false, 2},
        {"updater without a mode option", "update000.exe", {}, true, false, true, 2},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        const std::string exe = Install(c.Name, "case" + std::to_string(index++));
        // A log file or status.ini left by the case before would satisfy or spoil the checks, so
        // the folder is rebuilt for every case.
        fs::remove_all(UpdaterFolder());
        if (c.UpdaterFolderExists)
        {
            fs::create_directories(UpdaterFolder());
            // Planted so that its removal can be seen. In the case without an updater folder there
            // is nothing to delete and the check below holds by itself.
            TestSupport::WriteHostFile(UpdaterFolder() + "/status.ini", "[general]");
        }
        const TestSupport::RunResult run = Run(exe, c.Arguments);
        // Every run deletes the updater's status.ini on its way out.
        EXPECT_FALSE(fs::exists(UpdaterFolder() + "/status.ini"));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out;
        EXPECT_NE(run.Out.find(Finished), std::string::npos) << run.Out;
        const std::string beside = fs::path(exe).parent_path().string() + "/logfile.txt";
        EXPECT_EQ(fs::exists(beside), c.BesideExe) << run.Out;
        EXPECT_EQ(fs::exists(UpdaterFolder() + "/logfile.txt"), c.InUpdaterFolder) << run.Out;
        if (c.BesideExe)
        {
            // Records carry no banner line of their own weight: the file holds the run's records.
            EXPECT_NE(TestSupport::ReadHostFile(beside).find(Finished), std::string::npos);
        }
    }
}

TEST_F(ProgramRun, WindowlessRunWithoutRightsLogsAndFailsWithAnExitCode)
{
    // A helper that answers as a dismissed elevation prompt does.
    const std::string helper = root.Root() + "/refuse.sh";
    TestSupport::WriteHostFile(helper, "#!/bin/sh\nexit 126\n");
    ::chmod(helper.c_str(), 0755);
    // The false leaves the run without administrator rights, so it has to call the helper. The
    // setting also holds for the updater run further down.
    root.Configure({{"system", "elevation_helper", helper}}, false);
    const std::string exe = Install("Orvane_24_0_Download.exe");
    const TestSupport::RunResult run = Run(exe, {"-s", "-z"});
    // After the refusal the run carries on as far as the version line. Without a window it cannot
    // ask again, so it logs the reason, shuts down in order and fails.
    ExpectInOrder(run.Out, {"Elevating process...", "User did not allow elevation", "DM version: 9.5.0.0",
                            "You need to start the installer as admin or accept uac when prompted.", Finished});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(fs::exists(root.Root() + "/bin/logfile.txt"));

    // The updater's noadmin skips the restart; windowed without a display, the run fails.
    const std::string updater = Install("update000.exe", "product");
    // Still without rights, so the missing "Elevating process..." line is due to -a.
    const TestSupport::RunResult quiet = Run(updater, {"-a"});
    EXPECT_EQ(quiet.Out.find("Elevating process..."), std::string::npos) << quiet.Out;
    EXPECT_EQ(quiet.ExitCode, 2) << quiet.Out;
}

TEST_F(ProgramRun, ConsolePauseOnlyInUpdaterRunsWithShowConsole)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Arguments;
        bool Pauses;
    };
    // With -u, adding -e takes the pause away; with -j it does not. The download manager does not
    // pause in its windowless run with -e.
    const Case cases[] = {
        {"update000.exe", {"-u", "-c"}, true},
        {"update000.exe", {"-u", "-c", "-e"}, false},
        {"update000.exe", {"-u"}, false},
        {"update000.exe", {"-j", "-c", "-e"}, true},
        {"Orvane_24_0_Download.exe", {"-s", "-z", "-e"}, false},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Arguments.size());
        const std::string exe = Install(c.Name, "pause" + std::to_string(index++));
        TestSupport::RunOptions options;
        // The one character answers the prompt. A pause that did not accept it would hold the run
        // until the 30 second limit, which the TimedOut check reports.
        options.StdinText = "k";
        options.TimeoutSeconds = 30;
        const TestSupport::RunResult run = Run(exe, c.Arguments, options);
        EXPECT_FALSE(run.TimedOut);
        const std::size_t prompt = run.Out.find("Press any key to continue . . . ");
        EXPECT_EQ(prompt != std::string::npos, c.Pauses) << run.Out;
        if (c.Pauses)
        {
            // The pause has to come before the closing line, while the output is still on show.
            EXPECT_LT(prompt, run.Out.find(Finished)) << run.Out;
        }
    }
}

class ElevatedRestart : public ProgramRun
{
protected:
    // Only root can start the program under another uid, so the tests are skipped elsewhere
    // instead of failing.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run the program as uid 65534";
    }

    // Records its arguments, NUL-separated, and answers with the exit code.
    std::string WriteHelper(int exitCode)
    {
        // The helper is started by a program running as uid 65534 and writes into this folder,
        // hence the open permissions set on it.
        const std::string out = root.Root() + "/record";
        fs::create_directories(out);
        ::chmod(out.c_str(), 0777);
        const std::string path = root.Root() + "/helper.sh";
        // "$@" keeps the arguments apart and the NUL after each keeps blanks, quotes and even an
        // empty argument recognisable. The file is overwritten on each call, so it holds the
        // latest call only.
        TestSupport::WriteHostFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + "/argv'\nexit " +
                                             std::to_string(exitCode) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::vector<std::string> Recorded()
    {
        return TestSupport::SplitNul(TestSupport::ReadHostFile(root.Root() + "/record/argv"));
    }
};

TEST_F(ElevatedRestart, PassesTheVeryArgumentsAndEndsWithOne)
{
    root.Configure({{"system", "elevation_helper", WriteHelper(0)}}, std::nullopt);
    const std::string exe = root.PrepareForNobody("Orvane_24_0_Download.exe");
    // Each of these is easily damaged by wrong quoting: a blank with an ampersand and a trailing
    // backslash, a lone quote, shell substitutions, and an empty argument at the end.
    const std::vector<std::string> arguments = {"-s", "-d", "C:\\R&D Dir\\", "a\"b", "x;$(touch CANARY)`id`", ""};
    TestSupport::RunOptions options;
    options.AsNobody = true;
    // A relative touch from the substitutions would land in the working directory, which is where
    // CANARY is looked for at the end.
    options.WorkingDir = root.Root();
    const TestSupport::RunResult run = Run(exe, arguments, options);
    // The first process ends with 1 although the helper answered 0. It stops before the version
    // line, the closing line and the log file, which are left to the elevated run.
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Elevating process..."), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("DM version: "), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find(Finished), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(root.Root() + "/bin/logfile.txt"));
    // The helper gets the program's canonical path first and then the arguments unchanged and in
    // order.
    std::vector<std::string> expected = {fs::canonical(exe).string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Recorded(), expected);
    EXPECT_FALSE(fs::exists(root.Root() + "/CANARY"));
}

TEST_F(ElevatedRestart, RefusalIsLoggedAndTheRunGoesOn)
{
    root.Configure({{"system", "elevation_helper", WriteHelper(126)}}, std::nullopt);
    // The program lies in the root's bin folder. That folder is handed to uid 65534 next, so the
    // run can write the logfile.txt checked at the end.
    const std::string exe = root.PrepareForNobody("Orvane_24_0_Download.exe");
    ::chown((root.Root() + "/bin").c_str(), 65534, 65534);
    TestSupport::RunOptions options;
    options.AsNobody = true;
    const TestSupport::RunResult run = Run(exe, {"-z"}, options);
    // Unlike the windowless run, a windowed one goes on after the refusal and is not stopped for
    // lack of rights.
    ExpectInOrder(run.Out, {"Elevating process...", "User did not allow elevation", "DM version: 9.5.0.0",
                            "Arguments used: (-z)", Finished});
    // The run went on to its window, which finds no display here.
    EXPECT_EQ(run.ExitCode, 2) << run.Out;
    EXPECT_TRUE(fs::exists(root.Root() + "/bin/logfile.txt"));
}
} // namespace
