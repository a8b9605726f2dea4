// Run modes, options and the product model as the executable's own name
// decides them. This test binary doubles as a probe: copied under a product
// file name and started with "--probe", it runs the program's option handling
// and prints what CoreSystem and Application ended up with.
#include "support/TestSupport.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/Processes.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace
{
// Options are parsed in a process of their own for each case, because the file name, the
// CoreSystem instance and the window state belong to the whole process. A test copies the running
// binary under a product name and starts the copy; main routes it here, the options are parsed,
// and the resulting state is printed as "PROBE key=value" lines. The fixture's Probe reads those
// lines back into a map, which the tests compare as text. The keys are therefore a contract
// between both sides: a renamed key must change here and in every table that expects it.
int RunProbe(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    // Starts at 2 to leave out the program path and the "--probe" switch, so the parser sees only
    // the options under test.
    for (int i = 2; i < argc; ++i)
        arguments.push_back(ToWide(argv[i]));
    // The parser takes one command line instead of a list, so the arguments are joined in a way
    // that keeps "C:\\My Dir\\Orvane" together as one value despite its blank.
    const std::wstring tail = Platform::JoinCommandLine(arguments);
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    // Has to come before all the reads below, as they report what parsing left behind.
    system->ParseArguments(tail);

    std::map<std::string, std::string> out;
    // Enumerators are printed as numbers, so tests compare them with to_string of the enumerator
    // or with the plain digit.
    out["mode"] = std::to_string(system->Mode);
    out["product"] = std::to_string(system->Product);
    out["window"] = std::to_string(Application::GetWindowMode());
    out["title"] = Application::GetTitle();
    out["quit"] = Application::IsCloseRequested() ? "1" : "0";
    out["console"] = Application::IsConsoleOpen() ? "1" : "0";
    out["beta"] = system->Beta ? "1" : "0";
    out["base"] = ToNarrow(system->GetExeBaseName());
    out["v_major"] = ToNarrow(system->GetVersionText(VersionParts::Major));
    out["v_minor"] = ToNarrow(system->GetVersionText(VersionParts::Minor));
    out["v_mm"] = ToNarrow(system->GetVersionText(VersionParts::MajorMinor));
    out["v_mmp"] = ToNarrow(system->GetVersionText(VersionParts::MajorMinorPatch));
    // The flag chooses between the full and the shortened form: for a "Beta_3" name, false gives
    // "Beta 3" and true gives "Beta".
    out["custom"] = ToNarrow(system->GetCustomBuildName(false));
    out["custom_pretty"] = ToNarrow(system->GetCustomBuildName(true));
    // The product word is asked for only with the student product, so "Orvane_24_0_Download.exe"
    // yields plain "Orvane 2024".
    out["display"] = ToNarrow(system->GetDisplayName(
        {.WithProductWord = system->GetProductType() == STUDENT, .WithCustomBuildName = true}));
    // One option drives both arguments: without "-i" the key is "Orvane_24", with it
    // "Orvane_24.0.0".
    out["key"] = ToNarrow(system->GetRegistryKeyName(system->IncludeSubversion, system->IncludeSubversion));
    out["default_folder"] = ToNarrow(system->GetDefaultInstallFolder());
    out["install_folder"] = ToNarrow(system->GetInstallFolder());
    out["silentautoexit"] = system->SilentAutoExit ? "1" : "0";
    out["installonly"] = system->InstallOnly ? "1" : "0";
    out["includesubversion"] = system->IncludeSubversion ? "1" : "0";
    out["forcelogging"] = system->ForceLogging ? "1" : "0";
    out["showconsole"] = system->ShowConsole ? "1" : "0";
    out["noadmin"] = system->NoAdmin ? "1" : "0";
    out["singleupdate"] = system->SingleUpdate ? "1" : "0";
    out["product_arg"] = system->ProductArgument;
    out["version_arg"] = system->VersionArgument;
    out["pid_arg"] = system->ProcessIdArgument;
    out["sysadmin_path"] = ToNarrow(system->SysadminUpdatePath);
    out["sysadmin_product"] = ToNarrow(system->SysadminProduct);
    out["sysadmin_version"] = ToNarrow(system->SysadminVersion);
    out["sysadmin_to_version"] = ToNarrow(system->SysadminUpdateToVersion);
    out["exe_folder"] = ToNarrow(system->ExecutableFolder);
    out["compare_current"] = ToNarrow(system->CompareCurrentBuildFolder);
    out["compare_update"] = ToNarrow(system->CompareUpdateBuildFolder);
    out["compare_output"] = ToNarrow(system->CompareOutputFolder);
    // Read after all the getters, so an error that one of them logs is counted as well.
    out["errors"] = std::to_string(ErrorLog::ErrorCount());
    out["last_error"] = ErrorLog::LastError();
    // The prefix sets these lines apart from whatever the program itself writes to the same
    // output.
    for (const auto& [key, value] : out)
        std::printf("PROBE %s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
    // A failed parse still ends with 0. It is reported through "errors" and "quit", so a different
    // exit code means that the probe itself broke down.
    return 0;
}

// Holds the parsed values of one run together with its raw text, which the tests search for
// messages and attach to failures.
struct ProbeRun
{
    std::map<std::string, std::string> Values;
    std::string Output;

    // Looks up without inserting, so it works on a const result. An absent key yields "<missing>",
    // which keeps a value that was never printed distinct from one that was printed empty; the
    // text is static because a reference to it is returned.
    const std::string& operator[](const std::string& key) const
    {
        static const std::string missing = "<missing>";
        const auto found = Values.find(key);
        return found == Values.end() ? missing : found->second;
    }
};

class RunModes : public ::testing::Test
{
protected:
    // The probe copied into a folder of its own under the given file name.
    std::string Copy(const std::string& name, const std::string& folder = "bin")
    {
        // A separate folder lets a test place other files beside the program, which matters where
        // the mode depends on its neighbours.
        const std::string dir = root.Root() + "/" + folder;
        std::filesystem::create_directories(dir);
        const std::string target = dir + "/" + name;
        // On Linux this link leads to the running test binary, and copying follows it. Overwriting
        // is allowed because some tests ask for the same name twice.
        std::filesystem::copy_file("/proc/self/exe", target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    ProbeRun Probe(const std::string& exe, const std::vector<std::string>& arguments = {})
    {
        // The switch must be the first argument, since main looks for it nowhere else.
        std::vector<std::string> argv = {exe, "--probe"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const TestSupport::RunResult result = TestSupport::RunProgram(argv);
        ProbeRun run;
        // Both streams are joined for text searches, while the values below are read from standard
        // output alone.
        run.Output = result.Out + result.Err;
        std::istringstream lines(result.Out);
        std::string line;
        while (std::getline(lines, line))
        {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            if (line.rfind("PROBE ", 0) != 0)
                continue;
            // Splits at the first "=", so later ones stay in the value. In "PROBE mode=1" the sign
            // is at 10, the key is the 4 characters from 6, and the value starts at 11.
            const std::size_t eq = line.find('=');
            run.Values[line.substr(6, eq - 6)] = line.substr(eq + 1);
        }
        // The failure is recorded but the result is still returned, as a function with a return
        // value cannot use ASSERT.
        EXPECT_EQ(result.ExitCode, 0) << run.Output;
        return run;
    }

    TestSupport::PlatformRoot root;
};

struct NameCase
{
    const char* FileName;
    int Mode;
    int Product;
    const char* Base;
    const char* Title;
};

TEST_F(RunModes, ExecutableNameChoosesModeProductAndBaseName)
{
    // The " (1)" of a repeated download is dropped from the base name. A name that fits nothing,
    // such as "setup.exe", is a download manager for PRO. Case does not matter for the mode but is
    // kept in the base name. When a name holds both "uninstall" and "update", the updater wins,
    // and the compare tool is told apart although its name contains "Update" too.
    const NameCase cases[] = {
        {"Orvane_24_0_Download.exe", DOWNLOAD_MANAGER, PRO, "Orvane_24_0_Download", "Halvor | Orvane Downloadmanager"},
        {"Orvane_24_0_Download (1).exe", DOWNLOAD_MANAGER, PRO, "Orvane_24_0_Download", "Halvor | Orvane Downloadmanager"},
        {"Orvane_Student_24_0_Download.exe", DOWNLOAD_MANAGER, STUDENT, "Orvane_Student_24_0_Download", "Halvor | Orvane Downloadmanager"},
        {"setup.exe", DOWNLOAD_MANAGER, PRO, "setup", "Halvor | Orvane Downloadmanager"},
        {"uninstall000.exe", UNINSTALLER, PRO, "uninstall000", "Halvor | Orvane uninstaller"},
        {"Uninstall000.exe", UNINSTALLER, PRO, "Uninstall000", "Halvor | Orvane uninstaller"},
        {"update000.exe", UPDATER, PRO, "update000", "Halvor | Orvane updater"},
        {"uninstall000_update000.exe", UPDATER, PRO, "uninstall000_update000", "Halvor | Orvane updater"},
        {"Orvane_Update_Compare_Tool.exe", UPDATE_COMPARE_TOOL, PRO, "Orvane_Update_Compare_Tool", "Halvor | Orvane Update Compare Tool"},
    };
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.FileName);
        const ProbeRun run = Probe(Copy(c.FileName));
        EXPECT_EQ(run["mode"], std::to_string(c.Mode));
        EXPECT_EQ(run["product"], std::to_string(c.Product));
        EXPECT_EQ(run["base"], c.Base);
        EXPECT_EQ(run["title"], c.Title);
    }
}

struct VersionCase
{
    const char* FileName;
    const char* Major;
    const char* Minor;
    const char* MajorMinor;
    const char* MajorMinorPatch;
    const char* Custom;
    const char* CustomPretty;
    const char* Display;
    const char* Key;
    const char* DefaultFolder;
};

TEST_F(RunModes, VersionAndNamesComeFromTheDownloadManagersName)
{
    // A two-digit year is widened for display and shortened for the key: "24" gives "2024" and
    // "Orvane_24", and "2020" gives "Orvane_20". Beta and RC lose their number in the pretty form,
    // a hotfix keeps it, and "Source" is shown as "RC". The default folder follows the display
    // name, so "Orvane 2024 Beta" installs into a folder of that name.
    const VersionCase cases[] = {
        {"Orvane_24_0_Download.exe", "2024", "0", "2024.0", "2024.0.0", "", "", "Orvane 2024", "Orvane_24",
         "C:\\Program Files\\Orvane 2024"},
        {"Orvane_24_0_Beta_3_Download.exe", "2024", "0", "2024.0", "2024.0.0", "Beta 3", "Beta", "Orvane 2024 Beta",
         "Orvane_24_Beta", "C:\\Program Files\\Orvane 2024 Beta"},
        {"Orvane_24_0_RC2_Download.exe", "2024", "0", "2024.0", "2024.0.0", "RC2", "RC", "Orvane 2024 RC", "Orvane_24_RC",
         "C:\\Program Files\\Orvane 2024 RC"},
        {"Orvane_24_0_Hotfix_2_Download.exe", "2024", "0", "2024.0", "2024.0.0", "Hotfix 2", "Hotfix 2",
         "Orvane 2024 Hotfix 2", "Orvane_24_Hotfix 2", "C:\\Program Files\\Orvane 2024 Hotfix 2"},
        {"Orvane_24_0_Source_Download.exe", "2024", "0", "2024.0", "2024.0.0", "Source", "RC", "Orvane 2024 RC",
         "Orvane_24_RC", "C:\\Program Files\\Orvane 2024 RC"},
        {"Orvane_Student_24_0_Download.exe", "", "24", "24", "24.0", "", "", "Orvane  Student", "Orvane__Student",
         "C:\\Program Files\\Orvane  Student"},
        {"Orvane_2020_1_Download.exe", "2020", "1", "2020.1", "2020.1.0", "", "", "Orvane 2020", "Orvane_20",
         "C:\\Program Files\\Orvane 2020"},
        {"setup.exe", "", "0", "0", "0.0", "setup", "setup", "Orvane  setup", "Orvane__setup",
         "C:\\Program Files\\Orvane  setup"},
    };
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(c.FileName);
        const ProbeRun run = Probe(Copy(c.FileName));
        EXPECT_EQ(run["v_major"], c.Major);
        EXPECT_EQ(run["v_minor"], c.Minor);
        EXPECT_EQ(run["v_mm"], c.MajorMinor);
        EXPECT_EQ(run["v_mmp"], c.MajorMinorPatch);
        EXPECT_EQ(run["custom"], c.Custom);
        EXPECT_EQ(run["custom_pretty"], c.CustomPretty);
        EXPECT_EQ(run["display"], c.Display);
        EXPECT_EQ(run["key"], c.Key);
        EXPECT_EQ(run["default_folder"], c.DefaultFolder);
    }
}

TEST_F(RunModes, DownloadManagerOptions)
{
    // One copy serves all cases, since only the options change and each case starts a new process.
    const std::string exe = Copy("Orvane_24_0_Download.exe");
    struct Case
    {
        std::vector<std::string> Arguments;
        std::map<std::string, std::string> Expected;
    };
    // Each case lists only the values it is about. Short options can be bundled, so "-SE" is "-s"
    // and "-e", and a value can be attached, as in "-dD:\\Attached". For silent, being present is
    // what counts: "--silent=false" still gives window mode 4, whereas "--forcelogging=false" does
    // switch logging off. Of the forced product numbers, -3 ends as 0 while 9 is kept as given.
    const Case cases[] = {
        // Option names match in any case, values keep theirs; silentinstalldir only counts with silent.
        {{"-S", "-d", "C:\\My Dir\\Orvane"},
         {{"window", "4"}, {"console", "1"}, {"install_folder", "C:\\My Dir\\Orvane"}, {"errors", "0"}}},
        {{"--SilentInstallDir=D:\\Mixed Case", "-s"}, {{"install_folder", "D:\\Mixed Case"}}},
        {{"-dD:\\Attached", "-SE"}, {{"install_folder", "D:\\Attached"}, {"silentautoexit", "1"}}},
        {{"-d", "C:\\My Dir"}, {{"window", "2"}, {"console", "0"}, {"install_folder", "C:\\Program Files\\Orvane 2024"}}},
        {{"--silent=false"}, {{"window", "4"}}},
        {{"-i", "-o", "-l", "-e"},
         {{"includesubversion", "1"}, {"installonly", "1"}, {"forcelogging", "1"}, {"silentautoexit", "1"},
          {"key", "Orvane_24.0.0"}, {"default_folder", "C:\\Program Files\\Orvane 2024.0.0"}}},
        {{"--forcelogging=false"}, {{"forcelogging", "0"}}},
        {{"-p", "5"}, {{"product", "5"}}},
        {{"--forceproduct=-3"}, {{"product", "0"}}},
        {{"-p", "9"}, {{"product", "9"}, {"display", "Orvane 2024"}}},
        // An option error ends the run window-less before it starts.
        {{"-p", "x"}, {{"product", "0"}, {"errors", "1"}, {"window", "4"}, {"quit", "1"}}},
        {{"--nosuchoption"}, {{"errors", "1"}, {"window", "4"}, {"console", "1"}, {"quit", "1"}}},
        {{"-s", "--bogus"}, {{"errors", "1"}, {"window", "4"}, {"quit", "1"}}},
        {{"-d"}, {{"errors", "1"}, {"quit", "1"}}},
        {{"-z"}, {{"errors", "0"}}},
    };
    for (const Case& c : cases)
    {
        std::string trace;
        for (const auto& a : c.Arguments)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const ProbeRun run = Probe(exe, c.Arguments);
        // Only the listed keys are compared. A misspelt key reads as "<missing>" and fails instead
        // of passing unnoticed.
        for (const auto& [key, value] : c.Expected)
            EXPECT_EQ(run[key], value) << key << "\n" << run.Output;
    }
}

TEST_F(RunModes, ParseFailureSkipsTheRestOfTheMode)
{
    // The list of enabled arguments is printed after a successful parse, so its absence shows that
    // the run stopped at the error.
    const ProbeRun dm = Probe(Copy("Orvane_24_0_Download.exe"), {"--bogus"});
    EXPECT_NE(dm.Output.find("Error parsing options: "), std::string::npos) << dm.Output;
    EXPECT_EQ(dm.Output.find("Arguments enabled"), std::string::npos);

    // The counterpart with a valid option: the list appears, and it also names options that were
    // not given, with their defaults.
    const ProbeRun ok = Probe(Copy("Orvane_24_0_Download.exe"), {"-z"});
    EXPECT_NE(ok.Output.find("Arguments enabled\n"), std::string::npos) << ok.Output;
    EXPECT_NE(ok.Output.find("forceproduct = -1 (default)"), std::string::npos) << ok.Output;
    // A self-update restarts the program with "-z". This message shows that such a run leaves the
    // update step out, which keeps one update from leading straight to another.
    EXPECT_NE(ok.Output.find("Updater tried to update updater last try, skip it this time."), std::string::npos);
}

TEST_F(RunModes, SysadminDownloadNeedsAllThreeArgumentsAndAFolder)
{
    const std::string exe = Copy("Orvane_24_0_Download.exe");
    // Created in lower case although the last run names it "C:\\UPDATES", so that run passes only
    // if the lookup on the drive ignores case.
    std::filesystem::create_directories(root.DriveC() + "/updates");

    // The version option "-x" is left out, so the mode stays at download manager and the run is
    // told to quit.
    const ProbeRun missing = Probe(exe, {"-t", "-v", "C:\\Updates", "-w", "pro"});
    EXPECT_EQ(missing["mode"], "1");
    EXPECT_EQ(missing["quit"], "1");
    EXPECT_EQ(missing["window"], "4");
    EXPECT_EQ(missing["last_error"], "Updater sysadmin is missing arguments, cannot continue.");

    // All three arguments are given, but this folder was never created, so the second condition
    // fails alone and brings its own message.
    const ProbeRun noFolder = Probe(exe, {"-t", "-v", "C:\\Elsewhere", "-w", "pro", "-x", "2024.1"});
    EXPECT_EQ(noFolder["quit"], "1");
    EXPECT_EQ(noFolder["last_error"], "Updater sysadmin update path given doesnt exist.");

    // silent, forceproduct and updateown are not examined in the administrator download.
    const ProbeRun good = Probe(exe, {"-t", "-v", "C:\\UPDATES", "-w", "Pro", "-x", "2024.1", "-p", "4", "-s", "-d", "c:\\x"});
    EXPECT_EQ(good["mode"], std::to_string(SYSADMIN_DOWNLOAD));
    EXPECT_EQ(good["quit"], "0");
    // The path keeps its typed spelling, while the product on the next line is lowered from "Pro"
    // to "pro".
    EXPECT_EQ(good["sysadmin_path"], "C:\\UPDATES");
    EXPECT_EQ(good["sysadmin_product"], "pro");
    EXPECT_EQ(good["sysadmin_version"], "2024.1");
    // "-p 4" was given, yet the product stays 0.
    EXPECT_EQ(good["product"], "0");
    // Likewise "-s -d c:\\x" does not move the install folder; it is the folder of the executable
    // itself.
    EXPECT_EQ(good["install_folder"], good["exe_folder"]);
    EXPECT_EQ(good["errors"], "0");
}

TEST_F(RunModes, UpdaterFamily)
{
    const std::string exe = Copy("update000.exe");
    // Spelled differently from the "C:\\adminupdates" passed below, so the folder check has to
    // ignore case here too.
    std::filesystem::create_directories(root.DriveC() + "/AdminUpdates");
    struct Case
    {
        std::vector<std::string> Arguments;
        std::map<std::string, std::string> Expected;
    };
    // The same file name leads to several modes depending on the options: "-u" stays updater (3),
    // "-s" becomes the update installer (4), and "-j" with an existing folder becomes 7. Letters
    // have other meanings than in the download manager: "-s" does not silence the run, as window
    // mode 2 shows, and "-p" takes a name instead of a number. "-j" without a folder falls back to
    // 3 and quits, whereas a start with no options leaves a message as the last error but does not
    // quit.
    const Case cases[] = {
        {{"-u", "-p", "Orvane_Pro", "-v", "2024.0.1", "-i", "1234"},
         {{"mode", "3"}, {"window", "4"}, {"console", "0"}, {"title", "Halvor | Orvane updater"},
          {"product_arg", "orvane_pro"}, {"version_arg", "2024.0.1"}, {"pid_arg", "1234"}, {"silentautoexit", "0"},
          {"errors", "0"}}},
        {{"-u", "-c", "-e", "-k", "-a"},
         {{"console", "1"}, {"showconsole", "1"}, {"silentautoexit", "1"}, {"singleupdate", "1"}, {"noadmin", "1"}}},
        // The product argument's last match wins: "pro_standard" is STANDARD here.
        {{"-s", "-p", "pro_standard", "-z"},
         {{"mode", "4"}, {"product", "1"}, {"title", "Halvor | Orvane update installer"}, {"window", "2"}}},
        {{"-s", "-p", "student", "-z"}, {{"product", "4"}}},
        {{"-s", "-p", "viewer", "-z"}, {{"product", "0"}}},
        {{"-j", "-n", "C:\\adminupdates", "-m", "2024.2"},
         {{"mode", "7"}, {"window", "4"}, {"console", "1"}, {"title", "Unnamed Application"},
          {"sysadmin_path", "C:\\adminupdates"}, {"sysadmin_to_version", "2024.2"}, {"quit", "0"}}},
        {{"-j"},
         {{"mode", "3"}, {"quit", "1"}, {"window", "4"},
          {"last_error", "Updater sysadmin update path is missing or path doesnt exist."}}},
        {{}, {{"mode", "3"}, {"window", "2"}, {"title", "Halvor | Orvane updater"}, {"quit", "0"},
              {"last_error", "Please start Orvane to download and install any pending updates."}}},
        {{"--what"}, {{"mode", "3"}, {"errors", "1"}, {"window", "4"}, {"quit", "1"}}},
    };
    for (const Case& c : cases)
    {
        std::string trace;
        for (const auto& a : c.Arguments)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const ProbeRun run = Probe(exe, c.Arguments);
        for (const auto& [key, value] : c.Expected)
            EXPECT_EQ(run[key], value) << key << "\n" << run.Output;
    }
}

TEST_F(RunModes, UpdaterWithBackupFilesBesideTheProductRestores)
{
    const std::string exe = Copy("update000.exe", "product");
    // The product's executable alone must not trigger a restore, which the first run confirms by
    // staying in mode 3.
    TestSupport::WriteHostFile(root.Root() + "/product/Orvane.exe", "x");
    const ProbeRun without = Probe(exe);
    EXPECT_EQ(without["mode"], "3");

    std::filesystem::create_directories(root.Root() + "/product/sub/deeper");
    // Placed two folders down, so it is found only if the search goes through subfolders.
    TestSupport::WriteHostFile(root.Root() + "/product/sub/deeper/a.dll.backup", "x");
    // Same program and same options as before, so the change of mode can come only from the backup
    // file.
    const ProbeRun with = Probe(exe);
    EXPECT_EQ(with["mode"], std::to_string(RESTORE));
    EXPECT_EQ(with["title"], "Halvor | Orvane restore");
    EXPECT_EQ(with["errors"], "0");
}

TEST_F(RunModes, UninstallerAndCompareTool)
{
    const ProbeRun uninstall = Probe(Copy("uninstall000.exe"), {"-s", "-e"});
    EXPECT_EQ(uninstall["window"], "4");
    EXPECT_EQ(uninstall["silentautoexit"], "1");
    // "-o" is valid for the download manager and the compare tool but not here, so it ends as an
    // option error with the window suppressed.
    const ProbeRun bad = Probe(Copy("uninstall000.exe"), {"-o", "x"});
    EXPECT_EQ(bad["errors"], "1");
    EXPECT_EQ(bad["window"], "4");
    EXPECT_EQ(bad["quit"], "1");

    // In this tool "-c", "-u" and "-o" each take a folder; "-s" gives window mode 4, as it does
    // for the uninstaller.
    const ProbeRun compare =
        Probe(Copy("Orvane_Update_Compare_Tool.exe"), {"-c", "C:\\A", "-u", "C:\\B", "-o", "C:\\Out", "-s"});
    // Paths keep the case they were typed in: "C:\\B" and "C:\\b" may be two folders.
    EXPECT_EQ(compare["compare_current"], "C:\\A");
    EXPECT_EQ(compare["compare_update"], "C:\\B");
    EXPECT_EQ(compare["compare_output"], "C:\\Out");
    EXPECT_EQ(compare["window"], "4");
    // The options are also echoed in the output, and the path must keep its case there as well.
    EXPECT_NE(compare.Output.find("outputpath = C:\\Out"), std::string::npos) << compare.Output;
    const ProbeRun badCompare = Probe(Copy("Orvane_Update_Compare_Tool.exe"), {"-x"});
    EXPECT_EQ(badCompare["window"], "4");
    EXPECT_EQ(badCompare["quit"], "1");
}

TEST_F(RunModes, BetaFlagFollowsTheRevisionOfTheOwnVersion)
{
    const std::string exe = Copy("Orvane_24_0_Download.exe");
    EXPECT_EQ(Probe(exe)["beta"], "0");
    // Same record layout as the build writes, revision 3; the probe has no
    // version section of its own, so the copy gets one.
    std::string record("ORVVER1\0", 8);
    // The order is major, minor, build, revision, so the 3 is the part that should turn the flag
    // on.
    const std::uint32_t parts[4] = {9, 5, 0, 3};
    record.append(reinterpret_cast<const char*>(parts), sizeof parts);
    std::string name = "Orvane Download Manager";
    // Padding to 120 bytes completes the fixed record of 8 + 16 + 120 = 144 bytes.
    name.resize(120, '\0');
    record += name;
    const std::string section = root.Root() + "/version.bin";
    TestSupport::WriteHostFile(section, record);
    // A second copy takes the section, because objcopy changes the file in place.
    const std::string beta = Copy("Orvane_24_0_Beta_Download.exe");
    const TestSupport::RunResult patched =
        TestSupport::RunProgram({"/usr/bin/objcopy", "--add-section", ".orvane_version=" + section, beta});
    // Stops here on failure, since a copy without the section would report the flag as off and
    // hide the real cause.
    ASSERT_EQ(patched.ExitCode, 0) << patched.Err;
    EXPECT_EQ(Probe(beta)["beta"], "1");
}
} // namespace

int main(int argc, char** argv)
{
    // Decided before GoogleTest sees the command line, so the options under test reach only the
    // program's own parser. Any other start runs the tests.
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0)
        return RunProbe(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
