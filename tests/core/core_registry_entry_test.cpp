// The product's Uninstall registry entry: the eighteen values as written, the
// key name per release, reading back, deleting, and a process without rights.
#include "support/TestSupport.h"

#include "CoreSystems/Tasks/CoreRegistry.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"
#include "System/RegistryKey.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Ends in a backslash so that a key name can be appended directly.
const std::wstring UninstallRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Runs the registry calls of CoreSystem against a platform root of the fixture's own. Tests write
// an entry through the system object, then check it by opening the key themselves, so a mistake
// shared by the writing and reading code can't hide.
class RegistryEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The object comes from GetInstance rather than from the fixture, so the fields below are
        // set again before each test in case an earlier one changed them.
        system = CoreSystem::GetInstance();
        // The installed copies' view: version and names from the stored values.
        system->Mode = UNINSTALLER;
        system->StoredVersion = L"2024.1.3";
        system->StoredCustomBuildName = L"";
        system->Product = PRO;
        system->IncludeSubversion = false;
        // Without an uninstall record, the subversion flag set above decides; one test attaches a
        // record to change that.
        system->Uninstall.reset();
        system->InstalledFolder.clear();
        // The log is reached through static calls, and tests expect a count of zero or a
        // particular last message, so it has to start empty.
        ErrorLog::Clear();
    }

    // An installation folder of the given total file size below "C:\Program Files".
    std::wstring MakeFolder(const std::string& name, std::uint64_t bytes)
    {
        // The files are created through the host path, while the returned path is the Windows form
        // of the same folder.
        const std::string host = root.DriveC() + "/Program Files/" + name;
        std::filesystem::create_directories(host + "/sub");
        // The bytes are split over two files, one in a subfolder, so a size that skips subfolders
        // comes out too small. An odd total loses nothing: 1023 becomes 511 here and 512 below.
        TestSupport::WriteHostFile(host + "/a.bin", std::string(static_cast<std::size_t>(bytes / 2), 'a'));
        TestSupport::WriteHostFile(host + "/sub/b.bin", std::string(static_cast<std::size_t>(bytes - bytes / 2), 'b'));
        return ToWide("C:\\Program Files\\" + name);
    }

    // Gives a null pointer when the key can't be opened, which tests use to check that a key is
    // absent.
    std::shared_ptr<RegistryKey> OpenKey(const std::wstring& name)
    {
        return RegistryKey::Open(HkeyLocalMachine, UninstallRoot + name, RegistryAllAccess64);
    }

    TestSupport::PlatformRoot root;
    std::shared_ptr<CoreSystem> system;
};

// The marker set before reading keeps a value that was never read apart from one stored as empty
// text, such as HelpLink.
std::wstring Text(RegistryKey& key, const wchar_t* name)
{
    std::wstring value = L"<missing>";
    key.ReadString(name, value);
    return value;
}

// Starts from a number no test expects, because 0 is a valid result for EstimatedSize.
std::uint32_t Number(RegistryKey& key, const wchar_t* name)
{
    std::uint32_t value = 0xFFFFFFFF;
    key.ReadDWORD(name, value);
    return value;
}

