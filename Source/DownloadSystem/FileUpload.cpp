/*
 * Performs one HTTP request on a worker thread and keeps its answer. Send stores the request in
 * members, starts the thread and waits; Run then makes the attempts, each of which opens a
 * session, a connection and a request in Open and sends what BuildBody and BuildHeaderBlock join
 * together. After a successful send the status and headers are read first, then the body, and
 * Disconnect drops the handles. Status is atomic and the body sits behind ResponseLock; the status
 * text and header map have no lock, so read them once the run has ended.
 */
#include "DownloadSystem/FileUpload.h"

#include "DownloadSystem/InternetSession.h"
#include "Platform/HttpClient.h"
#include "Platform/LastError.h"
#include "Platform/Thread.h"
#include "System/AnsiText.h"
#include "System/ErrorLog.h"
#include "System/SehTranslator.h"
#include "System/UrlTools.h"

#include <chrono>
#include <exception>
#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint32_t NoCacheFlags = 0x04000100;
constexpr std::uint32_t SecureFlag = 0x00800000;
// Handed to Stop by the destructor, in milliseconds; no request takes it as a time limit.
constexpr std::uint32_t UploadTimeoutMs = 15000;
constexpr std::uint32_t InfiniteWait = Platform::InfiniteWait;

// Code points above U+FFFF become surrogates in UTF-16 and sort before U+E000.
std::uint32_t Utf16SortKey(wchar_t c)
{
    const std::uint32_t v = static_cast<std::uint32_t>(c);
    // U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D, its high surrogate; smaller values are their
    // own key.
    if (v >= 0x10000)
        return 0xD800 + ((v - 0x10000) >> 10);
    return v;
}
} // namespace

// Compares key by key and then by length, so a prefix sorts before the longer text. U+1F600 comes
// before U+FFFD, because 0xD83D is less than 0xFFFD, although its code point is the larger one.
bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint32_t x = Utf16SortKey(a[i]);
        const std::uint32_t y = Utf16SortKey(b[i]);
        if (x != y)
            return x < y;
        if (a[i] != b[i])
            return a[i] < b[i]; // same high surrogate: the low one orders as the code point does
    }
    return a.size() < b.size();
}

FileUpload::FileUpload() { ResponseLock.Init(); }

FileUpload::~FileUpload()
{
    // The thread has to stop before the handles go, because Run uses them without a lock.
    Stop(UploadTimeoutMs);
    Disconnect();
}

void FileUpload::ServerSettingsFromUrl(const std::wstring& url)
{
    ErrorLog::InfoW(L"FileUpload::ServerSettingsFromUrl: " + url, __FILE__, __LINE__);
    SplitServerUrl(url, Host, ObjectPath, Port, Secure);
}

void FileUpload::Send(const std::wstring& url, std::int32_t verbCode, const UploadMap& headers,
                      const UploadMap& fields, bool urlEncode)
{
    Verb = verbCode;
    ServerSettingsFromUrl(url);
    RequestHeaders = headers;
    FormFields = fields;
    // Only the values are encoded; names go out as given. The work is done on the copy in
    // FormFields, so the caller's map stays as it was.
    if (urlEncode)
        for (auto& field : FormFields)
            field.second = UrlEncode(field.second);
    // Every request member is set before this point, since the thread reads them without a lock.
    Start();
    Wait(InfiniteWait);
}

