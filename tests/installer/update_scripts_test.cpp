// An update's script cache: what it loads into the run, and when its scripts
// are not run at all.
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Prepares a CoreSystem as an update installer for the pro product, with older ids and an older
// script list in place, so the tests can see what a cache replaces and what it leaves. MakeCache
// packs the archive, Run loads it, and the tests then look at the members of system.
class UpdateScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ErrorLog::Clear();
        root.Configure({{"system", "time_scale", "0.01"}});
        Core7z::GetInstance()->Init();
        system.Mode = UPDATE_INSTALLER;
        system.Product = PRO;
        system.StoredVersion = L"2024.0.2";
        system.InstalledFolder = L"C:\\inst";
        system.ExecutableFolder = L"C:\\inst";
        system.UpdatesFolder = L"C:\\ProgramData\\OrvaneUpdater\\pro";
        // Both ids are there before the load: the pro one has to be replaced, while the student
        // one has to stay because the update brings an empty id for it.
        system.AppUserModelIds[PRO] = "Halvor.Orvane.Old";
        system.AppUserModelIds[STUDENT] = "Halvor.Orvane.Student.Kept";
        // An older list under key 0. A loaded update puts its own list under key 2, and this one
        // must be gone afterwards.
        system.Scripts[PRO][0] = {"old-install"};
        fs::create_directories(root.DriveC() + "/inst");
    }
    std::string UpdateDir() const { return root.DriveC() + "/ProgramData/OrvaneUpdater/pro/2024.0.2"; }

    // Packs meta.json and the files into the update's script cache.
    void MakeCache(const std::string& meta, const std::map<std::string, std::string>& files)
    {
        // Rebuilt on each call, so files packed by an earlier call in the same test do not come
        // along.
        const std::string tree = root.Root() + "/cache-tree";
        fs::remove_all(tree);
        fs::create_directories(tree);
        TestSupport::WriteHostFile(tree + "/meta.json", meta);
        for (const auto& [rel, content] : files)
            TestSupport::WriteFileAt(tree + "/" + rel, content, 1700000000);
        fs::create_directories(UpdateDir());
        // Packing the content of the tree instead of the tree itself puts meta.json at the top of
        // the archive. 7z adds to an archive that exists already, so a second call in one test
        // replaces the meta.json in it.
        const auto result = TestSupport::RunProgram({"/usr/bin/7z", "a", "-t7z", UpdateDir() + "/pro.cache", tree + "/*"});
        ASSERT_EQ(result.ExitCode, 0) << result.Out;
    }
    bool Run() { return system.RunUpdateScripts(L"C:\\ProgramData\\OrvaneUpdater\\pro\\2024.0.2\\pro.cache",
                                                L"C:\\inst\\Various\\Scripts\\U2024.0.2"); }

    TestSupport::PlatformRoot root;
    CoreSystem system;
};

TEST_F(UpdateScripts, LoadsTheUpdatesScriptsIdsAndLists)
{
    // Four scripts are named, but only two can load: "gone" has no file in the cache, and
    // "outside" climbs out of the script folder. The other two write their paths with different
    // separators.
    MakeCache(R"({"assets": {"scripts": {"b-run": "scripts\\b.bat", "a-run": "scripts/a.bat", "gone": "scripts/none.bat",
                  "outside": "..\\..\\evil.bat"}},
                  "pro": {"appUserModelID": "Halvor.Orvane.New", "install_script": ["a-run", "b-run"]},
                  "student": {"appUserModelID": "", "install_script": ["a-run"]},
                  "trial": {}})",
              {{"scripts/a.bat", "echo a"}, {"scripts/b.bat", "echo b"}});
    EXPECT_TRUE(Run());
    const auto& scripts = system.Assets["scripts"];
    // Fatal on a mismatch, since at() below throws for a missing name.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts.at("a-run").GetName(), L"scripts/a.bat");
    // "echo b" is 6 bytes long.
    EXPECT_EQ(scripts.at("b-run").GetSize(), 6u); // a "\" path is found like a "/" one
    EXPECT_EQ(system.AppUserModelIds[PRO], "Halvor.Orvane.New");
    EXPECT_EQ(system.AppUserModelIds[STUDENT], "Halvor.Orvane.Student.Kept");
    // The order is that of install_script in meta.json.
    EXPECT_EQ(system.Scripts[PRO][2], (std::vector<std::string>{"a-run", "b-run"}));
    // Asked with count(), because [] would add the very entry it looks for.
    EXPECT_FALSE(system.Scripts[PRO].count(0));
    EXPECT_FALSE(system.Scripts.count(TRIAL));
    EXPECT_TRUE(fs::exists(root.DriveC() + "/inst/Various/Scripts/U2024.0.2/meta.json"));
}

TEST_F(UpdateScripts, FailuresOfTheCache)
{
    EXPECT_FALSE(Run()); // no cache: silent
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);

    MakeCache("", {});
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorLog::LastError(), "There is an issue with the update cache file.");

    MakeCache("{not json", {});
    // The log must be empty before this run: front() below has to be the first record of this
    // failure, with the parser's message, while the last record is the general one.
    ErrorLog::Clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorLog::LastError(), "There is an issue with the update cache file.");
    EXPECT_NE(ErrorLog::Records().front().dump().find("Update meta.json failed to read: "), std::string::npos);

    // No tag lists a script: the run is left without script lists.
    MakeCache(R"({"assets": {}})", {});
    ErrorLog::Clear();
    // Missing script lists are logged but do not fail the run. The list from SetUp is dropped as
    // well.
    EXPECT_TRUE(Run());
    EXPECT_TRUE(system.Scripts.empty());
    EXPECT_EQ(ErrorLog::LastError(), "No install/uninstall scripts loaded.");
}

// Scripts run elevated: a cache that someone else could have changed is not used.
TEST_F(UpdateScripts, ACacheOthersCanChangeIsSkipped)
{
    // The cache is valid in itself, so the changed mode is the only reason for the runs in the
    // loop to fail.
    MakeCache(R"({"assets": {"scripts": {"a": "a.bat"}}, "pro": {"install_script": ["a"]}})", {{"a.bat", "echo a"}});
    // The archive, its folder and the folder above: whoever may write to a folder can replace what
    // lies in it, even if the file itself is protected.
    for (const std::string& loose : {UpdateDir() + "/pro.cache", UpdateDir(),
                                     root.DriveC() + "/ProgramData/OrvaneUpdater/pro"})
    {
        SCOPED_TRACE(loose);
        struct stat st{};
        // The mode read here is put back at the end of the round, so one path at a time is
        // writable by others.
        ASSERT_EQ(::stat(loose.c_str(), &st), 0);
        ::chmod(loose.c_str(), st.st_mode | S_IWOTH);
        // Emptied so that the check after the run speaks of this run alone.
        system.Assets["scripts"].clear();
        EXPECT_FALSE(Run());
        EXPECT_FALSE(fs::exists(root.DriveC() + "/inst/Various/Scripts/U2024.0.2/meta.json"));
        EXPECT_TRUE(system.Assets["scripts"].empty());
        ::chmod(loose.c_str(), st.st_mode);
    }
    if (::geteuid() == 0)
    {
        // With the modes put back, the same cache is accepted.
        EXPECT_TRUE(Run());
    }
}
} // namespace
