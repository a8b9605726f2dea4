// Release channel and self-update: which builds the channel offers count as
// newer, which downloaded files may replace the running program, and the whole
// road of the built program from the check to its restart with "-z".
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"
#include "System/FileVersions.h"
#include "System/SpecialFolders.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// Every test places a release document, and where needed build files, into the services and then
// lets the program's update code work on them. The in-process tests drive the CoreSystem object in
// a fixed order: first the check, which stores whether a newer build exists and its path, then the
// download, which depends on that result. Builds are compiled on the spot and given a version
// section, so acceptance is judged on real executables. The last two tests start a copied program
// as its own process and watch exit code, log, files and requests instead of object fields.
const std::string ReleaseMeta = "downloadmanager/release/meta.json";

std::string Channel(const std::string& build, const std::string& path = "Orvane_new.exe")
{
    return R"({"currentBuild": ")" + build + R"(", "currentBuildPath": ")" + path + R"("})";
}

// The build's version record ("ORVVER1", four parts, product name), as the build writes it.
std::string VersionRecord(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t revision)
{
    // The explicit length keeps the zero byte after the seven letters; built from the literal
    // alone, the string would end before it and shift all later fields by one.
    std::string record("ORVVER1\0", 8);
    const std::uint32_t parts[4] = {major, minor, build, revision};
    // Copies the four numbers as 16 raw bytes in the machine's own byte order.
    record.append(reinterpret_cast<const char*>(parts), sizeof parts);
    std::string name = "Orvane Download Manager";
    // Zero padding gives the name a fixed width, so each record is 8 + 16 + 120 = 144 bytes long.
    name.resize(120, '\0');
    return record + name;
}

// A small program carrying a version record, as a build on the channel: it
// writes the arguments it was started with to "<its path>.args".
std::string BuildWithVersion(const std::string& folder, const std::string& name, std::uint32_t revision)
{
    fs::create_directories(folder);
    const std::string source = folder + "/" + name + ".c";
    // The arguments are joined by single blanks with no line end, so a start with "-z" and "-l"
    // leaves exactly "-z -l" in the file.
    TestSupport::WriteHostFile(source, R"(#include <stdio.h>
int main(int argc, char** argv)
{
    char path[4096];
    snprintf(path, sizeof path, "%s.args", argv[0]);
    FILE* f = fopen(path, "w");
    for (int i = 1; i < argc; ++i)
        fprintf(f, i > 1 ? " %s" : "%s", argv[i]);
    return fclose(f);
}
)");
    const std::string target = folder + "/" + name;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string; a failed compile is recorded and the steps go on.
    const TestSupport::RunResult compiled = TestSupport::RunProgram({"/usr/bin/cc", "-o", target, source});
    EXPECT_EQ(compiled.ExitCode, 0) << compiled.Err;
    const std::string section = target + ".version";
    TestSupport::WriteHostFile(section, VersionRecord(9, 5, 0, revision));
    // With no output name, objcopy rewrites the target in place, so the returned file is still
    // runnable and now carries the record.
    const TestSupport::RunResult patched =
        TestSupport::RunProgram({"/usr/bin/objcopy", "--add-section", ".orvane_version=" + section, target});
    EXPECT_EQ(patched.ExitCode, 0) << patched.Err;
    fs::remove(section);
    fs::remove(source);
    return target;
}

class ReleaseChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Log and update fields are emptied before each test, because what an earlier test left in
        // a shared instance would otherwise count as a result of this one.
        ErrorLog::Clear();
        system = CoreSystem::GetInstance();
        system->Beta = false;
        system->NewerBuildAvailable = false;
        system->SelfUpdateDownloaded = false;
        system->NewerBuildPath.clear();
        system->NewerBuildVersion.clear();
        system->SelfUpdateFile.clear();
    }

    // Both arguments go in as raw JSON values, so callers pass what Channel returns; the default
    // "{}" is a beta channel that names no build.
    void Offer(const std::string& production, const std::string& beta = "{}")
    {
        services.PutContentFile(ReleaseMeta, R"({"production": )" + production + R"(, "beta": )" + beta + "}");
    }

    // Compares the whole message text, not a part of it; a record without a message counts as
    // empty text.
    bool InfoLogged(const std::string& message)
    {
        for (const auto& record : ErrorLog::Records())
            if (record.value("message", "") == message)
                return true;
        return false;
    }

    TestSupport::MakerServices services;
    // Members are initialised in declaration order, and this one reads from the services, so it
    // has to stay below them. It is also destroyed first.
    TestSupport::PlatformRoot root{services.PlatformEntries()};
    std::shared_ptr<CoreSystem> system;
};

