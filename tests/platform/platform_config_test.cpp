/*
 * Checks how the platform settings are read from their file: defaults, valid values of several
 * kinds, malformed values, drive letters, and reloading while other threads read. PlatformRoot
 * takes section, key and value entries, and the static getters of PlatformConfig then give the
 * result. Those settings belong to the whole process, so a test has to put its own in place before
 * it calls a getter.
 */
#include "support/TestSupport.h"

#include "Platform/PlatformConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using Platform::PlatformConfig;
using TestSupport::ConfigEntry;
using TestSupport::PlatformRoot;

TEST(PlatformConfig, DefaultsWithoutAFile)
{
    PlatformRoot root;
    ::setenv("ORVANE_PLATFORM", (root.Root() + "/missing.ini").c_str(), 1);
    // Must follow the change of ORVANE_PLATFORM and precede the getters, so that they answer for
    // the absent file.
    PlatformConfig::Reload();
    EXPECT_FALSE(PlatformConfig::AdministratorOverride().has_value());
    EXPECT_FALSE(PlatformConfig::Offline());
    EXPECT_EQ(PlatformConfig::ElevationHelper(), "pkexec");
    EXPECT_DOUBLE_EQ(PlatformConfig::TimeScale(), 1.0);
    const auto version = PlatformConfig::WindowsVersion();
    EXPECT_EQ(version.Major, 10u);
    EXPECT_EQ(version.Build, 19045u);
    EXPECT_EQ(PlatformConfig::DriveRoot(L'Z'), "/");
    // Root keeps its C: drive in the system's state folder.
    if (::geteuid() == 0)
    {
        EXPECT_EQ(PlatformConfig::DriveRoot(L'C'), "/var/lib/orvane/drive_c");
    }
    EXPECT_FALSE(PlatformConfig::FolderPickerAnswer().has_value());
    // Stays empty although the variable names a path, because there was no file to read.
    EXPECT_TRUE(PlatformConfig::SourceFile().empty());
}

TEST(PlatformConfig, ReadsEveryKindOfSetting)
{
    PlatformRoot root({{"system", "windows_version", "10.0.17763"},
                       {"System", "Elevation_Helper", "/usr/local/bin/grant"},
                       {"system", "time_scale", "0.01"},
                       {"http", "ca_file", "/tmp/ca.pem"},
                       {"hosts", "Storage.Example.TEST:443", "127.0.0.1:8443"},
                       {"hosts", "bad-entry", "127.0.0.1:1"},
                       {"pickers", "folder", "C:\\Chosen"},
                       {"pickers", "file", ""},
                       {"drives", "d", "/srv/d/"}},
                      false);
    // This is the false passed to PlatformRoot after the entries.
    EXPECT_EQ(PlatformConfig::AdministratorOverride(), std::optional<bool>(false));
    EXPECT_TRUE(PlatformConfig::Offline());
    EXPECT_EQ(PlatformConfig::WindowsVersion().Build, 17763u);
    // The entry was written as System and Elevation_Helper, so section and key names are matched
    // without regard to case.
    EXPECT_EQ(PlatformConfig::ElevationHelper(), "/usr/local/bin/grant");
    EXPECT_DOUBLE_EQ(PlatformConfig::TimeScale(), 0.01);
    EXPECT_EQ(PlatformConfig::ExtraCaFile(), "/tmp/ca.pem");
    EXPECT_EQ(PlatformConfig::HostMap().size(), 1u); // the malformed line is skipped
    // The host was written in mixed case and is found in lower case. The port belongs to the key,
    // which is why port 80 of the same host has no mapping.
    const auto mapped = PlatformConfig::MapHost("storage.example.test", 443);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->TargetHost, "127.0.0.1");
    EXPECT_EQ(mapped->TargetPort, 8443);
    EXPECT_FALSE(PlatformConfig::MapHost("storage.example.test", 80).has_value());
    EXPECT_EQ(PlatformConfig::FolderPickerAnswer(), std::optional<std::string>("C:\\Chosen"));
    // An entry with an empty value gives an empty string, which differs from having no entry,
    // where the optional holds no value.
    EXPECT_EQ(PlatformConfig::FilePickerAnswer(), std::optional<std::string>("")); // cancelled
    // The trailing slash of "/srv/d/" is dropped, so "/name" can be appended without doubling it.
    EXPECT_EQ(PlatformConfig::DriveRoot(L'd'), "/srv/d");
    EXPECT_EQ(PlatformConfig::DriveRoot(L'C'), root.DriveC());
    EXPECT_EQ(PlatformConfig::Value("HOSTS", "storage.example.test:443"), std::optional<std::string>("127.0.0.1:8443"));
}