TEST_F(RegistryEntry, WritesTheEighteenValues)
{
    const std::wstring folder = MakeFolder("Orvane 2024", 5000000);
    ASSERT_TRUE(system->WriteRegistryEntry(folder, false)) << ErrorLog::LastError();
    // The key name carries the short year, 24, while the display name and version values keep
    // 2024.
    const std::shared_ptr<RegistryKey> key = OpenKey(L"Orvane_24");
    ASSERT_TRUE(key);
    const std::wstring F = L"C:\\Program Files\\Orvane 2024";
    // The paths to programs are stored in quotes because the folder contains spaces;
    // InstallLocation below is stored without them.
    EXPECT_EQ(Text(*key, L"DisplayIcon"), L"\"" + F + L"\\Orvane.exe\"");
    EXPECT_EQ(Text(*key, L"DisplayName"), L"Orvane 2024");
    EXPECT_EQ(Text(*key, L"DisplayVersion"), L"2024.1.3");
    // The size is in units of 1024 bytes, rounded down: 5000000 / 1024 is 4882.8, stored as 4882.
    EXPECT_EQ(Number(*key, L"EstimatedSize"), 4882u);
    EXPECT_EQ(Text(*key, L"HelpLink"), L"");
    EXPECT_EQ(Text(*key, L"InstallDate"), ToWide(GetDateStamp()));
    EXPECT_EQ(Text(*key, L"InstallDate").size(), 8u);
    EXPECT_EQ(Text(*key, L"UninstallString"), L"\"" + F + L"\\uninstall000.exe\"");
    EXPECT_EQ(Number(*key, L"NoModify"), 1u);
    EXPECT_EQ(Number(*key, L"NoRepair"), 1u);
    EXPECT_EQ(Number(*key, L"MajorVersion"), 2024u);
    EXPECT_EQ(Number(*key, L"MinorVersion"), 1u);
    EXPECT_EQ(Text(*key, L"Publisher"), L"Halvor B.V.");
    EXPECT_EQ(Text(*key, L"InstallLocation"), F + L"\\");
    EXPECT_EQ(Text(*key, L"URLInfoAbout"), L"https://www.halvor.test");
    EXPECT_EQ(Text(*key, L"URLUpdateInfo"), L"https://www.halvor.test");
    // The version numbers are stored under two pairs of names, and both pairs have to agree.
    EXPECT_EQ(Number(*key, L"VersionMajor"), 2024u);
    EXPECT_EQ(Number(*key, L"VersionMinor"), 1u);
    // The same command as UninstallString, with the switch placed after the closing quote.
    EXPECT_EQ(Text(*key, L"QuietUninstallString"), L"\"" + F + L"\\uninstall000.exe\" -s");
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

TEST_F(RegistryEntry, KeyNameAndDisplayNameFollowTheRelease)
{
    struct Case
    {
        ProductType Product;
        const wchar_t* Custom;
        bool Subversion;
        const wchar_t* Key;
        const wchar_t* DisplayName;
    };
    // Key names join their parts with underscores, display names with spaces. The subversion flag
    // extends 24 to 24.1.3 in the key and 2024 to 2024.1.3 in the name. PRO adds no word to
    // either, while STUDENT does.
    const Case cases[] = {
        {PRO, L"", false, L"Orvane_24", L"Orvane 2024"},
        {PRO, L"", true, L"Orvane_24.1.3", L"Orvane 2024.1.3"},
        {STUDENT, L"", true, L"Orvane_24.1.3_Student", L"Orvane 2024.1.3 Student"},
        {STUDENT, L"Beta", false, L"Orvane_24_Student_Beta", L"Orvane 2024 Student Beta"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToNarrow(c.Key));
        // Product and build name are set before writing because the key name is built from them;
        // the subversion flag is passed as an argument instead.
        system->Product = c.Product;
        system->StoredCustomBuildName = c.Custom;
        // One byte short of 1024, so the rounded-down size expected below is 0.
        const std::wstring folder = MakeFolder("Orvane " + ToNarrow(c.Key), 1023);
        ASSERT_TRUE(system->WriteRegistryEntry(folder + L"\\", c.Subversion));
        const std::shared_ptr<RegistryKey> key = OpenKey(c.Key);
        ASSERT_TRUE(key);
        EXPECT_EQ(Text(*key, L"DisplayName"), c.DisplayName);
        EXPECT_EQ(Number(*key, L"EstimatedSize"), 0u);
        // A folder given with its backslash still gets exactly one.
        EXPECT_EQ(Text(*key, L"InstallLocation"), folder + L"\\");
        EXPECT_EQ(Text(*key, L"UninstallString"), L"\"" + folder + L"\\uninstall000.exe\"");
    }
}

TEST_F(RegistryEntry, ReadingFindsTheInstalledFolderOfTheKeyTheInstallationWrote)
{
    const std::wstring folder = MakeFolder("Orvane 2024.1.3", 10);
    ASSERT_TRUE(system->WriteRegistryEntry(folder, true));

    // The installed copy knows the subversion flag only from uninstall000.dat.
    EXPECT_FALSE(system->HasRegistryEntry());
    auto data = std::make_shared<UninstallData>();
    data->IncludeSubversion = true;
    data->Product = PRO;
    system->Uninstall = data;
    EXPECT_TRUE(system->HasRegistryEntry());
    EXPECT_EQ(system->GetInstalledFolder(), folder + L"\\");

    // Values missing from the key leave the record's fields as they were.
    RegEntries entries;
    // Differs from the publisher the installation wrote, so finding it afterwards shows the field
    // was not touched.
    entries.Publisher = L"kept";
    const std::wstring name = L"Orvane_24.1.3";
    {
        Platform::RegistryKeyHandle raw = nullptr;
        ASSERT_EQ(Platform::RegistryOpenKey(Platform::RegistryRoot::LocalMachine, UninstallRoot + name,
                                            RegistryAllAccess64, raw),
                  0u);
        // One value is removed from the key through the platform layer, leaving the key itself and
        // its other values in place.
        Platform::RegistryDeleteValue(raw, L"Publisher");
        Platform::RegistryDeleteValue(raw, L"VersionMinor");
        Platform::RegistryCloseKey(raw);
    }
    ASSERT_TRUE(CoreRegistry::GetInstance()->ReadEntries(&name, &entries));
    EXPECT_EQ(entries.Publisher, L"kept");
    // Still 1, since only VersionMinor was deleted and the separate MinorVersion value remains.
    EXPECT_EQ(entries.MinorVersion, 1u);
    EXPECT_EQ(entries.DisplayVersion, L"2024.1.3");
}

TEST_F(RegistryEntry, AnUnreadableInstallLocationFallsBackToTheExecutablesFolder)
{
    const std::wstring name = L"Orvane_24";
    RegEntries entries;
    entries.DisplayName = L"Orvane 2024";
    // Written directly from a record with just a display name, so the key exists but holds no
    // usable install location.
    ASSERT_TRUE(CoreRegistry::GetInstance()->WriteEntries(1, &name, &entries));
    ASSERT_TRUE(system->HasRegistryEntry());
    // Scripts and files must never be placed below the drive's root.
    EXPECT_EQ(system->GetInstalledFolder(), system->GetModuleDir());
    // Two empty texts would also pass the comparison above, so the fallback folder is checked to
    // be a real one.
    EXPECT_FALSE(system->GetModuleDir().empty());
}

TEST_F(RegistryEntry, DeletingRemovesTheTreeAndReportsAMissingKey)
{
    const std::wstring folder = MakeFolder("Orvane 2024", 10);
    ASSERT_TRUE(system->WriteRegistryEntry(folder, false));
    Platform::RegistryKeyHandle child = nullptr;
    // A subkey makes this a real tree: the plain Windows call for deleting a key refuses one that
    // still has subkeys.
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::RegistryRoot::LocalMachine, UninstallRoot + L"Orvane_24\\Sub",
                                          RegistryAllAccess64, child),
              0u);
    Platform::RegistryCloseKey(child);

    system->DeleteRegistryEntry(false);
    EXPECT_FALSE(OpenKey(L"Orvane_24"));
    // A clean log at this point proves that the message checked below comes from the second
    // deletion.
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);

    system->DeleteRegistryEntry(false);
    EXPECT_EQ(ErrorLog::LastError(), "Unable to delete Orvane from Registry.");
}

