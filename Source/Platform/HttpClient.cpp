// HTTP(S) sessions, connections and requests over libcurl, with the WinINet
// calling pattern the program expects (headers first, then reads).
//
// Sections: helpers (connection cache, receive buffers, headers, URLs) |
// session | connection | request
#include "Platform/HttpClient.h"

#include "Platform/Internal/HttpCurlErrors.h"
#include "Platform/HttpRouting.h"
#include "Platform/HttpTrustStore.h"
#include "Platform/LastError.h"
#include "Platform/TextRules.h"
#include "Platform/Utf8.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform
{
namespace
{
// ---- helpers ----

using Clock = std::chrono::steady_clock;

constexpr int MaximumRedirects = 10;
// The longest Pump sleeps before it asks keepRunning again, so a stop is noticed within about this
// time even on a silent connection.
constexpr int PollIntervalMs = 50;

// curl_global_init has to be done before other curl calls; call_once makes a second thread wait
// until the first has finished it.
void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle connections kept across requests, as the system's HTTP library keeps them per
// process: each request still has its own handles, but a new TCP and TLS handshake per
// part is avoided. One cache per trust store, so that a connection verified against one
// set of certificates never serves a request that names another. Verification stays on
// for every transfer; curl reuses a connection only for the same host, port and route.
class ConnectionCache
{
public:
    // Puts the easy handle on the cache of its trust store; under the lock, so that
    // a cache is never dropped between the look-up and the attach.
    static void Attach(CURL* easy, const std::string& caFile)
    {
        std::lock_guard<std::mutex> guard(MapLock());
        // The look-up inserts an empty pointer for a trust store seen for the first time, and the
        // next lines fill it.
        std::unique_ptr<ConnectionCache>& cache = Caches()[caFile];
        if (!cache)
            cache.reset(new ConnectionCache());
        // Without a share object the transfer still runs, with connections of its own instead of
        // kept ones.
        if (cache->Share)
            curl_easy_setopt(easy, CURLOPT_SHARE, cache->Share);
    }

    // Closes the idle connections of every cache that no transfer uses now.
    static void DropIdle()
    {
        std::lock_guard<std::mutex> guard(MapLock());
        auto& caches = Caches();
        for (auto it = caches.begin(); it != caches.end();)
        {
            // curl refuses to free a share that an easy handle still uses; such a cache stays for
            // a later call. The entry may go only after the clean-up, since curl takes and
            // releases the locks stored in it while cleaning up.
            if (!it->second->Share || curl_share_cleanup(it->second->Share) == CURLSHE_OK)
                it = caches.erase(it);
            else
                ++it;
        }
    }

private:
    ConnectionCache()
    {
        Share = curl_share_init();
        if (!Share)
            return;
        // Easy handles on different threads use one share, so curl needs these lock functions.
        // They find the mutexes through this pointer, which stays valid because the map holds the
        // object by unique_ptr and does not move it.
        curl_share_setopt(Share, CURLSHOPT_LOCKFUNC, &ConnectionCache::Lock);
        curl_share_setopt(Share, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::Unlock);
        curl_share_setopt(Share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<ConnectionCache*>(self)->Locks[Slot(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<ConnectionCache*>(self)->Locks[Slot(data)].unlock();
    }
    // One mutex for each kind of shared data, so the DNS cache and the connections do not block
    // each other. An index beyond the array falls back to slot 0.
    static std::size_t Slot(curl_lock_data data)
    {
        const auto index = static_cast<std::size_t>(data);
        return index < LockCount ? index : 0;
    }

    static std::mutex& MapLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }
    // Never destroyed: a transfer still running on another thread at exit must not
    // find its cache gone.
    static std::map<std::string, std::unique_ptr<ConnectionCache>>& Caches()
    {
        static auto* caches = new std::map<std::string, std::unique_ptr<ConnectionCache>>();
        return *caches;
    }

    static constexpr std::size_t LockCount = CURL_LOCK_DATA_LAST;
    CURLSH* Share = nullptr;
    std::mutex Locks[LockCount];
};

// Response bodies wait for the reader in a buffer of a few hundred KiB. A fresh one per
// request costs its page faults and zeroing again on every part of a download (the
// allocator gives a freed one back to the system), so a few are kept for later requests.
class ReceiveBuffers
{
public:
    // A kept buffer (empty, its capacity left), or a new empty one with room for what a
    // request holds at most: the unread bytes and as many already read before they move.
    static std::string Take()
    {
        {
            // The lock covers just the list; reserving a new buffer happens outside it, so threads
            // do not wait for each other's allocation.
            std::lock_guard<std::mutex> guard(Lock());
            std::vector<std::string>& kept = Kept();
            if (!kept.empty())
            {
                std::string buffer = std::move(kept.back());
                kept.pop_back();
                return buffer;
            }
        }
        std::string buffer;
        buffer.reserve(2 * HttpReceiveBufferLimit);
        return buffer;
    }

    // Keeps the buffer for a later request (a few at most; more are freed).
    static void Give(std::string&& buffer)
    {
        // A request that was never sent hands in a string with almost no capacity. Refusing it
        // keeps the promise of Take that a kept buffer has room.
        if (buffer.capacity() < HttpReceiveBufferLimit)
            return;
        // Clearing drops the old response's bytes but leaves the capacity, which is the part worth
        // keeping.
        buffer.clear();
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string>& kept = Kept();
        if (kept.size() < KeptLimit)
            kept.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t KeptLimit = 4;

    static std::mutex& Lock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }
    // Never destroyed: a transfer still running on another thread at exit may give one back.
    static std::vector<std::string>& Kept()
    {
        static auto* kept = new std::vector<std::string>();
        return *kept;
    }
};

// Folds ASCII letters alone, which is enough for header names and does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// "Name: value" lines separated by CR LF (or LF); empty lines dropped.
std::vector<std::string> SplitHeaderLines(std::wstring_view headerLines)
{
    std::vector<std::string> lines;
    const std::string text = WideToUtf8(std::wstring(headerLines));
    std::size_t start = 0;
    // The test lets start equal the size once: "A: 1\r\nB: 2\r\n" gives two lines and then an
    // empty rest, which is dropped, and start moves past the end.
    while (start <= text.size())
    {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!TrimBlanks(line).empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Adds the header lines to into; false at the first line without a ':' (the ones before it stay).
bool AppendHeaderLines(std::wstring_view headerLines, std::vector<std::string>& into)
{
    for (auto& line : SplitHeaderLines(headerLines))
    {
        if (line.find(':') == std::string::npos)
            return false;
        into.push_back(std::move(line));
    }
    return true;
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name)
{
    for (const auto& line : lines)
    {
        const auto colon = line.find(':');
        // Blanks around the name are ignored, so "Accept : x" counts as Accept.
        if (colon != std::string::npos && EqualsNoCase(TrimBlanks(std::string_view(line).substr(0, colon)), name))
            return true;
    }
    return false;
}

// The object name as it goes on the wire: UTF-8, leading "/", and the bytes
// a URL cannot carry percent-encoded (an existing "%xx" stays as it is).
std::string EncodeObjectName(std::wstring_view objectName)
{
    const std::string raw = WideToUtf8(std::wstring(objectName));
    std::string out;
    // An empty name becomes "/", the root of the host.
    if (raw.empty() || raw.front() != '/')
        out.push_back('/');
    static const char* hex = "0123456789ABCDEF";
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15. "a b" becomes
    // "/a%20b", and an e with acute accent, C3 A9 in UTF-8, becomes "%C3%A9". "?" and "#" pass
    // unchanged.
    for (unsigned char c : raw)
    {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
        {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// Letters, digits, "-", "_" and "." (or an IPv6 literal): anything else in a
// host would change what the URL means.
bool IsHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // A colon marks an IPv6 literal such as "::1", written here without brackets: ParseUrl strips
    // them and UrlHost puts them back. Refusing "/", "@" and "?" keeps a host text from turning
    // into a path, user name or query.
    const bool ipv6 = host.find(':') != std::string::npos;
    for (char c : host)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || (ipv6 && c == ':');
        if (!ok)
            return false;
    }
    return true;
}

std::string UrlHost(const std::string& host)
{
    // Without the brackets the colons of "::1" could not be told from the one before the port.
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

struct UrlParts
{
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
};

bool ParseUrl(const std::string& url, UrlParts& parts)
{
    CURLU* handle = curl_url();
    if (!handle)
        return false;
    // The steps are chained through ok, so after a failure the remaining pointers stay null, which
    // curl_free accepts; the clean-up below therefore runs on every path once the handle exists.
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    ok = ok && curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    ok = ok && curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    ok = ok && curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok)
    {
        parts.scheme = scheme;
        parts.host = host;
        if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']')
            parts.host = parts.host.substr(1, parts.host.size() - 2);
        // A port outside 1 to 65535 makes the call fail, and callers do not use parts after a
        // failure, so the narrowing below does no harm.
        const long value = std::strtol(port, nullptr, 10);
        ok = value > 0 && value < 65536;
        parts.port = static_cast<std::uint16_t>(value);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(handle);
    return ok;
}

// curl calls this while it sets up TLS, before the handshake. Any code but CURLE_OK ends the
// connection attempt, so a trust store that cannot be installed stops the request instead of
// letting it go on with other certificates.
CURLcode InstallTrustStore(CURL*, void* sslContext, void* caFile)
{
    return InstallHttpTrustStore(sslContext, *static_cast<const std::string*>(caFile)) ? CURLE_OK
                                                                                      : CURLE_SSL_CACERT_BADFILE;
}

// A Location value against the URL it came from; empty when unusable.
std::string ResolveUrl(const std::string& base, const std::string& location)
{
    CURLU* handle = curl_url();
    if (!handle)
        return {};
    std::string resolved;
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK)
    {
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK)
            resolved = text;
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return resolved;
}

bool IsRedirect(std::uint32_t status)
{
    // Other 3xx answers, such as 304, go to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

// ---- session ----

std::shared_ptr<HttpSession> HttpSession::Open(std::wstring_view userAgent)
{
    EnsureCurlInitialised();
    return std::make_shared<HttpSession>(std::wstring(userAgent));
}

HttpSession::HttpSession(std::wstring userAgent) : AgentText(std::move(userAgent)) {}

bool HttpSession::SetConnectTimeout(std::uint32_t milliseconds)
{
    // OpenRequest copies these settings, so a change affects requests opened later and not those
    // already open.
    TimeoutSettings.connectMs = milliseconds;
    return true;
}

bool HttpSession::SetSendTimeout(std::uint32_t milliseconds)
{
    TimeoutSettings.sendMs = milliseconds;
    return true;
}

bool HttpSession::SetReceiveTimeout(std::uint32_t milliseconds)
{
    TimeoutSettings.receiveMs = milliseconds;
    return true;
}

bool HttpSession::SetDecoding(bool enabled)
{
    DecodingOn = enabled;
    return true;
}

std::shared_ptr<HttpConnection> HttpSession::Connect(std::wstring_view host, std::uint16_t port)
{
    if (host.empty())
    {
        SetLastError(HttpError::InvalidUrl);
        return nullptr;
    }
    // The connection shares ownership of the session. shared_from_this requires that a shared_ptr
    // already owns the session, which Open takes care of.
    return std::make_shared<HttpConnection>(shared_from_this(), std::wstring(host), port);
}

// ---- connection ----

HttpConnection::HttpConnection(std::shared_ptr<HttpSession> session, std::wstring host, std::uint16_t port)
    : OwnerSession(std::move(session)), HostName(std::move(host)), PortNumber(port)
{
}

// ---- request ----

struct HttpRequest::Impl
{
    // What the caller asked for.
    std::shared_ptr<HttpConnection> connection;
    std::string verb;
    std::string objectName;
    bool secure = false;
    std::vector<std::string> addedHeaders;
    std::function<bool()> keepRunning;
    HttpTimeouts timeouts; // scaled
    bool decoding = false;
    std::string userAgent;
    std::string caFile;

    // A body written in pieces.
    bool pieceSendOpen = false;
    // Write may not go beyond this size, and EndSend demands exactly this many bytes.
    std::uint64_t announcedBodySize = 0;
    std::vector<std::string> pieceHeaders;
    std::string pieceBody;

    // The transfer of the current hop.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* connectTo = nullptr;
    std::string requestBody;
    std::string requestUrl;
    std::string currentUrl;
    bool sent = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    // The first error of a failed send or read. Later reads report it again instead of touching
    // the transfer.
    std::uint32_t stickyError = 0;
    // Chooses the time-out in IdleTooLong: the send limit while the body is going out, the receive
    // limit afterwards.
    bool uploadDone = true;
    bool pretransferSeen = false;
    Clock::time_point lastActivity;
    curl_off_t lastDownloaded = 0;
    curl_off_t lastUploaded = 0;

    // The response.
    std::string headerBlock;
    std::string finalHeaders;
    std::uint32_t status = 0;
    std::string statusText;
    bool headersDone = false;
    bool collecting = false;

    // Body bytes waiting for the reader.
    std::string received;
    // The unread bytes are those of received from this offset on. Reads advance the offset instead
    // of moving the rest each time.
    std::size_t readOffset = 0;
    std::size_t highWater = 0;
    bool paused = false;

    ~Impl()
    {
        // The transfer ends first, since its callbacks write into received; after that the buffer
        // can go to another request.
        EndTransfer();
        ReceiveBuffers::Give(std::move(received));
    }

    std::size_t Buffered() const { return received.size() - readOffset; }

    void EndTransfer()
    {
        // The easy handle leaves the multi handle before either is freed, and the lists go last
        // because curl keeps pointers to them. Setting each member to null lets the function run
        // again, as it does for each hop and in the destructor.
        if (easy)
        {
            if (multi)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi)
        {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        curl_slist_free_all(headerList);
        headerList = nullptr;
        curl_slist_free_all(connectTo);
        connectTo = nullptr;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const std::size_t length = size * count;
        impl->lastActivity = Clock::now();
        if (impl->headersDone)
            return length; // trailers
        const std::string_view line(data, length);
        // Each status line starts the block afresh, so an interim "100 Continue" leaves nothing
        // behind in the headers of the "200 OK" after it.
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/")
        {
            impl->headerBlock.clear();
            impl->collecting = true;
            // "HTTP/1.1 200 OK"
            const auto firstSpace = line.find(' ');
            impl->status = 0;
            impl->statusText.clear();
            if (firstSpace != std::string_view::npos)
            {
                std::size_t i = firstSpace + 1;
                std::uint32_t code = 0;
                // "HTTP/1.1 404 Not Found" gives 404 and, after trimming, "Not Found". The text is
                // empty when the server sends no reason.
                while (i < line.size() && line[i] >= '0' && line[i] <= '9')
                    code = code * 10 + static_cast<std::uint32_t>(line[i++] - '0');
                impl->status = code;
                impl->statusText = TrimBlanks(line.substr(i));
            }
        }
        if (!impl->collecting)
            return length;
        impl->headerBlock.append(line);
        if (line == "\r\n" || line == "\n")
        {
            impl->collecting = false;
            // A 1xx block is passed over and the wait goes on. A status line without a usable
            // number leaves a status below 100, which counts as final so that the request does not
            // wait for another.
            if (impl->status >= 200 || impl->status < 100)
            {
                impl->finalHeaders = impl->headerBlock;
                impl->headersDone = true;
            }
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const std::size_t length = size * count;
        impl->lastActivity = Clock::now();
        if (IsRedirect(impl->status))
            return length; // the body of a redirect is not the caller's
        // An empty buffer takes a chunk of whatever size, so one larger than the limit cannot
        // pause the transfer for good. curl keeps a refused chunk and delivers it again after the
        // pause, so nothing of it may be stored here.
        if (impl->Buffered() > 0 && impl->Buffered() + length > HttpReceiveBufferLimit)
        {
            impl->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (impl->readOffset > 0 && impl->readOffset == impl->received.size())
        {
            impl->received.clear();
            impl->readOffset = 0;
        }
        // Returning the full length tells curl the bytes were taken; another count, except the
        // pause value, would abort the transfer.
        impl->received.append(data, length);
        impl->highWater = std::max(impl->highWater, impl->Buffered());
        return length;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded)
    {
        auto* impl = static_cast<Impl*>(self);
        // curl also calls this while nothing moves, so just a changed counter counts as activity;
        // otherwise a stalled transfer would never time out.
        if (downloaded != impl->lastDownloaded || uploaded != impl->lastUploaded)
        {
            impl->lastDownloaded = downloaded;
            impl->lastUploaded = uploaded;
            impl->lastActivity = Clock::now();
        }
        if (!impl->uploadDone && uploaded >= uploadTotal && uploadTotal > 0)
            impl->uploadDone = true;
        // Zero lets the transfer go on. Stopping is left to Pump, which asks keepRunning.
        return 0;
    }

    bool StartTransfer(const std::string& url, std::uint32_t& error)
    {
        // A redirect reuses this object, so the handles and lists of the previous hop go before
        // new ones take their place.
        EndTransfer();
        HttpRoute route;
        if (!RouteFor(url, route, error))
            return false;

        multi = curl_multi_init();
        easy = curl_easy_init();
        // If just one of the two was created, the next EndTransfer frees it, at the latest the one
        // in the destructor.
        if (!multi || !easy)
        {
            error = HttpError::InternalError;
            return false;
        }
        ResetHop(url);
        SetConnectionOptions(url, route);
        SetRequestHeaders();
        SetVerbAndBody();
        SetCallbacks();

        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        {
            error = HttpError::InternalError;
            return false;
        }
        lastActivity = Clock::now();
        return true;
    }

    // Only http and https to a host name the routing table can reach.
    static bool RouteFor(const std::string& url, HttpRoute& route, std::uint32_t& error)
    {
        // Runs for each hop, so the target of a redirect passes the same checks of scheme, host
        // and route as the first URL.
        UrlParts parts;
        if (!ParseUrl(url, parts))
        {
            error = HttpError::InvalidUrl;
            return false;
        }
        if (parts.scheme != "http" && parts.scheme != "https")
        {
            error = HttpError::UnrecognizedScheme;
            return false;
        }
        if (!IsHostName(parts.host))
        {
            error = HttpError::NameNotResolved;
            return false;
        }
        route = HttpRouteFor(parts.host, parts.port);
        if (!route.reachable)
        {
            error = HttpError::NameNotResolved;
            return false;
        }
        return true;
    }

    // Forgets the previous hop's response and body bytes.
    void ResetHop(const std::string& url)
    {
        currentUrl = url;
        headerBlock.clear();
        finalHeaders.clear();
        status = 0;
        statusText.clear();
        headersDone = false;
        collecting = false;
        finished = false;
        result = CURLE_OK;
        // Takes a buffer at the first hop. Later hops find the capacity already there and go on
        // with the same one.
        if (received.capacity() < HttpReceiveBufferLimit)
            received = ReceiveBuffers::Take();
        received.clear();
        readOffset = 0;
        paused = false;
        pretransferSeen = false;
        lastDownloaded = 0;
        lastUploaded = 0;
        // Without a body the receive time-out applies from the start.
        uploadDone = requestBody.empty();
    }

    // Where and how to connect: no proxy, no redirects of curl's own, peers
    // checked against our trust store only.
    void SetConnectionOptions(const std::string& url, const HttpRoute& route)
    {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Keeps curl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // SendAndAwaitHeaders follows redirects itself, so that it can check each target, refuse
        // the loss of TLS and change the verb.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host; together with the peer check
        // above, both the chain and the name have to be right.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The trust store comes whole from InstallTrustStore; curl reads no
        // bundle of its own.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &InstallTrustStore);
        // curl stores this address and not a copy of the string. It stays valid because the member
        // lives as long as the handle.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &caFile);
        ConnectionCache::Attach(easy, caFile);
        if (!route.connectTo.empty())
        {
            // Changes where the socket connects; the Host header and the certificate check still
            // use the host of the URL. curl does not copy the list, so it stays in the member
            // until EndTransfer.
            connectTo = curl_slist_append(nullptr, route.connectTo.c_str());
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
        }
        // Zero sets nothing and so leaves curl's built-in connect time-out in force.
        if (timeouts.connectMs != 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
        if (!userAgent.empty())
            curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    }

    // Only the headers the caller gives go out, besides Host and the body's
    // length: drop curl's own Accept and Expect.
    void SetRequestHeaders()
    {
        std::vector<std::string> lines = addedHeaders;
        lines.insert(lines.end(), pieceHeaders.begin(), pieceHeaders.end());
        // A name with nothing after the colon tells curl to leave that header out. It is added
        // just where the caller gave none, so the caller's own value is the one sent.
        if (!HasHeader(lines, "Accept"))
            lines.emplace_back("Accept:");
        if (!HasHeader(lines, "Expect"))
            lines.emplace_back("Expect:");
        if (!requestBody.empty() && !HasHeader(lines, "Content-Type"))
            lines.emplace_back("Content-Type:");
        if (decoding)
        {
            // Decode whatever the server sends, but announce only what the
            // caller announces.
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
            if (!HasHeader(lines, "Accept-Encoding"))
                lines.emplace_back("Accept-Encoding:");
        }
        else
        {
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
            // Hands the body over exactly as the server sent it, still compressed if it was.
            curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        }
        // curl copies each line into the list, so the local vector may go at the end of the
        // function, while the list itself has to stay until the transfer ends.
        for (const auto& line : lines)
            headerList = curl_slist_append(headerList, line.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    }

    void SetVerbAndBody()
    {
        if (verb == "GET" && requestBody.empty())
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        else if (verb == "HEAD")
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else
        {
            // An empty POST still comes here, so that it goes out with a body length of 0. The
            // explicit size lets the body contain zero bytes. curl keeps the pointer without
            // copying, so requestBody must not change while the transfer is driven.
            if (!requestBody.empty() || verb == "POST")
            {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, requestBody.data());
            }
            // Post fields make curl send POST; this replaces the word on the request line, so a
            // "PUT" keeps its body and its name.
            if (verb != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
        }
    }

    void SetCallbacks()
    {
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // curl calls the progress function only with this switch off, and without it the end of an
        // upload would go unnoticed.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    // Drives the transfer until ready() holds or it has finished. False with
    // error on a time-out, a stop or an internal failure.
    template <typename Ready>
    bool Pump(Ready ready, std::uint32_t& error)
    {
        // Time-outs count per call, as for the system's own reads: the time
        // the caller spent between reads is not the server's.
        lastActivity = Clock::now();
        for (;;)
        {
            // A finished transfer returns true even when it failed, so callers have to look at
            // result themselves. Testing this before keepRunning means that what has already
            // arrived is still delivered after a stop.
            if (ready() || finished)
                return true;
            if (keepRunning && !keepRunning())
            {
                error = HttpError::OperationCancelled;
                return false;
            }
            // Resumes once the reader has emptied the buffer. The flag is cleared before the call
            // because curl may run OnBody inside it, and that can pause the transfer again;
            // clearing it afterwards would lose the new pause and leave the transfer stuck.
            if (paused && Buffered() == 0)
            {
                paused = false;
                lastActivity = Clock::now();
                curl_easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
            {
                error = HttpError::InternalError;
                return false;
            }
            int queued = 0;
            // The outcome of a transfer comes through this queue alone; curl_multi_perform reports
            // just the state of the multi handle.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                {
                    finished = true;
                    result = message->data.result;
                }
            }
            // Goes back to the top, which returns, so that data already there does not wait for
            // the poll or run into the time-out check.
            if (ready() || finished)
                continue;
            if (IdleTooLong())
            {
                error = HttpError::Timeout;
                return false;
            }
            // Returns early when a socket becomes active, so the interval limits the wait without
            // slowing a busy transfer.
            curl_multi_poll(multi, nullptr, 0, PollIntervalMs, nullptr);
        }
    }

    bool IdleTooLong()
    {
        if (!pretransferSeen)
        {
            // Connecting (and the TLS handshake) has curl's connect time-out.
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            // Still zero while curl connects. Once it is set, the idle time counts from that
            // moment, so a slow handshake does not use up the send or receive limit.
            if (pretransfer <= 0)
                return false;
            pretransferSeen = true;
            lastActivity = Clock::now();
            return false;
        }
        // The limit is on silence and not on the whole transfer: with 30000, a response may take
        // minutes as long as no gap exceeds 30 seconds. Zero means no limit.
        const std::uint32_t limit = uploadDone ? timeouts.receiveMs : timeouts.sendMs;
        if (limit == 0)
            return false;
        return Clock::now() - lastActivity > std::chrono::milliseconds(limit);
    }

    bool SendAndAwaitHeaders(std::uint32_t& error)
    {
        // Checked before the host is pasted into the URL text below; afterwards its characters
        // could no longer be told from those of the URL.
        if (!IsHostName(WideToUtf8(connection->Host())))
        {
            error = HttpError::NameNotResolved;
            return false;
        }
        std::string url = (secure ? "https://" : "http://") + UrlHost(WideToUtf8(connection->Host())) + ":" +
                          std::to_string(connection->Port()) + objectName;
        // Stays the first URL for RequestUrl, while currentUrl moves with the hops and ends as
        // FinalUrl.
        requestUrl = url;
        for (int hop = 0;; ++hop)
        {
            if (!StartTransfer(url, error))
                return false;
            if (!Pump([this] { return headersDone; }, error))
                return false;
            // The transfer ended before the headers were complete. Either curl names the reason,
            // or it saw no error and the answer was not a usable response.
            if (!headersDone)
            {
                error = result != CURLE_OK ? InternetErrorFromCurl(result, easy) : HttpError::InvalidServerResponse;
                return false;
            }
            const std::string location = HeaderValue("Location").value_or(std::string());
            // A redirect without a Location is an ordinary answer for the caller, although OnBody
            // has discarded its body.
            if (!IsRedirect(status) || location.empty())
                return true;
            // Hops 0 to 9 may each lead on, which makes ten redirects; an eleventh, found at hop
            // 10, fails.
            if (hop >= MaximumRedirects)
            {
                error = HttpError::RedirectFailed;
                return false;
            }
            // Resolved against the hop that sent it, not the first URL. An unusable location gives
            // an empty text, which ParseUrl below rejects.
            const std::string next = ResolveUrl(url, location);
            UrlParts from;
            UrlParts to;
            if (!ParseUrl(url, from) || !ParseUrl(next, to))
            {
                error = HttpError::InvalidUrl;
                return false;
            }
            // Never let a redirect drop TLS.
            if (from.scheme == "https" && to.scheme != "https")
            {
                error = HttpError::HttpsToHttpOnRedirect;
                return false;
            }
            // After a 303, or a 301 or 302 to a POST, the next hop is a GET without a body, and a
            // HEAD stays a HEAD. 307 and 308 repeat verb and body unchanged, as does a 301 to a
            // PUT.
            if (status == 303 || ((status == 301 || status == 302) && verb == "POST"))
            {
                if (verb != "HEAD")
                    verb = "GET";
                requestBody.clear();
            }
            url = next;
        }
    }

    // First header of that name in the final response, trimmed.
    std::optional<std::string> HeaderValue(std::string_view name) const
    {
        std::size_t start = finalHeaders.find('\n'); // skip the status line
        while (start != std::string::npos && start + 1 < finalHeaders.size())
        {
            // start is the line break before the line under test. The blank line that closes the
            // block has no colon and so matches nothing.
            const std::size_t lineStart = start + 1;
            const std::size_t end = finalHeaders.find('\n', lineStart);
            const std::string_view line(finalHeaders.data() + lineStart,
                                        (end == std::string::npos ? finalHeaders.size() : end) - lineStart);
            const auto colon = line.find(':');
            if (colon != std::string_view::npos && EqualsNoCase(TrimBlanks(line.substr(0, colon)), name))
                return TrimBlanks(line.substr(colon + 1));
            start = end;
        }
        return std::nullopt;
    }

    bool Fail(std::uint32_t error)
    {
        SetLastError(error);
        return false;
    }

    // Sends the request with the body as it stands; a failure sticks to the request.
    bool SendNow()
    {
        // Set before the outcome is known, so a request that failed cannot be sent a second time;
        // the caller has to open a new one.
        sent = true;
        std::uint32_t error = 0;
        if (!SendAndAwaitHeaders(error))
        {
            stickyError = error;
            return Fail(error);
        }
        return true;
    }
};

// Transfers in progress are not disturbed, since a cache they use refuses to be freed and stays.
void HttpDropIdleConnections() { ConnectionCache::DropIdle(); }

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : State(std::move(impl)) {}

HttpRequest::~HttpRequest() = default;

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(std::wstring_view verb, std::wstring_view objectName,
                                                         std::uint32_t flags)
{
    auto impl = std::make_unique<HttpRequest::Impl>();
    // Keeps the connection alive for as long as the request, even if the caller lets go of it
    // first.
    impl->connection = shared_from_this();
    impl->verb = verb.empty() ? std::string("GET") : WideToUtf8(std::wstring(verb));
    // Refusing everything else, blanks and line breaks included, means that a verb cannot add text
    // to the request line.
    for (char c : impl->verb)
    {
        // A verb is a token: letters only, as the transfer code uses them.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        {
            SetLastError(HttpError::InvalidOption);
            return nullptr;
        }
    }
    impl->objectName = EncodeObjectName(objectName);
    impl->secure = (flags & HttpFlag::Secure) != 0;
    // Copied and scaled once, here; later changes to the session do not reach this request.
    const HttpTimeouts given = OwnerSession->Timeouts();
    impl->timeouts.connectMs = HttpScaledConnectTimeout(given.connectMs);
    impl->timeouts.sendMs = HttpScaledTimeout(given.sendMs);
    impl->timeouts.receiveMs = HttpScaledTimeout(given.receiveMs);
    impl->decoding = OwnerSession->Decoding();
    impl->userAgent = WideToUtf8(OwnerSession->UserAgent());
    impl->caFile = HttpExtraCaFile();
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

// Called from Pump, on the thread that is inside a send or a read. Once it returns false, that
// call fails with OperationCancelled.
void HttpRequest::SetRunningCheck(std::function<bool()> keepRunning) { State->keepRunning = std::move(keepRunning); }

bool HttpRequest::AddHeaders(std::wstring_view headerLines)
{
    // Headers may still be added between BeginSend and EndSend, because sent is set when the
    // transfer starts.
    if (State->sent)
        return State->Fail(HttpError::IncorrectHandleState);
    if (!AppendHeaderLines(headerLines, State->addedHeaders))
        return State->Fail(HttpError::InvalidOption);
    return true;
}

bool HttpRequest::Send(std::wstring_view headerLines, const void* body, std::size_t bodySize)
{
    Impl& impl = *State;
    if (impl.sent || impl.pieceSendOpen)
        return impl.Fail(HttpError::IncorrectHandleState);
    if (!AppendHeaderLines(headerLines, impl.pieceHeaders))
        return impl.Fail(HttpError::InvalidOption);
    // A null body counts as none, whatever bodySize says.
    impl.requestBody.assign(static_cast<const char*>(body), body ? bodySize : 0);
    return impl.SendNow();
}

bool HttpRequest::BeginSend(std::wstring_view headerLines, std::uint64_t totalBodySize)
{
    Impl& impl = *State;
    if (impl.sent || impl.pieceSendOpen)
        return impl.Fail(HttpError::IncorrectHandleState);
    if (!AppendHeaderLines(headerLines, impl.pieceHeaders))
        return impl.Fail(HttpError::InvalidOption);
    // Nothing goes out yet: Write collects the pieces in memory, and EndSend sends them as one
    // body.
    impl.pieceSendOpen = true;
    impl.announcedBodySize = totalBodySize;
    impl.pieceBody.clear();
    return true;
}

bool HttpRequest::Write(const void* data, std::size_t size, std::uint32_t& bytesWritten)
{
    Impl& impl = *State;
    bytesWritten = 0;
    if (!impl.pieceSendOpen)
        return impl.Fail(HttpError::IncorrectHandleState);
    // With 10 bytes announced and 8 held, a piece of 4 is refused whole and a piece of 2 still
    // fits.
    if (impl.pieceBody.size() + size > impl.announcedBodySize)
        return impl.Fail(HttpError::InvalidOption);
    impl.pieceBody.append(static_cast<const char*>(data), size);
    bytesWritten = static_cast<std::uint32_t>(size);
    return true;
}

bool HttpRequest::EndSend()
{
    Impl& impl = *State;
    if (!impl.pieceSendOpen)
        return impl.Fail(HttpError::IncorrectHandleState);
    // Closed before the size check, so after a short body, 8 bytes of 10 for example, further
    // writes fail until BeginSend starts again with an empty one.
    impl.pieceSendOpen = false;
    if (impl.pieceBody.size() != impl.announcedBodySize)
        return impl.Fail(HttpError::IncorrectHandleState);
    impl.requestBody = std::move(impl.pieceBody);
    // A moved-from string has no defined content, so it is emptied explicitly.
    impl.pieceBody.clear();
    return impl.SendNow();
}

std::optional<std::uint32_t> HttpRequest::QueryStatusCode() const
{
    if (!State->headersDone)
    {
        SetLastError(HttpError::IncorrectHandleState);
        return std::nullopt;
    }
    return State->status;
}

std::optional<std::wstring> HttpRequest::QueryStatusText() const
{
    if (!State->headersDone)
    {
        SetLastError(HttpError::IncorrectHandleState);
        return std::nullopt;
    }
    return Utf8ToWide(State->statusText);
}

std::optional<std::wstring> HttpRequest::QueryRawHeaders() const
{
    if (!State->headersDone)
    {
        SetLastError(HttpError::IncorrectHandleState);
        return std::nullopt;
    }
    // Begins with the status line, ends with the blank line, and belongs to the last response
    // after redirects.
    return Utf8ToWide(State->finalHeaders);
}

std::optional<std::wstring> HttpRequest::QueryHeader(std::wstring_view name) const
{
    if (!State->headersDone)
    {
        SetLastError(HttpError::IncorrectHandleState);
        return std::nullopt;
    }
    // Finds the first header of that name; further ones of the same name can be seen through
    // QueryRawHeaders.
    const auto value = State->HeaderValue(WideToUtf8(std::wstring(name)));
    if (!value)
    {
        SetLastError(HttpError::HeaderNotFound);
        return std::nullopt;
    }
    return Utf8ToWide(*value);
}

bool HttpRequest::Read(void* buffer, std::uint32_t size, std::uint32_t& bytesRead)
{
    Impl& impl = *State;
    bytesRead = 0;
    // Reading needs a response whose headers have arrived. If the send failed, its own error is
    // reported rather than the general one about the state.
    if (!impl.sent || !impl.headersDone || !impl.easy)
        return impl.Fail(impl.stickyError ? impl.stickyError : HttpError::IncorrectHandleState);
    if (impl.stickyError)
        return impl.Fail(impl.stickyError);
    // Returns before Pump, so it does not wait. A caller looking for the end of the body has to
    // ask for at least one byte, because this result looks the same as the end.
    if (size == 0)
        return true;
    std::uint32_t error = 0;
    // Waits for the first unread byte and not for a full buffer, so a read may return fewer bytes
    // than asked for long before the end.
    if (!impl.Pump([&impl] { return impl.Buffered() > 0; }, error))
    {
        impl.stickyError = error;
        return impl.Fail(error);
    }
    // Bytes that have arrived go out before an error does: if the transfer breaks after 300 bytes,
    // those are read first and the next call fails.
    if (impl.Buffered() > 0)
    {
        const std::size_t count = std::min<std::size_t>(size, impl.Buffered());
        std::memcpy(buffer, impl.received.data() + impl.readOffset, count);
        impl.readOffset += count;
        if (impl.readOffset == impl.received.size())
        {
            impl.received.clear();
            impl.readOffset = 0;
        }
        else if (impl.readOffset > HttpReceiveBufferLimit)
        {
            // Moves the unread rest to the front only after more than the limit has been read.
            // Moving it at each read would copy the same bytes again and again, while never moving
            // it would let the buffer outgrow what Take reserved.
            impl.received.erase(0, impl.readOffset);
            impl.readOffset = 0;
        }
        bytesRead = static_cast<std::uint32_t>(count);
        return true;
    }
    // Finished with nothing left.
    if (impl.result != CURLE_OK)
    {
        impl.stickyError = InternetErrorFromCurl(impl.result, impl.easy);
        return impl.Fail(impl.stickyError);
    }
    // Success with bytesRead at 0 is the sign that the body has ended.
    return true;
}

// The most unread bytes held at one time; it is not reset between hops.
std::size_t HttpRequest::BufferHighWaterMark() const { return State->highWater; }

std::string HttpRequest::RequestUrl() const { return State->requestUrl; }

std::string HttpRequest::FinalUrl() const { return State->currentUrl; }

} // namespace Platform
