// The built program in every window-less run mode, without a display and
// with the window system trapped, in a temporary "C:" root against the
// maker's services on loopback: the states it goes through, its exit code
// and the log lines that matter.
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// The closing log line, searched for as plain text. Finding it shows that the program got to its
// own end rather than being cut off on the way.
const char* const Finished = "============ Downloadmanager is now finished ============";

// Collects the state names in log order, so a test can compare the whole path at once. Output
// without such a line gives an empty list.
std::vector<std::string> States(const std::string& out)
{
    std::vector<std::string> states;
    const std::string prefix = "Next window state: ";
    for (std::size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
    {
        const std::size_t begin = at + prefix.size();
        // The name is what lies between the prefix and " - File": "Next window state: LOADING_APP
        // - File" yields "LOADING_APP". If the end mark were absent, the length would be huge and
        // substr would take the rest of the output.
        states.push_back(out.substr(begin, out.find(" - File", begin) - begin));
    }
    return states;
}

// Counts occurrences that do not overlap, as the search goes on behind the last hit: "aa" is found
// once in "aaa". The part must not be empty, or the search would stay in place for ever.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Gives each test its own services and root folder. A test installs the program under some name,
// prepares releases or folders, then calls Run and checks the output, the exit code and the files
// left in the root.
class WindowlessRun : public ::testing::Test
{
protected:
    WindowlessRun()
    {
        auto entries = services.PlatformEntries();
        // Added to the entries of the services before the one Configure call, so that the program
        // finds both in the same configuration.
        entries.push_back({"system", "time_scale", "0.05"});
        root.Configure(entries);
    }

    // Copies the built program into the root and returns the path for Run. The name matters: the
    // tests use one binary as installer, uninstaller, updater and compare tool, and the folder
    // decides which product files lie beside it.
    std::string Install(const std::string& name, const std::string& folder = "bin")
    {
        const std::string dir = root.Root() + "/" + folder;
        fs::create_directories(dir);
        const std::string target = dir + "/" + name;
        fs::copy_file(TestSupport::ExePath(), target, fs::copy_options::overwrite_existing);
        return target;
    }

    // No display at all, and the window system trapped unless told otherwise.
    TestSupport::RunResult Run(const std::string& exe, std::vector<std::string> arguments, bool trap = true,
                               int timeoutSeconds = 60)
    {
        // The program path goes in front as argv[0]. The list is taken by value, so the caller's
        // own arguments stay as they were.
        arguments.insert(arguments.begin(), exe);
        TestSupport::RunOptions options;
        options.ClearEnv = true;
        options.TimeoutSeconds = timeoutSeconds;
        // With the environment cleared, whatever the program needs has to be named here, above all
        // the path of the configuration that leads it to the temporary root.
        options.ExtraEnv = {"ORVANE_PLATFORM=" + root.ConfigPath(), "PATH=/usr/bin:/bin", "HOME=" + root.Root(),
                            "LC_ALL=C.UTF-8"};
        const char* asan = std::getenv("ASAN_OPTIONS");
        // A preloaded library comes ahead of the AddressSanitizer runtime, which would otherwise
        // refuse to start. The caller's options are kept in front; with none set the value is just
        // ":verify_asan_link_order=0".
        options.ExtraEnv.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
        if (trap)
            options.ExtraEnv.push_back(std::string("LD_PRELOAD=") + ORVANE_GLFW_TRAP);
        return TestSupport::RunProgram(arguments, options);
    }

    std::string Host(const std::string& windowsPath) const { return root.HostPath(windowsPath); }

    // Publishes an update made from tree for one installed version and product. The storage path
    // contains the name, so a fault rule for the first part has to use
    // "/Updates/<name>/<name>.001".
    void MakeUpdate(const std::string& tree, const std::string& name, const std::string& version,
                    const std::string& forVersion, const std::string& forProduct)
    {
        services.MakeRelease(tree, {"--kind", "update", "--name", name, "--storage-path", "Updates/" + name, "--token",
                                    "?sv=u", "--password", "pw-" + name, "--version", version, "--for-version",
                                    forVersion, "--for-product", forProduct, "--host", "download-cdn.orvane.test",
                                    "--part-size", "100k"});
    }

    // Builds a product of 150 KiB, more than the 100k part size in MakeUpdate, so a release needs
    // a second part. Random bytes hardly compress, which keeps it that large, and the fixed seed
    // gives the same bytes in each run.
    std::string ProductTree()
    {
        const std::string tree = root.Root() + "/tree";
        std::mt19937 random(5);
        std::string data(150 * 1024, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        fs::create_directories(tree);
        TestSupport::WriteHostFile(tree + "/Orvane.exe", data);
        return tree;
    }

    // Declared before root, so the services are constructed first and destroyed last. The
    // constructor body needs both.
    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root;
};

// What a run that ends by itself must fulfil in the window-less modes. The exit code is left to
// the tests because it depends on the mode and the outcome. EXPECT is used throughout, so one
// failure does not hide the others.
void ExpectCleanWindowlessRun(const TestSupport::RunResult& run)
{
    EXPECT_EQ(run.Err.find("WINDOW SYSTEM CALLED"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("**** ui preload"), std::string::npos) << "fonts were built";
    EXPECT_NE(run.Out.find(Finished), std::string::npos) << run.Out;
    EXPECT_FALSE(run.TimedOut);
}
} // namespace

TEST_F(WindowlessRun, SilentInstallationEndsInItsFinishedState)
{
    const std::string exe = Install("Orvane_24_0_Download.exe");
    const TestSupport::RunResult run = Run(exe, {"-s", "-z"});
    ExpectCleanWindowlessRun(run);
    // The whole list is compared, so an extra, missing or repeated state fails as well as a wrong
    // order.
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_INSTALLATION", "INSTALLATION_FINISHED"}))
        << run.Out;
    EXPECT_NE(run.Out.find("Starting installation of Orvane "), std::string::npos);
    // The exit code follows how the installation ended.
    const bool installed = run.Out.find("Installation finished without errors! ") != std::string::npos;
    // Both outcomes are accepted, as long as log and exit code agree: 0 with the success line, 2
    // without it.
    EXPECT_EQ(run.ExitCode, installed ? 0 : 2) << run.Out;
}

TEST_F(WindowlessRun, SilentUninstallRedrawsOneProgressLine)
{
    const std::string exe = Install("uninstall000.exe", "product");
    const TestSupport::RunResult run = Run(exe, {"-s"});
    ExpectCleanWindowlessRun(run);
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_UNINSTALL", "UNINSTALL_FINISHED"}))
        << run.Out;
    EXPECT_NE(run.Out.find("Uninstalling previous version of Orvane "), std::string::npos);
    // At most one line per whole percent and the end, however fast the loop spins.
    const std::size_t lines = Count(run.Out, "% completed.");
    EXPECT_GE(lines, 1u);
    // The whole percents from 0 to 100 are 101 values; one closing line makes 102. A line per loop
    // turn would soon exceed this.
    EXPECT_LE(lines, 102u);
    // The code itself is left open here, only -1 is ruled out.
    EXPECT_NE(run.ExitCode, -1);
}

TEST_F(WindowlessRun, UpdaterDownloadsTheUpdatesAndExitsCleanlyDespiteRecoveredErrors)
{
    const std::string tree = ProductTree();
    // The update is made for 24.0.1, the version that -v reports below, so the updater has
    // something to fetch.
    MakeUpdate(tree, "Orvane_24_0_3", "24.0.3", "24.0.1", "PRO");
    // The first request for the first part answers 404: a retry fetches it.
    services.SetFaultRules(R"([{"path": "/Updates/Orvane_24_0_3/Orvane_24_0_3.001", "firstRequests": 1,
                                "action": "status", "status": 404}])");
    const std::string exe = Install("update000.exe", "product");
    // The product runs as long as this test does.
    const TestSupport::RunResult run =
        Run(exe, {"-u", "-p", "pro", "-v", "24.0.1", "-i", std::to_string(::getpid()), "-a"});
    ExpectCleanWindowlessRun(run);
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"})) << run.Out;
    EXPECT_NE(run.Out.find("Download update process started."), std::string::npos);
    // Downloads go into a folder named after the new version, below one for the product, with the
    // parts renamed to the product. The update.ini read further down lies one level higher.
    const std::string folder = Host("C:\\ProgramData\\OrvaneUpdater\\pro\\24.0.3\\");
    EXPECT_TRUE(fs::exists(folder + "pro.001"));
    EXPECT_TRUE(fs::exists(folder + "pro.002"));
    const std::string ini = TestSupport::ReadHostFile(Host("C:\\ProgramData\\OrvaneUpdater\\pro\\update.ini"));
    // The status is written for a later run to find, so the test reads it from disk instead of
    // trusting the log. Exit code 0 then shows that the recovered 404 does not count as a failure.
    EXPECT_NE(ini.find("status = downloaded"), std::string::npos) << ini;
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
}

