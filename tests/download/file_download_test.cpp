// The file download thread against the maker's services on loopback.
#include "download/ServicesFixture.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "DeploymentSettings.h"
#include "DownloadSystem/FileDownload.h"
#include "Platform/FileHandles.h"
#include "Platform/Thread.h"
#include "System/Crc32.h"
#include "System/TextConversions.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/mount.h>

namespace
{
// The storage is unsigned and has no token, so a file is requested as plain "/Files/<name>" and
// the tests can count requests by that path.
constexpr const char* StorageConfig = R"({"storage": [{"path": "Files", "token": "", "signed": false}]})";

// The expected CRC is handled as a signed 32-bit number, as in the CRC lists, so the cast keeps
// the bits and not the value.
std::int32_t CrcOf(const std::string& text)
{
    return static_cast<std::int32_t>(ComputeCrc32(text.data(), text.size(), 0));
}

std::string BufferText(FileDownload& transfer)
{
    const Hvr_Buffer& buffer = transfer.GetBuffer();
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), static_cast<std::size_t>(buffer.GetSize()));
}

class FileDownloadTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        services.SetReleaseConfig(StorageConfig);
        services.PutStorageFile("Files", "a.bin", body);
    }

    // A CRC of 0 stands for no expected CRC, so the body is then accepted without that check.
    std::shared_ptr<FileDownload> Transfer(const std::wstring& name, std::int32_t crc = 0)
    {
        auto transfer = std::make_shared<FileDownload>();
        transfer->SetHost(Deployment::DefaultDownloadHost);
        transfer->SetPath(L"/Files/" + name);
        transfer->SetExpectedCrc(crc);
        return transfer;
    }

    // 5004 bytes with a distinct end, so a body that is cut short or joined wrongly does not
    // compare equal.
    const std::string body = std::string(5000, 'x') + "tail";
};

TEST_F(FileDownloadTest, VerifiedBodyLandsInMemoryAndOnDisk)
{
    auto transfer = Transfer(L"a.bin", CrcOf(body));
    // An empty path keeps the body in memory without saving it. The call runs the whole transfer
    // before it returns, so the status can be checked at once.
    transfer->DownloadToMemory(L"");
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(transfer->GetHttpStatus(), 200);
    EXPECT_EQ(BufferText(*transfer), body);

    auto toFile = Transfer(L"a.bin", CrcOf(body));
    // This call returns while its thread is still working, hence the polling below. The test does
    // not create C:\parts; the download has to.
    toFile->StartFileDownload(L"C:\\parts\\a.001");
    while (toFile->GetStatus() != FILE_DOWNLOAD_ENDED)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(toFile->GetBytesWritten(), body.size());
    EXPECT_EQ(TestSupport::ReadHostFile(root.HostPath("C:\\parts\\a.001")), body);
}

TEST_F(FileDownloadTest, NotFoundOnEveryAttemptEndsEmpty)
{
    auto transfer = Transfer(L"missing.bin");
    testing::internal::CaptureStdout();
    transfer->DownloadToMemory(L"");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(transfer->GetHttpStatus(), 404);
    EXPECT_EQ(transfer->GetBuffer().GetSize(), 0u);
    // An attempt that does not get a 200 is made again, four in all. The status still becomes
    // FILE_DOWNLOAD_ENDED, so a caller has to look at IsVerified or the HTTP status to tell
    // success from failure.
    EXPECT_EQ(CountOf(out, "Response status not 200, but 404"), 4u);
    EXPECT_FALSE(transfer->IsVerified());
}

