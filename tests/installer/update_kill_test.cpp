// An update installer killed (SIGKILL) at each named point of every phase and at
// random times: the restore run leaves the whole tree equal to the old build
// (or, once the update had committed, to the new one), a run of the update
// again leaves it equal to the new build, and uninstall000.dat and the
// Uninstall key agree with the tree.
#include "installer/UpdateFixture.h"

#include "CoreSystems/Tasks/UpdateJournal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

using namespace UpdateFixture;

namespace
{
// Long contents (the executables) as their length and hash, so that a failure reads well.
Tree Described(Tree tree)
{
    for (auto& [rel, content] : tree)
        if (content.size() > 64)
            content = "<" + std::to_string(content.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(content)) + ">";
    return tree;
}

// The installer run of the parent's fixture, in a process of its own.
class UpdateKillChild : public ::testing::Test
{
};

TEST_F(UpdateKillChild, RunUpdate)
{
    if (!std::getenv("ORVANE_UPDATE_KILL_CHILD"))
        GTEST_SKIP() << "started by UpdateKill only";
    Platform::PlatformConfig::Reload();
    Core7z::GetInstance()->Init();
    auto core = CoreSystem::GetInstance();
    core->Mode = UPDATE_INSTALLER;
    core->Product = PRO;
    core->StoredVersion = L"2024.0.1";
    core->ProductArgument = "pro";
    core->VersionArgument = "24.0.1";
    core->ExecutableFolder = L"C:\\inst";
    ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
    CoreSystem::UpdateInstallThread(core.get(), false);
}

enum class After
{
    Restore,  // the restore run
    Update,   // the update run again
};

class UpdateKill : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        package = {{"docs2/sub/NOTICE", "notice"},
                   {"readme.txt", "new readme"},
                   {"bin/core.dll", "core v2"},
                   {"docs/LICENSE", "new license"},
                   {"Orvane.exe", TestSupport::ReadHostFile(Scratch("exe-new"))}};
        manifest = Manifest({"docs2\\sub\\NOTICE", "readme.txt"}, {"bin\\core.dll", "docs\\LICENSE", "Orvane.exe"},
                            {"data\\gone.txt"});
        // A user's own files beside the product, one of them named like a backup.
        userFiles = {{"docs/notes.txt", "my notes"}, {"docs/notes.txt.backup", "my older notes"}};
        oldBuild = oldTree;
        newBuild = oldTree;
        for (const auto& [rel, content] : package)
            newBuild[rel] = content;
        newBuild.erase("data/gone.txt");
        for (const auto& [rel, content] : userFiles)
            oldBuild[rel] = newBuild[rel] = content;
    }

    std::vector<TestSupport::ConfigEntry> BaseConfig()
    {
        auto entries = services.PlatformEntries();
        entries.push_back({"system", "time_scale", "0.01"});
        return entries;
    }

    // The old build installed with the subversion in its key name, so that the
    // update replaces "Orvane_24.0.1" by "Orvane_24.0.2".
    void Prepare()
    {
        root.Configure(BaseConfig());
        for (const wchar_t* version : {L"2024.0.1", L"2024.0.2"})
        {
            core->StoredVersion = version; // the key a round before left
            core->DeleteRegistryEntry(true);
        }
        Install(userFiles);
        core->IncludeSubversion = true;
        PathSet files, folders;
        for (const auto& [rel, content] : oldTree)
        {
            std::wstring path = ToWide(rel);
            for (wchar_t& c : path)
                if (c == L'/')
                    c = L'\\';
            files.insert(path);
        }
        ASSERT_TRUE(core->WriteUninstallData(L"C:\\inst", files, folders));
        ASSERT_TRUE(core->WriteRegistryEntry(L"C:\\inst", true));
        core->IncludeSubversion = false;
        core->Uninstall = nullptr;
        core->UnlockExecutable(); // the child takes the lock
        Publish("U2024.0.2", "2024.0.2", manifest, package);
    }

    pid_t StartChild()
    {
        TestSupport::RunOptions options;
        options.ExtraEnv = {"ORVANE_UPDATE_KILL_CHILD=1"};
        options.KeepDisplay = true;
        return TestSupport::StartProgram({TestSupport::OwnExecutable(), "--gtest_filter=UpdateKillChild.RunUpdate"},
                                         options);
    }

    // A run to its end, watched: when its journal appeared and when it ended.
    void TimeChild(std::chrono::microseconds& journalSeen, std::chrono::microseconds& ended)
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = StartChild();
        const auto since = [&] {
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        };
        journalSeen = std::chrono::microseconds(0);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0)
        {
            if (journalSeen.count() == 0 && fs::exists(InstallDir() + "/update000.journal"))
                journalSeen = since();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ended = since();
    }

    void RunChildAndKillAfter(std::chrono::microseconds delay)
    {
        const pid_t pid = StartChild();
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // Runs after the kill what a user would run.
    void Recover(After after)
    {
        root.Configure(BaseConfig());
        core->Uninstall = nullptr;
        core->StoredVersion = L"2024.0.1";
        ErrorLog::Clear();
        if (after == After::Restore)
        {
            core->Mode = RESTORE;
            CoreSystem::RestoreThread(core.get());
        }
        else if (fs::exists(UpdateDir("2024.0.2") + "/pro.001")) // else the killed run had ended
        {
            core->Mode = UPDATE_INSTALLER;
            ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
            EXPECT_TRUE(RunUpdate()) << ErrorLog::LastError();
            core->UnlockExecutable();
        }
    }

    // The tree is one whole build, with uninstall000.dat and the key of that build.
    void ExpectWholeBuild(const Tree& build, const std::wstring& version)
    {
        EXPECT_EQ(Described(ReadTree(InstallDir())), Described(build))
            << "the tree is not the " << ToNarrow(version) << " build";
        core->Uninstall = nullptr;
        ASSERT_TRUE(core->ReadUninstallData(L"C:\\inst"));
        EXPECT_EQ(core->Uninstall->Version, version);
        PathSet listed;
        for (const auto& [rel, content] : build)
            if (!userFiles.count(rel))
            {
                std::wstring path = ToWide(rel);
                for (wchar_t& c : path)
                    if (c == L'/')
                        c = L'\\';
                listed.insert(path);
            }
        EXPECT_EQ(core->Uninstall->Files, listed);
        EXPECT_FALSE(fs::exists(InstallDir() + "/data") && build.count("data/gone.txt") == 0)
            << "the deleted file's folder stays";
        const std::wstring other = version == L"2024.0.1" ? L"2024.0.2" : L"2024.0.1";
        core->StoredVersion = version;
        RegEntries entries;
        EXPECT_TRUE(core->ReadRegistryInfo(entries)) << "no Uninstall key for " << ToNarrow(version);
        EXPECT_EQ(entries.DisplayVersion, version);
        core->StoredVersion = other;
        EXPECT_FALSE(core->HasRegistryEntry()) << "a stale key for " << ToNarrow(other);
        core->Uninstall = nullptr;
    }

    Tree package, userFiles, oldBuild, newBuild;
    std::string manifest;
};