TEST_F(WindowlessRun, UpdaterStopsWhenTheProductIsGone)
{
    const std::string tree = ProductTree();
    MakeUpdate(tree, "Orvane_24_0_3", "24.0.3", "24.0.1", "PRO");
    // Without request or firstRequests the rule holds for each attempt, so a retry cannot get past
    // the stall. The download is thereby still busy when the missing product is noticed.
    services.SetFaultRules(R"([{"path": "/Updates/Orvane_24_0_3/Orvane_24_0_3.001", "action": "stall",
                                "seconds": 20}])");
    const std::string exe = Install("update000.exe", "product");
    // No orvanepid: the product counts as ended at the first poll.
    const TestSupport::RunResult run = Run(exe, {"-u", "-p", "pro", "-v", "24.0.1", "-a"}, true, 30);
    ExpectCleanWindowlessRun(run);
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_UPDATE_DOWNLOAD"})) << run.Out;
    // The second part must be absent, which shows that the download was broken off and not
    // completed. Stopping for this reason still counts as success, hence exit code 0.
    EXPECT_FALSE(fs::exists(Host("C:\\ProgramData\\OrvaneUpdater\\pro\\24.0.3\\pro.002")));
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
}

TEST_F(WindowlessRun, AdministratorDownloadLandsInItsFolder)
{
    const std::string tree = ProductTree();
    // Product and version are written in the long form here, while the command line asks for "pro"
    // and "2024.0.3". The run has to bring the two together to find this release.
    MakeUpdate(tree, "Orvane_2024_0_3", "2024.0.3", "2024", "ORV2024PRO");
    fs::create_directories(Host("C:\\Deploy"));
    const std::string exe = Install("Orvane_24_0_Download.exe");
    const TestSupport::RunResult run = Run(exe, {"-t", "-v", "C:\\Deploy", "-w", "pro", "-x", "2024.0.3", "-z"});
    ExpectCleanWindowlessRun(run);
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_SYSADMIN_DOWNLOAD"})) << run.Out;
    EXPECT_NE(run.Out.find("Download update process has started."), std::string::npos);
    // The part lands in a version folder below the one given with -v, and its name is the full
    // product name in lower case, unlike the plain "pro.001" of the updater.
    EXPECT_TRUE(fs::exists(Host("C:\\Deploy\\2024.0.3\\orv2024pro.001"))) << run.Out;
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
}

