// The maker's services server: its services, signature checks, fault rules,
// request log and the release generator, exercised through the platform HTTP
// client on loopback.

#include "DeploymentSettings.h"
#include "Platform/HttpClient.h"
#include "Platform/LastError.h"
#include "System/Crc32.h"
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <sstream>

using namespace Platform;
using TestSupport::MakerServices;

namespace
{
// Outcome of one exchange, with defaults that read as failure. error holds the code of a failed
// send, readError that of a failed read, and complete turns true only once a read succeeds with
// zero bytes, so a cut-off body can be told from a whole one.
struct Response
{
    bool sent = false;
    std::uint32_t error = 0;
    std::uint32_t status = 0;
    std::wstring rawHeaders;
    std::string body;
    bool complete = false;
    std::uint32_t readError = 0;
};

// Sends one request over HTTPS and reads the answer to its end, keeping whatever arrived before a
// failure. A caller's headers replace the default User-Agent instead of adding to it, so a test
// that passes its own must repeat the agent where the service checks it.
Response Request(const std::wstring& host, const std::wstring& verb, const std::wstring& path,
                 const std::wstring& headers = L"User-Agent: Orvane Download Manager / 9.5",
                 const std::string& body = {})
{
    Response response;
    auto session = HttpSession::Open(L"Orvane");
    session->SetReceiveTimeout(120000);
    auto request = session->Connect(host, HttpsDefaultPort)->OpenRequest(verb, path, HttpFlag::Secure);
    response.sent = request->Send(headers, body.data(), body.size());
    if (!response.sent)
    {
        // The error code is fetched at once, since a later platform call could overwrite it.
        response.error = GetLastError();
        return response;
    }
    // A missing status becomes 0, which equals no status a test expects, so the comparison fails
    // in the test and nothing is thrown here.
    response.status = request->QueryStatusCode().value_or(0);
    response.rawHeaders = request->QueryRawHeaders().value_or(L"");
    char block[4096];
    // The loop ends in one of two ways: a failed read records its code and leaves complete false,
    // and a successful read of zero bytes marks the body as complete. Bytes gathered earlier are
    // kept either way, which the drop rule's test needs to see its first four.
    for (;;)
    {
        std::uint32_t got = 0;
        if (!request->Read(block, sizeof block, got))
        {
            response.readError = GetLastError();
            break;
        }
        if (got == 0)
        {
            response.complete = true;
            break;
        }
        // The count from the read bounds the append, so zero bytes and other binary data, such as
        // a gzip body, arrive unchanged.
        response.body.append(block, got);
    }
    return response;
}

// The host comes last because the storage tests mostly use the default one. The web service and
// update list tests call Request directly, as they need their own headers.
Response Get(const std::wstring& path, const std::wstring& host = L"download-cdn.orvane.test")
{
    return Request(host, L"GET", path);
}

// Widens character by character, which is right for ASCII only. The signed paths, tokens and file
// names used here stay within that.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class MakerServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One release, one update list and three storage folders. The folders cover the kinds of
        // access: signed with a token, unsigned with a token that must come as the query, and
        // unsigned with an empty token. Tests compare against these values literally, so changing
        // one here means changing the expectations too.
        server.SetReleaseConfig(R"({
          "downloadService": {"releases": {"Orvane_24_0": {"product_code": "ORV2024PRO",
              "host_name": "signed-storage.orvane.test", "download_subdir": "Setup/Release", "SAS": "tok",
              "company_name": "Halvor B.V."}}},
          "updateLists": [{"orvaneVersion": "24.0.1", "productCode": "ORV2024PRO",
              "updates": [{"name": "u1", "host": "h", "path": "p", "signature": "s", "password": "pw",
                           "textFile": "u1.txt", "version": {"major": 24, "minor": 0, "patch": 2}}]}],
          "storage": [{"path": "Setup/Release", "token": "tok", "signed": true},
                      {"path": "Plain/Dir", "token": "?sig=abc", "signed": false},
                      {"path": "Files", "token": "", "signed": false}]})");
        // The same file name lies in a signed and an unsigned folder with different content, so
        // the answer's body tells which folder served it.
        server.PutStorageFile("Setup/Release", "Orvane_24_0.001", "first part");
        server.PutStorageFile("Plain/Dir", "Orvane_24_0.001", "plain part");
        server.PutStorageFile("Files", "data.bin", "0123456789abcdef");
        server.PutContentFile("downloadmanager/24_0/meta.json", R"({"general":{}})");
        // The platform root takes its entries from the server, so it is made last, in SetUp. The
        // signed host is handed over by name because the release config introduces it.
        platform = std::make_unique<TestSupport::PlatformRoot>(server.PlatformEntries({"signed-storage.orvane.test"}));
    }

    // Declared before platform, so it is destroyed after it and the server outlives the root whose
    // entries came from it.
    MakerServices server;
    std::unique_ptr<TestSupport::PlatformRoot> platform;
};

