// The platform HTTP client against the real maker's services server on loopback.

#include "Platform/HttpClient.h"
#include "Platform/HttpTrustStore.h"
#include "Platform/LastError.h"
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace Platform;
using TestSupport::ConfigEntry;
using TestSupport::MakerServices;

namespace
{
// These names reach the loopback server only through the "hosts" entries of the platform
// configuration, so a test works only while a PlatformRoot with such entries exists.
constexpr const wchar_t* StorageHost = L"download-cdn.orvane.test";
// The line ends in CRLF here, while the POST test passes a header block whose last line has none;
// Send has to cope with both forms.
constexpr const wchar_t* UserAgentLine = L"User-Agent: Orvane Download Manager / 9.5\r\n";

// The defaults give a plain GET for the storage host over TLS. A test changes only the fields it
// is about, so a changed default shifts the meaning of every test that leaves it alone.
struct FetchOptions
{
    std::wstring host = StorageHost;
    std::uint16_t port = HttpsDefaultPort;
    std::wstring verb = L"GET";
    std::wstring headers = UserAgentLine;
    std::string body;
    bool decoding = false;
    // This is the unscaled value. Tests that need a quick time-out leave it as it is and lower the
    // time_scale setting instead: with 0.01 the 120000 ms become 1200 ms.
    std::uint32_t receiveMs = 120000;
    std::uint32_t readSize = 1024;
    // When left empty, Fetch installs no check at all, so the request runs until it finishes,
    // fails or times out.
    std::function<bool()> keepRunning;
    // Called after each successful read with the bytes read so far.
    std::function<void(std::size_t)> afterRead;
};

// The fields fill in the order Fetch proceeds. With sent false only sendError has a meaning and
// the rest keep their defaults; with sent true, readOk tells whether the body reached its end, and
// readError holds the reason if it did not.
struct FetchResult
{
    bool sent = false;
    std::uint32_t sendError = 0;
    std::uint32_t status = 0;
    std::wstring rawHeaders;
    // Optional, so that a missing header stays distinct from an empty one; a comparison with a
    // plain string fails when the header is absent.
    std::optional<std::wstring> contentLength;
    std::optional<std::wstring> contentEncoding;
    std::string body;
    bool readOk = false;
    std::uint32_t readError = 0;
    std::size_t highWater = 0;
    std::string finalUrl;
};

// Runs one whole request and keeps failures before the response (sendError) apart from failures in
// the body (readError). The error number is fetched right after the failing call, before another
// call can replace it. The settings come from whichever PlatformRoot is alive, not from a
// parameter.
FetchResult Fetch(const std::wstring& path, const FetchOptions& options = {})
{
    FetchResult result;
    auto session = HttpSession::Open(L"Orvane");
    session->SetConnectTimeout(10000);
    session->SetSendTimeout(120000);
    session->SetReceiveTimeout(options.receiveMs);
    session->SetDecoding(options.decoding);
    auto connection = session->Connect(options.host, options.port);
    auto request = connection->OpenRequest(options.verb, path,
                                           HttpFlag::NoCacheWrite | HttpFlag::Secure | HttpFlag::PragmaNoCache);
    // A request that cannot even be opened is reported like a failed send, so a test on a bad host
    // need not know at which of the two steps it is refused.
    if (!request)
    {
        result.sendError = GetLastError();
        return result;
    }
    if (options.keepRunning)
        request->SetRunningCheck(options.keepRunning);
    // The last error outlives a call, so it is cleared here; otherwise a failing Send that sets no
    // number would show the one left by an earlier fetch and could pass a test by accident.
    SetLastError(0);
    result.sent = request->Send(options.headers, options.body.data(), options.body.size());
    if (!result.sent)
    {
        result.sendError = GetLastError();
        return result;
    }
    // 0 is no HTTP status, so a missing status line shows up as a mismatch in the tests.
    result.status = request->QueryStatusCode().value_or(0);
    result.rawHeaders = request->QueryRawHeaders().value_or(L"");
    result.contentLength = request->QueryHeader(L"content-length");
    result.contentEncoding = request->QueryHeader(L"Content-Encoding");
    result.finalUrl = request->FinalUrl();
    std::vector<char> block(options.readSize);
    // Read has three outcomes: false is a failure, true with zero bytes is the end of the body,
    // and true with bytes is data. Bytes gathered before a failure stay in the body, which the
    // cut-off and stall tests compare.
    for (;;)
    {
        std::uint32_t got = 0;
        if (!request->Read(block.data(), options.readSize, got))
        {
            result.readError = GetLastError();
            break;
        }
        if (got == 0)
        {
            result.readOk = true;
            break;
        }
        result.body.append(block.data(), got);
        // Runs on the reading thread between two reads, so a callback that sleeps holds back the
        // next Read. The slow-reader and pausing tests are built on that.
        if (options.afterRead)
            options.afterRead(result.body.size());
    }
    result.highWater = request->BufferHighWaterMark();
    return result;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads the number before
// the socket is closed. The socket never listens, so a connection to that port is refused at once
// instead of hanging.
std::uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes text in which lost, repeated or shifted bytes show. Stepping by 7 gives a, h, o, v, c and
// so on, which alone would repeat every 26 bytes; i / 251 moves it one letter further per 251
// bytes. Index 251 gives (1757 + 1) % 26 = 16, a 'q' instead of a 'p', and the whole repeats only
// after 3263 bytes.
std::string Pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The "Files" entry is the storage path the tests fetch from, and the release entry is
        // what the POST test gets its product code from; changing ORV2024PRO here means changing
        // it there.
        server.SetReleaseConfig(R"({"storage":[{"path":"Files","token":"","signed":false}],
            "downloadService":{"releases":{"Orvane_24_0":{"product_code":"ORV2024PRO","host_name":"",
            "download_subdir":"Setup/Release","SAS":"tok"}}}})");
        server.PutStorageFile("Files", "hello.txt", "hello world\n");
        server.PutStorageFile("Files", "big.bin", Pattern(20000));
        Configure({});
    }

    // Replaces the whole platform configuration: the server's own entries first, then the closed
    // host, then the extras. SetUp calls it once without extras, and a test that needs a setting
    // calls it again before its first Fetch.
    void Configure(std::vector<ConfigEntry> extra)
    {
        auto entries = server.PlatformEntries();
        entries.push_back({"hosts", "closed.orvane.test:443", "127.0.0.1:" + std::to_string(ClosedPort())});
        entries.insert(entries.end(), extra.begin(), extra.end());
        // The old root has to be gone before the new one is built. Plain assignment would
        // construct the new one first and run the old one's destructor afterwards, on top of the
        // new settings.
        platform.reset();
        platform = std::make_unique<TestSupport::PlatformRoot>(entries);
    }

    // Members are destroyed in reverse order, so the platform configuration goes away before the
    // server it points to.
    MakerServices server;
    std::unique_ptr<TestSupport::PlatformRoot> platform;
};

