// The web-service request and the setup download by CRC list, against a
// generated release on the maker's services.
#include "download/ServicesFixture.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "DeploymentSettings.h"
#include "System/TextConversions.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace
{
// Takes CoreDownload from the web-service request through the CRC list to the finished parts, and
// compares files, counters and status with a generated release. For the fixture's tests SetUp
// builds a fresh release of three parts; RequestSetup then yields the CrcInfo that DownloadAllBins
// works on, so it has to come first. Files placed in C:\Setup or fault rules set before the
// download decide the course of a test. The services' request record shows what was fetched and
// how often.
const std::vector<std::string> ReleaseArguments = {"--name", "Orvane_24_0", "--storage-path", "Setup/Release",
                                                   "--token", "?sv=tok", "--part-size", "100k"};

void WriteRandomTree(const std::string& tree, std::size_t bytes)
{
    // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so the
    // number of parts follows from the size asked for.
    std::mt19937 random(7);
    std::string data(bytes, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    TestSupport::WriteHostFile(tree + "/Orvane.exe", data);
}

class SetupDownloadTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the lines below already use its services and root.
        ServicesTest::SetUp();
        tree = TestSupport::MakeTempDir("orvane-tree");
        WriteRandomTree(tree, 250 * 1024);
        release = services.MakeRelease(tree, ReleaseArguments);
        // 250 KiB cut at 100k gives two full parts and a shorter third. The tests index parts 0 to
        // 2 directly, and a fatal failure here keeps their bodies from running.
        ASSERT_EQ(release.Parts.size(), 3u);
        std::filesystem::create_directories(root.HostPath("C:\\Setup"));
    }
    void TearDown() override { TestSupport::RemoveTree(tree); }

    std::shared_ptr<CrcInfo> RequestSetup()
    {
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The CrcInfo returned may still be changed before the download starts.
        EXPECT_TRUE(engine->RequestDownload(L"Orvane_24_0"));
        return engine->MakeSetupDownload(L"C:\\Setup", L"Orvane_24_0_Download");
    }
    std::string StoredPart(std::size_t index) const
    {
        return TestSupport::ReadHostFile(release.Folder + "/" + release.Parts.at(index));
    }
    std::string LocalPart(std::size_t index) const
    {
        // Only the extension comes from the stored name: a part ending in ".002" is looked for as
        // Orvane_24_0_Download.002, after the base name given to MakeSetupDownload.
        const std::string extension = release.Parts.at(index).substr(release.Parts.at(index).rfind('.'));
        return root.HostPath("C:\\Setup\\Orvane_24_0_Download" + extension);
    }
    std::uint64_t ReleaseSize() const
    {
        // Summed from the stored files themselves, so the engine's totals are checked against a
        // figure that doesn't come from the CRC list.
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < release.Parts.size(); ++i)
            size += StoredPart(i).size();
        return size;
    }
    std::size_t PartRequests(std::size_t index) const
    {
        // The count runs on through the whole test, so loops over several cases subtract the value
        // taken before each one. The path is given without the access token, yet requests carrying
        // it are counted.
        return services.RequestsTo("/Setup/Release/" + release.Parts.at(index)).size();
    }
    std::size_t ListRequests() const { return services.RequestsTo("/Setup/Release/Orvane_24_0.txt").size(); }
    void ExpectFailedEnd()
    {
        // A failed run is finished as well; succeeded is what tells the two ends apart, and no
        // download may remain the current one.
        EXPECT_TRUE(engine->finished);
        EXPECT_FALSE(engine->succeeded);
        EXPECT_FALSE(engine->running);
        EXPECT_EQ(engine->GetCurrentDownload(), nullptr);
    }

    std::string tree;
    TestSupport::GeneratedRelease release;
    std::shared_ptr<CoreDownload> engine = std::make_shared<CoreDownload>();
};