TEST(MakerServicesSigning, SignsLikeTheDownloadEngine)
{
    // A fixed vector pins the format: a 24-character digest, a comma, the expiry, a slash and the
    // path in lower case. Setup/Release goes in and setup/release comes out, so a change in case
    // handling or digest input shows here without a server.
    EXPECT_EQ(MakerServices::SignPath(1000259200, "Setup/Release", "tok"),
              "B_S5aSG9VfZ2yiVJXD1yuQ==,1000259200/setup/release");
}

TEST_F(MakerServicesTest, StorageAcceptsOnlyCorrectlySignedUnexpiredPaths)
{
    // 259200 seconds is three days, far enough ahead that the path cannot expire while the test
    // runs.
    const std::uint64_t expiry = static_cast<std::uint64_t>(std::time(nullptr)) + 259200;
    const std::string good = MakerServices::SignPath(expiry, "Setup/Release", "tok");
    std::string tamperedDigest = good;
    // Picks a letter that differs from the present one: an A becomes B and anything else becomes
    // A. Without the choice, a digest that happened to have A there would stay valid.
    tamperedDigest[3] = tamperedDigest[3] == 'A' ? 'B' : 'A';
    // Keeps the first 25 characters, the 24 of the digest and the comma, and puts a later expiry
    // behind them. The digest then belongs to expiry while the path claims expiry + 1, which shows
    // that the time itself is covered by the signature.
    const std::string otherExpiry = MakerServices::SignPath(expiry, "Setup/Release", "tok").substr(0, 25) +
                                    std::to_string(expiry + 1) + "/setup/release";
    struct Case
    {
        const char* name;
        std::string target;
        std::uint32_t status;
    };
    // Two kinds of refusal are told apart. A bad digest, expiry or token gives 403, but asking for
    // the signed folder by its plain path gives 404, even with its token attached. The unsigned
    // folder wants its token as the exact query, so one changed letter is enough for 403.
    const Case cases[] = {
        {"signed", "/" + good + "/Orvane_24_0.001", 200},
        {"tampered digest", "/" + tamperedDigest + "/Orvane_24_0.001", 403},
        {"expiry changed after signing", "/" + otherExpiry + "/Orvane_24_0.001", 403},
        {"wrong token", "/" + MakerServices::SignPath(expiry, "Setup/Release", "other") + "/Orvane_24_0.001", 403},
        {"expired", "/" + MakerServices::SignPath(static_cast<std::uint64_t>(std::time(nullptr)) - 10,
                                                 "Setup/Release", "tok") + "/Orvane_24_0.001", 403},
        {"signed folder asked unsigned", "/Setup/Release/Orvane_24_0.001tok", 404},
        {"unsigned with its token", "/Plain/Dir/Orvane_24_0.001?sig=abc", 200},
        {"unsigned without token", "/Plain/Dir/Orvane_24_0.001", 403},
        {"unsigned with a wrong token", "/Plain/Dir/Orvane_24_0.001?sig=abd", 403},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every target goes to the same host, the unsigned ones included, so the results differ by
        // path and not by server name.
        const Response r = Get(Wide(c.target), L"signed-storage.orvane.test");
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200)
        {
            // Signed and unsigned cases share this loop, so either folder's text is accepted for a
            // 200.
            EXPECT_TRUE(r.body == "first part" || r.body == "plain part") << r.body;
        }
    }
}

