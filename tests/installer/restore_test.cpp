// The restore run without an update journal (an older build's update): the
// ".backup" of every file uninstall000.dat lists copied back and removed only
// when its copy verifiably landed; a user's own ".backup" and everything else
// stay, stale temporaries of a killed backup copy go. A journal that cannot be
// trusted stops the restore before anything changes (the journal's own road is
// shown by the kill tests).
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/FileHandles.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{
// Tests lay files down through host paths under DriveC(), while the system under test sees the
// same files as C:\inst. The root is declared before the system, so it is built first and
// destroyed last, and the folder outlives the object working in it.
class Restore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is reached through static calls and so is shared between tests; entries of an
        // earlier one would upset ErrorCount and LastError.
        ErrorLog::Clear();
        root.Configure({{"system", "time_scale", "0.01"}});
        system.Mode = RESTORE;
        system.ExecutableFolder = L"C:\\inst";
        TestSupport::WriteFileAt(Inst("Orvane.exe"), "exe", 1700000000);
    }
    std::string Inst(const std::string& rel) const { return root.DriveC() + "/inst/" + rel; }
    // uninstall000.dat naming these files as the installation's own.
    void Own(const std::vector<std::string>& files)
    {
        // The folder set stays empty, since these tests list files alone.
        PathSet listed, folders;
        for (std::string rel : files)
        {
            // The list holds Windows paths: "bin/core.dll" goes in as "bin\core.dll". The loop
            // variable is a copy, so the caller's names keep their slashes for Inst.
            for (char& c : rel)
                if (c == '/')
                    c = '\\';
            listed.insert(ToWide(rel));
        }
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(system.WriteUninstallData(L"C:\\inst", listed, folders));
        // Drops what is held in memory, so a restore has to start from the file just written.
        system.Uninstall = nullptr;
    }
    TestSupport::PlatformRoot root;
    CoreSystem system;
};

TEST_F(Restore, PutsEveryBackupBackAtAnyDepth)
{
    const std::vector<std::pair<std::string, std::string>> backups = {
        {"bin/core.dll", "core v1"},
        {"a/b/c/deep.txt", "deep"},           // target missing: a deleted file
        {"x.backup.d/a.dll", "inside a dotted folder"},
        {"Orvane.exe", "old exe"},
    };
    // A half-updated target already exists here and must be overwritten, as must the "exe" that
    // SetUp wrote for Orvane.exe. The other two targets do not exist and must be created.
    TestSupport::WriteFileAt(Inst("bin/core.dll"), "core v2 half", 1700000000);
    Own({"bin/core.dll", "a/b/c/deep.txt", "x.backup.d/a.dll", "Orvane.exe"});
    for (const auto& [rel, content] : backups)
        TestSupport::WriteFileAt(Inst(rel + ".backup"), content, 1700000000);
    // The thread function is called directly, so it has finished when the checks begin and no
    // waiting is needed.
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    for (const auto& [rel, content] : backups)
    {
        EXPECT_EQ(TestSupport::ReadHostFile(Inst(rel)), content) << rel;
        EXPECT_FALSE(fs::exists(Inst(rel + ".backup"))) << rel;
    }
    // Only the final ".backup" may be cut off. Removing each occurrence from
    // "x.backup.d/a.dll.backup" would give "x.d/a.dll" and put the file in a wrong folder.
    EXPECT_FALSE(fs::exists(Inst("x.d/a.dll")));
    EXPECT_EQ(system.RestoreProgress, 1.0f);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

TEST_F(Restore, ABackupWhoseCopyFailsStays)
{
    TestSupport::WriteFileAt(Inst("held.dll"), "new", 1700000000);
    TestSupport::WriteFileAt(Inst("held.dll.backup"), "old", 1700000000);
    TestSupport::WriteFileAt(Inst("free.dll.backup"), "old free", 1700000000);
    Own({"held.dll", "free.dll"});
    // The callback reports whether the open succeeded and does not close the handle, so the file
    // stays open without sharing while the restore runs.
    TestSupport::HolderProcess holder([&] {
        return Platform::OpenFile(L"C:\\inst\\held.dll", Platform::FileAccessRead | Platform::FileAccessWrite,
                                  Platform::FileShareNone, Platform::FileDisposition::OpenExisting) != nullptr;
    });
    // Without the lock the copy would succeed and the test would show nothing about a failing one.
    ASSERT_TRUE(holder.Held());
    // One file that cannot be copied does not fail the run: it still returns true, and free.dll is
    // restored although held.dll is not.
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("held.dll")), "new");
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("held.dll.backup")), "old");
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("free.dll")), "old free");
    EXPECT_FALSE(fs::exists(Inst("free.dll.backup")));
}

