// The update run end to end into a temporary ProgramData root, the
// administrator download, and the verified updates of the update installer.
#include "download/ServicesFixture.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

namespace
{
// Runs UpdateThread and GetVerifiedUpdates against the test services, then judges them by the
// files on disk, the requests recorded and the entries in ErrorLog. MakeUpdate publishes one
// generated tree under as many names as a test wants, and StoredPart reads the published bytes
// back for comparison. The verification tests put those bytes on disk themselves, so they need no
// download. CoreSystem is one shared instance that carries mode, product and version, so its
// fields must be set before the engine is called.
const std::string Updater = "C:\\ProgramData\\OrvaneUpdater\\";

class UpdateDownloadTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // The pause before an update's final update.ini write is scaled down.
        auto entries = services.PlatformEntries();
        entries.push_back({"system", "time_scale", "0.05"});
        root.Configure(entries);
        tree = TestSupport::MakeTempDir("orvane-tree");
        // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so 150 *
        // 1024 = 153600 of them exceed the 100k part size in MakeUpdate and yield the .001 and
        // .002 parts that the tests read.
        std::mt19937 random(11);
        std::string data(150 * 1024, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        TestSupport::WriteHostFile(tree + "/Orvane.exe", data);
        // The instance outlives a test, and tests below change Mode, SingleUpdate and
        // SysadminUpdateToVersion. Without this reset, a target version left by one test could
        // shorten the list seen by the next.
        core->Mode = UPDATER;
        core->ProductArgument = "pro";
        core->VersionArgument = "24.0.1";
        core->SingleUpdate = false;
        core->UpdatesFolder = ToWide(Updater + "pro");
        core->SysadminUpdateToVersion.clear();
    }
    void TearDown() override { TestSupport::RemoveTree(tree); }

    // The defaults match the version and product that SetUp gives the engine, so an update made
    // with them is offered to it. The password is derived from the name, which lets a test tell
    // whose password came back.
    void MakeUpdate(const std::string& name, const std::string& version, const std::string& forVersion = "24.0.1",
                    const std::string& forProduct = "PRO")
    {
        services.MakeRelease(tree, {"--kind", "update", "--name", name, "--storage-path", "Updates/" + name, "--token",
                                    "?sv=u", "--password", "pw-" + name, "--version", version, "--for-version",
                                    forVersion, "--for-product", forProduct, "--host", "download-cdn.orvane.test",
                                    "--part-size", "100k"});
    }
    std::string Host(const std::string& windowsPath) const { return root.HostPath(windowsPath); }
    std::string StoredPart(const std::string& name, const std::string& extension) const
    {
        return TestSupport::ReadHostFile(services.StorageDir() + "/Updates/" + name + "/" + name + extension);
    }
    // List files are fetched in pairs, so a target equal to the one before it is dropped: A, A, B,
    // B becomes A, B. A list fetched again after another one would still show up twice.
    std::vector<std::string> ListOrder() const
    {
        std::vector<std::string> order;
        for (const auto& request : services.Requests())
            if (request.Target.find(".txt") != std::string::npos &&
                (order.empty() || order.back() != request.Target))
                order.push_back(request.Target);
        return order;
    }
    // Changes only the first update list, so at least one MakeUpdate must come first. The edit
    // works on a reference into config, and nothing reaches the services until the whole document
    // is set again.
    void EditUpdateList(const std::function<void(nlohmann::json&)>& edit)
    {
        nlohmann::json config = nlohmann::json::parse(services.ReleaseConfig());
        edit(config["updateLists"][0]["updates"]);
        services.SetReleaseConfig(config.dump());
    }

    std::string tree;
    std::shared_ptr<CoreSystem> core = CoreSystem::GetInstance();
    std::shared_ptr<CoreDownload> engine = std::make_shared<CoreDownload>();
};