TEST_F(MakerServicesTest, WebServiceChecksItsHeadersAndFormFields)
{
    // The operation is named by a Method header of its own, apart from the HTTP verb, which is
    // POST in each case.
    const std::wstring good = L"Content-Type: application/x-www-form-urlencoded\r\nMethod: RequestDownload\r\n"
                              L"User-Agent: Orvane Download Manager / 9.5";
    // The form is percent-encoded: %2e is a dot and %5f an underscore, so the fields read 9.5 and
    // Orvane_24_0. The server has to decode them before it can match the release's key in the
    // config.
    const std::string form = "DownloadManagerVersion=9%2e5&ReleaseName=Orvane%5f24%5f0";
    struct Case
    {
        const char* name;
        std::wstring headers;
        std::string body;
        std::uint32_t status;
    };
    // Each failing case changes one thing from the good request. A wrong agent, a missing Method
    // header and another manager version are bad requests with 400, while a well-formed request
    // for a release the config does not list gives 404.
    const Case cases[] = {
        {"as the download manager sends it", good, form, 200},
        {"other user agent", L"Content-Type: application/x-www-form-urlencoded\r\nMethod: RequestDownload\r\n"
                             L"User-Agent: Orvane",
         form, 400},
        {"no Method header",
         L"Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: Orvane Download Manager / 9.5", form, 400},
        {"other manager version", good, "DownloadManagerVersion=9%2e4&ReleaseName=Orvane%5f24%5f0", 400},
        {"unknown release", good, "DownloadManagerVersion=9%2e5&ReleaseName=Orvane%5f23%5f0", 404},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Response r =
            Request(L"webservice.orvane.test", L"POST", L"/Orvane/DownloadManager8.ashx", c.headers, c.body);
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200)
        {
            // The body is compared as text, so key order and spacing count. The keys come back in
            // alphabetical order, unlike the order in which the config lists them.
            EXPECT_EQ(r.body, R"({"SAS":"tok","company_name":"Halvor B.V.","download_subdir":"Setup/Release",)"
                              R"("host_name":"signed-storage.orvane.test","product_code":"ORV2024PRO"})");
        }
    }
}

TEST_F(MakerServicesTest, UpdateListAnswersByVersionAndProductCode)
{
    struct Case
    {
        const char* name;
        std::wstring headers;
        std::uint32_t status;
        bool listed;
    };
    // A version without updates is a normal answer, 200 with an empty list, and a missing
    // ProductCode is a bad request.
    const Case cases[] = {
        {"known version and product", L"OrvaneVersion: 24.0.1\r\nProductCode: ORV2024PRO", 200, true},
        {"other version", L"OrvaneVersion: 24.0.0\r\nProductCode: ORV2024PRO", 200, false},
        {"no product code", L"OrvaneVersion: 24.0.1", 400, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Response r = Request(L"api.orvane.test", L"GET", L"/api/downloads", c.headers);
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200)
        {
            // Compares two truth values: whether the entry's textFile appears in the body, and
            // whether the case expects it. This fails both for a missing entry and for an
            // unexpected one.
            EXPECT_EQ(r.body.find("\"textFile\":\"u1.txt\"") != std::string::npos, c.listed) << r.body;
        }
        if (c.status == 200 && !c.listed)
        {
            EXPECT_EQ(r.body, "[]");
        }
    }
}

TEST_F(MakerServicesTest, ContentStoreServesItsFolderAndNothingOutsideIt)
{
    const Response meta = Get(L"/downloadmanager/24_0/meta.json", L"content-cdn.orvane.test");
    EXPECT_EQ(meta.status, 200u);
    EXPECT_EQ(meta.body, R"({"general":{}})");
    EXPECT_EQ(Get(L"/downloadmanager/24_0/missing.json", L"content-cdn.orvane.test").status, 404u);
    // %2e%2e is an escaped "..", so a check on the raw path alone would miss the climb. The answer
    // has to be 400 and not the 404 of a file that is merely missing. The next line tries the same
    // on a storage folder, two levels up.
    EXPECT_EQ(Get(L"/downloadmanager/%2e%2e/release.json", L"content-cdn.orvane.test").status, 400u);
    EXPECT_EQ(Get(L"/Files/%2e%2e/%2e%2e/release.json").status, 400u);
}