TEST_F(WindowlessRun, AdministratorInstallLocksTheProductAndEndsWithItsTask)
{
    const std::string exe = Install("update000.exe", "product");
    // The file to be locked, in the same folder as the updater. Its content plays no part, but
    // without the file the run would wait, as the test after this one shows.
    TestSupport::WriteHostFile(root.Root() + "/product/Orvane.exe", "product");
    fs::create_directories(Host("C:\\adminupdates"));
    const TestSupport::RunResult run = Run(exe, {"-j", "-n", "C:\\adminupdates", "-m", "2024.2"});
    ExpectCleanWindowlessRun(run);
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "RUNNING_SYSADMIN_INSTALLATION"}))
        << run.Out;
    // The unlock message implies that the lock was taken before and given back at the end of the
    // run.
    EXPECT_NE(run.Out.find("Unlocked Orvane.exe."), std::string::npos) << run.Out;
    // The task may fail or be unavailable in the build. Either text in the log calls for exit code
    // 2, and a log with neither calls for 0.
    const bool taskFailed = run.Out.find(" Code: ") != std::string::npos ||
                            run.Out.find("is not available in this build") != std::string::npos;
    EXPECT_EQ(run.ExitCode, taskFailed ? 2 : 0) << run.Out;
}

TEST_F(WindowlessRun, AdministratorInstallWaitingForAMissingProductLogsTheCauseOnce)
{
    const std::string exe = Install("update000.exe", "product");
    fs::create_directories(Host("C:\\adminupdates"));
    // The lock is retried until the run is stopped; give it two seconds.
    const TestSupport::RunResult run = Run(exe, {"-j", "-n", "C:\\adminupdates", "-m", "2024.2"}, true, 2);
    // Here the timeout is the expected end. ExpectCleanWindowlessRun cannot be used, as it demands
    // the closing line and no timeout, so the window check is repeated by hand.
    EXPECT_TRUE(run.TimedOut);
    EXPECT_EQ(run.Err.find("WINDOW SYSTEM CALLED"), std::string::npos) << run.Err;
    // Exactly one line, although the lock is tried again and again in those two seconds: a
    // repeated cause must not flood the log.
    EXPECT_EQ(Count(run.Out, "Unable to lock Orvane.exe because it doesn't exist on disk."), 1u) << run.Out;
}

