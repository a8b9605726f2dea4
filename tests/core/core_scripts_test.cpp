// Install and uninstall scripts: filled variable lines, the written file, the
// run with the values in its environment, the tag fallback, and what is
// refused (unsafe values and paths) or left running (a script past its wait).
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/ScriptProcess.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Each test registers scripts with AddScript, runs them through Run and learns from Recorded what
// they saw. No record file means no script ran, so an empty Recorded() stands for a refused run.
class Scripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The CoreSystem comes from GetInstance and is not built anew here, so the lists, assets
        // and IDs a former test left behind are cleared by hand. State that RunScripts newly
        // depends on has to be reset here as well.
        system = CoreSystem::GetInstance();
        system->Mode = UNINSTALLER;
        system->StoredVersion = L"2024.1.3";
        system->StoredCustomBuildName.clear();
        system->Product = PRO;
        system->Uninstall.reset();
        system->Scripts.clear();
        system->Assets.clear();
        system->AppUserModelIds.clear();
        // Needs `system` to be set already, since it writes to its folder fields.
        SetInstallFolder("Orvane 2024");
        record = root.Root() + "/record";
        ErrorLog::Clear();
    }

    // Creates the folder on the host and points both fields at it: ChosenInstallFolder without a
    // trailing backslash, InstalledFolder with one. The name goes in unchanged, so a test can pass
    // shell syntax or a line break and have it reach the script's values.
    void SetInstallFolder(const std::string& name)
    {
        fs::create_directories(root.DriveC() + "/Program Files/" + name);
        system->ChosenInstallFolder = ToWide("C:\\Program Files\\" + name);
        system->InstalledFolder = system->ChosenInstallFolder + L"\\";
    }

    // The list under tag and kind holds the name, the "scripts" assets hold the text under the
    // same name, and a run needs both. Without assetPath, "setup" gets "/setup.sh" and is written
    // to Various/setup.sh when the run's folder is \Various. Reusing a name replaces the text but
    // adds a second list entry.
    void AddScript(ProductType tag, int kind, const std::string& name, const std::string& text,
                   const std::string& assetPath = "")
    {
        system->Scripts[tag][kind].push_back(name);
        Hvr_Buffer buffer;
        buffer.AppendString(text);
        buffer.SetName(ToWide(assetPath.empty() ? "/" + name + ".sh" : assetPath));
        system->Assets["scripts"].insert_or_assign(name, std::move(buffer));
    }

    // A script that records its environment values, NUL-separated, in `record`.
    std::string Recorder(const std::string& extra = "") const
    {
        // The #set lines are comments to the shell; the values reach printf through the
        // environment. It writes eight values in a fixed order, which the tests index from 0
        // (installation_dir) to 7 (installation_temp_folder). The redirection appends, so exactly
        // eight recorded values mean exactly one run. `extra` executes after the recording.
        return "#set installation_dir=\n#set windows_dir=\n#set appUserModelID=\n"
               "printf '%s\\0' \"$installation_dir\" \"$windows_dir\" \"$installer_bin_name\" \"$orvane_version\" "
               "\"$orvane_version_major\" \"$orvane_type\" \"$appUserModelID\" \"$installation_temp_folder\" >> '" +
               record + "'\n" + extra;
    }

    std::vector<std::string> Recorded() const
    {
        if (!fs::exists(record))
            return {};
        return TestSupport::SplitNul(TestSupport::ReadHostFile(record));
    }

    bool Run(ProductType tag, int kind, const std::wstring& folder)
    {
        return system->RunScripts(tag, kind, folder);
    }

    TestSupport::PlatformRoot root;
    std::shared_ptr<CoreSystem> system;
    std::string record;
};

