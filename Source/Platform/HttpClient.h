#pragma once
// Pull-model HTTP(S) client: session, connection and request handles in the
// shape the transfer threads expect of the system's internet API, over
// libcurl. Every failing call returns false / nullptr / nullopt and sets the
// thread's last error (Platform/LastError.h) to an internet error number
// (HttpError, Platform/HttpErrors.h).
//
// The platform configuration decides where requests go: a host map
// ("host:443 = 127.0.0.1:PORT") redirects a host and port to another address
// without changing the name used for TLS and the Host header; an extra CA
// file is trusted besides the system's; with the offline switch a host that
// is not in the map fails with NameNotResolved before any name lookup; the
// time scale multiplies every time-out set here. TLS certificates are always
// verified, proxy settings of the environment are never read.
//
// Handles are used by one thread at a time. A request may be given a
// running check: a blocking Send or Read polls it and fails with
// OperationCancelled once it returns false.

#include "Platform/HttpErrors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform
{

// Request flags, with the values the transfer code passes. Only Secure
// changes anything: the cache flags have no cache to act on, and the
// certificate-ignoring flags are deliberately not honoured.
namespace HttpFlag
{
inline constexpr std::uint32_t Reload = 0x80000000u;
inline constexpr std::uint32_t NoCacheWrite = 0x04000000u;
inline constexpr std::uint32_t Secure = 0x00800000u;
inline constexpr std::uint32_t KeepConnection = 0x00400000u;
inline constexpr std::uint32_t IgnoreCertDateInvalid = 0x00002000u;
inline constexpr std::uint32_t IgnoreCertCnInvalid = 0x00001000u;
inline constexpr std::uint32_t PragmaNoCache = 0x00000100u;
} // namespace HttpFlag

// Default ports of InternetConnect.
inline constexpr std::uint16_t HttpDefaultPort = 80;
inline constexpr std::uint16_t HttpsDefaultPort = 443;

// Bytes a request holds of a response body before it stops taking more from
// the connection until the reader catches up.
inline constexpr std::size_t HttpReceiveBufferLimit = 256 * 1024;

struct HttpTimeouts
{
    // Milliseconds; 0 means no limit. Scaled by the platform time scale.
    std::uint32_t connectMs = 60000;
    std::uint32_t sendMs = 30000;
    std::uint32_t receiveMs = 30000;
};

// Idle connections are kept per process for reuse by later requests to the same
// host and route. This closes those no request uses now (before a server they lead
// to goes away, so it need not wait for them).
void HttpDropIdleConnections();

class HttpSession;
class HttpConnection;
class HttpRequest;

// InternetOpen: the user agent, time-outs and body decoding shared by the
// connections made from it.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    static std::shared_ptr<HttpSession> Open(std::wstring_view userAgent);

    // InternetSetOption with CONNECT/SEND/RECEIVE_TIMEOUT. Always true;
    // bool kept so callers can log a failure the way they would on Windows.
    bool SetConnectTimeout(std::uint32_t milliseconds);
    bool SetSendTimeout(std::uint32_t milliseconds);
    bool SetReceiveTimeout(std::uint32_t milliseconds);
    // INTERNET_OPTION_HTTP_DECODING: decode gzip/deflate bodies. Off by
    // default: the body is then delivered exactly as the server sent it. It
    // adds no Accept-Encoding header; the caller sends its own.
    bool SetDecoding(bool enabled);

    const std::wstring& UserAgent() const { return AgentText; }
    HttpTimeouts Timeouts() const { return TimeoutSettings; }
    bool Decoding() const { return DecodingOn; }

    // InternetConnect: no network traffic yet, like on Windows.
    std::shared_ptr<HttpConnection> Connect(std::wstring_view host, std::uint16_t port);

    explicit HttpSession(std::wstring userAgent);

private:
    std::wstring AgentText;
    HttpTimeouts TimeoutSettings;
    bool DecodingOn = false;
};

// InternetConnect: a host and port.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    HttpConnection(std::shared_ptr<HttpSession> session, std::wstring host, std::uint16_t port);

    // HttpOpenRequest: verb ("GET", "POST", ...), object name (path and
    // query, with or without the leading "/") and HttpFlag bits.
    std::unique_ptr<HttpRequest> OpenRequest(std::wstring_view verb, std::wstring_view objectName,
                                             std::uint32_t flags);

    const std::shared_ptr<HttpSession>& Session() const { return OwnerSession; }
    const std::wstring& Host() const { return HostName; }
    std::uint16_t Port() const { return PortNumber; }

private:
    std::shared_ptr<HttpSession> OwnerSession;
    std::wstring HostName;
    std::uint16_t PortNumber;
};

// One request and its response.
class HttpRequest
{
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Polled while Send or Read blocks; returning false ends the wait with
    // OperationCancelled (for instance a thread's running flag).
    void SetRunningCheck(std::function<bool()> keepRunning);

    // HttpAddRequestHeaders: header lines ("Name: value", CR LF separated)
    // sent with the request, in addition to those given to Send.
    bool AddHeaders(std::wstring_view headerLines);

    // HttpSendRequest: sends the request with the header lines and the body
    // and waits for the final response's headers (redirects are followed).
    // True once a response was received, whatever its status.
    bool Send(std::wstring_view headerLines, const void* body = nullptr, std::size_t bodySize = 0);

    // HttpSendRequestEx / InternetWriteFile / HttpEndRequest: a body written
    // in pieces. EndSend sends it and waits as Send does; it fails when the
    // pieces do not add up to the announced size.
    bool BeginSend(std::wstring_view headerLines, std::uint64_t totalBodySize);
    bool Write(const void* data, std::size_t size, std::uint32_t& bytesWritten);
    bool EndSend();

    // HttpQueryInfo on the final response.
    std::optional<std::uint32_t> QueryStatusCode() const;
    std::optional<std::wstring> QueryStatusText() const;
    // Status line and header lines, each ending in CR LF, then an empty line.
    std::optional<std::wstring> QueryRawHeaders() const;
    // First header of that name (case-insensitive); HeaderNotFound if none.
    std::optional<std::wstring> QueryHeader(std::wstring_view name) const;

    // InternetReadFile: blocks until at least one byte, the end of the body
    // (true with bytesRead 0) or an error (false). A body cut short of its
    // announced length is an error (ConnectionAborted), never an end.
    bool Read(void* buffer, std::uint32_t size, std::uint32_t& bytesRead);

    // Most body bytes held at once by this request, for memory checks.
    std::size_t BufferHighWaterMark() const;

    // The URL requested first and the one that gave the final response.
    std::string RequestUrl() const;
    std::string FinalUrl() const;

    struct Impl;

private:
    friend class HttpConnection;
    explicit HttpRequest(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> State;
};

} // namespace Platform