TEST_F(HttpClientTest, StatusHeadersAndBodyOfTheResponse)
{
    server.SetFaultRules(R"([{"path":"/Files/forbidden.txt","action":"status","status":403},
                             {"path":"/Files/broken.txt","action":"status","status":500}])");
    struct Case
    {
        const wchar_t* path;
        std::uint32_t status;
        std::string body;
    };
    // The error cases carry bodies too: a 403, 404 or 500 is still a successful send with a
    // readable body, and only the status tells it from a 200. The expected Content-Length follows
    // from the body, 12 for "hello world\n" and 10 for "not found\n".
    const Case cases[] = {
        {L"/Files/hello.txt", 200, "hello world\n"},
        {L"/Files/none.txt", 404, "not found\n"},
        {L"/Files/forbidden.txt", 403, "fault 403\n"},
        {L"/Files/broken.txt", 500, "fault 500\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        const FetchResult r = Fetch(c.path);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_EQ(r.status, c.status);
        // rfind with position 0 matches only at the very start, so this is a prefix test; the
        // space after the number keeps a longer number from matching.
        EXPECT_EQ(r.rawHeaders.rfind(L"HTTP/1.1 " + std::to_wstring(c.status) + L" ", 0), 0u) << r.rawHeaders.c_str();
        // Guards the next line: with fewer than four characters the subtraction would wrap around
        // and substr would throw.
        ASSERT_GE(r.rawHeaders.size(), 4u);
        EXPECT_EQ(r.rawHeaders.substr(r.rawHeaders.size() - 4), L"\r\n\r\n");
        EXPECT_EQ(r.contentLength, std::to_wstring(c.body.size()));
        EXPECT_TRUE(r.readOk) << r.readError;
        EXPECT_EQ(r.body, c.body);
    }
    // Only the caller's headers go out: no Accept or Expect of the library.
    for (const auto& logged : server.Requests())
    {
        EXPECT_EQ(logged.Headers.at("User-Agent"), "Orvane Download Manager / 9.5");
        EXPECT_EQ(logged.Headers.count("Accept"), 0u);
        // The host is logged as the caller named it, without the loopback address or port that the
        // connection really goes to.
        EXPECT_EQ(logged.Host, "download-cdn.orvane.test");
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndTheFinalResponseIsReported)
{
    server.SetFaultRules(R"([{"path":"/Files/relative","action":"redirect","location":"/Files/hello.txt"},
        {"path":"/Files/other-host","action":"redirect","status":301,
         "location":"https://content-cdn.orvane.test/Files/hello.txt"},
        {"path":"/Files/twice","action":"redirect","status":307,"location":"/Files/relative"}])");
    // The third path takes two hops, from /Files/twice to /Files/relative to /Files/hello.txt, so
    // it also shows that only the last of several responses is reported.
    for (const wchar_t* path : {L"/Files/relative", L"/Files/other-host", L"/Files/twice"})
    {
        SCOPED_TRACE(std::string(path, path + wcslen(path)));
        const FetchResult r = Fetch(path);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.rawHeaders.rfind(L"HTTP/1.1 200 ", 0), 0u);
        EXPECT_EQ(r.rawHeaders.find(L"Location"), std::wstring::npos) << "headers of the redirect, not the final answer";
        EXPECT_EQ(r.contentLength, L"12");
        EXPECT_EQ(r.body, "hello world\n");
        EXPECT_TRUE(r.finalUrl.ends_with("/Files/hello.txt")) << r.finalUrl;
    }
    const auto hosts = server.RequestsTo("/Files/hello.txt");
    // Each of the three fetches ends in exactly one request for the final file. The log is in
    // order, so index 1 belongs to the redirect to the other host; the assertion stops the test
    // before a short log is indexed.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[1].Host, "content-cdn.orvane.test");
}

