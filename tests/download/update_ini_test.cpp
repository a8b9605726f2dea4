// update.ini: golden bytes of the file as written, rewritten and shrunk.
#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "support/TestSupport.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Compares update.ini byte for byte with text put together from Header and Section. SetUp writes a
// file with two pending updates, and the tests then change it through the engine and read it back.
// The infos built here hold only a name, a version and a destination file, so the expected
// progress, status and destdir are not set by the test. UpdateUpdateIni works on a section already
// in the file, so WriteUpdateIni has to run first.
std::shared_ptr<CrcInfo> Update(const wchar_t* name, std::int32_t major, std::int32_t minor, std::int32_t patch)
{
    auto info = std::make_shared<CrcInfo>();
    info->name = name;
    info->version.major = major;
    info->version.minor = minor;
    info->version.patch = patch;
    info->destinationFile = L"pro";
    return info;
}

const std::string Header = "[general]\r\nerror = none\r\n";

// Ends without a line break, because the file has none after its last section; the tests add the
// blank line between sections. Major 24 and minor 0 are fixed, so only 24.0.x versions fit.
std::string Section(const std::string& version, const std::string& name, const std::string& progress,
                    const std::string& status, const std::string& patch, const char* error = nullptr)
{
    std::string text = "[pro_" + version + "]\r\nname = " + name +
                       "\r\ndestdir = C:\\ProgramData\\OrvaneUpdater\\" + version + "\\\r\ndestfile = pro\r\nprogress = " +
                       progress + "\r\nstatus = " + status + "\r\nversionmajor = 24\r\nversionminor = 0\r\nversionpatch = " +
                       patch;
    // A null error leaves the key out, as in a newly created file; an empty one gives the key with
    // no value, as after a progress write.
    if (error)
        text += std::string("\r\nerror = ") + error;
    return text;
}

class UpdateIniTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override
    {
        // ErrorLog and CoreSystem outlive a test, and tests below switch the product, so each one
        // starts from pro again.
        ErrorLog::Clear();
        CoreSystem::GetInstance()->ProductArgument = "pro";
        updates = {{"Orvane_24_0_2", Update(L"Orvane_24_0_2", 24, 0, 2)},
                   {"Orvane_24_0_3", Update(L"Orvane_24_0_3", 24, 0, 3)}};
        ASSERT_TRUE(engine->WriteUpdateIni(updates));
    }
    std::string File() const { return TestSupport::ReadHostFile(root.HostPath("C:\\ProgramData\\OrvaneUpdater\\pro\\update.ini")); }

    std::shared_ptr<CoreDownload> engine = std::make_shared<CoreDownload>();
    UpdateMap updates;
};

TEST_F(UpdateIniTest, CreatedWithEveryUpdatePending)
{
    EXPECT_EQ(File(), Header + "pro = pro_24.0.2,pro_24.0.3\r\n\r\n" +
                          Section("24.0.2", "Orvane_24_0_2", "0.000000", "pending", "2") + "\r\n\r\n" +
                          Section("24.0.3", "Orvane_24_0_3", "0.000000", "pending", "3"));
}

TEST_F(UpdateIniTest, ProgressWriteAppendsTheErrorKeyAndRemovalShrinksTheList)
{
    auto& second = updates.at("Orvane_24_0_3");
    second->status = CRC_INFO_DOWNLOADING;
    second->progress = 0.5f;
    ASSERT_TRUE(engine->UpdateUpdateIni(second, false));
    const std::string second50 = Section("24.0.3", "Orvane_24_0_3", "0.500000", "downloading", "3", "");
    EXPECT_EQ(File(), Header + "pro = pro_24.0.2,pro_24.0.3\r\n\r\n" +
                          Section("24.0.2", "Orvane_24_0_2", "0.000000", "pending", "2") + "\r\n\r\n" + second50);

    ASSERT_TRUE(engine->UpdateUpdateIni(updates.at("Orvane_24_0_2"), true));
    EXPECT_EQ(File(), Header + "pro = pro_24.0.3\r\n\r\n" + second50);

    // A second removal finds no section and leaves the file as it is.
    const std::string before = File();
    EXPECT_FALSE(engine->UpdateUpdateIni(updates.at("Orvane_24_0_2"), true));
    EXPECT_EQ(ErrorLog::LastError(), "Update.ini header not found! Unable to remove. pro_24.0.2");
    EXPECT_EQ(File(), before);

    ASSERT_TRUE(engine->UpdateUpdateIni(second, true));
    // With the last update gone the file stays, holding an empty list and no blank line after it.
    EXPECT_EQ(File(), Header + "pro = ");
}

