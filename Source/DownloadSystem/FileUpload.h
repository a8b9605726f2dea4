#pragma once
// One HTTP(S) request with a verb, headers and a body on its own thread; keeps
// the response's status, headers and body. Up to three attempts to open and
// send; once a request was sent, its answer ends the run.

#include "System/CriticalSection.h"
#include "System/Hvr_Buffer.h"
#include "System/Hvr_Thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Platform
{
class HttpSession;
class HttpConnection;
class HttpRequest;
} // namespace Platform

enum UploadVerb : std::int32_t
{
    UPLOAD_GET = 1,
    UPLOAD_POST = 2,
    UPLOAD_PUT = 3,
    UPLOAD_DELETE = 4,
};

// Wide texts in the order their UTF-16 code units give.
struct Utf16Less
{
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using UploadMap = std::map<std::wstring, std::wstring, Utf16Less>;

class FileUpload : public Hvr_Thread
{
public:
    static constexpr std::int32_t AllAttemptsFailed = 9000;

    FileUpload();
    ~FileUpload() override;

    // Fills the request, starts the thread and waits for it without a time limit.
    void Send(const std::wstring& url, std::int32_t verb, const UploadMap& headers, const UploadMap& fields,
              bool urlEncode);
    void ServerSettingsFromUrl(const std::wstring& url);

    std::int32_t GetStatus() const { return status.load(std::memory_order_acquire); }
    std::wstring GetStatusText() const { return statusText; }
    // The response body up to its first zero byte.
    std::string GetResponse();
    const UploadMap& GetResponseHeaders() const { return responseHeaders; }

    void Run() override;

private:
    bool Open();
    void Disconnect();
    std::wstring BuildHeaderBlock() const;
    std::string BuildBody();
    void ParseResponseHeaders(const std::wstring& rawHeaders);
    bool SendRequest(const std::wstring& headerBlock, const std::string& body);

    std::wstring host;
    std::int32_t verb = UPLOAD_POST;
    std::wstring verbText = L"POST";
    UploadMap requestHeaders;
    UploadMap formFields;
    Hvr_Buffer responseBody;
    UploadMap responseHeaders;
    std::wstring responseHeaderText;
    std::atomic<std::int32_t> status{0};
    std::wstring statusText;
    std::shared_ptr<Platform::HttpSession> internet;
    std::shared_ptr<Platform::HttpConnection> connection;
    std::unique_ptr<Platform::HttpRequest> request;
    std::int32_t port = 80;
    bool secure = false;
    bool allowCache = false;
    std::uint32_t readSize = 1048576;
    std::uint64_t bytesReceived = 0;
    std::uint64_t bodySize = 0;
    std::uint64_t attemptsMade = 0;
    std::uint64_t maximumAttempts = 3;
    std::wstring objectPath;
    bool acceptEncodingSet = false;
    CriticalSection responseLock;
};