TEST_F(HttpClientTest, FailuresBeforeAResponseCarryTheirInternetErrorNumber)
{
    server.SetFaultRules(R"([{"path":"/Files/to-plain-http","action":"redirect",
        "location":"http://download-cdn.orvane.test/Files/hello.txt"},
        {"path":"/Files/loop","action":"redirect","location":"/Files/loop"}])");
    struct Case
    {
        const char* name;
        std::wstring host;
        std::uint16_t port;
        const wchar_t* path;
        std::uint32_t error;
    };
    // Each row must fail before a final response exists, so the number is expected in sendError.
    // The redirect rows do get an answer from the server, but following it is what fails, and the
    // send fails with it.
    const Case cases[] = {
        // "localhost" resolves and the server listens there: only the offline
        // switch keeps the request from going out.
        {"unmapped host while offline", L"localhost", server.Port(), L"/Files/hello.txt", HttpError::NameNotResolved},
        {"unmapped demo host while offline", L"nowhere.orvane.test", 443, L"/Files/hello.txt",
         HttpError::NameNotResolved},
        {"mapped to a closed port", L"closed.orvane.test", 443, L"/Files/hello.txt", HttpError::CannotConnect},
        {"redirect from TLS to plain HTTP", StorageHost, 443, L"/Files/to-plain-http",
         HttpError::HttpsToHttpOnRedirect},
        {"redirect loop", StorageHost, 443, L"/Files/loop", HttpError::RedirectFailed},
        // A host that would change the URL's meaning is no host.
        {"host with a path", L"download-cdn.orvane.test/Files", 443, L"/hello.txt", HttpError::NameNotResolved},
        {"host with user info", L"x@download-cdn.orvane.test", 443, L"/Files/hello.txt",
         HttpError::NameNotResolved},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FetchOptions options;
        options.host = c.host;
        options.port = c.port;
        const FetchResult r = Fetch(c.path, options);
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.sendError, c.error);
    }
    // Several rows ask for this file or are redirected to it; an empty log proves that none got
    // through, which the error numbers alone would not.
    EXPECT_TRUE(server.RequestsTo("/Files/hello.txt").empty());
}