TEST_F(RegistryEntry, VersionWithoutTwoPartsWritesNothing)
{
    system->StoredVersion = L"";
    EXPECT_FALSE(system->WriteRegistryEntry(MakeFolder("Orvane x", 10), false));
    EXPECT_EQ(ErrorLog::LastError(), "Unable to parse version from GetVersionNumber function.");
    // With no version to add, the key name would be just the prefix, so this is where a stray
    // entry would appear.
    EXPECT_FALSE(OpenKey(L"Orvane_"));
}

TEST_F(RegistryEntry, AValueThatDoesNotReachTheStoreFailsTheEntry)
{
    // A registry text is UTF-16: a folder name holding a lone surrogate (the
    // file system shows it as U+FFFD) cannot be stored as given, and the entry
    // must not count as written.
    MakeFolder("Orvane \xEF\xBF\xBD", 10);
    const std::wstring folder = L"C:\\Program Files\\Orvane \xD800";
    EXPECT_FALSE(system->WriteRegistryEntry(folder, false));
    EXPECT_EQ(ErrorLog::LastError(), "Failed to write every value of the registry entry!");
}

TEST_F(RegistryEntry, WithoutAdministratorRightsNothingIsWrittenOrFound)
{
    const std::wstring folder = MakeFolder("Orvane 2024", 10);
    // Written while rights are still present, so the later lookup fails for lack of rights and not
    // because the entry is absent.
    ASSERT_TRUE(system->WriteRegistryEntry(folder, false));
    root.Configure({}, false);
    EXPECT_FALSE(system->HasRegistryEntry());
    EXPECT_EQ(system->GetInstalledFolder(), system->GetModuleDir());
    // Asking for the subversion gives a key name not yet in the store, so the call has to create a
    // key and fails there.
    EXPECT_FALSE(system->WriteRegistryEntry(folder, true));
    EXPECT_EQ(ErrorLog::LastError(), "Failed to create key in registry!");
}
TEST_F(RegistryEntry, ADamagedStoreIsNeitherReadNorOverwritten)
{
    const std::string store = Platform::RegistryStoreFile(Platform::RegistryRoot::LocalMachine);
    // Nothing has been written to the registry in this test, so the store's folder may not exist
    // yet.
    std::filesystem::create_directories(std::filesystem::path(store).parent_path());
    TestSupport::WriteHostFile(store, "{\"not\": a registry");
    EXPECT_FALSE(system->HasRegistryEntry());
    EXPECT_EQ(system->GetInstalledFolder(), system->GetModuleDir());
    EXPECT_FALSE(system->WriteRegistryEntry(MakeFolder("Orvane 2024", 10), false));
    // The whole text is compared, since a failed write must leave the damaged file exactly as it
    // was found.
    EXPECT_EQ(TestSupport::ReadHostFile(store), "{\"not\": a registry");
}
} // namespace