TEST_F(Scripts, FirstOccurrenceOfEachLineIsFilledAndTheWrittenScriptRuns)
{
    // The first line has text after the equals sign, the second is a repeat and the third differs
    // in case. Recorder() then adds yet another windows_dir line, which stays unfilled too.
    AddScript(PRO, 0, "setup",
              "#set windows_dir=%SystemRoot%\n#set windows_dir=\n#Set windows_dir=\n" + Recorder() + "exit 3\n");
    system->AppUserModelIds[PRO] = "Halvor.Orvane.2024";
    ASSERT_TRUE(Run(PRO, 0, L"\\Various")) << ErrorLog::LastError();

    const std::string written = root.DriveC() + "/Program Files/Orvane 2024/Various/setup.sh";
    const std::string text = TestSupport::ReadHostFile(written);
    // The value goes in directly behind the equals sign and the rest of the line is kept, so
    // %SystemRoot% follows C:\Windows. Position 0 also shows that nothing is put in front of the
    // script's text.
    EXPECT_EQ(text.find("#set windows_dir=C:\\Windows%SystemRoot%\n#set windows_dir=\n#Set windows_dir=\n"), 0u)
        << text;
    EXPECT_NE(text.find("#set installation_dir=C:\\Program Files\\Orvane 2024\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#set appUserModelID=Halvor.Orvane.2024\n"), std::string::npos) << text;

    // The exit code of a script is not read: exit 3 still counts as run.
    const std::vector<std::string> values = Recorded();
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], "C:\\Program Files\\Orvane 2024");
    EXPECT_EQ(values[1], "C:\\Windows");
    EXPECT_EQ(values[3], "2024.1.3");
    EXPECT_EQ(values[4], "2024");
    EXPECT_EQ(values[5], "Pro");
    EXPECT_EQ(values[6], "Halvor.Orvane.2024");
    // "OrvaneInstallerData" has 19 characters, so only the end of the temp folder's path is
    // compared.
    EXPECT_EQ(values[7].substr(values[7].size() - 19), "OrvaneInstallerData");
}

TEST_F(Scripts, AFolderNameFullOfShellSyntaxStaysAValue)
{
    // The name holds a blank, an ampersand, a semicolon, both kinds of quote and both forms of
    // command substitution. Pasted into a command line, it would be split up or partly executed.
    const std::string hostile = "a b&c;$(touch CANARY)'\"`touch CANARY2`";
    SetInstallFolder(hostile);
    // The value is used once quoted and once unquoted. The shell does not parse the result of an
    // expansion for further commands, so even the unquoted echo creates no canary.
    AddScript(PRO, 1, "cleanup", Recorder("cd \"$installation_dir\" 2>/dev/null; echo $installation_dir >/dev/null\n"));
    const std::string cwd = fs::current_path().string();
    ASSERT_TRUE(Run(PRO, 1, L"\\Various\\Scripts")) << ErrorLog::LastError();
    const std::vector<std::string> values = Recorded();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0], "C:\\Program Files\\" + hostile);
    EXPECT_TRUE(fs::exists(root.DriveC() + "/Program Files/" + hostile + "/Various/Scripts/cleanup.sh"));
    // Finding the prefix at position 0 covers CANARY and CANARY2 alike. The working directory is
    // checked separately below, because a relative touch could land there instead of under the
    // root.
    for (const auto& entry : fs::recursive_directory_iterator(root.Root()))
        EXPECT_EQ(entry.path().filename().string().rfind("CANARY", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(cwd + "/CANARY"));
    EXPECT_FALSE(fs::exists(cwd + "/CANARY2"));
}