TEST_F(MakerServicesTest, EachFaultRuleDoesWhatItSays)
{
    const std::string data = "0123456789abcdef";
    std::string flipped = data;
    // Inverts all eight bits of the byte at offset 5: the character 5, 0x35, becomes 0xCA. The
    // length stays 16, so only a look at the content can notice the damage.
    flipped[5] = static_cast<char>(~flipped[5]);
    // Serves as the other copy for the alternate file rule, which names it by its path with
    // storage/ in front.
    server.PutStorageFile("Files", "alternate.txt", "the other copy");
    struct Case
    {
        const char* name;
        std::string rule; // the rule's fields besides the path
        std::uint32_t status;
        std::string body;
        bool complete;
        std::string fault;
    };
    // A drop still reports 200, because the status has gone out before the body breaks off after
    // four bytes. A status rule without a body answers with the text "fault", the number and a
    // line feed. The brief stall pauses after eight bytes but delivers all sixteen, so it counts
    // as complete.
    const Case cases[] = {
        {"drop", R"("action":"drop","afterBytes":4)", 200, "0123", false, "drop"},
        {"flip", R"("action":"flip","offset":5)", 200, flipped, true, "flip"},
        {"status 404", R"("action":"status","status":404)", 404, "fault 404\n", true, "status"},
        {"status 500 with a body", R"("action":"status","status":500,"body":"down")", 500, "down", true, "status"},
        {"status 403", R"("action":"status","status":403)", 403, "fault 403\n", true, "status"},
        {"alternate text", R"("action":"alternate","body":"other")", 200, "other", true, "alternate"},
        {"alternate file", R"("action":"alternate","file":"storage/Files/alternate.txt")", 200, "the other copy",
         true, "alternate"},
        {"stall briefly", R"("action":"stall","seconds":0.3,"afterBytes":8)", 200, data, true, "stall"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Setting rules replaces the earlier set, so the rule of one case does not reach into the
        // next.
        server.SetFaultRules(R"([{"path":"/Files/data.bin",)" + c.rule + "}]");
        // The log keeps growing over the cases. Counting before the request proves that exactly
        // one entry was added and that the last one belongs to it.
        const std::size_t before = server.Requests().size();
        const Response r = Get(L"/Files/data.bin");
        ASSERT_TRUE(r.sent) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.complete, c.complete) << r.readError;
        const auto logged = server.Requests();
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_EQ(logged.back().Fault, c.fault);
        EXPECT_EQ(logged.back().Status, static_cast<int>(c.status));
        // The log counts the bytes sent, not the file's size: for the drop that is 4 of 16, with
        // Completed false.
        EXPECT_EQ(logged.back().Bytes, c.body.size());
        EXPECT_EQ(logged.back().Completed, c.complete);
    }
}

TEST_F(MakerServicesTest, RulesSelectRequestsByNumberAndPattern)
{
    // The first rule strikes one request by number, the second the first two that match its
    // pattern. Counting goes by matching requests: the second fetch of data.bin is the third
    // request overall, because the loop alternates between two paths, and it still gets the 500.
    server.SetFaultRules(R"([
        {"path":"/Files/data.bin","request":2,"action":"status","status":500},
        {"path":"/Plain/Dir/.*","match":"regex","firstRequests":2,"action":"status","status":404}])");
    std::vector<std::uint32_t> exact;
    std::vector<std::uint32_t> pattern;
    for (int i = 0; i < 3; ++i)
    {
        exact.push_back(Get(L"/Files/data.bin").status);
        pattern.push_back(Get(L"/Plain/Dir/Orvane_24_0.001?sig=abc").status);
    }
    EXPECT_EQ(exact, (std::vector<std::uint32_t>{200, 500, 200}));
    EXPECT_EQ(pattern, (std::vector<std::uint32_t>{404, 404, 200}));

    // Rules can change while the server runs.
    server.SetFaultRules(R"([{"path":"/Files/data.bin","action":"status","status":403}])");
    // A rule without request or firstRequests already applies to the first fetch after it was set.
    EXPECT_EQ(Get(L"/Files/data.bin").status, 403u);
    server.ClearFaultRules();
    EXPECT_EQ(Get(L"/Files/data.bin").status, 200u);
}

