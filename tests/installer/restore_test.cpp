// The restore run: every ".backup" below the product folder copied back and
// removed only when its copy verifiably landed.
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/CoreSystem.h"
#include "Platform/FileHandles.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
class Restore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ErrorLog::Clear();
        root.Configure({{"system", "time_scale", "0.01"}});
        system.Mode = RESTORE;
        system.ExecutableFolder = L"C:\\inst";
        TestSupport::WriteFileAt(Inst("Orvane.exe"), "exe", 1700000000);
    }
    std::string Inst(const std::string& rel) const { return root.DriveC() + "/inst/" + rel; }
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
    TestSupport::WriteFileAt(Inst("bin/core.dll"), "core v2 half", 1700000000);
    for (const auto& [rel, content] : backups)
        TestSupport::WriteFileAt(Inst(rel + ".backup"), content, 1700000000);
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    for (const auto& [rel, content] : backups)
    {
        EXPECT_EQ(TestSupport::ReadHostFile(Inst(rel)), content) << rel;
        EXPECT_FALSE(fs::exists(Inst(rel + ".backup"))) << rel;
    }
    EXPECT_FALSE(fs::exists(Inst("x.d/a.dll")));
    EXPECT_EQ(system.RestoreProgress, 1.0f);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

TEST_F(Restore, ABackupWhoseCopyFailsStays)
{
    TestSupport::WriteFileAt(Inst("held.dll"), "new", 1700000000);
    TestSupport::WriteFileAt(Inst("held.dll.backup"), "old", 1700000000);
    TestSupport::WriteFileAt(Inst("free.dll.backup"), "old free", 1700000000);
    TestSupport::HolderProcess holder([&] {
        return Platform::OpenFile(L"C:\\inst\\held.dll", Platform::FileAccessRead | Platform::FileAccessWrite,
                                  Platform::FileShareNone, Platform::FileDisposition::OpenExisting) != nullptr;
    });
    ASSERT_TRUE(holder.Held());
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("held.dll")), "new");
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("held.dll.backup")), "old");
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("free.dll")), "old free");
    EXPECT_FALSE(fs::exists(Inst("free.dll.backup")));
}

TEST_F(Restore, RefusesWithoutRightsOrBackups)
{
    EXPECT_FALSE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(ErrorLog::LastError(), "No restore files found!");

    TestSupport::WriteFileAt(Inst("bin/core.dll.backup"), "old", 1700000000);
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
    system.ExecutableFolder = L"C:\\inst\\";
    EXPECT_EQ(system.GetRestoreFolder(), L"C:\\inst");
    TestSupport::WriteFileAt(Inst("a.txt.backup"), "old", 1700000000);
    EXPECT_TRUE(CoreSystem::RestoreThread(&system));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("a.txt")), "old");
}

TEST_F(Restore, StartsOnlyInTheRestoreMode)
{
    TestSupport::WriteFileAt(Inst("a.txt.backup"), "old", 1700000000);
    system.Mode = UPDATE_INSTALLER;
    system.StartRestore();
    EXPECT_FALSE(system.Task.Result.valid());
    system.Mode = RESTORE;
    system.StartRestore();
    while (system.IsTaskRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(TestSupport::ReadHostFile(Inst("a.txt")), "old");
}
} // namespace