// This test binary carries no version record, so it runs as 0.0.0.0.
TEST_F(ReleaseChannel, OffersOnlyAFourPartBuildAboveTheRunningOne)
{
    struct Case
    {
        std::string Build;
        bool Newer;
    };
    // Three or five parts and an empty part are refused, while a leading blank, a plus sign and
    // trailing letters are tolerated. 4294967297 is 2^32 + 1, which would turn into 1 if cut to 32
    // bits, so it must be refused; 2147483647 is the largest signed 32-bit value and still counts.
    const Case cases[] = {
        {"0.0.0.0", false},       {"0.0.0.1", true},          {"0.0.1", false},        {"0.0.0.0.1", false},
        {"1..0.0", false},        {" +2.0.0.0", true},        {"40b.0.0.0", true},     {"-1.9.9.9", false},
        {"x.0.0.0", false},       {"4294967297.0.0.0", false}, {"0.0.0.2147483647", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Build);
        system->NewerBuildAvailable = false;
        Offer(Channel(c.Build));
        EXPECT_EQ(system->CheckReleaseMeta(), c.Newer);
        EXPECT_EQ(system->NewerBuildAvailable, c.Newer);
        EXPECT_EQ(system->NewerBuildPath, c.Newer ? "Orvane_new.exe" : "");
        // A rejected build expects an empty path, so the path of an accepted one must not reach
        // the next case.
        system->NewerBuildPath.clear();
    }
}

TEST_F(ReleaseChannel, MalformedReleaseDocumentsOfferNothing)
{
    struct Case
    {
        std::string Body;
        bool Logged; // "Failed to extract version and file from update json!"
    };
    // The first two bodies fail as JSON and end without the message. The others parse but lack a
    // usable pair of texts: no object, a list as channel, a number as build, no path, an empty
    // build.
    const Case cases[] = {
        {"", false},
        {"{not json", false},
        {"[1, 2]", true},
        {R"({"production": []})", true},
        {R"({"production": {"currentBuild": 9, "currentBuildPath": "x.exe"}})", true},
        {R"({"production": {"currentBuild": "9.9.9.9"}})", true},
        {R"({"production": {"currentBuild": "", "currentBuildPath": "x.exe"}})", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Body);
        // Cleared for each case, since the search covers all records and would find the message of
        // an earlier body.
        ErrorLog::Clear();
        services.PutContentFile(ReleaseMeta, c.Body);
        EXPECT_FALSE(system->CheckReleaseMeta());
        EXPECT_FALSE(system->NewerBuildAvailable);
        EXPECT_EQ(InfoLogged("Failed to extract version and file from update json!"), c.Logged);
    }
    // A missing document is only the download engine's failure.
    fs::remove(services.ContentDir() + "/" + ReleaseMeta);
    EXPECT_FALSE(system->CheckReleaseMeta());
}

TEST_F(ReleaseChannel, BetaBuildsReadTheBetaChannelFromTheBlobHost)
{
    Offer(Channel("9.0.0.0", "prod.exe"), Channel("0.0.0.0", "beta.exe"));
    system->Beta = true;
    EXPECT_FALSE(system->CheckReleaseMeta());
    system->Beta = false;
    EXPECT_TRUE(system->CheckReleaseMeta());
    EXPECT_EQ(system->NewerBuildPath, "prod.exe");
    const auto requests = services.RequestsTo("/" + ReleaseMeta);
    // Stops here unless each check made exactly one request; the indexes below rely on both being
    // there, beta first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Host, "content-blob.orvane.test");
    EXPECT_EQ(requests[1].Host, "content-cdn.orvane.test");
}