TEST_F(FileDownloadTest, EmptyBodyIsKeptInMemoryButCannotBeSaved)
{
    services.PutStorageFile("Files", "empty.bin", "");
    auto inMemory = Transfer(L"empty.bin");
    inMemory->DownloadToMemory(L"");
    EXPECT_EQ(inMemory->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(inMemory->GetBuffer().GetSize(), 0u);

    auto saved = Transfer(L"empty.bin");
    // With a path given, an empty body has nothing to save and the status is
    // FILE_DOWNLOAD_SAVE_FAILED, whereas the same body kept in memory ends normally.
    saved->DownloadToMemory(L"C:/saved/empty.bin");
    EXPECT_EQ(saved->GetStatus(), FILE_DOWNLOAD_SAVE_FAILED);
}

TEST_F(FileDownloadTest, WrongCrcOnEveryAttemptKeepsTheLastBody)
{
    // Flipping one bit guarantees a mismatch on every attempt. After the fourth request the last
    // body stays in the buffer, so neither FILE_DOWNLOAD_ENDED nor a filled buffer proves that the
    // CRC matched.
    auto transfer = Transfer(L"a.bin", CrcOf(body) ^ 1);
    transfer->DownloadToMemory(L"");
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(BufferText(*transfer), body);
    EXPECT_EQ(services.RequestsTo("/Files/a.bin").size(), 4u);
}

TEST_F(FileDownloadTest, BodyCutShortIsFetchedAgainNotAcceptedEmpty)
{
    // Without an expected CRC, a connection dropped before any body byte must not pass as an empty file.
    services.SetFaultRules(R"([{"path": "/Files/a.bin", "request": 1, "action": "drop", "afterBytes": 0}])");
    auto transfer = Transfer(L"a.bin");
    transfer->DownloadToMemory(L"");
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(BufferText(*transfer), body);
    EXPECT_EQ(services.RequestsTo("/Files/a.bin").size(), 2u);
}

TEST_F(FileDownloadTest, StopWhilePausedEndsPromptlyWithoutMoreAttempts)
{
    auto transfer = Transfer(L"a.bin", CrcOf(body));
    // Pausing before the start means that the thread has no chance to write a byte before it is
    // held.
    EXPECT_TRUE(transfer->TogglePause());
    testing::internal::CaptureStdout();
    transfer->StartFileDownload(L"C:\\paused\\a.001");
    while (transfer->GetStatus() != FILE_DOWNLOAD_RUNNING)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Gives the thread time to open its connection and reach the paused state. If Stop came
    // sooner, the one "Opening connection" line expected below might not have been printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = std::chrono::steady_clock::now();
    // Stop returns when the thread is over, so the captured output is complete when it is read.
    transfer->Stop(Platform::InfiniteWait);
    const auto took = std::chrono::steady_clock::now() - before;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_EQ(transfer->GetBytesWritten(), 0u);
    EXPECT_LT(took, std::chrono::seconds(2));
    // Stopping makes the read fail, which logs the reconnecting line once, but the stop request
    // keeps a second connection from being opened.
    EXPECT_EQ(CountOf(out, "Error reading file, reconnecting."), 1u);
    EXPECT_EQ(CountOf(out, "Opening connection: "), 1u);
}

TEST_F(FileDownloadTest, HostWithTrailingSlashIsShownWithOneSlash)
{
    // The form of a CRC list's path: no leading "/".
    auto transfer = Transfer(L"a.bin");
    transfer->SetPath(L"Files/a.bin");
    transfer->SetHost(std::wstring(Deployment::DefaultDownloadHost) + L"/");
    testing::internal::CaptureStdout();
    transfer->DownloadToMemory(L"");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string host(ToNarrow(Deployment::DefaultDownloadHost));
    // The slash ending the host and the missing one at the start of the path must join as
    // "host/Files/a.bin", neither doubled nor lost.
    EXPECT_NE(out.find("Opening connection: " + host + "/Files/a.bin"), std::string::npos) << out;
}

TEST_F(FileDownloadTest, LockedPartFileCannotBeCreated)
{
    std::filesystem::create_directories(root.HostPath("C:\\locked"));
    TestSupport::WriteHostFile(root.HostPath("C:\\locked\\a.001"), "held");
    // Opening with no sharing makes creation of the same path fail while the handle is open. It is
    // closed after Wait, so the lock covers every attempt.
    Platform::Handle held = Platform::OpenFile(L"C:\\locked\\a.001", Platform::FileAccessRead,
                                               Platform::FileShareNone, Platform::FileDisposition::OpenExisting);
    ASSERT_NE(held, nullptr);
    auto transfer = Transfer(L"a.bin", CrcOf(body));
    testing::internal::CaptureStdout();
    transfer->StartFileDownload(L"C:\\locked\\a.001");
    transfer->Wait(Platform::InfiniteWait);
    const std::string out = testing::internal::GetCapturedStdout();
    Platform::CloseHandle(held);
    EXPECT_EQ(transfer->GetStatus(), FILE_DOWNLOAD_ENDED);
    EXPECT_NE(out.find("Couldn't create part file: C:\\locked\\a.001"), std::string::npos) << out;
    // The refused creation must not have emptied the existing file either.
    EXPECT_EQ(TestSupport::ReadHostFile(root.HostPath("C:\\locked\\a.001")), "held");
}

TEST_F(FileDownloadTest, AssetIsTheBodyOfA200AndNoneOtherwise)
{
    services.PutContentFile("downloadmanager/assets/logo.png", "png bytes");
    services.PutContentFile("downloadmanager/assets/empty.txt", "");
    const std::wstring host = Deployment::ContentCdnHost;
    struct Case
    {
        const char* name;
        std::wstring url;
        const char* body; // nullptr: none
        const char* logged;
    };
    // A null body means that no buffer is returned, while "" means a buffer of size 0: an empty
    // asset is still a successful one. The second URL has a colon in its query as well as a port,
    // and neither may end up in the request.
    const Case cases[] = {
        {"plain", host + L"/downloadmanager/assets/logo.png", "png bytes", nullptr},
        {"scheme, port and query are not used", L"https://" + host + L":8443/downloadmanager/assets/logo.png?t=a:b",
         "png bytes", nullptr},
        {"empty body", host + L"/downloadmanager/assets/empty.txt", "", nullptr},
        {"not found", host + L"/downloadmanager/assets/missing.png", nullptr,
         "Failed to download asset: content-cdn.orvane.test/downloadmanager/assets/missing.png - 7"},
        {"host out of reach", L"gone.orvane.test/downloadmanager/assets/logo.png", nullptr,
         "Failed to download asset: gone.orvane.test/downloadmanager/assets/logo.png - 7"},
        {"empty URL", L"", nullptr, "Url is empty, nothing to download."},
    };
    CoreDownload engine;
    for (const Case& c : cases)
    {
        testing::internal::CaptureStdout();
        // The same engine serves all cases, so a failed asset must not disturb the next call.
        const std::unique_ptr<Hvr_Buffer> asset = engine.DownloadAsset(c.url);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.body)
        {
            ASSERT_NE(asset, nullptr) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(asset->GetData()),
                                  static_cast<std::size_t>(asset->GetSize())),
                      c.body)
                << c.name;
        }
        else
        {
            EXPECT_EQ(asset, nullptr) << c.name;
        }
        if (c.logged)
        {
            EXPECT_NE(out.find(c.logged), std::string::npos) << c.name << "\n" << out;
        }
    }
    const auto requests = services.RequestsTo("/downloadmanager/assets/logo.png");
    // The plain URL and the one with scheme, port and query both reach this path, and the second
    // request arrives without its query. The unreachable host adds no request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Target, "/downloadmanager/assets/logo.png");
}