TEST_F(Scripts, AVariableLineOutsideACommentRefusesTheScript)
{
    const std::string canary = root.Root() + "/CANARY";
    // No closing quotes here: filled into a command line, this name would run.
    SetInstallFolder("a b&c;$(touch " + canary + ")");
    struct Case
    {
        const char* Text;
        bool Runs;
    };
    // The text of a case stands before the Recorder lines, so it supplies the first
    // installation_dir occurrence, and that one decides. It is accepted if only blanks or tabs
    // come before the line's #. The search goes by text and not by word: "unset installation_dir="
    // contains "set installation_dir=" and is refused.
    const Case cases[] = {
        {"set installation_dir=\n", false},
        {"echo x; set installation_dir=\n", false},
        {"  \t#set installation_dir=\n", true},
        {"# set installation_dir=\n", true},
        {"#set orvane_type=\nunset installation_dir=\n", false},
        {"#set installation_dir=\nset installation_dir=\n", true}, // only the first occurrence is filled
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Text);
        system->Scripts.clear();
        system->Assets.clear();
        ErrorLog::Clear();
        // Recorder appends, so a record left by an earlier accepted case would make a refused one
        // look as if it had run.
        fs::remove(record);
        AddScript(PRO, 1, "cleanup", std::string(c.Text) + Recorder());
        EXPECT_EQ(Run(PRO, 1, L"\\Various\\Scripts"), c.Runs) << ErrorLog::LastError();
        EXPECT_EQ(!Recorded().empty(), c.Runs);
        EXPECT_FALSE(fs::exists(canary));
    }
}

TEST_F(Scripts, LineBreakInAValueRefusesTheRun)
{
    // A filled #set line would end at the break, and "touch CANARY" would become a command line of
    // its own outside the comment.
    SetInstallFolder("Orvane\ntouch CANARY");
    AddScript(PRO, 1, "cleanup", Recorder());
    EXPECT_FALSE(Run(PRO, 1, L"\\Various\\Scripts"));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_GE(ErrorLog::ErrorCount(), 1u);
}

TEST_F(Scripts, AssetPathsOutsideTheFolderAreRefused)
{
    // These try a parent step at once, a parent step hidden behind a sub folder, a server path and
    // a drive letter.
    for (const char* path : {"/../evil.sh", "/sub/../../evil.sh", "//server/evil.sh", "/C:/evil.sh"})
    {
        SCOPED_TRACE(path);
        system->Scripts.clear();
        system->Assets.clear();
        ErrorLog::Clear();
        AddScript(PRO, 0, "evil", Recorder(), path);
        EXPECT_FALSE(Run(PRO, 0, L"\\Various"));
        EXPECT_TRUE(Recorded().empty());
        EXPECT_FALSE(fs::exists(root.DriveC() + "/Program Files/evil.sh"));
    }
    // A sub folder below the asset folder is fine.
    system->Scripts.clear();
    system->Assets.clear();
    AddScript(PRO, 0, "nested", Recorder(), "/sub/nested.sh");
    EXPECT_TRUE(Run(PRO, 0, L"\\Various"));
    EXPECT_TRUE(fs::exists(root.DriveC() + "/Program Files/Orvane 2024/Various/sub/nested.sh"));
}