TEST_F(UpdateDownloadTest, UpdateRunLandsPartsExtraFilesAndProgress)
{
    MakeUpdate("Orvane_24_0_3", "24.0.3");
    // The content folder spells version 24.0.3 as 2024_0_3, with the full year and underscores.
    services.PutContentFile("downloadmanager/updates/2024_0_3/meta.json",
                            R"({"assets": {"scripts": {"install": "/scripts/install.bat"}}})");
    services.PutContentFile("downloadmanager/updates/2024_0_3/scripts/install.bat", "echo update");

    EXPECT_TRUE(engine->UpdateThread(false));
    const std::string folder = Updater + "pro\\24.0.3\\";
    // On disk the parts carry the product's name, pro.001, and not the update's name, while the
    // bytes must equal the stored ones.
    EXPECT_EQ(TestSupport::ReadHostFile(Host(folder + "pro.001")), StoredPart("Orvane_24_0_3", ".001"));
    EXPECT_EQ(TestSupport::ReadHostFile(Host(folder + "pro.002")), StoredPart("Orvane_24_0_3", ".002"));
    EXPECT_TRUE(engine->succeeded);
    // The extra files were fetched and their working folder is gone again.
    EXPECT_EQ(services.RequestsTo("/downloadmanager/updates/2024_0_3/scripts/install.bat").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Host(folder + "extraFiles")));

    const std::string ini = TestSupport::ReadHostFile(Host(Updater + "pro\\update.ini"));
    EXPECT_NE(ini.find("[pro_24.0.3]\r\nname = Orvane_24_0_3\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("progress = 1.000000\r\nstatus = downloaded\r\n"), std::string::npos) << ini;
    const auto lists = services.RequestsTo("/api/downloads");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Headers.at("OrvaneVersion"), "24.0.1");
    EXPECT_EQ(lists[0].Headers.at("ProductCode"), "PRO");
}

// Byte order puts capitals first: A is 65, B is 66 and a is 97. The updates are published as a, B,
// A, so a run that kept the order of publishing would fail.
TEST_F(UpdateDownloadTest, UpdatesGoInByteOrderOfTheirNamesAndSingleUpdateStopsAfterOne)
{
    MakeUpdate("a", "24.0.4");
    MakeUpdate("B", "24.0.3");
    MakeUpdate("A", "24.0.2");
    EXPECT_TRUE(engine->UpdateThread(false));
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"/Updates/A/A.txt?sv=u", "/Updates/B/B.txt?sv=u",
                                                     "/Updates/a/a.txt?sv=u"}));

    ErrorLog::Clear();
    core->SingleUpdate = true;
    auto second = std::make_shared<CoreDownload>();
    // Requests from the first run stay recorded, so only those past this index belong to the
    // second.
    const std::size_t before = services.Requests().size();
    EXPECT_TRUE(second->UpdateThread(false));
    std::size_t lists = 0;
    const auto requests = services.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        lists += requests[i].Target.find(".txt") != std::string::npos;
    EXPECT_EQ(lists, 2u); // one pair of copies of A's list only
}

TEST_F(UpdateDownloadTest, NameListedAgainTakesTheLaterStorage)
{
    MakeUpdate("Orvane_24_0_3", "24.0.3");
    EditUpdateList([](nlohmann::json& updates) {
        nlohmann::json stale = updates[0];
        stale["path"] = "Updates/Gone";
        stale["version"]["patch"] = 9;
        // Put in front so that the stale element is read first and the real one is the later
        // listing of the same name.
        updates.insert(updates.begin(), stale);
    });
    EXPECT_TRUE(engine->UpdateThread(false));
    // The first element's version names the folder; the later one's path is where the parts are.
    const std::string folder = Updater + "pro\\24.0.9\\";
    EXPECT_EQ(TestSupport::ReadHostFile(Host(folder + "pro.001")), StoredPart("Orvane_24_0_3", ".001"));
    EXPECT_TRUE(services.RequestsTo("/Updates/Gone").empty());
}

