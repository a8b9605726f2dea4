// Pause, stop and progress of a running part loop, polled from another thread
// the way the download screen and the update state do.
#include "download/ServicesFixture.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Core/CoreSystem.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace
{
using namespace std::chrono_literals;

template <typename Condition> bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class ThreadedDownloadTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        const std::string tree = TestSupport::MakeTempDir("orvane-tree");
        std::mt19937 random(3);
        std::string data(250 * 1024, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        TestSupport::WriteHostFile(tree + "/Orvane.exe", data);
        release = services.MakeRelease(tree, {"--name", "Orvane_24_0", "--storage-path", "Setup/Release", "--token",
                                              "?sv=tok", "--part-size", "100k"});
        TestSupport::RemoveTree(tree);
        std::filesystem::create_directories(root.HostPath("C:\\Parts"));
        // The first part's first answer stalls after a few bytes, so its transfer stays listed.
        services.SetFaultRules(R"([{"path": "/Setup/Release/)" + release.Parts[0] +
                               R"(", "request": 1, "action": "stall", "afterBytes": 4096, "seconds": 4}])");
        CoreSystem::GetInstance()->ProductArgument = "pro";
        info = std::make_shared<CrcInfo>();
        info->host = L"download-cdn.orvane.test";
        info->signedPath = L"Setup/Release";
        info->urlSuffix = L"?sv=tok";
        info->crcListName = L"Orvane_24_0.txt";
        info->destinationFolder = L"C:\\Parts\\";
        info->destinationFile = L"pro";
        info->version = {0, 3, 0, 24};
    }

    TestSupport::GeneratedRelease release;
    std::shared_ptr<CrcInfo> info;
    std::shared_ptr<CoreDownload> engine = std::make_shared<CoreDownload>();
};

TEST_F(ThreadedDownloadTest, PauseHoldsTheTransferAndStopEndsTheLoop)
{
    std::thread loop([&] { engine->DownloadAllBins(info); });
    ASSERT_TRUE(WaitUntil([&] { return engine->currentFileBytes.load() >= 4096; }));

    EXPECT_TRUE(engine->TogglePause());
    EXPECT_EQ(engine->GetSpeed(), 0u);
    const TimeRemaining left = engine->GetTimeRemaining();
    EXPECT_EQ(left.hours + left.minutes + left.seconds, 0);
    const std::uint64_t heldAt = engine->doneBytes;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(engine->doneBytes.load(), heldAt);
    EXPECT_FALSE(engine->TogglePause());

    engine->Stop();
    loop.join();
    EXPECT_TRUE(engine->finished);
    EXPECT_FALSE(engine->succeeded);
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->paused);
    EXPECT_LE(engine->doneBytes, engine->totalBytes);
}

TEST_F(ThreadedDownloadTest, ProgressIsStoredWhileDownloadingAndTheEndIsFinal)
{
    ASSERT_TRUE(engine->WriteUpdateIni({{"Orvane_24_0_3", info}}));
    std::thread loop([&] { engine->DownloadAllBins(info); });
    ASSERT_TRUE(WaitUntil([&] { return engine->currentFileBytes.load() >= 4096; }));
    engine->StoreProgress();
    const std::string path = root.HostPath("C:\\ProgramData\\OrvaneUpdater\\pro\\update.ini");
    const std::string during = TestSupport::ReadHostFile(path);
    EXPECT_NE(during.find("status = downloading"), std::string::npos) << during;
    EXPECT_EQ(during.find("progress = 0.000000"), std::string::npos) << during;
    EXPECT_EQ(during.find("progress = 1.000000"), std::string::npos) << during;

    // The stalled answer ends and the loop runs to its end. The screen waits for finished and then
    // reads succeeded: it must already be set at that moment.
    while (!engine->finished.load())
        std::this_thread::yield();
    const bool succeededWhenFinished = engine->succeeded.load();
    loop.join();
    EXPECT_TRUE(succeededWhenFinished);
    EXPECT_EQ(engine->doneBytes, engine->totalBytes);
    engine->StoreProgress(); // nothing downloading any more: no change
    EXPECT_EQ(TestSupport::ReadHostFile(path), during);
}
TEST_F(ThreadedDownloadTest, TransferStartedWhilePausedStartsPaused)
{
    // The first part's first transfer fails without reading (four refusals), so the pause is
    // flipped on a transfer that then ends; the next one must start held.
    const std::string first = "/Setup/Release/" + release.Parts[0];
    const std::string second = "/Setup/Release/" + release.Parts[1];
    services.SetFaultRules(R"([{"path": ")" + first + R"(", "firstRequests": 4, "action": "status", "status": 500}])");
    std::thread loop([&] { engine->DownloadAllBins(info); });
    ASSERT_TRUE(WaitUntil([&] { return !services.RequestsTo(first).empty(); }));
    ASSERT_TRUE(engine->TogglePause());
    ASSERT_TRUE(WaitUntil([&] { return !services.RequestsTo(second).empty(); }));
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(engine->paused);
    EXPECT_EQ(engine->currentFileBytes.load(), 0u);
    EXPECT_FALSE(engine->TogglePause());
    loop.join();
    EXPECT_TRUE(engine->succeeded);
    EXPECT_EQ(engine->doneBytes, engine->totalBytes);
}

TEST_F(ThreadedDownloadTest, HostThatStopsAnsweringEndsAtTheAttemptLimit)
{
    // The storage goes away while the first part is being received: its partial file and the
    // parts that never get a file at all must still bring the passes to an end.
    std::thread loop([&] { engine->DownloadAllBins(info); });
    ASSERT_TRUE(WaitUntil([&] { return engine->currentFileBytes.load() >= 4096; }));
    services.Stop();
    ASSERT_TRUE(WaitUntil([&] { return engine->finished.load(); }, 120s));
    loop.join();
    EXPECT_FALSE(engine->succeeded);
    EXPECT_FALSE(engine->running);
    EXPECT_EQ(info->status, CRC_INFO_ERROR);
    EXPECT_EQ(ErrorLog::LastError(),
              "Maximum download attempts exceeded. If there are no network or file errors, it could be that the "
              "files are removed from disk after writing");
    EXPECT_LE(engine->doneBytes, engine->totalBytes);
    EXPECT_LT(engine->GetPercent(), 100);
}
} // namespace