// Three refusals, each with its own message: a version without a section, a null info, and a
// product that has no update.ini.
TEST_F(UpdateIniTest, RewritesThatCannotApplyChangeNothing)
{
    const std::string before = File();
    EXPECT_FALSE(engine->UpdateUpdateIni(Update(L"Orvane_24_0_9", 24, 0, 9), false));
    EXPECT_EQ(ErrorLog::LastError(), "Update.ini header not found! Unable to update. pro_24.0.9");
    EXPECT_FALSE(engine->UpdateUpdateIni(nullptr, false));
    EXPECT_EQ(ErrorLog::LastError(), "CrcInfo is empty, unable to export!");
    EXPECT_EQ(File(), before);

    CoreSystem::GetInstance()->ProductArgument = "other";
    EXPECT_FALSE(engine->UpdateUpdateIni(updates.at("Orvane_24_0_2"), false));
    EXPECT_EQ(ErrorLog::LastError(), "No update.ini found in C:\\ProgramData\\OrvaneUpdater\\");
}

// Sections are keyed by product and version, not by name. A and B both map to pro_24.0.2, so the
// list holds it twice while the one section ends up with B, the later name. The 24.0.3 section
// from SetUp is gone, since WriteUpdateIni replaces the file.
TEST_F(UpdateIniTest, SameVersionUnderTwoNamesSharesOneSection)
{
    UpdateMap twins = {{"A", Update(L"A", 24, 0, 2)}, {"B", Update(L"B", 24, 0, 2)}};
    ASSERT_TRUE(engine->WriteUpdateIni(twins));
    EXPECT_EQ(File(), Header + "pro = pro_24.0.2,pro_24.0.2\r\n\r\n" + Section("24.0.2", "B", "0.000000", "pending", "2"));
}

TEST_F(UpdateIniTest, ProductThatWouldLeaveTheUpdaterFolderIsRefused)
{
    CoreSystem::GetInstance()->ProductArgument = "..\\..\\Windows";
    EXPECT_FALSE(engine->WriteUpdateIni(updates));
    EXPECT_FALSE(std::filesystem::exists(root.HostPath("C:\\Windows\\update.ini")));
}

TEST_F(UpdateIniTest, StoreProgressWithoutADownloadTouchesNothing)
{
    const std::string before = File();
    engine->StoreProgress();
    EXPECT_EQ(File(), before);
}

// The search goes down through nested folders, here a\b\c, and compares names with case, so
// Update.ini and update.INI stay. The pro file that must also go was written by SetUp.
TEST_F(UpdateIniTest, DeleteTakesEveryUpdateIniButOnlyThatExactName)
{
    const std::string updater = "C:\\ProgramData\\OrvaneUpdater\\";
    for (const char* folder : {"a\\b\\c", "upper", "ext"})
        std::filesystem::create_directories(root.HostPath(updater + folder));
    TestSupport::WriteHostFile(root.HostPath(updater + "a\\b\\c\\update.ini"), "x");
    TestSupport::WriteHostFile(root.HostPath(updater + "upper\\Update.ini"), "x");
    TestSupport::WriteHostFile(root.HostPath(updater + "ext\\update.INI"), "x");
    TestSupport::WriteHostFile(root.HostPath(updater + "ext\\status.ini"), "x");
    engine->DeleteUpdateIniFiles();
    EXPECT_FALSE(std::filesystem::exists(root.HostPath(updater + "pro\\update.ini")));
    EXPECT_FALSE(std::filesystem::exists(root.HostPath(updater + "a\\b\\c\\update.ini")));
    EXPECT_TRUE(std::filesystem::exists(root.HostPath(updater + "upper\\Update.ini")));
    EXPECT_TRUE(std::filesystem::exists(root.HostPath(updater + "ext\\update.INI")));
    EXPECT_TRUE(std::filesystem::exists(root.HostPath(updater + "ext\\status.ini")));
}
} // namespace