TEST_F(Restore, RefusesWithoutRightsOrBackups)
{
    // SetUp leaves an installation without a single ".backup", so there is nothing to put back and
    // the call reports failure.
    EXPECT_FALSE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(ErrorLog::LastError(), "No restore files found!");

    TestSupport::WriteFileAt(Inst("bin/core.dll.backup"), "old", 1700000000);
    // The false argument takes the elevated rights away. The backup written above was never listed
    // through Own, yet the error expected is the one about rights, not the one about missing
    // files.
    root.Configure({{"system", "time_scale", "0.01"}}, false);
    ErrorLog::Clear();
    EXPECT_FALSE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(ErrorLog::LastError(), "Needs to be elevated to restore!");
    EXPECT_TRUE(fs::exists(Inst("bin/core.dll.backup")));
    EXPECT_FALSE(fs::exists(Inst("bin/core.dll")));
}

TEST_F(Restore, WorksInAndShowsTheProgramFolderNotADefaultOne)
{
    // No program folder recorded: the running program's own, never the
    // default installation folder with the program's name in it.
    system.ExecutableFolder.clear();
    EXPECT_EQ(system.GetRestoreFolder(), system.GetModuleDir());
    EXPECT_EQ(system.GetRestoreFolder().find(L"Program Files"), std::wstring::npos);
    // The trailing backslash is cut from the folder returned, but the member keeps it, so the
    // restore below also runs with a folder recorded this way.
    system.ExecutableFolder = L"C:\\inst\\";
    EXPECT_EQ(system.GetRestoreFolder(), L"C:\\inst");
    TestSupport::WriteFileAt(Inst("a.txt.backup"), "old", 1700000000);
    Own({"a.txt"});
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("a.txt")), "old");
}