TEST_F(SetupDownloadTest, WebServiceNamesTheSetup)
{
    EXPECT_TRUE(engine->RequestDownload(L"Orvane_24_0"));
    EXPECT_EQ(engine->downloadSubfolder, L"Setup/Release");
    EXPECT_EQ(engine->accessToken, L"?sv=tok");
    // This release is generated without a host argument, so the answer names none; the signed
    // release below does name one.
    EXPECT_EQ(engine->hostName, L"");
    EXPECT_EQ(engine->productCode, L"ORV2024PRO");
    const auto requests = services.RequestsTo("/Orvane/DownloadManager8.ashx");
    ASSERT_EQ(requests.size(), 1u);
    // Dots and underscores are both percent-encoded, so 9.5 goes out as 9%2e5 and each underscore
    // of the release name as %5f.
    EXPECT_EQ(requests[0].Body, "DownloadManagerVersion=9%2e5&ReleaseName=Orvane%5f24%5f0");
}

TEST_F(SetupDownloadTest, WebServiceFailuresGiveFalseAndKeepTheOldValues)
{
    struct Case
    {
        const char* name;
        const char* rule;
    };
    const Case cases[] = {
        {"server error", R"([{"path": "/Orvane/DownloadManager8.ashx", "action": "status", "status": 500}])"},
        {"200 that is no JSON object",
         R"([{"path": "/Orvane/DownloadManager8.ashx", "action": "alternate", "body": "[1, 2]"}])"},
        {"200 that is no JSON",
         R"([{"path": "/Orvane/DownloadManager8.ashx", "action": "alternate", "body": "<html>"}])"},
    };
    for (const Case& c : cases)
    {
        ErrorLog::Clear();
        services.SetFaultRules(c.rule);
        // A marker value: a failed request that cleared or overwrote the field would be noticed.
        engine->downloadSubfolder = L"kept";
        EXPECT_FALSE(engine->RequestDownload(L"Orvane_24_0")) << c.name;
        EXPECT_EQ(engine->downloadSubfolder, L"kept") << c.name;
        // Exactly one error per failure. The log is shared by all cases, hence the Clear at the
        // top of the loop.
        EXPECT_EQ(ErrorLog::ErrorCount(), 1u) << c.name;
    }
}

TEST_F(SetupDownloadTest, FreshDownloadEndsVerifiedWithExactCounters)
{
    engine->DownloadAllBins(RequestSetup());
    EXPECT_TRUE(engine->finished);
    EXPECT_TRUE(engine->succeeded);
    EXPECT_FALSE(engine->running);
    for (std::size_t i = 0; i < release.Parts.size(); ++i)
    {
        EXPECT_EQ(TestSupport::ReadHostFile(LocalPart(i)), StoredPart(i));
        EXPECT_EQ(PartRequests(i), 1u);
    }
    // The list is fetched twice and the copies are compared before any part is requested, so two
    // is the lowest count for a good download.
    EXPECT_EQ(ListRequests(), 2u);
    EXPECT_EQ(engine->totalBytes, ReleaseSize());
    EXPECT_EQ(engine->doneBytes, ReleaseSize());
    // Nothing was on disk beforehand, so the bytes fetched in this session equal the whole
    // release.
    EXPECT_EQ(engine->sessionBytes, ReleaseSize());
    EXPECT_EQ(engine->GetPercent(), 100);
}