TEST_F(HttpClientTest, ABodyCutShortOfItsLengthIsAReadFailure)
{
    // The announced length stays 20000 while 5000 bytes arrive, so the status and headers look
    // fine and only Read can notice. 5000 is no multiple of the 1024-byte read size (4 x 1024
    // leaves 904), so the odd remainder must be handed over before the error.
    server.SetFaultRules(R"([{"path":"/Files/big.bin","action":"drop","afterBytes":5000}])");
    const FetchResult r = Fetch(L"/Files/big.bin");
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.contentLength, L"20000");
    EXPECT_FALSE(r.readOk);
    EXPECT_EQ(r.readError, HttpError::ConnectionAborted);
    EXPECT_EQ(r.body, Pattern(20000).substr(0, 5000));
}

TEST_F(HttpClientTest, AStalledServerTimesOutAfterTheScaledReceiveTimeout)
{
    // 120000 ms scaled by 0.01: 1.2 s against a 30 s stall.
    Configure({{"system", "time_scale", "0.01"}});
    server.SetFaultRules(R"([{"path":"/Files/hello.txt","action":"stall","seconds":30},
                             {"path":"/Files/big.bin","action":"stall","seconds":30,"afterBytes":3000}])");
    // The same time-out surfaces in two places: a stall before the headers fails the send, while
    // one after 3000 body bytes fails a read and keeps those bytes.
    const FetchResult beforeHeaders = Fetch(L"/Files/hello.txt");
    EXPECT_FALSE(beforeHeaders.sent);
    EXPECT_EQ(beforeHeaders.sendError, HttpError::Timeout);

    const FetchResult midBody = Fetch(L"/Files/big.bin");
    ASSERT_TRUE(midBody.sent) << midBody.sendError;
    EXPECT_FALSE(midBody.readOk);
    EXPECT_EQ(midBody.readError, HttpError::Timeout);
    EXPECT_EQ(midBody.body.size(), 3000u);
}

TEST_F(HttpClientTest, AReaderPausingLongerThanTheTimeoutIsNotTimedOut)
{
    // The receive time-out (120000 ms scaled to 3.6 s) counts per read, not
    // across the caller's own pause of 4 s: the read after it waits about
    // 1 s for the server's next bytes and gets them.
    Configure({{"system", "time_scale", "0.03"}});
    server.SetFaultRules(R"([{"path":"/Files/big.bin","action":"stall","seconds":5,"afterBytes":1024}])");
    FetchOptions options;
    // The server stops after 1024 bytes, so however they are split, some read ends at exactly
    // 1024. The total only grows, so the pause happens once.
    options.afterRead = [](std::size_t soFar) {
        if (soFar == 1024)
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    };
    const FetchResult r = Fetch(L"/Files/big.bin", options);
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_TRUE(r.readOk) << r.readError;
    EXPECT_EQ(r.body, Pattern(20000));
}

// Adds nothing to the fixture; the separate name puts its tests into a suite of their own, which a
// test filter can pick or leave out.
class ThreadedHttpClientTest : public HttpClientTest
{
};

