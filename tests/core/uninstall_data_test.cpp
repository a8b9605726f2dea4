// uninstall000.dat: the exact enciphered JSON written, reading it back, the
// update merge, damaged files; and the removal of an installation's recorded files.
#include "CoreSystems/Core/CoreSystem.h"
#include "DeploymentSettings.h"
#include "System/ErrorLog.h"
#include "System/RotationCipher.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// SetUp gives the shared CoreSystem object known values, since the written JSON takes its version,
// build name, type and subversion flag from it. Uninstall is dropped both before and after a test,
// because a record still held makes ReadUninstallData succeed without opening the test's file.
class UninstallDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CoreSystem::GetInstance();
        system->Mode = UPDATE_INSTALLER;
        system->StoredVersion = L"2024.1.3";
        system->StoredCustomBuildName = L"";
        system->Product = STUDENT;
        system->IncludeSubversion = false;
        system->Uninstall.reset();
        ErrorLog::Clear();
        // The folder has to exist first: WriteUninstallData fails for a missing one, as
        // FailedWriteIsReported shows.
        fs::create_directories(root.DriveC() + "/Orvane");
    }
    void TearDown() override { system->Uninstall.reset(); }

    std::string DataPath() const { return root.DriveC() + "/Orvane/uninstall000.dat"; }
    // The file deciphered with the deployment's key.
    std::string Decoded() const
    {
        // True deciphers and false, in WriteEncoded, enciphers. EXPECT is used here because a
        // gtest ASSERT returns without a value and cannot stand in a function that returns a
        // string.
        std::string text;
        EXPECT_TRUE(RotateCipherText(TestSupport::ReadHostFile(DataPath()), Deployment::UninstallDataKey, true, text));
        return text;
    }
    void WriteEncoded(const std::string& json) const
    {
        std::string encoded;
        ASSERT_TRUE(RotateCipherText(json, Deployment::UninstallDataKey, false, encoded));
        TestSupport::WriteHostFile(DataPath(), encoded);
    }

    TestSupport::PlatformRoot root;
    std::shared_ptr<CoreSystem> system;
};

TEST_F(UninstallDataTest, WritesTheFixedJsonFormEnciphered)
{
    system->IncludeSubversion = true;
    // The paths are given out of order and come back sorted by code unit: "a" (0x61), "b" (0x62),
    // then U+00E9.
    ASSERT_TRUE(system->WriteUninstallData(L"C:\\Orvane", {L"b\\x.dll", L"a \"q\".txt", L"\u00E9.txt"}, {}));
    const std::string raw = TestSupport::ReadHostFile(DataPath());
    EXPECT_EQ(raw.find("files"), std::string::npos) << "the file is enciphered";
    EXPECT_EQ(Decoded(), "{\"files\": [\"a \\\"q\\\".txt\", \"b\\\\x.dll\", \"\xC3\xA9.txt\"], \"folders\": [], "
                         "\"orvane_custom_build_name\": \"\", \"orvane_install_include_subversion\": true, "
                         "\"orvane_type\": 4, \"orvane_version\": \"2024.1.3\"}");
    // No temporary neighbour may remain once the write has succeeded.
    EXPECT_FALSE(fs::exists(DataPath() + ".tmp"));
}

TEST_F(UninstallDataTest, ReadsBackIntoOrderedSetsAndTheRunsIdentity)
{
    // The list holds a duplicate, an empty string and a number. Reading drops the last two and the
    // set joins the two "z.txt", so five elements become two paths.
    WriteEncoded("{\"files\": [\"z.txt\", \"\", 5, \"a\\\\b.txt\", \"z.txt\"], \"folders\": [\"a\"], "
                 "\"orvane_custom_build_name\": \"Beta\", \"orvane_install_include_subversion\": true, "
                 "\"orvane_type\": 1, \"orvane_version\": \"2023.2.1\"}");
    ASSERT_TRUE(system->ReadUninstallData(L"C:\\Orvane"));
    // A copy of the pointer is kept so that the end of the test can tell whether the second read
    // left the same object in place.
    const auto data = system->Uninstall;
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Files, (PathSet{L"a\\b.txt", L"z.txt"}));
    EXPECT_EQ(data->Folders, PathSet{L"a"});
    EXPECT_EQ(data->Product, STANDARD);
    EXPECT_TRUE(data->IncludeSubversion);
    EXPECT_EQ(data->SourceFolder, L"C:\\Orvane");
    // Reading also replaces the run's own version and build name, here "2024.1.3" and an empty
    // name from SetUp.
    EXPECT_EQ(system->StoredVersion, L"2023.2.1");
    EXPECT_EQ(system->StoredCustomBuildName, L"Beta");

    // Held: a second read opens nothing, whatever folder it names.
    fs::remove(DataPath());
    // The record is held whatever folder is asked for, so code that wants to read another folder,
    // or the same file afresh, has to reset Uninstall first.
    EXPECT_TRUE(system->ReadUninstallData(L"C:\\Elsewhere"));
    EXPECT_EQ(system->Uninstall, data);
}

