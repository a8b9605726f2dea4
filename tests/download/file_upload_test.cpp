// The request thread against the maker's services on loopback.
#include "download/ServicesFixture.h"

#include "DeploymentSettings.h"
#include "DownloadSystem/FileUpload.h"
#include "System/TextConversions.h"

#include <memory>

namespace
{
// Each test sends a request through FileUpload and compares the outcome with what the local
// services did. Fault rules or content are set first, then Send runs, and status and response can
// be read from the same object as soon as it returns. Requests that arrive are checked on the
// services' own record; attempts are counted in the captured log.
std::wstring ApiUrl(const std::wstring& path) { return std::wstring(L"https://") + Deployment::WebApiHost + path; }

class FileUploadTest : public ServicesTest
{
};

TEST_F(FileUploadTest, RefusedConnectionGivesUpAfterThreeAttempts)
{
    // Offline and not in the host map: every attempt fails before anything is sent.
    auto upload = std::make_shared<FileUpload>();
    // No server records these attempts, so they are counted by the line logged for each one; the
    // capture has to begin before Send.
    testing::internal::CaptureStdout();
    upload->Send(L"https://unmapped.orvane.test/api/downloads", UPLOAD_GET, {}, {}, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(upload->GetStatus(), 9000);
    EXPECT_EQ(upload->GetStatusText(), L"HTTP Operation failed");
    EXPECT_EQ(upload->GetResponse(), "");
    EXPECT_EQ(CountOf(out, "Opening connection for: "), 3u);
}

TEST_F(FileUploadTest, ErrorAnswerEndsTheRunAfterOneRequest)
{
    services.SetFaultRules(R"([{"path": "/api/downloads", "action": "status", "status": 404, "body": "no such list"}])");
    auto upload = std::make_shared<FileUpload>();
    upload->Send(ApiUrl(L"/api/downloads"), UPLOAD_GET, {{L"OrvaneVersion", L"1"}, {L"ProductCode", L"X"}}, {},
                 false);
    EXPECT_EQ(upload->GetStatus(), 404);
    // rfind from position 0 matches at the very start only, so the body must lead the response but
    // may be followed by more text.
    EXPECT_EQ(upload->GetResponse().rfind("no such list", 0), 0u);
    EXPECT_EQ(services.RequestsTo("/api/downloads").size(), 1u);
}

TEST_F(FileUploadTest, AcceptEncodingIsExtendedOnceAlsoWhenRetried)
{
    // The first answer stalls past the (scaled) receive time-out, so the request is sent again.
    auto entries = services.PlatformEntries();
    // At a factor of 0.01 a time-out below 300 s runs out before the 3 s stall does.
    entries.push_back({"system", "time_scale", "0.01"});
    root.Configure(entries);
    services.SetFaultRules(R"([{"path": "/api/downloads", "request": 1, "action": "stall", "seconds": 3}])");
    auto upload = std::make_shared<FileUpload>();
    testing::internal::CaptureStdout();
    upload->Send(ApiUrl(L"/api/downloads"), UPLOAD_GET,
                 {{L"Accept-Encoding", L"identity"}, {L"OrvaneVersion", L"1"}, {L"ProductCode", L"X"}}, {}, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(upload->GetStatus(), 200);
    EXPECT_EQ(CountOf(out, "Sending HTTP GET"), 2u);
    // The closing line break makes the match exact: extending the header again for the second
    // attempt would give "identity,gzip,deflate,gzip,deflate" and not be counted.
    EXPECT_EQ(CountOf(out, "Accept-Encoding: identity,gzip,deflate\r\n"), 2u);
    const auto requests = services.RequestsTo("/api/downloads");
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.Headers.at("Accept-Encoding"), "identity,gzip,deflate");
}

TEST_F(FileUploadTest, BodyCutShortIsNoResponse)
{
    services.PutContentFile("downloadmanager/list.json", R"([{"name": "a"}, {"name": "b"}])");
    services.SetFaultRules(R"([{"path": "/downloadmanager/list.json", "action": "drop", "afterBytes": 3}])");
    auto upload = std::make_shared<FileUpload>();
    upload->Send(std::wstring(L"https://") + Deployment::ContentCdnHost + L"/downloadmanager/list.json", UPLOAD_GET,
                 {}, {}, false);
    // The status line arrived before the cut, so 200 stands, while the 3 bytes received are not
    // handed out as a response.
    EXPECT_EQ(upload->GetStatus(), 200);
    EXPECT_EQ(upload->GetResponse(), "");
}

TEST_F(FileUploadTest, FormFieldsGoOutOrderedAndEncoded)
{
    auto upload = std::make_shared<FileUpload>();
    upload->Send(std::wstring(L"https://") + Deployment::WebServiceHost + L"/Orvane/DownloadManager8.ashx",
                 UPLOAD_POST, {}, {{L"b", L"x y"}, {L"a", L"1.5"}}, true);
    const auto requests = services.RequestsTo("/Orvane/DownloadManager8.ashx");
    ASSERT_EQ(requests.size(), 1u);
    // The fields were passed as b, a and leave as a, b. The dot becomes %2e in lower-case hex and
    // the space %20, not a plus sign.
    EXPECT_EQ(requests[0].Body, "a=1%2e5&b=x%20y");
}

TEST_F(FileUploadTest, ResponseStopsAtItsFirstZeroByte)
{
    // The explicit length of 7 keeps the zero byte and "def"; without it the string would end
    // after "abc".
    services.PutContentFile("downloadmanager/zero.bin", std::string("abc\0def", 7));
    auto upload = std::make_shared<FileUpload>();
    upload->Send(std::wstring(L"https://") + Deployment::ContentCdnHost + L"/downloadmanager/zero.bin", UPLOAD_GET,
                 {}, {}, false);
    EXPECT_EQ(upload->GetStatus(), 200);
    EXPECT_EQ(upload->GetResponse(), "abc");
}

TEST(FileUploadPortTest, PortOfTheUrlIsUsed)
{
    TestSupport::MakerServicesOptions options;
    options.ExtraHosts = {"port.orvane.test"};
    TestSupport::MakerServices services(options);
    auto entries = services.PlatformEntries();
    // The key includes the port, so the 8443 in the URL is what leads to the port the services
    // really listen on.
    entries.push_back({"hosts", "port.orvane.test:8443", "127.0.0.1:" + std::to_string(services.Port())});
    TestSupport::PlatformRoot root(entries);
    services.PutContentFile("downloadmanager/port.txt", "on 8443");
    auto upload = std::make_shared<FileUpload>();
    upload->Send(L"https://port.orvane.test:8443/downloadmanager/port.txt", UPLOAD_GET, {}, {}, false);
    EXPECT_EQ(upload->GetStatus(), 200);
    EXPECT_EQ(upload->GetResponse(), "on 8443");
}
} // namespace