TEST_F(UpdateDownloadTest, RepliesWithoutUpdatesWriteNothing)
{
    for (const char* reply : {"[]", R"({"name": "x"})"})
    {
        ErrorLog::Clear();
        // dump() turns the reply into a quoted and escaped JSON string, so a reply that holds
        // quotes itself, such as {"name": "x"}, leaves the rule text valid JSON.
        services.SetFaultRules(std::string(R"([{"path": "/api/downloads", "action": "alternate", "body": )") +
                               nlohmann::json(reply).dump() + "}]");
        EXPECT_FALSE(engine->UpdateThread(false)) << reply;
        EXPECT_EQ(ErrorLog::LastError(), "No updates found!") << reply;
        EXPECT_FALSE(std::filesystem::exists(Host(Updater + "pro\\update.ini"))) << reply;
    }
}

// A refused asset does not fail the run: UpdateThread still returns true, and the refusal is
// reported through ErrorLog.
TEST_F(UpdateDownloadTest, AssetPathsOutsideTheExtraFolderAreRefused)
{
    MakeUpdate("Orvane_24_0_3", "24.0.3");
    services.PutContentFile("downloadmanager/updates/2024_0_3/meta.json",
                            R"({"assets": {"scripts": {"evil": "/../../../../evil.bat", "drive": "C:\\evil.bat"}}})");
    EXPECT_TRUE(engine->UpdateThread(false));
    EXPECT_FALSE(std::filesystem::exists(Host(Updater + "evil.bat")));
    EXPECT_FALSE(std::filesystem::exists(Host("C:\\evil.bat")));
    EXPECT_NE(ErrorLog::LastError().find("Update asset path refused"), std::string::npos);
}

// The requested version and product are combined: 2024.0.3 and pro are sent as version 2024 and
// code ORV2024PRO, and the parts take that code in lower case as their file name. The release is
// published for exactly these values.
TEST_F(UpdateDownloadTest, AdministratorDownloadUsesItsFolderAndWritesNoUpdateIni)
{
    MakeUpdate("Orvane_2024_0_3", "2024.0.3", "2024", "ORV2024PRO");
    std::filesystem::create_directories(Host("C:\\Deploy"));
    core->Mode = SYSADMIN_DOWNLOAD;
    core->SysadminUpdatePath = L"C:\\Deploy";
    core->SysadminVersion = L"2024.0.3";
    core->SysadminProduct = L"pro";
    EXPECT_TRUE(engine->UpdateThread(true));
    EXPECT_EQ(TestSupport::ReadHostFile(Host("C:\\Deploy\\2024.0.3\\orv2024pro.001")),
              StoredPart("Orvane_2024_0_3", ".001"));
    EXPECT_FALSE(std::filesystem::exists(Host(Updater + "pro\\update.ini")));
    const auto lists = services.RequestsTo("/api/downloads");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Headers.at("OrvaneVersion"), "2024");
    EXPECT_EQ(lists[0].Headers.at("ProductCode"), "ORV2024PRO");

    // A folder that does not exist ends the download at once with a clear error.
    ErrorLog::Clear();
    core->SysadminUpdatePath = L"C:\\Missing\\Deploy";
    EXPECT_FALSE(engine->UpdateThread(true));
    EXPECT_EQ(ErrorLog::LastError(), "The update folder C:\\Missing\\Deploy does not exist.");
}

class VerifiedUpdatesTest : public UpdateDownloadTest
{
protected:
    // Versions 2024.0.1, 2024.0.5 and 2024.0.2, listed in that order, all on disk.
    void SetUp() override
    {
        UpdateDownloadTest::SetUp();
        for (const char* version : {"2024.0.1", "2024.0.5", "2024.0.2"})
        {
            const std::string name = std::string("U") + version;
            MakeUpdate(name, version);
            const std::string folder = Host(Updater + "pro\\" + version);
            std::filesystem::create_directories(folder);
            for (const char* extension : {".001", ".002"})
                TestSupport::WriteHostFile(folder + "/pro" + extension, StoredPart(name, extension));
        }
    }
    // The map yields its keys in name order, so the result runs 2024.0.1, 2024.0.2, 2024.0.5
    // although 2024.0.5 is listed second.
    std::vector<std::string> Names(const UpdateMap& updates) const
    {
        std::vector<std::string> names;
        for (const auto& update : updates)
            names.push_back(update.first);
        return names;
    }
};