TEST_F(Restore, StartsOnlyInTheRestoreMode)
{
    TestSupport::WriteFileAt(Inst("a.txt.backup"), "old", 1700000000);
    Own({"a.txt"});
    system.Mode = UPDATE_INSTALLER;
    system.StartRestore();
    // An invalid Result means that no task was launched at all, so there is nothing to wait for
    // before the mode changes.
    EXPECT_FALSE(system.Task.Result.valid());
    system.Mode = RESTORE;
    system.StartRestore();
    // StartRestore returns while the work goes on; reading a.txt before the task ends would race
    // with the copy.
    while (system.IsTaskRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("a.txt")), "old");
}
TEST_F(Restore, TouchesOnlyTheInstallationsOwnBackups)
{
    // None of the user's files below is listed here. That list, not the ".backup" ending, decides
    // what may be put back.
    Own({"bin/core.dll", "Orvane.exe"});
    const std::map<std::string, std::string> user = {
        {"docs/notes.txt", "my notes"},
        {"docs/notes.txt.backup", "my older notes"},
        {"plugin.dll.backup", "a backup of a file nobody installed"},
        {"report.backup.tmp", "a user's name that only looks like a temporary"},
    };
    for (const auto& [rel, content] : user)
        TestSupport::WriteFileAt(Inst(rel), content, 1700000000);
    TestSupport::WriteFileAt(Inst("bin/core.dll"), "core v2", 1700000000);
    TestSupport::WriteFileAt(Inst("bin/core.dll.backup"), "core v1", 1700000000);
    // A killed backup copy's temporary.
    TestSupport::WriteFileAt(Inst("data/gone.txt.backup.tmpk3j9x0qa"), "half a copy", 1700000000);

    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("bin/core.dll")), "core v1");
    EXPECT_FALSE(fs::exists(Inst("bin/core.dll.backup")));
    // The temporary goes although data/gone.txt is not listed: the characters after ".backup.tmp"
    // mark it. "report.backup.tmp" has none there and stays.
    EXPECT_FALSE(fs::exists(Inst("data/gone.txt.backup.tmpk3j9x0qa")));
    for (const auto& [rel, content] : user)
        EXPECT_EQ(TestSupport::ReadHostFile(Inst(rel)), content) << rel;
    // A restore that went by the ending alone would have created this file from plugin.dll.backup.
    EXPECT_FALSE(fs::exists(Inst("plugin.dll")));
}
// A journal that cannot be read, or that names a path outside the installation
// (through "..", or through a folder link), is refused whole: logged, nothing touched.
TEST_F(Restore, ABrokenOrHostileJournalTouchesNothing)
{
    // The folder lies beside the installation, so "..\outside\victim.txt" seen from C:\inst is
    // C:\outside\victim.txt, a file that really exists and could be damaged.
    const std::string outside = root.DriveC() + "/outside";
    // In order: JSON cut short, a path through "..", a path through the folder link, and a text
    // where a list belongs.
    const char* journals[] = {
        "{\"added\": [",
        R"({"added": ["..\\outside\\victim.txt"], "backed": [], "newFolders": [], "phase": "apply"})",
        R"({"added": [], "backed": ["linked\\victim.txt"], "newFolders": [], "phase": "apply"})",
        R"({"added": "bin\\core.dll", "backed": [], "newFolders": []})",
    };
    for (const char* journal : journals)
    {
        SCOPED_TRACE(journal);
        fs::remove_all(outside);
        TestSupport::WriteFileAt(outside + "/victim.txt", "not the product's", 1700000000);
        TestSupport::WriteFileAt(outside + "/victim.txt.backup", "nor this", 1700000000);
        // This removes the link itself, not the folder it points to. It has to go because creating
        // a link over an existing one throws; in the first round there is none and the call does
        // nothing.
        fs::remove(Inst("linked"));
        fs::create_directory_symlink(outside, Inst("linked"));
        // A listed file with a usable backup lies ready, so a run that fell back to the restore
        // without a journal would show up as "core v1" in bin/core.dll.
        TestSupport::WriteFileAt(Inst("bin/core.dll"), "core v2", 1700000000);
        TestSupport::WriteFileAt(Inst("bin/core.dll.backup"), "core v1", 1700000000);
        TestSupport::WriteHostFile(Inst("update000.journal"), journal);
        Own({"bin/core.dll"});
        ErrorLog::Clear();
        EXPECT_FALSE(CoreSystem::RestoreThread(&system));
        EXPECT_EQ(ErrorLog::LastError(), "Update restore has failed. Check log.");
        // LastError holds just the general message; the cause stands in an earlier record, so all
        // of them are searched as dumped text.
        bool named = false;
        for (const auto& record : ErrorLog::Records())
            named = named ||
                    record.dump().find("The journal of an interrupted update cannot be used") != std::string::npos;
        EXPECT_TRUE(named);
        EXPECT_EQ(TestSupport::ReadHostFile(outside + "/victim.txt"), "not the product's");
        EXPECT_EQ(TestSupport::ReadHostFile(outside + "/victim.txt.backup"), "nor this");
        EXPECT_EQ(TestSupport::ReadHostFile(Inst("bin/core.dll")), "core v2");
        EXPECT_EQ(TestSupport::ReadHostFile(Inst("bin/core.dll.backup")), "core v1");
        // The refused journal stays on disk, so the interrupted update is not forgotten.
        EXPECT_TRUE(fs::exists(Inst("update000.journal")));
    }
}
} // namespace
