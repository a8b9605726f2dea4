// Service content, installation and uninstall on a fixture release. This test
// binary doubles as the program: copied beside the release under the download
// manager's name (or installed as uninstall000.exe) and started with "--task",
// it runs the program's option handling and one task in-process and prints
// what came of it.
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/Tasks/RegEntries.h"
#include "Platform/Processes.h"
#include "Platform/Registry.h"
#include "System/ErrorLog.h"
#include "System/Globals.h"
#include "System/RegistryKey.h"
#include "System/Sha256.h"
#include "System/SpecialFolders.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// ---- The probe: one task of the program, run in this process ----

std::string Escaped(const std::string& text)
{
    // Line breaks become the two characters \n or \r, so a value of several lines stays on one
    // output line, as the line-by-line reading in Task needs. Backslashes are left alone, so the
    // text is meant for comparing, not for turning back.
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

// Writes the lines that Task reads back: a kind, one space, then fields parted by "=" or "|". A
// change to a prefix or separator here must be made in Task too, and in the strings the tests
// expect.
void PrintState(CoreSystem& system, bool result, const TaskProgress& progress)
{
    // The archive layer's console lines may leave a line open.
    std::printf("\nPROBE result=%d\n", result ? 1 : 0);
    std::printf("PROBE installed=%d\n", system.InstallationFinished ? 1 : 0);
    std::printf("PROBE uninstalled=%d\n", system.UninstallFinished ? 1 : 0);
    // Two decimals, so a finished run is compared as the text "1.00".
    std::printf("PROBE progress=%.2f\n", progress.GetProgress());
    std::printf("PROBE minimal_build=%s\n", system.MinimalWindowsBuild.c_str());
    std::printf("PROBE meta=%s\n", Escaped(system.MetaJsonText).c_str());
    std::map<std::string, std::string> assets; // ordered for comparison
    for (const auto& [category, entries] : system.Assets)
        for (const auto& [name, buffer] : entries)
            assets[category + "|" + name] =
                ToNarrow(buffer.GetName()) + "|" +
                std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    for (const auto& [key, value] : assets)
        std::printf("ASSET %s|%s\n", key.c_str(), Escaped(value).c_str());
    // Names of one type and kind are joined, each followed by a comma: a single install script of
    // type 0 and kind 0 prints as "0|0|install_canary,".
    std::map<std::string, std::string> scripts;
    for (const auto& [type, kinds] : system.Scripts)
        for (const auto& [kind, names] : kinds)
            for (const std::string& name : names)
                scripts[std::to_string(type) + "|" + std::to_string(kind)] += name + ",";
    for (const auto& [key, value] : scripts)
        std::printf("SCRIPTS %s|%s\n", key.c_str(), value.c_str());
    // Copied into an ordered map, so the lowest type is printed first and the tests can rely on
    // the first entry.
    for (const auto& [type, id] : std::map<std::int32_t, std::string>(system.AppUserModelIds.begin(),
                                                                      system.AppUserModelIds.end()))
        std::printf("AUMID %d|%s\n", type, id.c_str());
    // A record without a code counts as 0 and one without a message as empty, so an incomplete
    // record still gives a readable line.
    for (const LogRecord& record : ErrorLog::Records())
        std::printf("RECORD %d|%s\n", record.value("error_code", 0),
                    Escaped(record.value("message", std::string())).c_str());
    // Needed because RunTask ends with std::_Exit, which does not promise to write out buffered
    // output; without it the parent could miss the lines above.
    std::fflush(stdout);
}

// argv: exe --task NAME [program options...]
int RunTask(int argc, char** argv)
{
    // With no task name, or an unknown one, no branch below applies and the run prints result=0.
    const std::string task = argc > 2 ? argv[2] : "";
    std::vector<std::wstring> arguments;
    for (int i = 3; i < argc; ++i)
        arguments.push_back(ToWide(argv[i]));
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    // The options after the task name are joined into one command line and go through the
    // program's own parser: "exe --task install -z -s" hands it "-z -s".
    system->ParseArguments(Platform::JoinCommandLine(arguments));
    // Only the uninstall branches pass this on; for the other tasks the printed progress is just
    // the starting value.
    TaskProgress progress;
    bool result = false;
    if (task == "loadmeta")
        result = system->LoadMeta();
    else if (task == "install" || task == "cancel-install")
    {
        // The result is not looked at, so a run whose cache is missing or damaged still goes on to
        // InstallThread and the tests can see how that refuses.
        system->LoadMeta();
        system->ReadArchiveInfo();
        std::printf("\nPROBE installer_files=%d\n", system->CheckInstallerFiles() ? 1 : 0);
        // Ends the canceller when the installation is over without a bulk file having been seen;
        // otherwise the join below would wait forever.
        std::atomic<bool> done{false};
        std::thread canceller;
        if (task == "cancel-install")
            canceller = std::thread([&] {
                // Cancel once the extraction has reached the bulk, as the user would.
                while (!done)
                {
                    const ExtractionProgress seen = Core7z::GetInstance()->GetExtractionProgress();
                    // MakeSetup names its large files bulk0.txt, bulk1.txt and so on, so this
                    // matches only once the extraction works on one of them.
                    if (seen.Active && seen.ItemName.find(L"bulk") != std::wstring::npos)
                    {
                        Core7z::GetInstance()->Cancel();
                        return;
                    }
                    // A short pause, so the poll is frequent enough to catch the bulk files while
                    // they are being extracted without spinning on the progress lock-step.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        // Called as a plain function, so the installation runs on this thread and is over when the
        // call returns.
        result = CoreSystem::InstallThread(system.get());
        done = true;
        if (canceller.joinable())
            canceller.join();
    }
    else if (task == "uninstall")
    {
        // Loads the scripts the uninstall needs. The task "uninstall-without-scripts" leaves out
        // just this step, which makes UninstallThread fail with code 10713.
        system->LoadMeta();
        result = CoreSystem::UninstallThread(system.get(), &progress);
    }
    else if (task == "uninstall-without-scripts")
        result = CoreSystem::UninstallThread(system.get(), &progress);
    PrintState(*system, result, progress);
    // Worker threads of the program may still be about: no static destructors.
    std::_Exit(0);
}

// What one child run reported, filled by Task from its output. The tests see the program's state
// only through this and through the files and registry entries the run leaves behind.
struct TaskRun
{
    std::map<std::string, std::string> Values;
    std::vector<std::string> Assets;  // "category|name|buffer name|bytes"
    std::vector<std::string> Scripts; // "type|kind|name,name,"
    std::vector<std::string> Ids;     // "type|id"
    std::vector<std::pair<int, std::string>> Records;
    std::string Output;

    // A value the run did not print reads as "<missing>", so the comparison fails with a telling
    // text instead of adding an empty entry or throwing. The text is static because a reference is
    // returned.
    const std::string& operator[](const std::string& key) const
    {
        static const std::string missing = "<missing>";
        const auto found = Values.find(key);
        return found == Values.end() ? missing : found->second;
    }
    // Code and whole message must both match one record. LoggedStart is for messages that go on
    // with a path or other changing text, and it does not look at the code.
    bool Logged(int code, const std::string& message) const
    {
        return std::find(Records.begin(), Records.end(), std::make_pair(code, message)) != Records.end();
    }
    bool LoggedStart(const std::string& start) const
    {
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the message.
        for (const auto& record : Records)
            if (record.second.rfind(start, 0) == 0)
                return true;
        return false;
    }
};

// ---- Fixtures: a release made by the maker's tools ----

const std::string Base = "Orvane_24_0_Download";
// The path as the program sees it. Tests turn it into the real folder with HostPath before they
// touch files, and compare it unchanged with what scripts, shortcuts and registry report.
const std::string Installed = "C:\\Program Files\\Orvane 2024";

// The same size and seed give the same bytes, so a test can make the expected content again
// instead of keeping it. Such bytes hardly compress, so the archive stays about as large as its
// input.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    // Eight spare bytes let the last copy of a whole word stay inside the string when the size is
    // no multiple of 8. For size 5 the buffer has 13 bytes, one word fills the first 8, and the
    // resize cuts it back to 5.
    std::string bytes(size + 8, '\0');
    for (std::size_t i = 0; i < size; i += 8)
    {
        const std::uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    bytes.resize(size);
    return bytes;
}

// Each test gets its own services, platform root and download folder. The test process prepares
// files and reads the outcome, while the program itself runs in child processes started through
// Task. SetUp publishes content on the store but makes neither cache nor setup archive; tests that
// install must call MakeCache and MakeSetup first.
class InstallationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        downloads = root.DriveC() + "/Users/Public/Downloads";
        // Lies outside the fixture's drive C:, so the marks left by the scripts survive an
        // uninstall and any wiping of the installation folder.
        canaries = root.Root() + "/canaries";
        fs::create_directories(downloads);
        fs::create_directories(canaries);
        // The file name matters: the program derives the release from it and looks for a cache and
        // a .001 archive with the same base name beside it.
        exe = downloads + "/" + Base + ".exe";
        fs::copy_file("/proc/self/exe", exe);
        MakeContent();
    }

    // meta.json with core images, a slideshow and both kinds of script; each
    // script leaves a canary with the values it was given.
    void MakeContent(const std::string& cacheOut = "")
    {
        // The tree is written again in place on every call, so MakeCache can run after SetUp, or
        // several times in one test, and publish the same content.
        const std::string tree = root.Root() + "/content-tree";
        fs::create_directories(tree + "/core");
        fs::create_directories(tree + "/slideshow");
        fs::create_directories(tree + "/scripts");
        fs::create_directories(tree + "/translations");
        TestSupport::WriteHostFile(tree + "/core/logo.png", "logo bytes");
        TestSupport::WriteHostFile(tree + "/slideshow/one.png", "slide one");
        TestSupport::WriteHostFile(tree + "/translations/LANG-US.json", R"({"Install": "Install"})");
        TestSupport::WriteHostFile(tree + "/translations/LANG-NL.json", R"({"Install": "Installeren"})");
        // Each script starts with a "#set installation_dir=" line that the program fills in, then
        // prints the value into a canary named after its kind. An install into the default folder
        // leaves "C:\Program Files\Orvane 2024" in canaries/install.
        for (const char* kind : {"install", "uninstall"})
            TestSupport::WriteHostFile(tree + "/scripts/" + kind + "_canary.sh",
                                       std::string("#set installation_dir=\n") + "printf '%s' \"$installation_dir\" > '" +
                                           canaries + "/" + kind + "'\n");
        std::vector<std::string> arguments = {"--name", "Orvane_24_0", "--kind", "content"};
        // Without a cache path the content goes to the store only, which leaves the program with
        // nothing to load offline.
        if (!cacheOut.empty())
            arguments.insert(arguments.end(), {"--cache-out", cacheOut});
        services.MakeRelease(tree, arguments);
    }

    // The offline cache of the store's content beside the executable.
    void MakeCache() { MakeContent(downloads + "/" + Base + ".cache"); }

    // The setup archive beside the executable, made from a product tree.
    void MakeSetup(std::size_t bulkFiles = 0)
    {
        const std::string tree = root.Root() + "/product";
        fs::create_directories(tree + "/bin");
        // An empty folder, so the tests also see whether folders that no file would bring along
        // are installed and removed.
        fs::create_directories(tree + "/data/empty folder");
        TestSupport::WriteHostFile(tree + "/Orvane.exe", "product executable");
        TestSupport::WriteHostFile(tree + "/bin/tool.dll", RandomBytes(70000, 1));
        TestSupport::WriteHostFile(tree + "/data/read me.txt", "hello");
        // Files of 1 MiB, each from its own seed, so no two bulk files are alike. They give the
        // extraction enough work to be cancelled, damaged or run out of space in.
        for (std::size_t i = 0; i < bulkFiles; ++i)
            TestSupport::WriteHostFile(tree + "/data/bulk" + std::to_string(i) + ".txt",
                                       RandomBytes(1 << 20, static_cast<unsigned>(i)));
        // With parts of 64 MiB even the largest tree used here, 32 bulk files, fits in the single
        // part .001. Tests that remove or damage the setup archive rely on that and touch only
        // this one file.
        const TestSupport::GeneratedRelease release =
            services.MakeRelease(tree, {"--name", Base, "--storage-path", "Setup/Release", "--part-size", "64m"});
        for (const std::string& part : release.Parts)
            fs::copy_file(release.Folder + "/" + part, downloads + "/" + part, fs::copy_options::overwrite_existing);
    }

    // Runs the given copy of this binary with "--task" and turns its output into a TaskRun. The
    // program path decides which role is tested: the download manager in the download folder, or
    // the uninstaller in the installation folder.
    TaskRun Task(const std::string& program, const std::string& task, std::vector<std::string> options = {})
    {
        std::vector<std::string> argv = {program, "--task", task};
        argv.insert(argv.end(), options.begin(), options.end());
        const TestSupport::RunResult result = TestSupport::RunProgram(argv);
        TaskRun run;
        run.Output = result.Out + result.Err;
        // RunTask exits with 0 whether the task succeeded or not, so another exit code means the
        // child crashed or never got that far. The task's own outcome is in "result".
        EXPECT_EQ(result.ExitCode, 0) << run.Output;
        std::istringstream lines(result.Out);
        std::string line;
        while (std::getline(lines, line))
        {
            const std::size_t space = line.find(' ');
            const std::string kind = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            // Lines of other kinds, such as console output of the archive layer, match no branch
            // and are skipped. Only the first "=" or "|" parts a line, so values may contain more
            // of them. For "10546|Installation is cancelled!" stoi stops at the bar and gives
            // 10546, and the text after the bar becomes the message.
            if (kind == "PROBE")
                run.Values[rest.substr(0, rest.find('='))] = rest.substr(rest.find('=') + 1);
            else if (kind == "ASSET")
                run.Assets.push_back(rest);
            else if (kind == "SCRIPTS")
                run.Scripts.push_back(rest);
            else if (kind == "AUMID")
                run.Ids.push_back(rest);
            else if (kind == "RECORD")
                run.Records.emplace_back(std::stoi(rest), rest.substr(rest.find('|') + 1));
        }
        return run;
    }

    // Window-less download-manager run (no self-update check) into the default
    // installation folder or the given one (options arrive lower-cased).
    TaskRun Install(const std::string& folder = "", std::vector<std::string> extra = {})
    {
        std::vector<std::string> options = {"-z", "-s"};
        if (!folder.empty())
            options.insert(options.end(), {"-d", folder});
        // Added last, after the folder, so a test can pass switches such as "-i" and keep the
        // default folder by giving an empty one.
        options.insert(options.end(), extra.begin(), extra.end());
        return Task(exe, "install", options);
    }

    std::string HostPath(const std::string& windowsPath) const { return root.HostPath(windowsPath); }
    std::string InstalledHost() const { return HostPath(Installed); }

    // Lists everything below a folder as sorted relative paths, folders with a "/" at the end. A
    // missing folder gives the same empty list as an empty one, so tests that care about the
    // difference check fs::exists as well.
    std::vector<std::string> TreeBelow(const std::string& folder) const
    {
        std::vector<std::string> entries;
        if (!fs::exists(folder))
            return entries;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            entries.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // Opens the entry anew at each call, so it shows what the last child process left. The tests
    // take a null result to mean that the release is not registered.
    std::shared_ptr<RegistryKey> UninstallKey()
    {
        return RegistryKey::Open(HkeyLocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane_24",
                                 RegistryAllAccess64);
    }

    std::string LnkInfo(const std::string& hostPath)
    {
        const TestSupport::RunResult r = TestSupport::RunProgram({"/usr/bin/lnkinfo", hostPath});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return r.Out;
    }

    // Must stay declared before root: members are built in order of declaration, and root is
    // configured with the entries this object supplies.
    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root{services.PlatformEntries()};
    std::string downloads;
    std::string canaries;
    std::string exe;
};

// Runs the command from inside the folder, so that an archive made of "." stores paths relative to
// it, such as meta.json rather than a long path.
int RunIn(const std::string& folder, const std::vector<std::string>& command)
{
    TestSupport::RunOptions options;
    options.WorkingDir = folder;
    return TestSupport::RunProgram(command, options).ExitCode;
}

// Puts a zero byte after each character, which is UTF-16 with the low byte first: "AB" becomes the
// bytes 41 00 42 00. Correct for plain ASCII only.
std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// ---- Service content ----

TEST(CachePassword, IsTheHexDigestOfTheSetupPassword)
{
    EXPECT_EQ(CoreSystem::GetCachePassword(L"00000000-0000-0000-0000-000000000000"),
              L"12b9377cbe7e5c94e8a70d9d23929523d14afa954793130f8a3959c7b849aca8");
}

using ServiceContent = InstallationTest;

TEST_F(ServiceContent, OnlineLoadWritesACacheThatTheNextRunLoadsAlike)
{
    // There is no cache yet and "-s" is not given, so this run may fetch the content from the
    // store.
    const TaskRun online = Task(exe, "loadmeta", {"-z"});
    ASSERT_EQ(online["result"], "1") << online.Output;
    EXPECT_TRUE(online.Logged(0, "Cache loaded.")) << online.Output;
    EXPECT_EQ(online["minimal_build"], "19041");
    // In the order of PrintState's map, sorted by category and then name. Line breaks inside the
    // scripts show up as the two characters that Escaped makes of them.
    const std::vector<std::string> expected = {
        "core|logo|/core/logo.png|logo bytes",
        "scripts|install_canary|/scripts/install_canary.sh|#set installation_dir=\\nprintf '%s' "
        "\"$installation_dir\" > '" + canaries + "/install'\\n",
        "scripts|uninstall_canary|/scripts/uninstall_canary.sh|#set installation_dir=\\nprintf '%s' "
        "\"$installation_dir\" > '" + canaries + "/uninstall'\\n",
        "slideshow|one|/slideshow/one.png|slide one",
        "translations|LANG-NL|/translations/LANG-NL.json|{\"Install\": \"Installeren\"}",
        "translations|LANG-US|/translations/LANG-US.json|{\"Install\": \"Install\"}",
    };
    EXPECT_EQ(online.Assets, expected);
    EXPECT_EQ(online.Scripts.front(), "0|0|install_canary,");
    EXPECT_EQ(online.Ids.front(), "0|Halvor.Orvane.pro");

    // The cache holds the content under the password derived from the setup password.
    const std::string cache = downloads + "/" + Base + ".cache";
    ASSERT_TRUE(fs::exists(cache));
    // Worked out here from the setup password instead of taken from GetCachePassword, so the
    // listing checks the derivation against a separate calculation.
    const std::string password = Sha256().ComputeHex(ToNarrow(SetupArchivePassword));
    const TestSupport::RunResult listing = TestSupport::RunProgram({"/usr/bin/7z", "l", "-slt", "-p" + password, cache});
    EXPECT_EQ(listing.ExitCode, 0) << listing.Out;
    EXPECT_NE(listing.Out.find("Path = translations/LANG-NL.json"), std::string::npos) << listing.Out;
    // Even listing the names fails with another password, so the cache hides its table of contents
    // and not only the file data.
    EXPECT_NE(TestSupport::RunProgram({"/usr/bin/7z", "l", "-pwrong", cache}).ExitCode, 0);

    // "Cache loaded." is also logged by the run that downloaded the content, so the message cannot
    // tell the two apart. An unchanged number of requests shows that the second run did not ask
    // the store.
    const std::size_t requestsBefore = services.Requests().size();
    const TaskRun cached = Task(exe, "loadmeta", {"-z"});
    ASSERT_EQ(cached["result"], "1") << cached.Output;
    EXPECT_EQ(services.Requests().size(), requestsBefore);
    EXPECT_EQ(cached.Assets, online.Assets);
    EXPECT_EQ(cached.Scripts, online.Scripts);
    EXPECT_EQ(cached.Ids, online.Ids);
    // The store's text was written out again in the compact form, keys sorted.
    EXPECT_EQ(cached["meta"], online["meta"]);
    EXPECT_EQ(cached["meta"].rfind("{\"assets\": {\"core\": {\"logo\": \"core/logo.png\"}", 0), 0u) << cached["meta"];
    // Neither run may leave its working folder behind.
    EXPECT_FALSE(fs::exists(HostPath(ToNarrow(CoreSystem::GetInstance()->GetTempFolder()))));
}

TEST_F(ServiceContent, WindowLessRunWithoutCacheNeverGoesOnline)
{
    // "-s" is what forbids the download: without a cache the load fails with 10157, and the empty
    // request list shows that not even an attempt was made.
    const TaskRun run = Task(exe, "loadmeta", {"-z", "-s"});
    EXPECT_EQ(run["result"], "0");
    EXPECT_TRUE(run.Logged(10157, "Cache doesn't exist, run the DM in normal mode to download a new cache!"));
    EXPECT_TRUE(services.Requests().empty());
}

TEST_F(ServiceContent, UnopenableCacheFailsAtOnceButAnEmptyOneIsReplaced)
{
    const std::string cache = downloads + "/" + Base + ".cache";
    const std::string work = root.Root() + "/cache-content";
    fs::create_directories(work);
    TestSupport::WriteHostFile(work + "/other.txt", "no meta.json here");
    struct Case
    {
        std::string Name;
        std::vector<std::string> Command; // run in work, making `cache`
        bool Loaded;
        bool Online;
    };
    const std::string password = Sha256().ComputeHex(ToNarrow(SetupArchivePassword));
    // A cache that cannot be opened, through a wrong password or damage, ends the load without a
    // request to the store. One that opens but has no meta.json is treated as empty, so the
    // content is downloaded and the load succeeds.
    const Case cases[] = {
        {"wrong password", {"/usr/bin/7z", "a", "-pwrong", "-mhe=on", cache, "."}, false, false},
        {"damaged archive", {}, false, false},
        {"no meta.json", {"/usr/bin/7z", "a", "-p" + password, "-mhe=on", cache, "."}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // 7z adds to an archive that already exists, so the file of the case before, or the cache
        // that a successful load wrote, has to go first.
        fs::remove(cache);
        // An empty command marks the case whose file is written by hand: the opening bytes of a 7z
        // archive followed by plain text.
        if (c.Command.empty())
            TestSupport::WriteHostFile(cache, "7z\xBC\xAF\x27\x1C this is no archive");
        else
            ASSERT_EQ(RunIn(work, c.Command), 0);
        // Taken anew for each case, because the service keeps counting over the whole test and
        // only growth during this run matters.
        const std::size_t requestsBefore = services.Requests().size();
        const TaskRun run = Task(exe, "loadmeta", {"-z"});
        EXPECT_EQ(run["result"], c.Loaded ? "1" : "0") << run.Output;
        EXPECT_EQ(services.Requests().size() > requestsBefore, c.Online);
        if (c.Online)
        {
            EXPECT_TRUE(run.Logged(0, "Failed to read meta.json"));
            EXPECT_FALSE(run.Assets.empty());
        }
    }
}

TEST_F(ServiceContent, CacheThatCannotBeWrittenIsNotReportedAndTheOldOneStays)
{
    // An old cache that opens but holds no meta.json sends the load online.
    const std::string cache = downloads + "/" + Base + ".cache";
    const std::string work = root.Root() + "/cache-content";
    fs::create_directories(work);
    TestSupport::WriteHostFile(work + "/other.txt", "old content");
    const std::string password = Sha256().ComputeHex(ToNarrow(SetupArchivePassword));
    ASSERT_EQ(RunIn(work, {"/usr/bin/7z", "a", "-p" + password, "-mhe=on", cache, "."}), 0);
    // Kept to prove afterwards that the failed write did not touch the existing cache, not even in
    // part.
    const std::string old = TestSupport::ReadHostFile(cache);
    // The new cache is packed beside the old one first; a folder in the way makes that fail.
    fs::create_directories(cache + ".new/blocker");

    const TaskRun run = Task(exe, "loadmeta", {"-z"});
    // The content itself came from the store, so the load counts as successful. Only the saving
    // failed, which shows in the log and in the missing "Cache loaded." record.
    EXPECT_EQ(run["result"], "1") << run.Output;
    EXPECT_FALSE(run.Logged(0, "Cache loaded.")) << run.Output;
    EXPECT_TRUE(run.LoggedStart("Failed to write the cache "));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary archives.
    EXPECT_TRUE(TestSupport::ReadHostFile(cache) == old);
    EXPECT_FALSE(run.Assets.empty());
}

TEST_F(ServiceContent, AssetPathsThatLeaveTheirFolderAreRefused)
{
    // The store's meta.json names an asset outside its folder and one without the leading "/".
    const std::string meta = R"({"general": {"minimalWindowsBuild": "1"}, "assets": {"core": {
        "logo": "core/logo.png", "up": "../../translations/LANG-NL.json", "root": "//etc/passwd",
        "drive": "C:/Windows/x"}}, "pro": {"appUserModelID": "id"}})";
    services.PutContentFile("downloadmanager/2024_0/meta.json", meta);
    const TaskRun online = Task(exe, "loadmeta", {"-z"});
    // A refused asset is left out and logged; the rest of the content still loads, so one bad path
    // does not fail the run.
    ASSERT_EQ(online["result"], "1") << online.Output;
    EXPECT_TRUE(online.LoggedStart("Asset path refused, it leaves its folder: ../../translations"));
    // The refusal must come before the download: a path with ".." may not even be requested from
    // the store.
    EXPECT_TRUE(services.RequestsTo("/downloadmanager/2024_0/../").empty());
    EXPECT_EQ(services.RequestsTo("/downloadmanager/2024_0/core/logo.png").size(), 1u);
    // Counts the loaded assets of the category "core". Of the four that meta.json names, only
    // "logo" may arrive; "up", "root" and "drive" would raise the count above 1.
    std::size_t core = 0;
    for (const std::string& asset : online.Assets)
        core += asset.rfind("core|", 0) == 0;
    EXPECT_EQ(core, 1u);

    // A cache whose meta.json points outside the working folder reads nothing there.
    const std::string outside = HostPath(ToNarrow(CoreSystem::GetInstance()->GetTempFolder())) + "/../secret.txt";
    // The path runs through the working folder and back out with "..", so that folder has to exist
    // before the file can be written there.
    fs::create_directories(fs::path(outside).parent_path());
    // The file really lies where "../secret.txt" leads from the working folder. Without the
    // refusal it would be found and loaded, so the empty asset list below has a meaning.
    TestSupport::WriteHostFile(outside, "outside");
    const std::string work = root.Root() + "/cache-content";
    fs::create_directories(work);
    TestSupport::WriteHostFile(work + "/meta.json", R"({"assets": {"core": {"secret": "../secret.txt"}}})");
    const std::string password = Sha256().ComputeHex(ToNarrow(SetupArchivePassword));
    // Removes the cache written by the online run above; otherwise 7z would add to it and the run
    // would see mixed content.
    fs::remove(downloads + "/" + Base + ".cache");
    ASSERT_EQ(RunIn(work, {"/usr/bin/7z", "a", "-p" + password, "-mhe=on", downloads + "/" + Base + ".cache", "."}),
              0);
    const TaskRun cached = Task(exe, "loadmeta", {"-z"});
    ASSERT_EQ(cached["result"], "1") << cached.Output;
    EXPECT_TRUE(cached.Assets.empty());
    EXPECT_TRUE(cached.LoggedStart("Asset path refused, it leaves its folder: ../secret.txt"));
}