// Updates are read in listed order, and the first one above the target ends the reading. With
// 2024.0.3.0, 2024.0.1 is kept, 2024.0.5 stops it, and 2024.0.2 is left out although it lies below
// the target. A target needs four numbers; one with three is ignored.
TEST_F(VerifiedUpdatesTest, TargetVersionEndsTheReading)
{
    struct Case
    {
        const wchar_t* target;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {L"", {"U2024.0.1", "U2024.0.2", "U2024.0.5"}},
        {L"2024.0.3.0", {"U2024.0.1"}},               // reading stops at 2024.0.5
        {L"2024.0.3", {"U2024.0.1", "U2024.0.2", "U2024.0.5"}}, // malformed target keeps all
        {L"2024.0.5.0", {"U2024.0.1", "U2024.0.2", "U2024.0.5"}}, // equal is kept
    };
    for (const Case& c : cases)
    {
        core->SysadminUpdateToVersion = c.target;
        const UpdateMap updates = engine->GetVerifiedUpdates();
        EXPECT_EQ(Names(updates), c.names) << ToNarrow(c.target);
        EXPECT_FALSE(engine->updateCheckBusy);
    }
    // The last case's target, 2024.0.5.0, is still set here and keeps all three updates.
    const UpdateMap updates = engine->GetVerifiedUpdates();
    ASSERT_EQ(updates.size(), 3u);
    const CrcInfo& first = *updates.at("U2024.0.1");
    EXPECT_EQ(first.archivePassword, L"pw-U2024.0.1");
    EXPECT_EQ(first.destinationFolder, ToWide(Updater + "pro\\2024.0.1\\"));
    EXPECT_EQ(first.destinationFile, L"pro");
}

// The two intact updates are held back as well. The part that failed is deleted from disk, and the
// busy flag is cleared on failure too.
TEST_F(VerifiedUpdatesTest, OneWrongPartOffersNoUpdateAtAll)
{
    const std::string wrong = Host(Updater + "pro\\2024.0.2\\pro.002");
    TestSupport::WriteHostFile(wrong, "damaged");
    EXPECT_TRUE(engine->GetVerifiedUpdates().empty());
    EXPECT_EQ(ErrorLog::LastError(), "Update failed the crc check: U2024.0.2");
    EXPECT_FALSE(std::filesystem::exists(wrong));
    EXPECT_FALSE(engine->updateCheckBusy);
}

TEST_F(VerifiedUpdatesTest, FailedListRequestOffersNothing)
{
    services.SetFaultRules(R"([{"path": "/api/downloads", "action": "status", "status": 503}])");
    EXPECT_TRUE(engine->GetVerifiedUpdates().empty());
    EXPECT_FALSE(engine->updateCheckBusy);
    // The count shows that the failed request is logged once and that no second error, such as one
    // for an empty list, follows it.
    EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
}

TEST_F(VerifiedUpdatesTest, NameListedAgainIsVerifiedWhereItWasDownloaded)
{
    // The download took the later element's storage; the check must use the same list.
    EditUpdateList([](nlohmann::json& updates) {
        // updates[0] is U2024.0.1. The copy keeps its version, so both elements name the same
        // folder and only the path and password tell them apart.
        nlohmann::json stale = updates[0];
        stale["path"] = "Updates/Gone";
        stale["password"] = "stale";
        updates.insert(updates.begin(), stale);
    });
    const UpdateMap updates = engine->GetVerifiedUpdates();
    EXPECT_EQ(Names(updates), (std::vector<std::string>{"U2024.0.1", "U2024.0.2", "U2024.0.5"}));
    ASSERT_EQ(updates.count("U2024.0.1"), 1u);
    EXPECT_EQ(updates.at("U2024.0.1")->archivePassword, L"pw-U2024.0.1");
    EXPECT_TRUE(services.RequestsTo("/Updates/Gone").empty());
}
} // namespace
