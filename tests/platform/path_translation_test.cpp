/*
 * Checks path translation in both directions: drive letters, separators, dot components, and names
 * matched without case against what is on disk. The first tests compare single translations with
 * fixed answers. The later ones look a path up, change the folders directly on the host, and look
 * up again, so an answer taken from an outdated folder listing shows as a wrong path.
 */
#include "support/TestSupport.h"

#include "Platform/FolderListingCache.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using TestSupport::PlatformRootTest;

class PathTranslation : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        // The mixed case matters: lookups in other spellings must come back with exactly these
        // names.
        fs::create_directories(root.DriveC() + "/Program Files/Orvane 2024/Various");
        TestSupport::WriteHostFile(root.DriveC() + "/Program Files/Orvane 2024/Orvane.exe", "x");
    }
};

TEST_F(PathTranslation, ResolvesWindowsPathsCaseInsensitively)
{
    const std::string c = root.DriveC();
    struct Case
    {
        const wchar_t* windows;
        std::string host;
    };
    // A component with no match on disk keeps the caller's spelling, as a, b and c do here. In the
    // row with four "..", the first two cancel b and a, and the other two find nothing left to
    // remove, so x lands directly below the drive's root. A path that starts with a single slash
    // or backslash counts from the host root, like Z:.
    const Case cases[] = {
        {L"C:\\Program Files\\Orvane 2024\\Orvane.exe", c + "/Program Files/Orvane 2024/Orvane.exe"},
        // Command-line paths arrive lower-cased.
        {L"c:\\program files\\orvane 2024\\orvane.exe", c + "/Program Files/Orvane 2024/Orvane.exe"},
        {L"C:/PROGRAM FILES/orvane 2024/various", c + "/Program Files/Orvane 2024/Various"},
        // New names keep their case below an existing folder found by folding.
        {L"c:\\program files\\orvane 2024\\New Folder\\A.txt", c + "/Program Files/Orvane 2024/New Folder/A.txt"},
        {L"C:\\a\\\\b\\.\\c", c + "/a/b/c"},
        {L"C:\\a\\b\\..\\..\\..\\..\\x", c + "/x"}, // never above the drive's root
        {L"C:", c},
        {L"C:\\", c},
        {L"\\\\?\\C:\\Program Files", c + "/Program Files"},
        {L"Z:\\etc\\hostname", "/etc/hostname"},
        {L"/etc/hostname", "/etc/hostname"},
        {L"\\etc\\hostname", "/etc/hostname"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(Platform::WideToUtf8(item.windows));
        EXPECT_EQ(Platform::ToHostPath(item.windows), item.host);
    }
}

TEST_F(PathTranslation, UnmappedDrivesAndNetworkPathsHaveNoHostForm)
{
    for (const wchar_t* path : {L"Q:\\x", L"\\\\server\\share\\x", L""})
    {
        // Reset before the call, so the 3 has to come from this pass and cannot be left over from
        // the one before.
        Platform::SetLastError(0);
        EXPECT_TRUE(Platform::ToHostPath(path).empty());
        EXPECT_EQ(Platform::GetLastError(), 3u);
    }
}

TEST_F(PathTranslation, HostPathsGetTheirDriveForm)
{
    EXPECT_EQ(Platform::ToWindowsPath(root.DriveC() + "/Program Files/x.exe"), L"C:\\Program Files\\x.exe");
    EXPECT_EQ(Platform::ToWindowsPath(root.DriveC()), L"C:\\");
    // A sibling whose name only starts like the root is not on C:.
    std::wstring sibling = L"Z:" + Platform::Utf8ToWide(root.DriveC()) + L"2\\x";
    std::replace(sibling.begin(), sibling.end(), L'/', L'\\');
    // With a root of /t/drive_c, the path /t/drive_c2/x must become Z:\t\drive_c2\x. A comparison
    // that did not stop at a separator would place it on C:.
    EXPECT_EQ(Platform::ToWindowsPath(root.DriveC() + "2/x"), sibling);
    EXPECT_EQ(Platform::ToWindowsPath("/usr//bin/../lib"), L"Z:\\usr\\lib");
    EXPECT_EQ(Platform::ToWindowsPath("/"), L"Z:\\");
}

TEST_F(PathTranslation, RoundTripsThroughBothForms)
{
    const std::string host = root.DriveC() + "/Program Files/Orvane 2024/Orvane.exe";
    EXPECT_EQ(Platform::ToHostPath(Platform::ToWindowsPath(host)), host);
}

TEST(PathTranslationNames, FoldsBeyondAscii)
{
    EXPECT_TRUE(Platform::NamesEqualIgnoringCase(L"\u00C9T\u00C9", L"\u00E9t\u00E9"));
    EXPECT_TRUE(Platform::NamesEqualIgnoringCase(L"\u0416\u0100", L"\u0436\u0101"));
    EXPECT_FALSE(Platform::NamesEqualIgnoringCase(L"a", L"b"));
    // U+00D7 and U+00F7 lie 0x20 apart, just like the Latin-1 capitals and their small letters
    // around them, so folding that whole range by adding 0x20 would wrongly join them.
    EXPECT_FALSE(Platform::NamesEqualIgnoringCase(L"\u00D7", L"\u00F7")); // the sign pair is no case pair
}

// Lookups keep folder listings between calls; every change made past the layer,
// here or by another process, must show in the next lookup.
TEST_F(PathTranslation, KeptListingsFollowChangesMadeOutsideTheLayer)
{
    const std::string c = root.DriveC();
    struct Case
    {
        const char* name;
        const wchar_t* warm; // a lookup that lists (and keeps) the folders involved
        // A plain function pointer, so the lambdas below capture nothing and get the drive's host
        // path as their argument.
        void (*change)(const std::string& c);
        const wchar_t* lookup;
        std::string expected; // relative to C:
    };
    // Where the changed folder holds no match, the expected result carries the lookup's own
    // spelling: after Config.ini becomes Settings.ini, looking up CONFIG.INI must give CONFIG.INI,
    // while an outdated listing would still give Config.ini. The rows that begin by finding
    // nothing test the reverse, that a failed match is not remembered either.
    const Case cases[] = {
        {"renamed file", L"C:\\Data\\config.ini",
         [](const std::string& drive) { fs::rename(drive + "/Data/Config.ini", drive + "/Data/Settings.ini"); },
         L"C:\\data\\CONFIG.INI", "/Data/CONFIG.INI"},
        {"file renamed in", L"C:\\Data\\settings.ini",
         [](const std::string& drive) { fs::rename(drive + "/Data/Config.ini", drive + "/Data/Settings.ini"); },
         L"C:\\Data\\settings.ini", "/Data/Settings.ini"},
        {"deleted and made again in other case", L"C:\\Data\\config.ini",
         [](const std::string& drive) {
             // The folder has one entry before and after, so the number of entries gives no hint
             // of the change.
             fs::remove(drive + "/Data/Config.ini");
             TestSupport::WriteHostFile(drive + "/Data/CONFIG.INI", "new");
         },
         L"C:\\Data\\config.ini", "/Data/CONFIG.INI"},
        {"made where a lookup found nothing", L"C:\\Data\\new.txt",
         [](const std::string& drive) { TestSupport::WriteHostFile(drive + "/Data/NEW.TXT", "x"); },
         L"C:\\Data\\new.txt", "/Data/NEW.TXT"},
        {"made by another process", L"C:\\Data\\new.txt",
         [](const std::string& drive) { ASSERT_EQ(std::system(("touch '" + drive + "/Data/NEW.TXT'").c_str()), 0); },
         L"C:\\Data\\new.txt", "/Data/NEW.TXT"},
        {"folder replaced by one in other case", L"C:\\data\\config.ini",
         [](const std::string& drive) {
             // Folder and file both change their case, so the listing of the drive's root has to
             // be renewed as well as the folder's own.
             fs::remove_all(drive + "/Data");
             fs::create_directories(drive + "/DATA");
             TestSupport::WriteHostFile(drive + "/DATA/config.INI", "x");
         },
         L"C:\\data\\Config.ini", "/DATA/config.INI"},
        {"folder moved away and another put at its path", L"C:\\Data\\config.ini",
         [](const std::string& drive) {
             // The path text stays the same but now names a different directory. A listing tied to
             // the path alone would still answer with Config.ini.
             fs::rename(drive + "/Data", drive + "/Old");
             fs::create_directories(drive + "/Data");
             TestSupport::WriteHostFile(drive + "/Data/CONFIG.ini", "x");
         },
         L"C:\\Data\\config.ini", "/Data/CONFIG.ini"},
        {"moved folder keeps its names", L"C:\\Data\\config.ini",
         [](const std::string& drive) { fs::rename(drive + "/Data", drive + "/Moved"); }, L"C:\\Moved\\CONFIG.ini",
         "/Moved/Config.ini"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        // The cases share one drive. A DATA or Data folder left by an earlier case could match the
        // next lookup, so each case starts with nothing but Data/Config.ini.
        fs::remove_all(c + "/Data");
        fs::remove_all(c + "/DATA");
        fs::remove_all(c + "/Old");
        fs::remove_all(c + "/Moved");
        fs::create_directories(c + "/Data");
        TestSupport::WriteHostFile(c + "/Data/Config.ini", "old");
        // The result is not needed; the call is here to have the folders listed before they
        // change.
        Platform::ToHostPath(item.warm);
        item.change(c);
        EXPECT_EQ(Platform::ToHostPath(item.lookup), c + item.expected);
    }
}

TEST_F(PathTranslation, NamesDifferingOnlyInCaseResolveAsAFreshListingDoes)
{
    const std::string c = root.DriveC();
    fs::create_directories(c + "/Data");
    TestSupport::WriteHostFile(c + "/Data/Config.ini", "a");
    ASSERT_EQ(Platform::ToHostPath(L"C:\\Data\\config.ini"), c + "/Data/Config.ini");
    // Now two names match config.Ini and neither matches exactly. Which one wins is left open; the
    // kept listing and a fresh one just have to agree.
    TestSupport::WriteHostFile(c + "/Data/CONFIG.INI", "b");
    const std::string kept = Platform::ToHostPath(L"C:\\Data\\config.Ini");
    Platform::ForgetCachedFolderListings();
    EXPECT_EQ(kept, Platform::ToHostPath(L"C:\\Data\\config.Ini"));
    // With one of the two gone, the lookup must settle on the name that remains.
    fs::remove(c + "/Data/Config.ini");
    EXPECT_EQ(Platform::ToHostPath(L"C:\\Data\\config.Ini"), c + "/Data/CONFIG.INI");
}