TEST_F(ServiceContent, BadStoreAnswers)
{
    struct Case
    {
        std::string Name;
        std::string Meta; // empty: no meta.json on the store
        bool Loaded;
        int Code;
        std::string Message;
    };
    // Only text that is not a JSON object fails the load. Members of the wrong type are passed
    // over as if they were absent, and an asset the store does not have is logged while the load
    // goes on.
    const Case cases[] = {
        {"not an object", "[1, 2]", false, 0, "There is an issue with the installation cache file."},
        {"not JSON", "{\"general\": ", false, 0, "There is an issue with the installation cache file."},
        {"members of the wrong type", R"({"general": [], "assets": {"core": 7, "slideshow": {"a": 1}}, "pro": []})",
         true, 0, "Cache loaded."},
        {"an asset that is missing", R"({"assets": {"core": {"gone": "core/gone.png"}}})", true, 0,
         "Failed to download asset: content-cdn.orvane.test/downloadmanager/2024_0/core/gone.png - 7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A cache left by the case before would be loaded in place of the store's answer, and the
        // new meta.json would never be read.
        fs::remove(downloads + "/" + Base + ".cache");
        services.PutContentFile("downloadmanager/2024_0/meta.json", c.Meta);
        const TaskRun run = Task(exe, "loadmeta", {"-z"});
        EXPECT_EQ(run["result"], c.Loaded ? "1" : "0") << run.Output;
        EXPECT_TRUE(run.Logged(c.Code, c.Message)) << run.Output;
        // A cache is written just when the load succeeded, so a bad answer from the store is not
        // kept for the next run.
        EXPECT_EQ(fs::exists(downloads + "/" + Base + ".cache"), c.Loaded);
        // Translations are allowed because they can be there although none of these meta.json
        // texts names them. Anything else would have to come from a broken entry.
        for (const std::string& asset : run.Assets)
            EXPECT_EQ(asset.rfind("translations|", 0), 0u) << asset;
        EXPECT_TRUE(run.Scripts.empty());
    }
}

TEST_F(ServiceContent, CustomBuildNameNamesItsOwnVersionFolder)
{
    // The part between the version and "_Download" is the custom build name: Orvane_24_0_Beta
    // gives the store folder 2024_0-Beta. The cache takes the full name of the executable, so it
    // stands apart from the one of the plain release.
    const std::string beta = downloads + "/Orvane_24_0_Beta_Download.exe";
    fs::copy_file(exe, beta);
    services.PutContentFile("downloadmanager/2024_0-Beta/meta.json", R"({"general": {"minimalWindowsBuild": "7"}})");
    const TaskRun run = Task(beta, "loadmeta", {"-z"});
    EXPECT_EQ(run["result"], "1") << run.Output;
    EXPECT_EQ(run["minimal_build"], "7");
    EXPECT_EQ(services.RequestsTo("/downloadmanager/2024_0-Beta/meta.json").size(), 1u);
    EXPECT_TRUE(fs::exists(downloads + "/Orvane_24_0_Beta_Download.cache"));
}

// ---- Installation and uninstall ----

TEST_F(InstallationTest, InstallsTheReleaseAndUninstallsItBackToNothing)
{
    MakeCache();
    MakeSetup();
    // Pending update bookkeeping goes, files of other names stay.
    const std::string updater = HostPath("C:\\ProgramData\\OrvaneUpdater");
    // Both files lie in the same updater folder and differ only in name, so the checks below show
    // that the cleanup goes by the exact name update.ini.
    fs::create_directories(updater + "/ORV2024PRO");
    TestSupport::WriteHostFile(updater + "/ORV2024PRO/update.ini", "[general]\n");
    TestSupport::WriteHostFile(updater + "/ORV2024PRO/update1.ini", "[general]\n");
    const TaskRun install = Install();
    ASSERT_EQ(install["result"], "1") << install.Output;
    EXPECT_FALSE(fs::exists(updater + "/ORV2024PRO/update.ini"));
    EXPECT_TRUE(fs::exists(updater + "/ORV2024PRO/update1.ini"));
    EXPECT_EQ(install["installed"], "1") << install.Output;
    EXPECT_EQ(install["installer_files"], "1") << install.Output;

    const std::string folder = InstalledHost();
    // In plain byte order, as TreeBelow sorts, so names with capitals come first. The first
    // executable and the bin and data folders come from the setup archive; the rest is added by
    // the installation. Only the install script is stored here, not the uninstall script.
    const std::vector<std::string> tree = {
        "Orvane.exe",         "Various/",         "Various/scripts/", "Various/scripts/install_canary.sh",
        "bin/",               "bin/tool.dll",     "data/",            "data/empty folder/",
        "data/read me.txt",   "uninstall000.cache", "uninstall000.dat", "uninstall000.exe",
        "update000.cache",    "update000.exe",
    };
    EXPECT_EQ(TreeBelow(folder), tree);
    EXPECT_TRUE(TestSupport::ReadHostFile(folder + "/bin/tool.dll") == RandomBytes(70000, 1));
    EXPECT_TRUE(TestSupport::ReadHostFile(folder + "/uninstall000.exe") == TestSupport::ReadHostFile(exe));
    EXPECT_TRUE(TestSupport::ReadHostFile(folder + "/update000.exe") == TestSupport::ReadHostFile(exe));
    // Equal bytes are not enough: the copy must also have the right to be executed, or it could
    // not be started later.
    EXPECT_EQ(::access((folder + "/update000.exe").c_str(), X_OK), 0);
    const std::string cache = TestSupport::ReadHostFile(downloads + "/" + Base + ".cache");
    // Each installed executable gets an identical cache under its own base name, the same pairing
    // that the download manager has in the download folder.
    EXPECT_TRUE(TestSupport::ReadHostFile(folder + "/uninstall000.cache") == cache);
    EXPECT_TRUE(TestSupport::ReadHostFile(folder + "/update000.cache") == cache);
    // The install script ran and received the Windows path without a backslash at the end. The
    // InstallLocation in the registry, checked further down, does end with one.
    EXPECT_EQ(TestSupport::ReadHostFile(canaries + "/install"), Installed);

    const std::string startMenu = HostPath("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Orvane 2024.lnk");
    const std::string desktop = HostPath(ToNarrow(GetDesktopFolder())) + "/Orvane 2024.lnk";
    // The start menu and the desktop link must agree in target, working directory and application
    // id, so one set of checks serves both.
    for (const std::string& link : {startMenu, desktop})
    {
        SCOPED_TRACE(link);
        const std::string info = LnkInfo(link);
        EXPECT_NE(info.find("Local path\t\t\t: " + Installed + "\\Orvane.exe"), std::string::npos) << info;
        EXPECT_NE(info.find("Working directory\t\t: " + Installed), std::string::npos) << info;
        // The id is stored as UTF-16 inside the link, so the raw bytes are searched for it in that
        // form.
        EXPECT_NE(TestSupport::ReadHostFile(link).find(Utf16("Halvor.Orvane.pro")), std::string::npos);
    }

    const std::shared_ptr<RegistryKey> key = UninstallKey();
    ASSERT_TRUE(key);
    std::wstring location;
    EXPECT_TRUE(key->ReadString(L"InstallLocation", location));
    // The value ends with a backslash, unlike the path given to the scripts, so code that compares
    // the two has to allow for that.
    EXPECT_EQ(location, ToWide(Installed) + L"\\");
    std::wstring uninstallString;
    EXPECT_TRUE(key->ReadString(L"UninstallString", uninstallString));
    EXPECT_NE(uninstallString.find(L"uninstall000.exe"), std::wstring::npos);

    // uninstall000.dat lists what the extraction wrote.
    const TaskRun uninstall = Task(folder + "/uninstall000.exe", "uninstall");
    ASSERT_EQ(uninstall["result"], "1") << uninstall.Output;
    EXPECT_EQ(uninstall["uninstalled"], "1");
    EXPECT_EQ(uninstall["progress"], "1.00");
    // Shows that the uninstall script ran too, with the same folder as the install script.
    EXPECT_EQ(TestSupport::ReadHostFile(canaries + "/uninstall"), Installed);
    // The running uninstaller stays for the self-delete after the run.
    EXPECT_EQ(TreeBelow(folder), std::vector<std::string>{"uninstall000.exe"});
    EXPECT_FALSE(fs::exists(startMenu));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(UninstallKey());
}

TEST_F(InstallationTest, RefusesToStartWithoutItsFilesOrAWritableFolder)
{
    struct Case
    {
        std::string Name;
        // Runs after the complete setup of the round, so each case takes away or blocks one thing
        // and the expected code can come from that alone.
        std::function<void()> Prepare;
        int Code;
        std::string Message;
    };
    const std::string folder = InstalledHost();
    // The last two cases occupy the names that the writability check uses. A folder under the name
    // of the probe file blocks it even for root, whom permissions would not stop. The case with
    // the probe folder must stay last, because the check after the loop looks at what that round
    // left.
    const Case cases[] = {
        {"no setup archive", [&] { fs::remove(downloads + "/" + Base + ".001"); }, 10450,
         "Installation .001 file not found!"},
        {"no cache", [&] { fs::remove(downloads + "/" + Base + ".cache"); }, 10456,
         "Installation cacheFile not found!"},
        {"the probe file cannot be made", [&] { fs::create_directories(folder + "/_orvane12345.txt"); }, 10472,
         "Installation file is not accessible!"},
        {"the probe folder exists", [&] { fs::create_directories(folder + "/_orvane12345"); }, 10479,
         "Installation folder is not accessible!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Clears what the round before left, above all the blocking folder, which would make the
        // next case fail for the wrong reason.
        fs::remove_all(folder);
        MakeCache();
        MakeSetup();
        fs::create_directories(folder);
        // Stands for files that were in the folder beforehand; a refused installation may neither
        // remove nor change them.
        TestSupport::WriteHostFile(folder + "/keep.txt", "the user's own file");
        c.Prepare();
        const TaskRun run = Install();
        EXPECT_EQ(run["result"], "0");
        EXPECT_EQ(run["installed"], "0");
        EXPECT_TRUE(run.Logged(c.Code, c.Message)) << run.Output;
        EXPECT_FALSE(fs::exists(folder + "/Orvane.exe"));
        EXPECT_EQ(TestSupport::ReadHostFile(folder + "/keep.txt"), "the user's own file");
        EXPECT_FALSE(UninstallKey());
    }
    // The probe file stays when the probe folder was in the way.
    EXPECT_TRUE(fs::is_regular_file(folder + "/_orvane12345.txt"));
}

TEST_F(InstallationTest, CancelledExtractionRemovesItsFilesButTheProductExecutable)
{
    MakeCache();
    // 32 files of 1 MiB keep the extraction busy long enough for the polling thread in RunTask to
    // see a bulk file and cancel.
    MakeSetup(32);
    // Started through Task because Install always runs the task "install". The options are the
    // same, so the target is the default folder.
    const TaskRun run = Task(exe, "cancel-install", {"-z", "-s"});
    EXPECT_EQ(run["result"], "0");
    EXPECT_EQ(run["installed"], "0");
    EXPECT_TRUE(run.Logged(10546, "Installation is cancelled!")) << run.Output;
    // A cancel has a code of its own and must not be logged as a failed extraction as well.
    EXPECT_FALSE(run.Logged(10544, "Extracting installation files has failed."));
    // The archive holds the product executable before the bulk, so it was out before the cancel.
    EXPECT_TRUE(fs::exists(InstalledHost() + "/Orvane.exe")) << run.Output;
    // Folders may stay, and so may the product executable; every other extracted file has to be
    // gone, the half-written one included.
    for (const std::string& entry : TreeBelow(InstalledHost()))
        EXPECT_TRUE(entry == "Orvane.exe" || entry.back() == '/') << entry;
    EXPECT_FALSE(fs::exists(InstalledHost() + "/uninstall000.dat"));
    EXPECT_FALSE(UninstallKey());
}

// A small tmpfs as drive D: gives a real shortage, while C: has room to spare.
class SmallVolume : public InstallationTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running and leaves the volume path empty, so
        // TearDown knows there is nothing to unmount.
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        InstallationTest::SetUp();
        volume = root.Root() + "/volume";
        fs::create_directories(volume);
    }
    void TearDown() override
    {
        // Runs even when an assertion ended the test early, and before root is destroyed, so the
        // mount does not outlive the fixture. MNT_DETACH works on a busy volume too, and the
        // result is not needed because the volume may be unmounted already.
        if (!volume.empty())
            ::umount2(volume.c_str(), MNT_DETACH);
    }

    bool Mount(const std::string& size)
    {
        if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            return false;
        // Configure replaces the whole configuration, so the entries of the services are given
        // again together with drive D:. Leaving them out would cut the program off from the test
        // services.
        std::vector<TestSupport::ConfigEntry> entries = services.PlatformEntries();
        entries.push_back({"drives", "D", volume});
        root.Configure(entries);
        return true;
    }

    std::string volume;
};

