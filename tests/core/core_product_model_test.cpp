// The product model of the installed copies, which take their version and
// custom build name from stored values, and the product-line words and tags.
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

namespace
{
// Words and tags are two separate mappings that don't mirror each other: VIEWER gives "Viewer",
// yet the text "viewer" parses to NONE.
TEST(ProductLine, WordsAndTags)
{
    // Values are held as integers so the table can include 7 and -2, which the test expects to
    // give an empty word like NONE.
    const std::pair<std::int32_t, const char*> words[] = {{PRO, "Pro"},     {STANDARD, "Standard"}, {TRIAL, "Trial"},
                                                          {COMMERCIAL, ""}, {STUDENT, "Student"},   {VIEWER, "Viewer"},
                                                          {NONE, ""},       {7, ""},                {-2, ""}};
    for (const auto& [value, word] : words)
        EXPECT_EQ(ProductTypeWord(static_cast<ProductType>(value)), word) << value;

    // Matching ignores case and accepts a product word inside longer text. Where two product words
    // occur, the rows fix the winner: "pro standard" gives PRO, "Student Pro" gives STUDENT.
    const std::pair<const char*, ProductType> tags[] = {{"", NONE},           {"Orvane Pro", PRO},
                                                        {"STANDARD", STANDARD}, {"pro standard", PRO},
                                                        {"Student Pro", STUDENT}, {"trial", TRIAL},
                                                        {"viewer", NONE},       {"commercial", NONE}};
    for (const auto& [text, tag] : tags)
        EXPECT_EQ(ParseProductTag(text), tag) << text;
}

// GoogleTest builds a new fixture for each test, so the fields one test changes on its own
// CoreSystem don't reach the next.
class StoredRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system.Mode = UNINSTALLER;
        system.Product = PRO;
    }
    TestSupport::PlatformRoot root;
    CoreSystem system;
};

TEST_F(StoredRelease, VersionTextFromTheStoredVersion)
{
    struct Case
    {
        const wchar_t* Stored;
        const wchar_t* Major;
        const wchar_t* Patch;
        const wchar_t* MajorMinorPatch;
        const wchar_t* All;
    };
    // Parts that are absent become "0", but a part that is present and empty stays empty:
    // "2024.0." gives "2024.0..0". A two-digit year is widened, 24 to 2024. A non-numeric major is
    // dropped with its dot, so "beta.2" gives "2.0.0", and an empty text is not padded at all.
    const Case cases[] = {
        {L"2024.1.3", L"2024", L"3", L"2024.1.3", L"2024.1.3.0"},
        {L"24.1.3.7", L"2024", L"3", L"2024.1.3", L"2024.1.3.7"},
        {L"2024.0.", L"2024", L"", L"2024.0.", L"2024.0..0"},
        {L"2024", L"2024", L"0", L"2024.0.0", L"2024.0.0.0"},
        {L"beta.2", L"", L"0", L"2.0", L"2.0.0"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToNarrow(c.Stored));
        // The same object serves all rows, so the getters have to follow the current stored text.
        system.StoredVersion = c.Stored;
        EXPECT_EQ(system.GetVersionText(VersionParts::Major), c.Major);
        EXPECT_EQ(system.GetVersionText(VersionParts::Patch), c.Patch);
        EXPECT_EQ(system.GetVersionText(VersionParts::MajorMinorPatch), c.MajorMinorPatch);
        EXPECT_EQ(system.GetVersionText(VersionParts::All), c.All);
    }
}

TEST_F(StoredRelease, CustomBuildNameAndFolders)
{
    system.StoredVersion = L"2024.1.3";
    system.StoredCustomBuildName = L"beta 3";
    // The installed copies return the stored name unchanged, pretty or not.
    EXPECT_EQ(system.GetCustomBuildName(true), L"beta 3");
    EXPECT_EQ(system.GetDisplayName({.WithMinor = true, .WithCustomBuildName = true}), L"Orvane 2024.1 beta 3");

    system.IncludeSubversion = true;
    system.Product = STUDENT;
    // The subversion flag brings in the patch, and the product word stands between version and
    // build name.
    EXPECT_EQ(system.GetDefaultInstallFolder(), L"C:\\Program Files\\Orvane 2024.1.3 Student beta 3");
    EXPECT_EQ(system.GetInstallFolder(), system.GetDefaultInstallFolder());
    system.ExecutableFolder = L"C:\\Program Files\\Orvane 2024";
    EXPECT_EQ(system.GetInstallFolder(), L"C:\\Program Files\\Orvane 2024");
    // An empty folder is no choice: the executable's folder still wins, as it won over the default
    // above. Only the non-empty folder set next replaces it.
    system.SetInstallFolder(L"");
    EXPECT_EQ(system.GetInstallFolder(), L"C:\\Program Files\\Orvane 2024");
    system.SetInstallFolder(L"D:\\Apps\\Orvane");
    EXPECT_EQ(system.GetInstallFolder(), L"D:\\Apps\\Orvane");

    // One backslash between the user's temporary folder and the working folder.
    const std::wstring temp = system.GetTempFolder();
    const std::wstring tail = L"\\AppData\\Local\\Temp\\OrvaneInstallerData";
    // Without this stop, a shorter text would wrap the unsigned subtraction below and substr would
    // throw.
    ASSERT_GT(temp.size(), tail.size());
    EXPECT_EQ(temp.substr(temp.size() - tail.size()), tail);
}
} // namespace