TEST(FileDownloadFullDiskTest, FullDiskLosesTheAttemptWithOneRecordEach)
{
    // A 64 KiB tmpfs under "C:" gives a real ENOSPC. The part file's writes are gathered,
    // so a small body fails when the file is closed and a large one when its buffer
    // first fills. Even without a CRC to check, a body that could not be stored is no
    // download.
    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root{services.PlatformEntries()};
    // Holds the mount for the length of the test. It is declared after root and so destroyed
    // before it, which takes the volume away before the folder tree under it goes. MNT_DETACH
    // unmounts even if a file is still open there.
    struct SmallVolume
    {
        std::string dir;
        bool mounted = false;
        explicit SmallVolume(std::string folder) : dir(std::move(folder))
        {
            std::filesystem::create_directories(dir);
            // Mounting needs privileges that a test run may lack, so failure is remembered and the
            // test is skipped.
            mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
        }
        ~SmallVolume()
        {
            if (mounted)
                ::umount2(dir.c_str(), MNT_DETACH);
        }
    } volume(root.HostPath("C:\\full"));
    if (!volume.mounted)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    services.SetReleaseConfig(StorageConfig);
    // Both sizes exceed the 64 KiB volume, but they must lie on either side of the write buffer's
    // size: 200 KiB fits into it whole, and 1536 KiB overflows it while the body is still
    // arriving. If that buffer changes size, these numbers have to follow.
    const struct
    {
        const char* name;
        std::size_t size;
        bool bodyEnds; // the whole body was received before the write failed
    } cases[] = {
        {"small.bin", 200 * 1024, true},     // fails in the flush on close
        {"large.bin", 1536 * 1024, false},  // fails when the buffer first fills
    };
    for (const auto& c : cases)
    {
        services.PutStorageFile("Files", c.name, std::string(c.size, 'x'));
        ErrorLog::Clear();
        FileDownload transfer;
        transfer.SetHost(Deployment::DefaultDownloadHost);
        transfer.SetPath(L"/Files/" + ToWide(c.name));
        testing::internal::CaptureStdout();
        transfer.StartFileDownload(L"C:\\full\\" + ToWide(c.name));
        transfer.Wait(Platform::InfiniteWait);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(transfer.GetStatus(), FILE_DOWNLOAD_ENDED) << c.name;
        // A failed write costs the attempt just as a bad response does, so the file is requested
        // four times, with one error line for each.
        EXPECT_EQ(services.RequestsTo(std::string("/Files/") + c.name).size(), 4u) << c.name;
        EXPECT_EQ(CountOf(out, "Couldn't write part file"), 4u) << c.name;
        // For small.bin the log reports a completed download before the close fails, so that line
        // is no proof that the file was stored.
        EXPECT_EQ(CountOf(out, "Download completed successfully") > 0, c.bodyEnds) << c.name;
        // The byte count includes bytes still waiting in the buffer: it reaches 204800 for
        // small.bin although the volume cannot hold that many.
        EXPECT_EQ(transfer.GetBytesWritten() == c.size, c.bodyEnds) << c.name;
    }
}
} // namespace