TEST_F(ThreadedHttpClientTest, ABlockedReadEndsWhenTheRunningCheckTurnsFalse)
{
    server.SetFaultRules(R"([{"path":"/Files/big.bin","action":"stall","seconds":60,"afterBytes":1000}])");
    // Both flags are shared between the stopper thread and the fetch, hence atomic: the reader
    // raises bodyStarted, and the stopper lowers running.
    std::atomic<bool> running{true};
    std::atomic<bool> bodyStarted{false};
    // The stop comes while the read waits in the stall, however long the
    // handshake took on a loaded machine.
    std::thread stopper([&] {
        // The deadline bounds the wait, so the join below also returns when the fetch fails before
        // any body arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!bodyStarted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // bodyStarted is set between two reads; this pause gives the reader time to enter the next
        // Read and block there.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        running = false;
    });
    FetchOptions options;
    options.keepRunning = [&] { return running.load(); };
    options.afterRead = [&](std::size_t soFar) {
        if (soFar >= 1000)
            bodyStarted = true;
    };
    const FetchResult r = Fetch(L"/Files/big.bin", options);
    // The join comes before the assertions because a failing ASSERT leaves the function, and
    // destroying a thread that is still joinable ends the process.
    stopper.join();
    ASSERT_TRUE(r.sent);
    EXPECT_FALSE(r.readOk);
    EXPECT_EQ(r.readError, HttpError::OperationCancelled);
    EXPECT_EQ(r.body.size(), 1000u);
}