TEST_F(SmallVolume, ShortageAfterTheExtractionOrDuringIt)
{
    MakeCache();
    // Two bulk files of 1 MiB: more than the small volume can take, yet well within the 8 MiB one.
    MakeSetup(2);
    struct Case
    {
        std::string Size;
        int Code;
        std::string Message;
    };
    // 8 MiB holds the files but leaves less than 100 MiB; 1 MiB cannot even hold them.
    const Case cases[] = {{"8m", 10513, "Not enough disk space available."},
                          {"1m", 10544, "Extracting installation files has failed."}};
    // The volume is unmounted at the end of each round, so the next size starts with an empty
    // drive instead of being mounted over the old one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Size);
        ASSERT_TRUE(Mount(c.Size)) << std::strerror(errno);
        const TaskRun run = Install("D:\\orvane");
        EXPECT_EQ(run["result"], "0");
        // Both shortages end the run but at different points: too little left after the extraction
        // gives 10513, running full during it gives 10544.
        EXPECT_TRUE(run.Logged(c.Code, c.Message)) << run.Output;
        // What the run extracted is gone again, the folder it made too.
        EXPECT_FALSE(fs::exists(volume + "/orvane")) << run.Output;
        EXPECT_FALSE(UninstallKey());
        ::umount2(volume.c_str(), MNT_DETACH);
    }
}