TEST_F(ReleaseChannel, AcceptsOnlyTheAnnouncedBuild)
{
    const std::string builds = root.Root() + "/builds";
    const std::string good = TestSupport::ReadHostFile(BuildWithVersion(builds, "good.exe", 1));
    const std::string other = TestSupport::ReadHostFile(BuildWithVersion(builds, "other.exe", 7));
    struct Case
    {
        std::string Name;
        std::string Served;
        bool Accepted;
    };
    const Case cases[] = {
        {"announced build", good, true},
        {"another build", other, false},
        {"truncated build", good.substr(0, good.size() / 2), false},
        {"not a program", "#!/bin/sh\necho hello\n", false},
    };
    // This is the path in the program's own Windows form; HostPath turns it into the real file for
    // the check on disk.
    const std::wstring staged = ::GetTempFolder() + L"Orvane\\update.exe";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ErrorLog::Clear();
        system->SelfUpdateDownloaded = false;
        system->SelfUpdateFile.clear();
        // The name has to match the default path in Channel, or the download would fail before the
        // file is judged.
        services.PutContentFile("downloadmanager/release/Orvane_new.exe", c.Served);
        Offer(Channel("9.5.0.1"));
        ASSERT_TRUE(system->CheckReleaseMeta());
        EXPECT_EQ(system->DownloadSelfUpdate(), c.Accepted);
        EXPECT_EQ(system->SelfUpdateDownloaded, c.Accepted);
        EXPECT_EQ(system->SelfUpdateFile, c.Accepted ? staged : L"");
        // A refused file is gone, so shutdown can never deploy it.
        EXPECT_EQ(fs::exists(root.HostPath(ToNarrow(staged))), c.Accepted);
        // A refusal is not counted as an error, so this holds for all four cases.
        EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    }
    const fs::path stagedFolder = root.HostPath(ToNarrow(::GetTempFolder()));
    // The comparison is exact: the folder must have mode 0700, so 0755 would fail because group
    // and others could read it.
    EXPECT_EQ(fs::status(stagedFolder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ReleaseChannel, NoDownloadWithoutANewerBuildOrWhenTheBuildIsMissing)
{
    // No check has run yet, so the flag is still false from the set-up and no file may be
    // requested.
    EXPECT_FALSE(system->DownloadSelfUpdate());
    EXPECT_TRUE(services.RequestsTo("/downloadmanager/release/").empty());
    // No file of this name is ever served, so the check succeeds and only the download can fail.
    Offer(Channel("9.5.0.1", "missing.exe"));
    ASSERT_TRUE(system->CheckReleaseMeta());
    EXPECT_FALSE(system->DownloadSelfUpdate());
    EXPECT_FALSE(system->SelfUpdateDownloaded);
}

// The built program, run as the download manager: it finds the newer build,
// ends, is replaced by it and comes back with "-z" and its former arguments.
class SelfUpdateRoad : public ReleaseChannel
{
protected:
    std::string InstallDownloadManager()
    {
        const std::string folder = root.DriveC() + "/Users/Public/Downloads";
        fs::create_directories(folder);
        // The program takes its run mode from its file name, so the copy needs a download
        // manager's name. It is a copy because the update overwrites the file it runs from.
        const std::string exe = folder + "/Orvane_24_0_Download.exe";
        fs::copy_file(TestSupport::ExePath(), exe, fs::copy_options::overwrite_existing);
        return exe;
    }

    // The run's log once it holds the part.
    std::string WaitForLog(const std::string& exe, const std::string& part)
    {
        const std::string log = fs::path(exe).parent_path() / "logfile.txt";
        // Polls for up to 300 × 100 ms, about 30 seconds. On timeout the caller gets whatever the
        // log holds, or empty text, and can print it in its own failure message.
        for (int i = 0; i < 300; ++i)
        {
            if (fs::exists(log) && TestSupport::ReadHostFile(log).find(part) != std::string::npos)
                return TestSupport::ReadHostFile(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return fs::exists(log) ? TestSupport::ReadHostFile(log) : std::string();
    }
};

TEST_F(SelfUpdateRoad, NewerBuildReplacesTheProgramAndRestartsItWithZ)
{
    const std::string exe = InstallDownloadManager();
    const std::string newer = BuildWithVersion(root.Root() + "/builds", "new.exe", 1);
    services.PutContentFile("downloadmanager/release/Orvane_new.exe", TestSupport::ReadHostFile(newer));
    Offer(Channel("9.5.0.1"));

    const TestSupport::RunResult run = TestSupport::RunProgram({exe, "-l", "-p", "1"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // The new build runs in place of the old one with "-z" and the former arguments.
    const std::string arguments = exe + ".args";
    // The new build runs on after the first process has ended, so its argument file is awaited for
    // up to 30 seconds.
    for (int i = 0; i < 300 && !fs::exists(arguments); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The file exists from the moment it is opened, before its text is written, so a short pause
    // keeps the read from coming too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fs::exists(arguments)) << WaitForLog(exe, "finished");
    EXPECT_EQ(TestSupport::ReadHostFile(arguments), "-z -l -p 1");
    // A plain comparison keeps two whole executables out of the failure message.
    EXPECT_TRUE(TestSupport::ReadHostFile(exe) == TestSupport::ReadHostFile(newer));
    struct stat state{};
    ASSERT_EQ(::stat(exe.c_str(), &state), 0);
    // The new file came from a download, so it must have been made executable for its owner on the
    // way.
    EXPECT_TRUE(state.st_mode & S_IXUSR);
    EXPECT_EQ(services.RequestsTo("/" + ReleaseMeta).size(), 1u);
    // The staged file and its folder are gone.
    EXPECT_FALSE(fs::exists(root.HostPath(ToNarrow(::GetTempFolder())) + "/Orvane"));
}

TEST_F(SelfUpdateRoad, ForgedBuildLeavesTheProgramInPlace)
{
    const std::string exe = InstallDownloadManager();
    const std::string before = TestSupport::ReadHostFile(exe);
    const std::string forged = BuildWithVersion(root.Root() + "/builds", "forged.exe", 9);
    services.PutContentFile("downloadmanager/release/Orvane_new.exe", TestSupport::ReadHostFile(forged));
    Offer(Channel("9.5.0.1"));

    const TestSupport::RunResult run = TestSupport::RunProgram({exe, "-l"});
    // The run goes on to its window, which finds no display here.
    EXPECT_EQ(run.ExitCode, 2) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("The window could not be opened"), std::string::npos) << run.Out;
    const std::string log = WaitForLog(exe, "Downloadmanager is now finished");
    EXPECT_NE(log.find("Downloaded self-update refused"), std::string::npos) << log;
    // Gives a late replacement or restart time to show itself before the checks that neither took
    // place.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(TestSupport::ReadHostFile(exe) == before);
    // The served build would have left this file had it been started in place of the program.
    EXPECT_FALSE(fs::exists(exe + ".args"));
}
} // namespace