TEST(PlatformConfig, MalformedValuesKeepTheirDefaults)
{
    struct Case
    {
        const char* key;
        const char* value;
    };
    // The version rows have too few parts, a part that is no number, and too many parts. The scale
    // rows show that zero and negative numbers are refused just like text.
    const Case cases[] = {{"windows_version", "10.0"},       {"windows_version", "10.0.x"},
                          {"windows_version", "10.0.1.2"},   {"time_scale", "-1"},
                          {"time_scale", "fast"},            {"time_scale", "0"},
                          {"administrator", "maybe"}};
    PlatformRoot root;
    for (const auto& c : cases)
    {
        // The settings are replaced on each pass, so one bad entry is tested at a time. Passing
        // nullopt leaves the administrator question to the "maybe" entry.
        root.Configure({{"system", c.key, c.value}}, std::nullopt);
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        EXPECT_EQ(PlatformConfig::WindowsVersion().Build, 19045u);
        EXPECT_DOUBLE_EQ(PlatformConfig::TimeScale(), 1.0);
        EXPECT_FALSE(PlatformConfig::AdministratorOverride().has_value());
    }
}

TEST(PlatformConfig, ZCannotBeRemapped)
{
    // A relative path is no host folder, so E has no root at all.
    PlatformRoot root({{"drives", "Z", "/tmp"}, {"drives", "1", "/tmp"}, {"drives", "E", "relative/path"}});
    EXPECT_EQ(PlatformConfig::DriveRoot(L'Z'), "/");
    EXPECT_TRUE(PlatformConfig::DriveRoot(L'E').empty());
}

// One letter's root, as the whole drive map gives it, for entries of every
// kind: "X:" and "x" keys for one letter (the later one wins), trailing
// slashes, values that are no host folder, and letters without an entry.
TEST(PlatformConfig, EachDriveRootIsTheOneTheDriveMapGives)
{
    // "d" and "D:" name the same letter, so the later entry wins and loses both of its trailing
    // slashes, giving /srv/second.
    PlatformRoot root({{"drives", "d", "/srv/first"},
                       {"drives", "D:", "/srv/second//"},
                       {"drives", "e", "relative/path"},
                       {"drives", "f:", ""},
                       {"drives", "gg", "/srv/two-letters"},
                       {"drives", "y", "/srv/y/"},
                       {"drives", "z", "/srv/z"}});
    const auto map = PlatformConfig::DriveMap();
    // Compares the two ways to ask for a root, in both cases of the letter: for D, the second call
    // gets D - A + a, which is d. A letter that is not in the map must give an empty string.
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
    {
        SCOPED_TRACE(static_cast<char>(letter));
        const auto it = map.find(letter);
        const std::string expected = it == map.end() ? std::string() : it->second;
        EXPECT_EQ(PlatformConfig::DriveRoot(letter), expected);
        EXPECT_EQ(PlatformConfig::DriveRoot(static_cast<wchar_t>(letter - L'A' + L'a')), expected);
    }
    // The loop would also pass if both ways were wrong alike, so a few roots are compared with
    // fixed text.
    EXPECT_EQ(PlatformConfig::DriveRoot(L'D'), "/srv/second");
    EXPECT_EQ(PlatformConfig::DriveRoot(L'Y'), "/srv/y");
    EXPECT_EQ(PlatformConfig::DriveRoot(L'C'), root.DriveC());
}

TEST(ThreadedPlatformConfig, ReloadWhileOtherThreadsRead)
{
    PlatformRoot root({{"system", "time_scale", "0.5"}});
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop)
            {
                const double scale = PlatformConfig::TimeScale();
                // Accepts the configured value and the default, but nothing else, such as a value
                // caught half written.
                EXPECT_TRUE(scale == 0.5 || scale == 1.0) << scale;
                EXPECT_EQ(PlatformConfig::DriveRoot(L'C'), root.DriveC());
            }
        });
    for (int i = 0; i < 200; ++i)
        PlatformConfig::Reload();
    // The readers loop until this is set, so joining first would wait forever. They also hold
    // references to root and stop, and so must have ended before those go out of scope.
    stop = true;
    for (auto& t : readers)
        t.join();
}