std::string FileUpload::GetResponse()
{
    // Pairs with the lock in ReadResponseBody, which stores a body only when it is complete, so a
    // reader never meets a half-filled buffer.
    ScopedCriticalSection guard(ResponseLock);
    if (ResponseBody.GetSize() == 0)
        return {};
    const char* bytes = reinterpret_cast<const char*>(ResponseBody.GetData());
    std::string text(bytes, static_cast<std::size_t>(ResponseBody.GetSize()));
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

void FileUpload::Disconnect()
{
    ErrorLog::Info("Disconnecting " + WideToAnsi(ObjectPath), __FILE__, __LINE__);
    // Released in the reverse order of opening: the request came from the connection, the
    // connection from the session. Resetting an empty pointer does nothing, so this may run at any
    // stage.
    Request.reset();
    Connection.reset();
    Internet.reset();
}

bool FileUpload::Open()
{
    Disconnect();
    ErrorLog::InfoW(L"Opening connection for: " + ObjectPath, __FILE__, __LINE__);
    Internet = OpenInternetSession(L"Orvane", __FILE__, __LINE__);
    if (!Internet)
    {
        Disconnect();
        return false;
    }
    // Compression is offered only when the session agreed to decode it; otherwise a compressed
    // body would reach the caller undecoded.
    if (Internet->SetDecoding(true))
    {
        if (!AcceptEncodingSet)
        {
            // Once per run, so a retried request carries what its first attempt did.
            auto found = RequestHeaders.find(L"Accept-Encoding");
            // A caller's own value is extended, so "br" becomes "br,gzip,deflate".
            if (found == RequestHeaders.end())
                RequestHeaders[L"Accept-Encoding"] = L"gzip,deflate";
            else
                found->second += L",gzip,deflate";
            AcceptEncodingSet = true;
        }
    }
    else
        ErrorLog::Info("Setting INTERNET_OPTION_HTTP_DECODING failed", __FILE__, __LINE__);

    ErrorLog::InfoW(L"InternetConnect " + Host + L" " + std::to_wstring(Port), __FILE__, __LINE__);
    Connection = Internet->Connect(Host, static_cast<std::uint16_t>(Port & 0xFFFF));
    if (!Connection)
    {
        ErrorLog::InfoW(L"Connection::OpenHttpConnection InternetConnect failed for " + Host + L" " +
                            std::to_wstring(Port),
                        __FILE__, __LINE__);
        Disconnect();
        return false;
    }
    std::uint32_t flags = AllowCache ? 0 : NoCacheFlags;
    if (Secure)
        flags |= SecureFlag;
    // An unknown code leaves VerbText unchanged, which is POST on an object that has sent nothing
    // else.
    switch (Verb)
    {
    case UPLOAD_GET: VerbText = L"GET"; break;
    case UPLOAD_POST: VerbText = L"POST"; break;
    case UPLOAD_PUT: VerbText = L"PUT"; break;
    case UPLOAD_DELETE: VerbText = L"DELETE"; break;
    default: break;
    }
    Request = Connection->OpenRequest(VerbText, ObjectPath, flags);
    if (!Request)
    {
        ErrorLog::InfoW(L"Connection::HttpOpenRequest failed for: " + ObjectPath, __FILE__, __LINE__);
        Disconnect();
        return false;
    }
    // The callback captures this, so the request must not outlive the object; the destructor's
    // Disconnect sees to that.
    Request->SetRunningCheck([this] { return IsRunning(); });
    return true;
}

// Puts a line break between headers but none after the last: two headers give "A: 1\r\nB: 2".
std::wstring FileUpload::BuildHeaderBlock() const
{
    std::wstring block;
    for (const auto& header : RequestHeaders)
    {
        if (!block.empty())
            block += L"\r\n";
        block += header.first + L": " + header.second;
    }
    return block;
}

// Joins the fields as name=value with "&" between them, in map order. A field with an empty name
// adds its value alone, so a single such field sends a raw body.
std::string FileUpload::BuildBody()
{
    std::string body;
    bool first = true;
    for (const auto& field : FormFields)
    {
        if (!first)
            body += "&";
        first = false;
        if (!field.first.empty())
            body += WideToAnsi(field.first) + "=";
        body += WideToAnsi(field.second);
    }
    return body;
}

// Replaces the earlier map with the lines that hold exactly one ": ". "Content-Length: 42" is kept
// as a pair, while the status line "HTTP/1.1 200 OK" has no separator and is skipped. A repeated
// name keeps its last value.
void FileUpload::ParseResponseHeaders(const std::wstring& rawHeaders)
{
    ResponseHeaderText = rawHeaders;
    ResponseHeaders.clear();
    std::size_t start = 0;
    while (start < rawHeaders.size())
    {
        std::size_t end = rawHeaders.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = rawHeaders.size();
        const std::wstring line = rawHeaders.substr(start, end - start);
        // After a last line without a line break this lands beyond the end, which stops the loop.
        start = end + 2;
        if (line.empty())
            continue;
        const std::size_t separator = line.find(L": ");
        if (separator == std::wstring::npos || line.find(L": ", separator + 2) != std::wstring::npos)
            continue;
        std::wstring name = line.substr(0, separator);
        if (!name.empty() && name.front() == L' ')
            name.erase(0, 1);
        ResponseHeaders[name] = line.substr(separator + 2);
    }
}

bool FileUpload::SendRequest(const std::wstring& headerBlock, const std::string& body)
{
    if (!Request->Send(headerBlock, body.data(), body.size()))
    {
        ErrorLog::WinError("Error on HttpSendRequest, ", Platform::GetLastError(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool FileUpload::SendAttempt()
{
    BodySize = 0;
    if (!Open())
    {
        // A failed open pauses before Run tries again; a failed send returns without a pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
    const std::string body = BuildBody();
    // Built after Open, because Open adds Accept-Encoding to the header map.
    const std::wstring headerBlock = BuildHeaderBlock();
    BodySize = body.size();
    ErrorLog::InfoW(L"Sending HTTP " + VerbText + L" " + L"Headers:\r\n" + headerBlock, __FILE__, __LINE__);
    return SendRequest(headerBlock, body);
}

bool FileUpload::ReadResponseStatus()
{
    BytesReceived = 0;
    const std::optional<std::wstring> headers = Request->QueryRawHeaders();
    // Each query runs only when the one before it succeeded, so one test below covers all three.
    const std::optional<std::uint32_t> code = headers ? Request->QueryStatusCode() : std::nullopt;
    const std::optional<std::wstring> text = code ? Request->QueryStatusText() : std::nullopt;
    if (!headers || !code || !text)
    {
        // A code that did arrive is kept even when the status text is lost.
        if (code)
            Status.store(static_cast<std::int32_t>(*code), std::memory_order_release);
        ErrorLog::Info("Connection::HttpQueryInfo failed", __FILE__, __LINE__);
        return false;
    }
    if (!headers->empty())
    {
        ErrorLog::Info("HTTPSendRequest response headers:\r\n" + WideToAnsi(*headers), __FILE__, __LINE__);
        ParseResponseHeaders(*headers);
    }
    Status.store(static_cast<std::int32_t>(*code), std::memory_order_release);
    if (!text->empty())
        StatusText = *text;
    return true;
}

void FileUpload::ReadResponseBody()
{
    // Blocks gather in this local buffer, so a stop or a failed read leaves ResponseBody
    // untouched.
    Hvr_Buffer body;
    std::vector<std::uint8_t> block;
    bool complete = false;
    while (Request && IsRunning())
    {
        block.assign(ReadSize, 0);
        std::uint32_t received = 0;
        if (!Request->Read(block.data(), ReadSize, received))
        {
            ErrorLog::ErrorNoCode("InternetReadFile Failed", Platform::LastErrorNumber(), __FILE__, __LINE__);
            break;
        }
        // A successful read of zero bytes marks the end of the response.
        if (received == 0)
        {
            complete = true;
            break;
        }
        body.AppendBytes(block.data(), received);
        BytesReceived += received;
    }
    // A body cut short is no answer: its caller would read half a reply as a whole one.
    if (IsRunning() && complete && body.GetSize() != 0)
    {
        ScopedCriticalSection guard(ResponseLock);
        ResponseBody.Assign(body);
    }
}

void FileUpload::Run()
{
    InstallSehTranslator();
    try
    {
        AttemptsMade = 0;
        AcceptEncodingSet = false;
        for (;;)
        {
            // With a maximum of 3, the fourth pass finds AttemptsMade at 3 and reports 9000
            // instead of sending.
            if (AttemptsMade >= MaximumAttempts)
            {
                Status.store(AllAttemptsFailed, std::memory_order_release);
                StatusText = L"HTTP Operation failed";
                return;
            }
            ++AttemptsMade;
            if (SendAttempt())
            {
                if (ReadResponseStatus())
                    ReadResponseBody();
                Disconnect();
                return;
            }
            // A stop ends the run without the failure status, so Status keeps the value it had.
            if (!IsRunning())
            {
                Disconnect();
                return;
            }
        }
    }
    catch (const std::exception& e)
    {
        ErrorLog::Info(std::string("FileUpload: Obviously a major malfunction. Message: ") + e.what(), __FILE__,
                       __LINE__);
    }
}