TEST_F(WindowlessRun, SilentCompareToolRunsOnceAndEnds)
{
    const std::string exe = Install("Orvane_Update_Compare_Tool.exe");
    for (const char* folder : {"C:\\A", "C:\\B", "C:\\Out"})
        fs::create_directories(Host(folder));
    // For this tool -u takes a folder, whereas the updater tests pass it as a bare switch. The
    // three folders are empty, so the run has no files to compare.
    const TestSupport::RunResult run = Run(exe, {"-c", "C:\\A", "-u", "C:\\B", "-o", "C:\\Out", "-s"});
    ExpectCleanWindowlessRun(run);
    // COMPARE_UPDATE must appear once; a second round would add another entry to the list.
    EXPECT_EQ(States(run.Out), (std::vector<std::string>{"LOADING_APP", "COMPARE_UPDATE"})) << run.Out;
    EXPECT_NE(run.ExitCode, -1);
}

TEST_F(WindowlessRun, WindowedRunWithoutADisplayFailsToCreateAndStillShutsDown)
{
    // update000.exe without a mode option is the windowed restore.
    const std::string exe = Install("update000.exe", "product");
    TestSupport::WriteHostFile(root.Root() + "/product/Orvane.exe", "product");
    // A backup beside the product gives the restore something to work on, so an idle run cannot be
    // explained by a lack of files.
    TestSupport::WriteHostFile(root.Root() + "/product/data.bin.backup", "old");
    // The trap is off because this run is meant to reach the real GLFW, whose start then fails for
    // want of a display.
    const TestSupport::RunResult run = Run(exe, {"-a"}, false);
    EXPECT_NE(run.Out.find("GLFW: Init failed!"), std::string::npos) << run.Out << run.Err;
    // The failure comes before the first state, so not even LOADING_APP may be logged, yet the
    // closing line must still follow.
    EXPECT_EQ(run.Out.find("Next window state: "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(Finished), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("The window could not be opened, nothing was done."), std::string::npos) << run.Out;
    // Nothing was done: a caller must not read the run as a success.
    EXPECT_EQ(run.ExitCode, 2);
}