// Room for the files and the 100 MiB that must stay free, not for the
// installer copies: the installation fails instead of reporting success
// without update000.exe.
TEST_F(SmallVolume, InstallerCopiesThatDoNotFitFailTheInstallation)
{
    MakeCache();
    MakeSetup();
    // The 100 MiB must stay free after the extraction, so the copies (two of
    // this executable, two caches) must be larger than that to run short. A
    // lean build's executable is padded at its end, which the loader ignores.
    const std::uintmax_t copies = 2 * fs::file_size(exe) + 2 * fs::file_size(downloads + "/" + Base + ".cache");
    // 104 MiB for the copies, against a volume of 101 MiB below. If they come to 24 MiB, 80 are
    // lacking; the executable is copied twice, so it grows by half of that, 40 MiB, and the four
    // copies reach 104.
    const std::uintmax_t needed = (100 + 4) * 1024 * 1024;
    if (copies < needed)
        fs::resize_file(exe, fs::file_size(exe) + (needed - copies) / 2);
    // 100 * 1024 + 1024 KiB are 101 MiB. The product tree without bulk files takes well under 1
    // MiB, so the check for 100 free MiB passes and only the copies run out of room.
    ASSERT_TRUE(Mount(std::to_string(100 * 1024 + 1024) + "k")) << std::strerror(errno);
    const TaskRun run = Install("D:\\orvane");
    EXPECT_EQ(run["result"], "0");
    EXPECT_EQ(run["installed"], "0");
    // The code is the same as for a failed extraction, so the message is what tells the two
    // failures apart.
    EXPECT_TRUE(run.Logged(10544, "Copying the installer files has failed.")) << run.Output;
    EXPECT_FALSE(fs::exists(volume + "/orvane")) << run.Output;
    EXPECT_FALSE(UninstallKey());
    // The install script had not run when the copying failed, so a failure at this step leaves no
    // script effects behind.
    EXPECT_FALSE(fs::exists(canaries + "/install"));
}