TEST_F(UninstallDataTest, DamagedMissingAndForeignFiles)
{
    EXPECT_FALSE(system->ReadUninstallData(L"C:\\Orvane"));
    EXPECT_EQ(ErrorLog::LastError(), ".dat file not found: C:\\Orvane\\uninstall000.dat");

    ErrorLog::Clear();
    // Unlike a missing file, content that cannot be read gives false without adding to the error
    // count, and Uninstall stays empty.
    TestSupport::WriteHostFile(DataPath(), "\x01\x02 not the program's file {");
    EXPECT_FALSE(system->ReadUninstallData(L"C:\\Orvane"));
    EXPECT_FALSE(system->Uninstall);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);

    // Valid JSON that is not an object still counts as read. Everything keeps its empty value, and
    // the product is 0, which is neither STANDARD (1) nor STUDENT (4). A caller therefore cannot
    // take a true result as proof of useful data.
    WriteEncoded("[1, 2]");
    ASSERT_TRUE(system->ReadUninstallData(L"C:\\Orvane"));
    EXPECT_TRUE(system->Uninstall->Files.empty());
    EXPECT_EQ(system->Uninstall->Product, static_cast<ProductType>(0));
    EXPECT_TRUE(system->Uninstall->Version.empty());
}

TEST_F(UninstallDataTest, MergeKeepsOrderAppendsAndKeepsTheIncludeSubversionChoice)
{
    WriteEncoded("{\"files\": [\"c.txt\", \"A.txt\", \"b.txt\"], \"folders\": [\"f\"], "
                 "\"orvane_custom_build_name\": \"\", \"orvane_install_include_subversion\": true, "
                 "\"orvane_type\": 4, \"orvane_version\": \"2024.1.3\"}");
    ASSERT_TRUE(system->ReadUninstallData(L"C:\\Orvane"));
    // The new version is set after the read, because reading overwrites StoredVersion with the
    // file's "2024.1.3".
    system->StoredVersion = L"2024.1.4";
    // The arguments after the folder are files added, files removed, folders added and folders
    // removed. Removing "c.txt" leaves "A.txt" and "b.txt", the unlisted "gone.txt" has no effect,
    // and the two added paths go at the end. The subversion flag stays true as in the file,
    // although SetUp set the run's own flag to false.
    system->UpdateUninstallData(L"C:\\Orvane", {L"b.txt", L"new.txt"}, {L"a.txt", L"c.txt", L"gone.txt"}, {},
                                {L"f"});
    const std::string merged = Decoded();
    // Case-sensitive removal keeps "A.txt"; a path already listed is listed again.
    EXPECT_EQ(merged, "{\"files\": [\"A.txt\", \"b.txt\", \"b.txt\", \"new.txt\"], \"folders\": [], "
                      "\"orvane_custom_build_name\": \"\", \"orvane_install_include_subversion\": true, "
                      "\"orvane_type\": 4, \"orvane_version\": \"2024.1.4\"}");

    // Without this reset the next read would return the held record and prove nothing about the
    // file. Reading into a set then joins the two "b.txt" entries.
    system->Uninstall.reset();
    ASSERT_TRUE(system->ReadUninstallData(L"C:\\Orvane"));
    EXPECT_EQ(system->Uninstall->Files, (PathSet{L"A.txt", L"b.txt", L"new.txt"}));
}

TEST_F(UninstallDataTest, MergeLeavesAnUnreadableFileAsItIs)
{
    // With no file to merge into, none is created: a new list holding just "x" would not describe
    // the installation.
    system->UpdateUninstallData(L"C:\\Orvane", {L"x"}, {}, {}, {});
    EXPECT_FALSE(fs::exists(DataPath()));
    TestSupport::WriteHostFile(DataPath(), "garbage {");
    system->UpdateUninstallData(L"C:\\Orvane", {L"x"}, {}, {}, {});
    // The damaged bytes stay as they were, so a failed merge does not replace them with a partial
    // list.
    EXPECT_EQ(TestSupport::ReadHostFile(DataPath()), "garbage {");
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u) << "information lines only";
}

TEST_F(UninstallDataTest, FailedWriteIsReported)
{
    ErrorLog::Clear();
    EXPECT_FALSE(system->WriteUninstallData(L"C:\\Missing folder", {L"a"}, {}));
    EXPECT_GT(ErrorLog::ErrorCount(), 0u);
}

TEST(PathSetOrder, SortsByUtf16CodeUnits)
{
    // U+1F600 is the surrogate pair D83D DE00 in UTF-16, so it sorts before U+E000 and U+FF21 even
    // though its code point is higher. With a 32-bit wchar_t, the plain wstring order would put it
    // last and this test would fail.
    const PathSet set{L"\uFF21", L"\U0001F600", L"b", L"B", L"\uE000"};
    const std::vector<std::wstring> expected{L"B", L"b", L"\U0001F600", L"\uE000", L"\uFF21"};
    EXPECT_EQ(std::vector<std::wstring>(set.begin(), set.end()), expected);
}