TEST_F(HttpClientTest, ASlowReaderKeepsTheReceiveBufferBounded)
{
    // 64 MiB, far more than the request may buffer. The file is sparse, so it takes hardly any
    // disk space, and its holes read as zeros, which the check of the body relies on.
    constexpr std::uint64_t Size = 64ull << 20;
    TestSupport::MakeSparseFile(server.StorageDir() + "/Files/large.bin", Size);
    FetchOptions options;
    options.readSize = 1 << 20;
    // Stall the reader early so the connection has megabytes waiting.
    options.afterRead = [](std::size_t soFar) {
        if (soFar < (4u << 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    const FetchResult r = Fetch(L"/Files/large.bin", options);
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_TRUE(r.readOk) << r.readError;
    EXPECT_EQ(r.body.size(), Size);
    EXPECT_EQ(r.body.find_first_not_of('\0'), std::string::npos);
    // A mark of zero would satisfy the upper bound without anything having been measured. The
    // bound allows 64 KiB above the limit, and it concerns the request's buffer, not the body that
    // Fetch collects.
    EXPECT_GT(r.highWater, 0u);
    EXPECT_LE(r.highWater, HttpReceiveBufferLimit + 64 * 1024);
}

TEST_F(HttpClientTest, ALaterRequestGetsOnlyItsOwnBody)
{
    // Receive buffers pass from one request to the next: one left with unread bytes
    // (the reader gave up) and a longer body before a shorter one must leave nothing behind.
    server.PutStorageFile("Files", "long.bin", Pattern(300000));
    {
        // The scope matters: the request is destroyed at its end with 10 of 300000 bytes read,
        // before the fetches below start.
        auto session = HttpSession::Open(L"Orvane");
        auto request = session->Connect(StorageHost, HttpsDefaultPort)
                           ->OpenRequest(L"GET", L"/Files/long.bin", HttpFlag::Secure);
        ASSERT_TRUE(request && request->Send(UserAgentLine)) << GetLastError();
        char first[10];
        std::uint32_t got = 0;
        ASSERT_TRUE(request->Read(first, sizeof first, got));
        ASSERT_EQ(got, sizeof first);
    }
    // The order is the test: a short body after the abandoned long one, then 300000 bytes, then
    // 20000, then 12. Leftovers of a longer body would show in the shorter one that follows.
    const std::pair<const wchar_t*, std::string> fetches[] = {
        {L"/Files/hello.txt", "hello world\n"},
        {L"/Files/long.bin", Pattern(300000)},
        {L"/Files/big.bin", Pattern(20000)},
        {L"/Files/hello.txt", "hello world\n"},
    };
    for (const auto& [path, body] : fetches)
    {
        SCOPED_TRACE(std::string(path, path + wcslen(path)));
        const FetchResult r = Fetch(path);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_TRUE(r.readOk) << r.readError;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not hundreds of
        // thousands of characters.
        EXPECT_TRUE(r.body == body) << r.body.size() << " bytes";
    }
}

TEST_F(HttpClientTest, CompressedBodiesAreDecodedOnlyWhenAsked)
{
    const std::string text = Pattern(5000);
    server.PutStorageFile("Files", "text.txt", text);
    server.SetFaultRules(R"([{"path":"/Files/text.txt","action":"gzip"}])");
    for (const bool decoding : {false, true})
    {
        SCOPED_TRACE(decoding ? "decoding on" : "decoding off");
        FetchOptions options;
        options.decoding = decoding;
        const FetchResult r = Fetch(L"/Files/text.txt", options);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_TRUE(r.readOk) << r.readError;
        // The header is expected in both runs, so it does not tell a caller whether the body it
        // holds is still compressed.
        EXPECT_EQ(r.contentEncoding, L"gzip");
        if (decoding)
        {
            EXPECT_EQ(r.body, text);
        }
        else
        {
            ASSERT_GE(r.body.size(), 2u);
            // 1f 8b are the first two bytes of a gzip stream, so the body arrived just as it was
            // sent.
            EXPECT_EQ(r.body.substr(0, 2), "\x1f\x8b");
            EXPECT_NE(r.body, text);
        }
    }
    // Decoding announces nothing by itself: the caller sends Accept-Encoding.
    for (const auto& logged : server.Requests())
        EXPECT_EQ(logged.Headers.count("Accept-Encoding"), 0u);
}

TEST_F(HttpClientTest, APostGoesOutWithExactlyTheCallersHeadersAndBody)
{
    FetchOptions options;
    options.host = L"webservice.orvane.test";
    options.verb = L"POST";
    options.headers = L"Content-Type: application/x-www-form-urlencoded\r\nMethod: RequestDownload\r\n"
                      L"User-Agent: Orvane Download Manager / 9.5";
    // The body is already form-encoded, with lower-case hex digits; encoding it again or
    // normalising it would break the exact comparison with the log below.
    options.body = "DownloadManagerVersion=9%2e5&ReleaseName=Orvane%5f24%5f0";
    const FetchResult r = Fetch(L"/Orvane/DownloadManager8.ashx", options);
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_EQ(r.status, 200u);
    EXPECT_NE(r.body.find("\"product_code\":\"ORV2024PRO\""), std::string::npos) << r.body;
    const auto logged = server.RequestsTo("/Orvane/DownloadManager8.ashx");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Method, "POST");
    EXPECT_EQ(logged[0].Body, options.body);
    EXPECT_EQ(logged[0].Headers.count("Accept"), 0u);
    EXPECT_EQ(logged[0].Headers.count("Expect"), 0u);
}

// Certificates the client must refuse, each with its own server.
TEST(HttpClientCertificateTest, AnUntrustedOrWrongCertificateFailsTheRequest)
{
    struct Case
    {
        const char* certificate;
        bool trustCa;
        std::uint32_t error;
    };
    // In the first two rows the issuer is trusted and the certificate itself is at fault; in the
    // last the certificate is good but its issuer is unknown. Each row must give its own number,
    // not a general TLS failure.
    const Case cases[] = {
        {"expired", true, HttpError::SecCertDateInvalid},
        {"wrong-name", true, HttpError::SecCertCnInvalid},
        {"valid", false, HttpError::InvalidCa},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.certificate);
        TestSupport::MakerServicesOptions options;
        options.Certificate = c.certificate;
        MakerServices server(options);
        server.SetReleaseConfig(R"({"storage":[{"path":"Files","token":"","signed":false}]})");
        server.PutStorageFile("Files", "hello.txt", "hello world\n");
        auto entries = server.PlatformEntries();
        // Dropping the ca_file entry leaves the client with no reason to trust the server's
        // issuer, while the host mapping stays in place.
        if (!c.trustCa)
            std::erase_if(entries, [](const ConfigEntry& e) { return e.Key == "ca_file"; });
        TestSupport::PlatformRoot platform(entries);
        const FetchResult r = Fetch(L"/Files/hello.txt");
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.sendError, c.error);
        EXPECT_TRUE(server.RequestsTo("/Files/").empty());
    }
}
} // namespace