TEST_F(SetupDownloadTest, DoneBytesDuringTheFirstPassCountEveryByteOnDiskOnce)
{
    // The third part's first transfer is cut after 30000 bytes (the retry starts over),
    // the second stalls after 20000 bytes: sampled throughout, the done bytes hold the
    // first two parts whole plus what the third has received, never more than the total.
    std::vector<TestSupport::ConfigEntry> entries = services.PlatformEntries();
    // The receive time-out of 120 s becomes 6 s, longer than the 2 s stall, so the second transfer
    // pauses and goes on instead of being retried.
    entries.push_back({"system", "time_scale", "0.05"});
    root.Configure(entries);
    const std::string path = "/Setup/Release/" + release.Parts[2];
    services.SetFaultRules(R"([{"path": ")" + path + R"(", "request": 1, "action": "drop", "afterBytes": 30000},
        {"path": ")" + path + R"(", "request": 2, "action": "stall", "afterBytes": 20000, "seconds": 2}])");
    const std::uint64_t firstTwo = StoredPart(0).size() + StoredPart(1).size();
    auto info = RequestSetup();
    std::thread download([&] { engine->DownloadAllBins(info); });
    bool sawStall = false;
    std::uint64_t atStall = 0;
    int percentAtStall = 0;
    std::uint64_t stableFor = 0;
    std::uint64_t highest = 0;
    // Starts at the highest possible value, so samples can only lower it.
    std::uint64_t lowestWithTheThird = ReleaseSize();
    while (!engine->finished)
    {
        const std::uint64_t done = engine->doneBytes;
        highest = std::max(highest, done);
        // The third part's file exists once the first two have been fetched whole.
        if (std::filesystem::exists(LocalPart(2)))
            lowestWithTheThird = std::min(lowestWithTheThird, done);
        // Counts consecutive samples at exactly 20000 bytes. The first transfer also passes that
        // mark on its way to 30000, but moving on resets the count.
        stableFor = engine->currentFileBytes == 20000 ? stableFor + 1 : 0;
        if (!sawStall && stableFor == 60) // 300 ms at 20000 bytes: the stall
        {
            sawStall = true;
            atStall = engine->doneBytes;
            percentAtStall = engine->GetPercent();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a
    // thread that is still joinable terminates the program. The thread also uses info and engine
    // by reference.
    download.join();
    services.ClearFaultRules();
    EXPECT_LE(highest, ReleaseSize());
    EXPECT_GE(lowestWithTheThird, firstTwo);
    ASSERT_TRUE(sawStall);
    // The 30000 bytes of the dropped transfer must be gone from the sum; left in, they would show
    // as firstTwo + 50000.
    EXPECT_EQ(atStall, firstTwo + 20000);
    // Division in double, narrowing to float, then truncation to int: another order of these steps
    // could land on the neighbouring percent.
    EXPECT_EQ(percentAtStall, static_cast<int>(static_cast<float>(static_cast<double>(firstTwo + 20000) /
                                                                  static_cast<double>(ReleaseSize())) *
                                               100.0f));
    EXPECT_TRUE(engine->succeeded);
    EXPECT_EQ(engine->doneBytes, ReleaseSize());
}

TEST_F(SetupDownloadTest, PartsOnDiskAreCheckedReplacedOrKept)
{
    // The first part correct, the second wrong, the third empty.
    TestSupport::WriteHostFile(LocalPart(0), StoredPart(0));
    TestSupport::WriteHostFile(LocalPart(1), "wrong bytes");
    TestSupport::WriteHostFile(LocalPart(2), "");
    auto info = RequestSetup();
    testing::internal::CaptureStdout();
    engine->DownloadAllBins(info);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(engine->succeeded);
    EXPECT_EQ(info->status, CRC_INFO_DOWNLOADED);
    EXPECT_EQ(PartRequests(0), 0u);
    EXPECT_EQ(PartRequests(1), 1u);
    EXPECT_EQ(PartRequests(2), 1u);
    // A file with wrong content and an empty one take different paths, a failed CRC check and a
    // failed read, but both lead to one new transfer.
    EXPECT_NE(out.find("Bin file didn't pass the crc check: C:\\Setup\\Orvane_24_0_Download.002"), std::string::npos);
    EXPECT_NE(out.find("Unable to read bin file: C:\\Setup\\Orvane_24_0_Download.003"), std::string::npos);
    EXPECT_EQ(TestSupport::ReadHostFile(LocalPart(1)), StoredPart(1));
    // The access token goes out with every request but never into the log.
    EXPECT_EQ(out.find("sv=tok"), std::string::npos);
    EXPECT_EQ(services.RequestsTo("/Setup/Release/" + release.Parts[1] + "?sv=tok").size(), 1u);
    // The part found complete plus the two fetched ones: each byte once.
    EXPECT_EQ(engine->doneBytes, ReleaseSize());
    // Session bytes count transfers only, so the part that was kept is missing here although
    // doneBytes includes it.
    EXPECT_EQ(engine->sessionBytes, StoredPart(1).size() + StoredPart(2).size());
}

TEST_F(SetupDownloadTest, AllPartsOnDiskStartNoTransfer)
{
    for (std::size_t i = 0; i < release.Parts.size(); ++i)
        TestSupport::WriteHostFile(LocalPart(i), StoredPart(i));
    auto info = RequestSetup();
    engine->DownloadAllBins(info);
    EXPECT_TRUE(engine->succeeded);
    EXPECT_EQ(info->status, CRC_INFO_DOWNLOADED);
    for (std::size_t i = 0; i < release.Parts.size(); ++i)
        EXPECT_EQ(PartRequests(i), 0u);
    // Parts that pass the check count as done without a transfer, so the counters still reach the
    // total.
    EXPECT_EQ(engine->doneBytes, engine->totalBytes);
}

TEST_F(SetupDownloadTest, UnusableListsEndTheDownloadWithAClearError)
{
    struct Case
    {
        const char* name;
        std::string rule;
        const char* logged;
        // Null leaves the host from the web service in place; only the first case sets another.
        const wchar_t* host = nullptr; // instead of the one the web service named
    };
    const std::string list = "/Setup/Release/Orvane_24_0.txt";
    // The cases fail at different stages: no connection, a body without the semicolon, a 404, and
    // a list that is split but has "ten" where the size of record 1 belongs.
    const Case cases[] = {
        {"storage host out of reach", "[]",
         "Crc download failed from server. gone.orvane.test Setup/Release Orvane_24_0.txt", L"gone.orvane.test"},
        {"no separator", R"([{"path": ")" + list + R"(", "action": "alternate", "body": "Orvane"}])",
         "Crc download failed from server. download-cdn.orvane.test Setup/Release Orvane_24_0.txt"},
        {"gone", R"([{"path": ")" + list + R"(", "action": "status", "status": 404}])",
         "This version of Orvane can no longer be downloaded."},
        {"bad record", R"([{"path": ")" + list + R"(", "action": "alternate", "body": "h;a.001\r\nten\r\n1"}])",
         "The crc list Orvane_24_0.txt could not be read: record 1 has no usable size"},
    };
    for (const Case& c : cases)
    {
        ErrorLog::Clear();
        services.SetFaultRules(c.rule);
        auto info = RequestSetup();
        // Replaced after the web service has answered, so that request succeeds and the list is
        // the first thing to fail.
        if (c.host)
            info->host = c.host;
        testing::internal::CaptureStdout();
        engine->DownloadAllBins(info);
        const std::string out = testing::internal::GetCapturedStdout();
        ExpectFailedEnd();
        // A list that can't be used leaves the status pending; CRC_INFO_ERROR is what parts that
        // run out of attempts end with.
        EXPECT_EQ(info->status, CRC_INFO_PENDING) << c.name;
        EXPECT_NE(out.find(c.logged), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find("Crc download failed from server. "), std::string::npos) << c.name;
        EXPECT_EQ(PartRequests(0), 0u) << c.name;
    }
}

TEST_F(SetupDownloadTest, PassingFaultsEndInAVerifiedDownloadWithExactCounters)
{
    // The receive time-out of 120 s scaled to 3 s, against stalls of 8 s.
    std::vector<TestSupport::ConfigEntry> entries = services.PlatformEntries();
    entries.push_back({"system", "time_scale", "0.025"});
    root.Configure(entries);
    struct Case
    {
        const char* name;
        const char* rule;
        std::size_t requests; // of the faulty part, at least (a loaded machine may time out once more)
    };
    // The last column follows from the rule: a fault on request 1 needs a second request, and 503
    // on the first two needs a third.
    const Case cases[] = {
        {"dropped mid-body", R"("request": 1, "action": "drop", "afterBytes": 30000)", 2},
        {"byte flipped", R"("request": 1, "action": "flip", "offset": 500)", 2},
        {"gzip nobody asked for", R"("request": 1, "action": "gzip")", 2},
        {"stalled mid-body", R"("request": 1, "action": "stall", "afterBytes": 20000, "seconds": 8)", 2},
        {"stalled before the headers", R"("request": 1, "action": "stall", "seconds": 8)", 2},
        {"server errors", R"("firstRequests": 2, "action": "status", "status": 503)", 3},
        {"forbidden once", R"("request": 1, "action": "status", "status": 403)", 2},
        {"not found once", R"("request": 1, "action": "status", "status": 404)", 2},
    };
    for (const Case& c : cases)
    {
        ErrorLog::Clear();
        // Parts left by the previous case would pass their CRC check and never be requested, so
        // the fault would not be met.
        TestSupport::RemoveTree(root.HostPath("C:\\Setup"));
        std::filesystem::create_directories(root.HostPath("C:\\Setup"));
        // A new engine starts its counters at zero, which the exact comparisons below rely on.
        engine = std::make_shared<CoreDownload>();
        services.SetFaultRules(R"([{"path": "/Setup/Release/)" + release.Parts[1] + R"(", )" + c.rule + "}]");
        const std::size_t before = PartRequests(1);
        auto info = RequestSetup();
        engine->DownloadAllBins(info);
        EXPECT_TRUE(engine->finished) << c.name;
        EXPECT_TRUE(engine->succeeded) << c.name;
        EXPECT_EQ(info->status, CRC_INFO_DOWNLOADED) << c.name;
        EXPECT_GE(PartRequests(1) - before, c.requests) << c.name;
        for (std::size_t i = 0; i < release.Parts.size(); ++i)
            EXPECT_EQ(TestSupport::ReadHostFile(LocalPart(i)), StoredPart(i)) << c.name << " part " << i;
        EXPECT_EQ(engine->totalBytes, ReleaseSize()) << c.name;
        EXPECT_EQ(engine->doneBytes, ReleaseSize()) << c.name;
        // Bytes of a transfer that had to be repeated may count again for the session, so this is
        // a lower bound, while doneBytes has to match exactly.
        EXPECT_GE(engine->sessionBytes, ReleaseSize()) << c.name;
        EXPECT_EQ(engine->GetPercent(), 100) << c.name;
        services.ClearFaultRules();
    }
}

TEST_F(SetupDownloadTest, ListCopiesAreComparedInPairs)
{
    // The first copy differs from the second; the next pair agrees.
    const std::string list = "/Setup/Release/Orvane_24_0.txt";
    services.SetFaultRules(R"([{"path": ")" + list + R"(", "request": 1, "action": "alternate", "body": "x;y"}])");
    engine->DownloadAllBins(RequestSetup());
    EXPECT_TRUE(engine->succeeded);
    // Copies 1 and 2 differ and are both dropped, then 3 and 4 agree. Comparing copy 2 with copy 3
    // would have ended after three requests.
    EXPECT_EQ(ListRequests(), 4u);
}

TEST_F(SetupDownloadTest, ListCopiesThatNeverAgreeAreGivenUp)
{
    const std::string list = "/Setup/Release/Orvane_24_0.txt";
    std::string rules = "[";
    // Altering the odd requests puts one false and one true copy in each pair. The rules reach to
    // request 21, well past the limit, so it is the limit that ends the run.
    for (int request = 1; request <= 21; request += 2)
        rules += std::string(request > 1 ? "," : "") + R"({"path": ")" + list + R"(", "request": )" +
                 std::to_string(request) + R"(, "action": "alternate", "body": "x;y"})";
    services.SetFaultRules(rules + "]");
    auto info = RequestSetup();
    engine->DownloadAllBins(info);
    ExpectFailedEnd();
    // Five pairs are tried before the download gives up.
    EXPECT_EQ(ListRequests(), 10u);
    EXPECT_EQ(PartRequests(0), 0u);
}

TEST_F(SetupDownloadTest, PartsThatNeverArriveReachTheAttemptLimit)
{
    struct Case
    {
        const char* name;
        const char* action;
    };
    // Always corrupted (the file is there but wrong), and always refused (no file at all).
    // A host that stops answering altogether: ThreadedDownloadTest.
    const Case cases[] = {{"corrupted", R"("action": "flip", "offset": 10)"},
                          {"server error", R"("action": "status", "status": 500)"},
                          {"not found", R"("action": "status", "status": 404)"},
                          {"forbidden", R"("action": "status", "status": 403)"}};
    for (const Case& c : cases)
    {
        ErrorLog::Clear();
        // Each case has to start without files, or the good parts of the case before would be
        // found and kept.
        TestSupport::RemoveTree(root.HostPath("C:\\Setup"));
        std::filesystem::create_directories(root.HostPath("C:\\Setup"));
        const std::string part = "/Setup/Release/" + release.Parts[1];
        services.SetFaultRules(R"([{"path": ")" + part + R"(", )" + c.action + "}]");
        const std::size_t before = PartRequests(1);
        auto info = RequestSetup();
        engine->DownloadAllBins(info);
        ExpectFailedEnd();
        EXPECT_EQ(info->status, CRC_INFO_ERROR) << c.name;
        EXPECT_EQ(info->progress, 0.0f) << c.name;
        // Eight transfers of four attempts: the first transfer counts no attempt.
        EXPECT_EQ(PartRequests(1) - before, 32u) << c.name;
        // The same closing message is expected whatever the cause, since it reports the number of
        // attempts and not the single failure.
        EXPECT_EQ(ErrorLog::LastError(),
                  "Maximum download attempts exceeded. If there are no network or file errors, it could be that the "
                  "files are removed from disk after writing")
            << c.name;
        // Repeated failures must not pile up: the bytes of 32 useless transfers may not push the
        // done bytes past the total.
        EXPECT_LE(engine->doneBytes, engine->totalBytes) << c.name;
        services.ClearFaultRules();
    }
}

TEST(SignedSetupDownloadTest, SignedStoragePathsAreAcceptedAndNotLoggedWhole)
{
    TestSupport::MakerServicesOptions options;
    // The host is named twice: here for the services that answer for it, and below in the platform
    // entries that route the name to them.
    options.ExtraHosts = {"eu.signed-storage.orvane.test"};
    TestSupport::MakerServices services(options);
    TestSupport::PlatformRoot root(services.PlatformEntries({"eu.signed-storage.orvane.test"}));
    const std::string tree = TestSupport::MakeTempDir("orvane-tree");
    WriteRandomTree(tree, 150 * 1024);
    const auto release = services.MakeRelease(
        tree, {"--name", "Orvane_24_0", "--storage-path", "Setup/Release", "--token", "secret-token", "--signed",
               "--host", "eu.signed-storage.orvane.test", "--part-size", "100k"});
    // The tree is needed only to generate the release; the parts are served from what MakeRelease
    // produced.
    TestSupport::RemoveTree(tree);
    std::filesystem::create_directories(root.HostPath("C:\\Setup"));

    auto engine = std::make_shared<CoreDownload>();
    ASSERT_TRUE(engine->RequestDownload(L"Orvane_24_0"));
    auto info = engine->MakeSetupDownload(L"C:\\Setup", L"Orvane_24_0_Download");
    EXPECT_EQ(info->host, L"eu.signed-storage.orvane.test");
    // With a signed path nothing is appended to the URL, unlike the plain release, whose token
    // travels as a query.
    EXPECT_EQ(info->urlSuffix, L"");
    testing::internal::CaptureStdout();
    engine->DownloadAllBins(info);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(engine->succeeded);
    // The first 24 characters of the signed path may not appear whole in the log; their first
    // four, followed by dots, must.
    const std::string digest = ToNarrow(info->signedPath.substr(0, 24));
    EXPECT_EQ(out.find(digest), std::string::npos);
    EXPECT_NE(out.find(digest.substr(0, 4) + "...,"), std::string::npos);
    EXPECT_EQ(out.find("secret-token"), std::string::npos);
    // Covers the list and the parts alike: a signature the services did not accept would show up
    // here with its target.
    for (const auto& request : services.Requests())
        EXPECT_EQ(request.Status, 200) << request.Target;
}
} // namespace