TEST_F(Scripts, TagFallbackAndMissingLists)
{
    struct Case
    {
        const char* What;
        std::vector<std::pair<ProductType, int>> Lists; // scripts that exist (one recorder each)
        ProductType Tag;
        int Kind;
        // Result is what RunScripts returns and Ran is whether the recorder left values. An empty
        // LastError stands for a case that must log no error.
        bool Result;
        bool Ran;
        const char* LastError;
    };
    // PRO and TRIAL fall back to COMMERCIAL, STUDENT does not. The "no commercial either" case
    // loads a STUDENT script so that the lists are not empty, which would give the "nothing
    // loaded" message instead. A tag that exists but lacks the kind fails without an error.
    const Case cases[] = {
        {"own tag", {{PRO, 0}}, PRO, 0, true, true, ""},
        {"pro falls back to commercial", {{COMMERCIAL, 0}}, PRO, 0, true, true, ""},
        {"trial falls back to commercial", {{COMMERCIAL, 0}}, TRIAL, 0, true, true, ""},
        {"student has no fallback", {{COMMERCIAL, 0}}, STUDENT, 0, false, false, ""},
        {"no commercial either", {{STUDENT, 0}}, PRO, 0, false, false,
         "Pro was not found in meta, trying commercial tag, not found either, no script to execute."},
        {"kind missing", {{PRO, 1}}, PRO, 0, false, false, ""},
        {"forced product line above the known ones", {{PRO, 0}}, static_cast<ProductType>(9), 0, false, false, ""},
        {"nothing loaded", {}, PRO, 0, false, false, "No install/uninstall scripts loaded."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        system->Scripts.clear();
        system->Assets.clear();
        ErrorLog::Clear();
        fs::remove(record);
        // Assets are keyed by name, so each script of a case gets its own: s0, s1 and so on.
        int n = 0;
        for (const auto& [tag, kind] : c.Lists)
            AddScript(tag, kind, "s" + std::to_string(n++), Recorder());
        EXPECT_EQ(Run(c.Tag, c.Kind, L"\\Various"), c.Result);
        EXPECT_EQ(!Recorded().empty(), c.Ran);
        EXPECT_EQ(ErrorLog::LastError(), c.LastError);
    }
}

TEST_F(Scripts, EmptyListCreatesTheFolderAndMissingAssetsAreSkipped)
{
    // An empty list differs from a missing one: the run succeeds and creates its folder, parents
    // included.
    system->Scripts[PRO][2] = {};
    EXPECT_TRUE(Run(PRO, 2, L"\\Various\\Scripts\\2024.1.4"));
    EXPECT_TRUE(fs::is_directory(root.DriveC() + "/Program Files/Orvane 2024/Various/Scripts/2024.1.4"));

    // The first name has no asset and the second an empty one. AddScript puts "real" behind them,
    // so its eight values show that the run passed over both without logging an error.
    system->Scripts[PRO][0] = {"not-an-asset", "empty"};
    system->Assets["scripts"].insert_or_assign("empty", Hvr_Buffer());
    AddScript(PRO, 0, "real", Recorder());
    EXPECT_TRUE(Run(PRO, 0, L"\\Various"));
    EXPECT_EQ(Recorded().size(), 8u);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

TEST_F(Scripts, AScriptPastItsWaitStopsTheRunAndIsLeftRunning)
{
    // 60000 ms scaled down to 60 ms.
    root.Configure({{"system", "time_scale", "0.001"}});
    const std::string late = root.Root() + "/late";
    AddScript(PRO, 0, "slow", "sleep 5\ntouch '" + late + "'\n");
    AddScript(PRO, 0, "never", Recorder());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run(PRO, 0, L"\\Various"));
    // Four seconds lies well above the scaled wait of 60 ms and below the script's own sleep of 5
    // s, so it tells a bounded wait from one that lasts to the script's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "waited for the script's end";
    EXPECT_FALSE(fs::exists(late));
    EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
    EXPECT_TRUE(Recorded().empty()) << "the scripts after it do not run";
    // Polls for up to 300 times 50 ms, 15 seconds, which leaves ample room for the 5 second sleep.
    // It also keeps the root in place until the script has written its file.
    for (int i = 0; i < 300 && !fs::exists(late); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(late)) << "the late script was not ended";
}

TEST(WrittenScript, RunsWhatWasWrittenEvenWhenThePathIsSwapped)
{
    const std::string dir = TestSupport::MakeTempDir();
    const std::string path = dir + "/script.sh";
    // A file planted at the path beforehand is replaced, not written through.
    TestSupport::WriteHostFile(dir + "/planted", "");
    fs::create_symlink(dir + "/planted", path);
    Platform::WrittenScript script = Platform::WriteScriptFile(path, "echo written > '" + dir + "/out'\n");
    ASSERT_TRUE(script.IsOpen());
    EXPECT_EQ(TestSupport::ReadHostFile(dir + "/planted"), "");

    TestSupport::WriteHostFile(dir + "/swap", "echo swapped > '" + dir + "/out'\n");
    // The rename puts another file at the path while `script` is still open on the first one.
    // Reading "written" below shows that the run goes by the open script and not by whatever the
    // path names now.
    fs::rename(dir + "/swap", path);
    EXPECT_EQ(Platform::RunScriptAndWait(script, {{"x", "1"}}, 10000), Platform::ScriptRunResult::Ended);
    EXPECT_EQ(TestSupport::ReadHostFile(dir + "/out"), "written\n");
    TestSupport::RemoveTree(dir);
}
} // namespace