// A setup archive that cannot be extracted whole leaves the installation
// folder as it was: missing when it was missing, else with only what was there.
TEST_F(InstallationTest, FailedExtractionLeavesTheTargetAsItWas)
{
    const std::string setup = downloads + "/" + Base + ".001";
    struct Case
    {
        std::string Name;
        // Applied to a freshly made setup archive in each round, so the damage of one case does
        // not carry over to the next.
        std::function<void()> Spoil;
        std::string Logged; // the archive layer's reason, besides 10544
    };
    const Case cases[] = {
        {"damaged setup volume",
         [&] {
             // Past the product executable, inside the incompressible bulk.
             std::fstream volume(setup, std::ios::in | std::ios::out | std::ios::binary);
             // With three bulk files the archive is a little over 3 MiB, so three quarters of the
             // way lies in the bulk data. The extraction has already begun by then and has files
             // to take back.
             volume.seekp(static_cast<std::streamoff>(fs::file_size(setup) * 3 / 4));
             volume.write(std::string(4096, '\x5a').data(), 4096);
         },
         "The archive could not be extracted"},
        {"wrong password",
         [&] {
             // The archive is packed under another name and then renamed, because 7z adds the .001
             // itself when it splits into volumes. The content is the same product tree, so only
             // the password is wrong.
             fs::remove(setup);
             ASSERT_EQ(RunIn(root.Root() + "/product",
                             {"/usr/bin/7z", "a", "-t7z", "-pwrong", "-mhe=on", "-v64m", downloads + "/wrong.7z", "."}),
                       0);
             fs::rename(downloads + "/wrong.7z.001", setup);
         },
         "Cannot open encrypted archive, the password is wrong"},
    };
    const std::string folder = InstalledHost();
    const std::string programFiles = HostPath("C:\\Program Files");
    for (const Case& c : cases)
        for (const bool existed : {false, true})
        {
            SCOPED_TRACE(c.Name + (existed ? ", folder existed" : ", fresh folder"));
            // Removes the parent as well, so in the fresh rounds the installation has to create
            // Program Files itself and must also take it away again.
            fs::remove_all(programFiles);
            MakeCache();
            MakeSetup(3);
            c.Spoil();
            if (existed)
            {
                // The data folder is also in the archive, so the cleanup meets a folder that both
                // sides use and has to keep it for the user's file.
                fs::create_directories(folder + "/data");
                TestSupport::WriteHostFile(folder + "/data/keep.txt", "the user's own file");
            }
            // Taken after the preparation and right before the run, so any difference afterwards
            // is the work of the failed installation.
            const std::vector<std::string> before = TreeBelow(programFiles);
            const TaskRun run = Install();
            EXPECT_EQ(run["result"], "0");
            EXPECT_EQ(run["installed"], "0");
            EXPECT_TRUE(run.Logged(10544, "Extracting installation files has failed.")) << run.Output;
            // Two records are expected: the general 10544 and the reason from the archive layer,
            // which shows that the run failed for the intended cause.
            EXPECT_TRUE(run.LoggedStart(c.Logged)) << run.Output;
            // Needed beside the comparison of the trees, because TreeBelow gives an empty list for
            // a missing and for an empty folder alike.
            EXPECT_EQ(fs::exists(programFiles), existed);
            EXPECT_EQ(TreeBelow(programFiles), before);
            if (existed)
            {
                EXPECT_EQ(TestSupport::ReadHostFile(folder + "/data/keep.txt"), "the user's own file");
            }
            EXPECT_FALSE(UninstallKey());
        }
}