namespace
{
TEST_F(HttpClientTest, ABodyWrittenInPiecesGoesOutWholeOnlyWhenItAddsUp)
{
    struct Case
    {
        const char* name;
        std::uint64_t announced;
        std::vector<std::string> pieces;
        bool sent;
    };
    // The first row writes 4 + 6 = 10 bytes as announced. The second stops at 4 of 10, so each
    // Write succeeds and the shortfall only comes to light in EndSend.
    const Case cases[] = {
        {"pieces add up", 10, {"0123", "456789"}, true},
        {"fewer bytes than announced", 10, {"0123"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto session = HttpSession::Open(L"Orvane");
        auto request = session->Connect(L"webservice.orvane.test", HttpsDefaultPort)
                           ->OpenRequest(L"PUT", L"/Orvane/upload", HttpFlag::Secure);
        ASSERT_TRUE(request->BeginSend(L"Content-Type: application/octet-stream", c.announced));
        for (const auto& piece : c.pieces)
        {
            std::uint32_t written = 0;
            ASSERT_TRUE(request->Write(piece.data(), piece.size(), written));
            EXPECT_EQ(written, piece.size());
        }
        SetLastError(0);
        EXPECT_EQ(request->EndSend(), c.sent);
        if (!c.sent)
        {
            EXPECT_EQ(GetLastError(), HttpError::IncorrectHandleState);
        }
    }
    const auto logged = server.RequestsTo("/Orvane/upload");
    // Two uploads were begun but one is logged: the short one must not count as a request.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Method, "PUT");
    EXPECT_EQ(logged[0].Body, "0123456789");
}
} // namespace

namespace
{
// A plain HTTP server on loopback that answers every connection with one
// canned reply and then closes: for framings the maker's server never sends.
class CannedReplyServer
{
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns, even if Serve has not reached accept yet. Port 0 lets the kernel
    // choose the number that Port reports.
    explicit CannedReplyServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0)
            throw std::runtime_error("canned reply server: cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The order is needed: the flag ends the loop, shutdown wakes a thread blocked in accept, and
    // the descriptor is closed only after the join, so the thread never uses a number that may
    // have been given out again.
    ~CannedReplyServer()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }

private:
    void Serve()
    {
        while (!m_stopping)
        {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_connections;
            std::string request;
            char block[4096];
            // The request is read up to its blank line before the reply goes out; closing a socket
            // with unread input can reset the connection and lose the reply on the client's side.
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t got = ::recv(client, block, sizeof block, 0);
                if (got <= 0)
                    break;
                request.append(block, static_cast<std::size_t>(got));
            }
            // send may take only part of the data, hence the loop. With an empty reply it does not
            // run at all and the client just sees the connection close.
            std::size_t sent = 0;
            while (sent < m_reply.size())
            {
                // MSG_NOSIGNAL turns a write to a client that has gone into an error return;
                // without it SIGPIPE would end the test process.
                const ssize_t put = ::send(client, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    std::string m_reply;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// A shorter Fetch for plain HTTP: the request carries no Secure flag, and the mapping is for port
// 80. Each call has its own server and configuration, so no reply can leak from one case into the
// next.
FetchResult FetchCanned(const std::string& reply)
{
    CannedReplyServer server(reply);
    TestSupport::PlatformRoot platform(
        {{"hosts", "canned.orvane.test:80", "127.0.0.1:" + std::to_string(server.Port())}});
    auto session = HttpSession::Open(L"Orvane");
    auto request = session->Connect(L"canned.orvane.test", HttpDefaultPort)->OpenRequest(L"GET", L"/file", 0);
    FetchResult result;
    SetLastError(0);
    result.sent = request->Send(UserAgentLine);
    if (!result.sent)
    {
        result.sendError = GetLastError();
        return result;
    }
    result.status = request->QueryStatusCode().value_or(0);
    char block[1024];
    for (;;)
    {
        std::uint32_t got = 0;
        if (!request->Read(block, sizeof block, got))
        {
            result.readError = GetLastError();
            return result;
        }
        if (got == 0)
        {
            result.readOk = true;
            return result;
        }
        result.body.append(block, got);
    }
}

TEST(HttpClientFramingTest, ABodyEndsOnlyWhereItsFramingSaysSo)
{
    struct Case
    {
        const char* name;
        std::string reply;
        bool readOk;
        std::uint32_t readError;
        std::string body;
    };
    // The chunked reply carries 5 + 6 = 11 bytes and ends with a chunk of size 0. Without that
    // chunk, or with 5 of 11 announced bytes, the close is a failure; with neither framing, the
    // same close is the regular end.
    const Case cases[] = {
        {"chunked, complete", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         true, 0, "hello world"},
        {"chunked, cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         false, HttpError::ConnectionAborted, "hello"},
        {"length, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello", false,
         HttpError::ConnectionAborted, "hello"},
        {"no length: the close ends it", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", true, 0, "hello"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FetchResult r = FetchCanned(c.reply);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.readOk, c.readOk);
        EXPECT_EQ(r.readError, c.readError);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(HttpClientFramingTest, AReplyThatIsNoHttpResponseFailsTheSend)
{
    struct Case
    {
        const char* name;
        std::string reply;
        std::uint32_t error;
    };
    // The last row differs from the others because a valid status line had arrived: the response
    // had begun and was cut off, so it counts as an aborted connection.
    const Case cases[] = {
        {"closed without a reply", "", HttpError::InvalidServerResponse},
        {"no status line", "garbage\r\n\r\n", HttpError::InvalidServerResponse},
        {"header block cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", HttpError::ConnectionAborted},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FetchResult r = FetchCanned(c.reply);
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.sendError, c.error);
    }
}

// Proxy variables of the environment never redirect a request: with them
// all pointing at a dead port the request still reaches the server.
TEST_F(HttpClientTest, ProxyVariablesOfTheEnvironmentAreNotRead)
{
    // A request sent through this address would be refused, so a successful fetch proves that the
    // variables had no effect. The NO_PROXY variables are removed too, since they could exempt the
    // host and hide a proxy in use.
    const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
    const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
    for (const char* name : names)
        ::setenv(name, dead.c_str(), 1);
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    const FetchResult r = Fetch(L"/Files/hello.txt");
    // Cleaned up before the assertions, because a failing ASSERT returns early and would leave the
    // variables set for later tests in this process.
    for (const char* name : names)
        ::unsetenv(name);
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello world\n");
}
} // namespace

namespace
{
// Counts the opening markers of the PEM blocks, repeated certificates included, so the result is
// an upper limit for the number of distinct ones.
std::size_t CertificatesIn(const std::string& bundle)
{
    const std::string text = TestSupport::ReadHostFile(bundle);
    std::size_t count = 0;
    for (auto at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    return count;
}

// The system's CA bundle is read once and trusted by every connection, next
// to the extra CA file; an extra CA file that cannot be read fails the
// connection instead of being skipped.
TEST_F(HttpClientTest, TrustHoldsTheSystemCertificatesAndTheExtraCaFile)
{
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    // Not every system keeps its bundle at this path; where it is missing, only the fetches below
    // are checked.
    if (TestSupport::HostPathExists(bundle))
    {
        // Duplicates in the bundle are kept once.
        EXPECT_GT(HttpSystemCaCount(), 0u);
        EXPECT_LE(HttpSystemCaCount(), CertificatesIn(bundle));
    }
    for (int i = 0; i < 3; ++i)
    {
        const FetchResult r = Fetch(L"/Files/hello.txt");
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_EQ(r.body, "hello world\n");
    }
    // This entry follows the server's own ca_file entry in the list, and the test needs the later
    // one to win. The final count of 3 shows that the failing fetch sent no request.
    Configure({{"http", "ca_file", server.Root() + "/certs/missing.pem"}});
    const FetchResult missing = Fetch(L"/Files/hello.txt");
    EXPECT_FALSE(missing.sent);
    EXPECT_EQ(missing.sendError, HttpError::SecurityChannelError);
    EXPECT_EQ(server.RequestsTo("/Files/hello.txt").size(), 3u);
}
} // namespace