TEST_F(UpdateKill, EveryKillPointLeavesAWholeBuild)
{
    struct Point
    {
        const char* Name;
        bool Committed;   // the restore then finishes the update
        bool AlsoUpdate;  // the update run again is tried too (one point per kind of recovery)
    };
    const Point points[] = {
        {"update.journal", false, true},           // before the first backup
        {"update.apply.added#1", false, false},
        {"update.apply.added#2", false, true},     // over an existing file
        {"update.apply.modified.renamed#1", false, true},
        {"update.apply.modified#2", false, false},
        {"update.apply.deleted.backup", false, true}, // in the middle of a copy
        {"update.apply.deleted", false, false},
        {"update.exe.backed-up", false, false},
        {"update.exe.partial", false, true},       // half of the new executable written
        {"update.exe.rewritten", false, false},
        {"update.registry", false, true},          // new key written, stale one kept, old uninstall000.dat
        {"update.renewed", true, true},            // uninstall000.dat renewed
        {"update.backup-removed#2", true, true},
        {"update.backups-removed", true, false},
    };
    for (const After after : {After::Restore, After::Update})
        for (const Point& point : points)
        {
            if (after == After::Update && !point.AlsoUpdate)
                continue;
            SCOPED_TRACE(std::string(point.Name) + (after == After::Restore ? " then restore" : " then update"));
            Prepare();
            auto entries = BaseConfig();
            entries.push_back({"testing", "kill_point", point.Name});
            root.Configure(entries);
            TestSupport::RunOptions options;
            options.ExtraEnv = {"ORVANE_UPDATE_KILL_CHILD=1"};
            options.TimeoutSeconds = 60;
            const TestSupport::RunResult child =
                TestSupport::RunProgram({TestSupport::OwnExecutable(), "--gtest_filter=UpdateKillChild.RunUpdate"}, options);
            ASSERT_EQ(child.Signal, 9) << "the point was not reached\n"
                                       << child.Out.substr(child.Out.size() > 3000 ? child.Out.size() - 3000 : 0);
            Recover(after);
            if (after == After::Update || point.Committed)
                ExpectWholeBuild(newBuild, L"2024.0.2");
            else
                ExpectWholeBuild(oldBuild, L"2024.0.1");
        }
}

TEST_F(UpdateKill, RandomKillsLeaveAWholeBuild)
{
    // One run without a kill gives the span to pick kill times from: mostly
    // from the update's first change on, a few before it.
    Prepare();
    std::chrono::microseconds journalSeen, ended;
    TimeChild(journalSeen, ended);
    ASSERT_GT(journalSeen.count(), 0) << "the update never started";
    ASSERT_EQ(ReadTree(InstallDir()), newBuild);

    std::mt19937 random(16);
    std::uniform_int_distribution<std::int64_t> pick(journalSeen.count() * 9 / 10, ended.count());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (int round = 0; round < 12 && std::chrono::steady_clock::now() < deadline; ++round)
    {
        const std::chrono::microseconds delay(pick(random));
        const After after = round % 2 ? After::Update : After::Restore;
        SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " us, then " +
                     (after == After::Restore ? "restore" : "update"));
        Prepare();
        RunChildAndKillAfter(delay);
        const bool committed = [&] {
            // The restore finishes an update that committed; which one it was shows in uninstall000.dat.
            core->Uninstall = nullptr;
            const bool renewed = core->ReadUninstallData(L"C:\\inst") && core->Uninstall->Version == L"2024.0.2";
            core->Uninstall = nullptr;
            return renewed;
        }();
        const bool journal = fs::exists(InstallDir() + "/update000.journal");
        Recover(after);
        if (after == After::Update || committed)
            ExpectWholeBuild(newBuild, L"2024.0.2");
        else if (!journal && ReadTree(InstallDir()) == newBuild)
            ExpectWholeBuild(newBuild, L"2024.0.2"); // the kill came after the end
        else
            ExpectWholeBuild(oldBuild, L"2024.0.1");
    }
}
} // namespace