// The cache is installed as uninstall000.cache: one that cannot be opened
// fails the installation before anything is written.
TEST_F(InstallationTest, UnreadableCacheFailsBeforeAnythingIsInstalled)
{
    const std::string cache = downloads + "/" + Base + ".cache";
    const std::string work = root.Root() + "/cache-content";
    fs::create_directories(work);
    // A valid, empty meta.json, so in the first case nothing but the password is wrong with the
    // cache.
    TestSupport::WriteHostFile(work + "/meta.json", "{}");
    struct Case
    {
        std::string Name;
        std::function<void()> Spoil;
    };
    const Case cases[] = {
        {"wrong password",
         [&] {
             // Removed first, since 7z would otherwise try to add to the good cache that MakeCache
             // has just written.
             fs::remove(cache);
             ASSERT_EQ(RunIn(work, {"/usr/bin/7z", "a", "-pwrong", "-mhe=on", cache, "."}), 0);
         }},
        {"truncated", [&] { fs::resize_file(cache, fs::file_size(cache) / 2); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        fs::remove_all(HostPath("C:\\Program Files"));
        MakeCache();
        MakeSetup();
        c.Spoil();
        const TaskRun run = Install();
        EXPECT_EQ(run["result"], "0");
        // The code is the one used for a missing cache, with another message, so a test or caller
        // that looks only at 10456 cannot tell the two apart.
        EXPECT_TRUE(run.Logged(10456, "Installation cacheFile cannot be opened (damaged, or made with another "
                                      "password)!"))
            << run.Output;
        // Not even the parent folder may appear, which shows that the cache is checked before the
        // installation makes its first folder.
        EXPECT_FALSE(fs::exists(HostPath("C:\\Program Files"))) << run.Output;
        EXPECT_FALSE(UninstallKey());
        EXPECT_FALSE(fs::exists(canaries + "/install"));
    }
}

// Under umask 000, and from an archive that stores 0777 folders, what the
// installation makes is writable by its owner only.
TEST_F(InstallationTest, InstalledFoldersAndFilesHaveTheirOwnModesWhateverTheUmask)
{
    // Child processes inherit the umask, so it also applies to the program under test. It is set
    // before the product tree is made, which gives that tree's folders mode 0777 for the archive
    // to store. It is restored before the first assertion, as a failing one would leave it changed
    // for the tests that follow.
    const mode_t saved = ::umask(0);
    MakeCache();
    MakeSetup();
    fs::remove_all(HostPath("C:\\Program Files"));
    const TaskRun run = Install();
    ::umask(saved);
    ASSERT_EQ(run["result"], "1") << run.Output;
    const std::string programFiles = HostPath("C:\\Program Files");
    struct stat st{};
    ASSERT_EQ(::stat(programFiles.c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits, so an extra one of those would
    // fail the check as well.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "Program Files";
    ASSERT_EQ(::stat(InstalledHost().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << Installed;
    for (const std::string& entry : TreeBelow(InstalledHost()))
    {
        SCOPED_TRACE(entry);
        // lstat looks at the entry itself and would not follow a link to some other file's mode.
        ASSERT_EQ(::lstat((InstalledHost() + "/" + entry).c_str(), &st), 0);
        if (entry.back() == '/')
        {
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
        else
        {
            // Files differ in their execute bits, so only write access for group and others (0022)
            // is ruled out here. The exact mode of a plain file is checked once, on bin/tool.dll.
            EXPECT_EQ(st.st_mode & 0022, 0u) << std::oct << (st.st_mode & 07777);
        }
    }
    ASSERT_EQ(::stat((InstalledHost() + "/bin/tool.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// An uninstall killed on the way is finished by the next run: nothing of the
// installation and no registry entry stays.
TEST_F(InstallationTest, KilledUninstallIsFinishedByTheNextRun)
{
    MakeCache();
    MakeSetup(3);
    const std::string folder = InstalledHost();
    // Each round stops the uninstall at one named point, so the next run has to cope with a
    // different half-finished state.
    for (const char* point : {"installed.delete#2", "uninstall.registry"})
    {
        SCOPED_TRACE(point);
        ASSERT_EQ(Install()["result"], "1");
        std::vector<TestSupport::ConfigEntry> entries = services.PlatformEntries();
        entries.push_back({"testing", "kill_point", point});
        root.Configure(entries);
        // Not started through Task, which expects exit code 0, whereas this process is meant to be
        // killed.
        const TestSupport::RunResult killed = TestSupport::RunProgram({folder + "/uninstall000.exe", "--task", "uninstall"});
        // Signal 9 proves that the run reached the point. A name that no longer matches would let
        // the uninstall finish, and the second run would have nothing to prove.
        EXPECT_EQ(killed.Signal, 9) << "the point was not reached\n" << killed.Out;
        // Puts the configuration back without the kill point; otherwise the second run could be
        // killed at the same place.
        root.Configure(services.PlatformEntries());

        const TaskRun second = Task(folder + "/uninstall000.exe", "uninstall");
        ASSERT_EQ(second["result"], "1") << second.Output;
        EXPECT_EQ(TreeBelow(folder), std::vector<std::string>{"uninstall000.exe"});
        EXPECT_FALSE(UninstallKey());
        // The uninstaller itself stays after a finished run, so it is cleared away before the next
        // round installs again.
        fs::remove_all(folder);
    }
}

TEST_F(InstallationTest, IncludeSubversionInstallationLeavesNoShortcutBehind)
{
    MakeCache();
    MakeSetup();
    // "-i" puts the subversion into the folder name: the release goes to "Orvane 2024.0.0", while
    // both links are still called "Orvane 2024.lnk". The uninstall must not derive the link names
    // from the folder.
    ASSERT_EQ(Install("", {"-i"})["result"], "1");
    const std::string startMenu = HostPath("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Orvane 2024.lnk");
    const std::string desktop = HostPath(ToNarrow(GetDesktopFolder())) + "/Orvane 2024.lnk";
    ASSERT_TRUE(fs::exists(startMenu));
    ASSERT_TRUE(fs::exists(desktop));
    // The release's folder carries the subversion; its shortcuts do not.
    const TaskRun uninstall = Task(HostPath(Installed + ".0.0") + "/uninstall000.exe", "uninstall");
    ASSERT_EQ(uninstall["result"], "1") << uninstall.Output;
    EXPECT_FALSE(fs::exists(startMenu));
    EXPECT_FALSE(fs::exists(desktop));
}

TEST_F(InstallationTest, UninstallerGoesOnWithoutTheRegistryEntry)
{
    MakeCache();
    MakeSetup();
    ASSERT_EQ(Install()["result"], "1");
    // Removes only the registration; files, links and uninstall000.dat stay, so the installed
    // uninstaller has to find its folder without the registry.
    ASSERT_EQ(Platform::RegistryDeleteTree(Platform::RegistryRoot::LocalMachine,
                                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane_24"),
              0u);
    const TaskRun run = Task(InstalledHost() + "/uninstall000.exe", "uninstall", {"-s"});
    ASSERT_EQ(run["result"], "1") << run.Output;
    EXPECT_EQ(TreeBelow(InstalledHost()), std::vector<std::string>{"uninstall000.exe"});
}

TEST_F(InstallationTest, UninstallThatCannotStartRemovesNothing)
{
    MakeCache();
    MakeSetup();
    ASSERT_EQ(Install()["result"], "1");
    const std::string folder = InstalledHost();
    // A file that uninstall000.dat does not list. It is part of the snapshot below, and at the end
    // of the test it decides which folders remain.
    TestSupport::WriteHostFile(folder + "/data/notes.txt", "the user's own file");
    const std::vector<std::string> before = TreeBelow(folder);

    struct Case
    {
        std::string Name;
        std::string Program;
        std::string Task;
        std::function<void()> Prepare;
        int Code;
        std::string Message;
    };
    const std::string dat = folder + "/uninstall000.dat";
    // The original content, written back around each case so that damage to the file neither
    // carries over nor shows up as a difference in the tree.
    const std::string datBytes = TestSupport::ReadHostFile(dat);
    // Each case fails before the first deletion: missing scripts with 10713, an unreadable or
    // absent list of installed files with 10666. Without that list the uninstaller cannot know
    // which files are its own.
    const Case cases[] = {
        {"no scripts loaded", folder + "/uninstall000.exe", "uninstall-without-scripts", [] {}, 10713,
         "Uninstall script has failed, cannot continue."},
        {"uninstall000.dat foreign", folder + "/uninstall000.exe", "uninstall",
         [&] { TestSupport::WriteHostFile(dat, "{\"not\": \"ours\"}"); }, 10666, "Uninstall .dat parsing failed"},
        {"uninstall000.dat missing", folder + "/uninstall000.exe", "uninstall", [&] { fs::remove(dat); }, 10666,
         "Uninstall .dat parsing failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TestSupport::WriteHostFile(dat, datBytes);
        c.Prepare();
        const TaskRun run = Task(c.Program, c.Task);
        EXPECT_EQ(run["result"], "0");
        EXPECT_EQ(run["uninstalled"], "0");
        // Progress ends at 1.00 on failure too, so a full bar says only that the run is over.
        // Success has to be read from the result.
        EXPECT_EQ(run["progress"], "1.00");
        EXPECT_TRUE(run.Logged(c.Code, c.Message)) << run.Output;
        // Must come before the comparison, since the snapshot contains uninstall000.dat and one
        // case deletes it.
        TestSupport::WriteHostFile(dat, datBytes);
        EXPECT_EQ(TreeBelow(folder), before);
        EXPECT_TRUE(UninstallKey());
    }

    // The download manager uninstalls only a registered release.
    ASSERT_EQ(Platform::RegistryDeleteTree(Platform::RegistryRoot::LocalMachine,
                                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane_24"),
              0u);
    // The download manager lies outside the installation folder and needs the registry entry to
    // start an uninstall, unlike the installed uninstaller, which goes on without it.
    const TaskRun run = Task(exe, "uninstall", {"-z"});
    EXPECT_EQ(run["result"], "0");
    EXPECT_EQ(run["progress"], "1.00");
    EXPECT_TRUE(run.Logged(10654, "Registry not found, unable to start uninstall")) << run.Output;
    EXPECT_EQ(TreeBelow(folder), before);

    // With the entry back, a file the installation did not make keeps its folders.
    ASSERT_EQ(Install()["result"], "1");
    const TaskRun fromDownloadManager = Task(exe, "uninstall", {"-z"});
    ASSERT_EQ(fromDownloadManager["result"], "1") << fromDownloadManager.Output;
    // This time uninstall000.exe is gone as well, because the running program is the download
    // manager in another folder. Only the user's file and the folder that holds it remain.
    EXPECT_EQ(TreeBelow(folder), (std::vector<std::string>{"data/", "data/notes.txt"}));
    EXPECT_FALSE(UninstallKey());
}
} // namespace

int main(int argc, char** argv)
{
    // Decided before GoogleTest sees the arguments, so a child runs its one task and no tests.
    // RunTask ends the process itself and does not come back here.
    if (argc >= 2 && std::strcmp(argv[1], "--task") == 0)
        return RunTask(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