TEST_F(MakerServicesTest, GzipRuleCompressesUnasked)
{
    server.SetFaultRules(R"([{"path":"/Files/data.bin","action":"gzip"}])");
    const Response r = Get(L"/Files/data.bin");
    ASSERT_TRUE(r.sent);
    // Request sends no Accept-Encoding of its own, yet the answer is compressed.
    EXPECT_NE(r.rawHeaders.find(L"Content-Encoding: gzip"), std::wstring::npos);
    ASSERT_GE(r.body.size(), 2u);
    // 1f 8b are the leading bytes of the gzip format. Finding them shows that the client passes
    // the body on without unpacking it.
    EXPECT_EQ(r.body.substr(0, 2), "\x1f\x8b");
}

// The generator's release, then fetched through the signed storage.
TEST_F(MakerServicesTest, GeneratedReleaseIsASplitEncryptedArchiveWithItsCrcList)
{
    const std::string tree = TestSupport::MakeTempDir("release-tree");
    ::mkdir((tree + "/bin").c_str(), 0755);
    std::string payload;
    // The unsigned product wraps modulo 2^32 and scatters the numbers: 0, 2654435761, 1013904226
    // and so on. The digits compress poorly, so the archive outgrows one 40k part; a repetitive
    // payload could shrink into a single part and fail the split check below.
    for (int i = 0; i < 30000; ++i)
        payload += std::to_string(i * 2654435761u);
    TestSupport::WriteHostFile(tree + "/bin/Orvane.exe", payload);
    TestSupport::WriteHostFile(tree + "/readme.txt", "read me\n");

    const auto release = server.MakeRelease(tree, {"--name", "Orvane_24_1", "--storage-path", "Setup/Next",
                                                   "--token", "tok2", "--signed", "--host",
                                                   "signed-storage.orvane.test", "--part-size", "40k"});
    // At least two parts prove the split, and stopping here also protects the access to Parts[0].
    ASSERT_GE(release.Parts.size(), 2u);
    EXPECT_EQ(release.Parts[0], "Orvane_24_1.001");
    EXPECT_EQ(release.CrcList, "Orvane_24_1.txt");

    // Header, then per part: name CR LF size CR LF signed CRC-32.
    const std::string list = TestSupport::ReadHostFile(release.Folder + "/" + release.CrcList);
    std::vector<std::string> records;
    std::stringstream split(list);
    // Records are separated by semicolons, while the fields inside one are on lines of their own.
    // A semicolon at the very end would add no empty record, since getline then finds nothing more
    // to read.
    for (std::string record; std::getline(split, record, ';');)
        records.push_back(record);
    // One record more than there are parts, because the header takes index 0. That is why part i
    // is compared with record i + 1.
    ASSERT_EQ(records.size(), release.Parts.size() + 1);
    for (std::size_t i = 0; i < release.Parts.size(); ++i)
    {
        const std::string bytes = TestSupport::ReadHostFile(release.Folder + "/" + release.Parts[i]);
        // The list holds the CRC as a signed number, so values from 0x80000000 up appear negative;
        // 0xFFFFFFFF would be written as -1.
        const auto crc = static_cast<std::int32_t>(ComputeCrc32(bytes.data(), bytes.size(), 0));
        EXPECT_EQ(records[i + 1], release.Parts[i] + "\r\n" + std::to_string(bytes.size()) + "\r\n" +
                                      std::to_string(crc));
    }

    // Headers are encrypted: names show only with the deployment's password.
    const std::string first = release.Folder + "/" + release.Parts[0];
    // Only the listing's text is checked here. Naming the first part is enough, as 7z finds the
    // following volumes beside it.
    const auto locked = TestSupport::RunProgram({"/usr/bin/7z", "l", "-pwrong", first});
    EXPECT_EQ(locked.Out.find("readme.txt"), std::string::npos) << locked.Out;
    const std::wstring password = Deployment::SetupArchivePassword;
    const auto opened =
        TestSupport::RunProgram({"/usr/bin/7z", "l", "-p" + std::string(password.begin(), password.end()), first});
    EXPECT_EQ(opened.ExitCode, 0) << opened.Out << opened.Err;
    EXPECT_NE(opened.Out.find("readme.txt"), std::string::npos) << opened.Out;
    EXPECT_NE(opened.Out.find("Orvane.exe"), std::string::npos) << opened.Out;

    // The server now offers it: web service entry and signed storage folder.
    const std::string config = server.ReleaseConfig();
    EXPECT_NE(config.find("\"Orvane_24_1\""), std::string::npos);
    // The new folder has its own token, tok2, so this fetch succeeds only if the generator also
    // registered the folder and token with the running server.
    const std::uint64_t expiry = static_cast<std::uint64_t>(std::time(nullptr)) + 259200;
    const Response fetched =
        Get(Wide("/" + MakerServices::SignPath(expiry, "Setup/Next", "tok2") + "/" + release.CrcList),
            L"signed-storage.orvane.test");
    EXPECT_EQ(fetched.status, 200u);
    EXPECT_EQ(fetched.body, list);
    TestSupport::RemoveTree(tree);
}