// Builds an installation folder surrounded by files that must survive. Each path meant to escape
// the folder has a real target outside it, so a wrong deletion shows up as a lost file and not
// just as a missing log line.
class InstalledFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CoreSystem::GetInstance();
        system->Mode = UNINSTALLER;
        ErrorLog::Clear();
        folder = root.DriveC() + "/Program Files/Orvane";
        fs::create_directories(folder + "/sub");
        for (const char* name : {"sub/a.txt", "Orvane.exe", "MyOrvane.exe.txt", "uninstall000.exe", "b.txt"})
            TestSupport::WriteHostFile(folder + "/" + name, "x");
        outside = root.DriveC() + "/outside";
        fs::create_directories(outside);
        TestSupport::WriteHostFile(outside + "/victim.txt", "keep");
        TestSupport::WriteHostFile(root.DriveC() + "/Program Files/outside.txt", "keep");
        TestSupport::WriteHostFile(root.DriveC() + "/x", "keep");
        // A directory link inside the folder: "linked\victim.txt" looks like an inner path but
        // leads outside. The next link is itself an entry of the folder, so it may be deleted
        // while its target stays.
        fs::create_directory_symlink(outside, folder + "/linked");
        fs::create_symlink(outside + "/victim.txt", folder + "/shortcut.txt");
    }

    TestSupport::PlatformRoot root;
    std::shared_ptr<CoreSystem> system;
    std::string folder, outside;
};

TEST_F(InstalledFilesTest, DeletesListedFilesInsideOnlyAndNeverFollowsLinks)
{
    TaskProgress progress;
    // The first four paths leave the folder: by "..", by drive, by root and through the directory
    // link. They account for the four errors expected below; the kept programs and "missing.txt"
    // add none.
    system->DeleteInstalledFiles(L"C:\\Program Files\\Orvane",
                                 {L"..\\outside.txt", L"C:\\x", L"\\x", L"linked\\victim.txt", L"shortcut.txt",
                                  L"sub\\a.txt", L"b.txt", L"Orvane.exe", L"MyOrvane.exe.txt", L"uninstall000.exe",
                                  L"missing.txt"},
                                 {L"sub"}, &progress);
    EXPECT_EQ(TestSupport::ReadHostFile(outside + "/victim.txt"), "keep");
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/Program Files/outside.txt"), "keep");
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/x"), "keep");
    // symlink_status looks at the link itself, while fs::exists on the path would follow it to
    // victim.txt.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/shortcut.txt"))) << "the link itself goes";
    EXPECT_FALSE(fs::exists(folder + "/sub/a.txt"));
    EXPECT_FALSE(fs::exists(folder + "/b.txt"));
    EXPECT_TRUE(fs::exists(folder + "/Orvane.exe"));
    EXPECT_TRUE(fs::exists(folder + "/MyOrvane.exe.txt")) << "any path holding Orvane.exe stays";
    EXPECT_TRUE(fs::exists(folder + "/uninstall000.exe")) << "the running uninstaller stays";
    EXPECT_TRUE(fs::is_directory(folder + "/sub")) << "folders are left";
    EXPECT_EQ(progress.GetProgress(), 1.0f);
    EXPECT_TRUE(progress.GetMessage().empty());
    EXPECT_EQ(ErrorLog::ErrorCount(), 4u) << "each path leaving the folder is logged";

    // Outside the uninstaller the uninstaller's own copy is an ordinary file.
    system->Mode = UPDATE_INSTALLER;
    // The progress pointer is optional, and null is passed here.
    system->DeleteInstalledFiles(L"C:\\Program Files\\Orvane", {L"uninstall000.exe"}, {}, nullptr);
    EXPECT_FALSE(fs::exists(folder + "/uninstall000.exe"));
}

TEST_F(InstalledFilesTest, AFileThatCannotGoIsLoggedAndTheRestStillGo)
{
    TaskProgress progress;
    system->DeleteInstalledFiles(L"C:\\Program Files\\Orvane", {}, {}, &progress);
    EXPECT_EQ(progress.GetProgress(), 1.0f) << "nothing listed: done at once";

    system->Mode = UPDATE_INSTALLER;
    // Removing the write permission marks the file read-only. POSIX itself would still allow the
    // unlink, which depends on the folder's permissions, so the refusal comes from the program's
    // own handling of such files.
    fs::permissions(folder + "/sub/a.txt", fs::perms::owner_write, fs::perm_options::remove);
    system->DeleteInstalledFiles(L"C:\\Program Files\\Orvane", {L"b.txt", L"sub\\a.txt"}, {}, &progress);
    EXPECT_FALSE(fs::exists(folder + "/b.txt"));
    EXPECT_TRUE(fs::exists(folder + "/sub/a.txt"));
    const auto records = ErrorLog::Records();
    // One failed deletion leaves two records in a fixed order: first the full path, then the bare
    // file name.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["message"], "Failed to delete -> C:\\Program Files\\Orvane\\sub\\a.txt");
    EXPECT_EQ(records[1]["message"], "Unable to remove file: a.txt");
    // Progress reaches the end even when a file could not be deleted, so 1.0 means finished and
    // not that everything went.
    EXPECT_EQ(progress.GetProgress(), 1.0f);
}
} // namespace
