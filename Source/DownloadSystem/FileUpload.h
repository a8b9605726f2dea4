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

    std::int32_t GetStatus() const { return Status.load(std::memory_order_acquire); }
    std::wstring GetStatusText() const { return StatusText; }
    // The response body up to its first zero byte.
    std::string GetResponse();
    const UploadMap& GetResponseHeaders() const { return ResponseHeaders; }

    void Run() override;

private:
    bool Open();
    void Disconnect();
    std::wstring BuildHeaderBlock() const;
    std::string BuildBody();
    void ParseResponseHeaders(const std::wstring& rawHeaders);
    bool SendRequest(const std::wstring& headerBlock, const std::string& body);
    // The steps of one attempt of Run: open and send (false when either failed), then the
    // status and headers (false, logged, when they cannot be had), then the body.
    bool SendAttempt();
    bool ReadResponseStatus();
    void ReadResponseBody();

    std::wstring Host;
    std::int32_t Verb = UPLOAD_POST;
    std::wstring VerbText = L"POST";
    UploadMap RequestHeaders;
    UploadMap FormFields;
    Hvr_Buffer ResponseBody;
    UploadMap ResponseHeaders;
    std::wstring ResponseHeaderText;
    std::atomic<std::int32_t> Status{0};
    std::wstring StatusText;
    std::shared_ptr<Platform::HttpSession> Internet;
    std::shared_ptr<Platform::HttpConnection> Connection;
    std::unique_ptr<Platform::HttpRequest> Request;
    std::int32_t Port = 80;
    bool Secure = false;
    bool AllowCache = false;
    std::uint32_t ReadSize = 1048576;
    std::uint64_t BytesReceived = 0;
    std::uint64_t BodySize = 0;
    std::uint64_t AttemptsMade = 0;
    std::uint64_t MaximumAttempts = 3;
    std::wstring ObjectPath;
    bool AcceptEncodingSet = false;
    CriticalSection ResponseLock;
};