TEST_F(MakerServicesTest, GeneratedContentFillsTheVersionFolderTranslationsAndReleaseMeta)
{
    const std::string tree = TestSupport::MakeTempDir("content-tree");
    ::mkdir((tree + "/core").c_str(), 0755);
    ::mkdir((tree + "/scripts").c_str(), 0755);
    ::mkdir((tree + "/translations").c_str(), 0755);
    TestSupport::WriteHostFile(tree + "/core/logo.png", "png bytes");
    TestSupport::WriteHostFile(tree + "/scripts/register.sh", "echo registered\n");
    TestSupport::WriteHostFile(tree + "/translations/LANG-NL.json", R"({"Install":"Installeren"})");

    // Content is stored as plain files and not as an archive, hence no parts. The name Orvane_24_0
    // becomes the folder 2024_0, so it does not collide with the 24_0 folder that SetUp filled.
    const auto content = server.MakeRelease(tree, {"--name", "Orvane_24_0", "--kind", "content"});
    EXPECT_TRUE(content.Parts.empty());

    const Response meta = Get(L"/downloadmanager/2024_0/meta.json", L"content-cdn.orvane.test");
    // Stops before parsing, because json::parse would throw on the text of an error answer.
    ASSERT_EQ(meta.status, 200u) << meta.body;
    const auto document = nlohmann::json::parse(meta.body);
    EXPECT_EQ(document.at("general").at("minimalWindowsBuild"), "19041");
    // An asset's key is its file name without the extension, grouped by folder: core/logo.png is
    // found under core as logo. The install script list below refers to scripts by the same short
    // key.
    EXPECT_EQ(document.at("assets").at("core").at("logo"), "core/logo.png");
    EXPECT_EQ(document.at("assets").at("scripts").at("register"), "scripts/register.sh");
    EXPECT_EQ(document.at("pro").at("install_script"), nlohmann::json::array({"register"}));
    EXPECT_EQ(Get(L"/downloadmanager/2024_0/core/logo.png", L"content-cdn.orvane.test").body, "png bytes");

    // A translation of the tree is served as it is, a missing one as an empty object.
    EXPECT_EQ(Get(L"/downloadmanager/translations/LANG-NL.json", L"content-cdn.orvane.test").body,
              R"({"Install":"Installeren"})");
    // Asked from the default download host, unlike the translation above. The body is parsed so
    // that spacing in the empty object does not matter.
    EXPECT_EQ(nlohmann::json::parse(Get(L"/downloadmanager/translations/LANG-US.json").body),
              nlohmann::json::object());

    // The release channels name the deployment's own build: nothing newer to fetch.
    const Response release = Get(L"/downloadmanager/release/meta.json", L"content-blob.orvane.test");
    ASSERT_EQ(release.status, 200u);
    const auto channels = nlohmann::json::parse(release.body);
    // Built from the deployment's constants, so the expectation follows when the build number
    // changes.
    const std::string ownBuild = std::to_string(Deployment::FileVersionMajor) + "." +
                                 std::to_string(Deployment::FileVersionMinor) + "." +
                                 std::to_string(Deployment::FileVersionBuild) + "." +
                                 std::to_string(Deployment::FileVersionRevision);
    const std::wstring ownName = Deployment::DownloadManagerFileName;
    for (const char* channel : {"production", "beta"})
    {
        SCOPED_TRACE(channel);
        EXPECT_EQ(channels.at(channel).at("currentBuild"), ownBuild);
        EXPECT_EQ(channels.at(channel).at("currentBuildPath"), std::string(ownName.begin(), ownName.end()));
    }
    TestSupport::RemoveTree(tree);
}
} // namespace
