// One file fetched over HTTP(S) on its own thread, into memory or to a file,
// with pause, retries and the CRC check of what arrived.
//
// Sections: helpers | control | the request | the run | memory downloads |
// file downloads
#include "DownloadSystem/FileDownload.h"

#include "DownloadSystem/FileSystem.h"
#include "DownloadSystem/InternetSession.h"
#include "DownloadSystem/LogRedaction.h"
#include "DownloadSystem/PartFile.h"
#include "Platform/FileOperations.h"
#include "Platform/HttpClient.h"
#include "Platform/LastError.h"
#include "Platform/Thread.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/SehTranslator.h"
#include "System/TextConversions.h"

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace
{
// Used twice: to open the session and again as an explicit request header.
constexpr const wchar_t* UserAgent = L"Orvane Download Manager / 9.5";
constexpr std::uint32_t RequestFlags = 0x04800100; // no cache write, secure, pragma no-cache
constexpr std::uint16_t HttpsPort = 443;
// The first try counts, so there are at most three retries.
constexpr int MaxAttempts = 4;
constexpr std::int32_t StatusNotOkErrorNumber = -32764;
constexpr std::uint32_t InfiniteWait = Platform::InfiniteWait;

// ---- helpers ----

void Sleep100()
{
    // Sets both how often a paused run looks at its flags and the delay after a request that could
    // not be opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
} // namespace

FileDownload::FileDownload() = default;

// ---- control ----

FileDownload::~FileDownload()
{
    // The body uses this object's members: it must have ended before they go.
    Wait(InfiniteWait);
    CloseHandles();
}

// The setters write plain members that the run reads without a lock, so they must be called before
// the thread starts.
void FileDownload::SetHost(const std::wstring& value) { Host = value; }

// The request joins this path and the file name with nothing between them, so the path has to
// bring its own closing slash.
void FileDownload::SetPath(const std::wstring& value) { UrlPath = value; }

void FileDownload::SetFileName(const std::wstring& value) { FileName = value; }

void FileDownload::SetLocalPath(const std::wstring& value) { LocalPath = value; }

// Zero means that no checksum is known, and the body is then accepted without a comparison.
void FileDownload::SetExpectedCrc(std::int32_t crc) { ExpectedCrc = crc; }

void FileDownload::StartFileDownload(const std::wstring& path)
{
    // Path and mode must be in place before Start, because Run chooses its body by FileMode as
    // soon as the thread begins.
    LocalPath = path;
    FileMode = true;
    Start();
}

std::uint32_t FileDownload::DownloadToMemory(const std::wstring& path)
{
    // With a path, the run saves a verified body there and then frees Buffer; with an empty one
    // the body stays in Buffer for the caller.
    LocalPath = path;
    Start();
    // This is the result of the wait, not of the download; IsVerified and GetStatus tell how the
    // download went.
    return Wait(InfiniteWait);
}

bool FileDownload::TogglePause()
{
    // Only this object's owner flips the flag; the run only reads it.
    const bool paused = !PauseFlag.load(std::memory_order_acquire);
    PauseFlag.store(paused, std::memory_order_release);
    return paused;
}

// Log lines use this form in place of UrlPath, so signed parts of a path are not written out in
// full.
std::wstring FileDownload::ShownUrlPath() const { return ShortenSignedPaths(UrlPath); }

void FileDownload::CloseHandles()
{
    // Released from the inside out: the request, then its connection, then the session. Resetting
    // an empty pointer does nothing, so any failure path may call this however far the opening
    // got.
    Request.reset();
    Connection.reset();
    Internet.reset();
}

bool FileDownload::WaitWhilePaused()
{
    // A stop request also ends a pause, noticed at the next 100 ms check; without the IsRunning
    // test a paused download could not be stopped.
    while (PauseFlag.load(std::memory_order_acquire) && IsRunning())
        Sleep100();
    return IsRunning();
}

// ---- the request ----

bool FileDownload::OpenRequest()
{
    // What an earlier attempt left open goes first. Only a return of true leaves the three handles
    // open for ReadBody; each failure below closes them again.
    CloseHandles();
    // This text is for the log only; the connection gets Host unchanged.
    std::wstring shown = Host;
    if (shown.empty() || shown.back() != L'/')
        shown += L"/";
    ErrorLog::WinErrorW(L"Opening connection: " + shown + ShownUrlPath(), 0, __FILE__, __LINE__);

    Internet = OpenInternetSession(UserAgent, __FILE__, __LINE__);
    if (!Internet)
    {
        CloseHandles();
        return false;
    }

    Connection = Internet->Connect(Host, HttpsPort);
    if (!Connection)
    {
        ErrorLog::Info("Connection::OpenHttpConnection InternetConnect failed", __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    Request = Connection->OpenRequest(L"GET", UrlPath + FileName, RequestFlags);
    if (!Request)
    {
        ErrorLog::InfoW(L"Connection::HttpOpenRequest failed for: " + Host + L"/ " + ShownUrlPath(), __FILE__,
                        __LINE__);
        CloseHandles();
        return false;
    }
    // Lets the request see that the thread was told to stop. The callback keeps a pointer to this
    // object, which owns the request and waits for the run before it is destroyed.
    Request->SetRunningCheck([this] { return IsRunning(); });
    if (!Request->Send(std::wstring(L"User-Agent: ") + UserAgent + L"\r\n"))
    {
        ErrorLog::InfoW(L"Connection::HttpSendRequest failed for: " + Host + L"/ " + ShownUrlPath(), __FILE__,
                        __LINE__);
        CloseHandles();
        return false;
    }
    const std::optional<std::uint32_t> code = Request->QueryStatusCode();
    if (!code)
    {
        ErrorLog::InfoW(L"Connection::HttpQueryInfo failed for: " + LocalPath, __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    // Stored before the check for 200, so GetHttpStatus can also report a refusal such as 404. If
    // a later attempt gets no answer, the older code stays.
    HttpStatus.store(static_cast<std::int32_t>(*code), std::memory_order_release);
    const std::optional<std::wstring> headers = Request->QueryRawHeaders();
    if (!headers)
    {
        ErrorLog::InfoW(L"Connection::HttpQueryInfo failed for: " + LocalPath, __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    // Only 200 counts as success; any other code, even another in the 2xx range, fails the
    // attempt.
    if (*code == 200)
        return true;
    // Headers can repeat signed addresses, so they are shortened like the paths.
    if (!headers->empty())
        ErrorLog::ErrorNoCodeW(L"Response status not 200, but " + std::to_wstring(*code) + L" Response headers: " +
                                   ShortenSignedPaths(*headers),
                               StatusNotOkErrorNumber, __FILE__, __LINE__);
    CloseHandles();
    return false;
}

// ---- the run ----

void FileDownload::Run()
{
    InstallSehTranslator();
    try
    {
        // Both bodies set the final Status themselves on their normal ways out; only an exception
        // leaves that to the handler below.
        if (FileMode)
            DownloadToFile();
        else
            DownloadToMemoryBody();
    }
    catch (const std::exception& e)
    {
        ErrorLog::Info(std::string("FildeDownload: Obviously a major malfunction. Stopping download. Message: ") +
                           e.what(),
                       __FILE__, __LINE__);
        // The run ends as IDLE here, not ENDED, so a caller polling only for ENDED would wait
        // forever after an exception.
        CloseHandles();
        Status.store(FILE_DOWNLOAD_IDLE, std::memory_order_release);
    }
}

void FileDownload::LogIncorrectCrc(std::uint32_t computed, std::uint64_t bytesRead) const
{
    // The computed value is printed as signed to match ExpectedCrc: 0xFFFFFFFF appears as -1 on
    // both sides.
    ErrorLog::InfoW(L"Download: " + LocalPath + L" incorrect CRC. Expected: " + std::to_wstring(ExpectedCrc) +
                        L" found: " + std::to_wstring(static_cast<std::int32_t>(computed)) + L" bytes read: " +
                        std::to_wstring(static_cast<std::int64_t>(bytesRead)) + L"Retrying download",
                    __FILE__, __LINE__);
}

bool FileDownload::ReadBody(std::vector<std::uint8_t>& block, const std::wstring& finished,
                            const std::function<bool(const std::uint8_t*, std::uint32_t)>& sink)
{
    // Stays false if the loop never gets to a read, so a stop before the first block is reported
    // as a failure.
    bool lastReadOk = false;
    while (Request && WaitWhilePaused())
    {
        std::uint32_t received = 0;
        if (!Request->Read(block.data(), ReadSize, received))
        {
            ErrorLog::InfoW(L"InternetReadFile Failed for: " + LocalPath, __FILE__, __LINE__);
            return false;
        }
        lastReadOk = true;
        // A successful read of zero bytes marks the end of the body.
        if (received == 0)
        {
            ErrorLog::InfoW(finished, __FILE__, __LINE__);
            break;
        }
        if (!sink(block.data(), received))
            break;
    }
    // True says only that the latest read worked. After a stop between blocks or a refusal by the
    // sink it is true as well, so a sink that can fail has to record that itself, as the file
    // download does with writeFailed.
    return lastReadOk;
}

// ---- memory downloads ----

void FileDownload::DownloadToMemoryBody()
{
    // Cleared first so that a result from an earlier run is not taken for this one's.
    VerifiedBody.store(false, std::memory_order_release);
    Status.store(FILE_DOWNLOAD_RUNNING, std::memory_order_release);
    int attempts = 0;
    std::vector<std::uint8_t> block(ReadSize);
    for (;;)
    {
        // Each attempt fetches the body from its first byte, so bytes of a broken attempt must not
        // stay in front of the new ones.
        Buffer.Free();
        bool verified = false;
        if (OpenRequest())
        {
            const bool lastReadOk = ReadBody(block, L"Finished file: " + ShownUrlPath(),
                                             [this](const std::uint8_t* data, std::uint32_t size) {
                                                 Buffer.AppendBytes(data, size);
                                                 return true;
                                             });
            // Remains 0 when the read failed or the body was empty, and the log then shows 0 as
            // the value found.
            std::uint32_t computed = 0;
            if (!lastReadOk)
                ErrorLog::Info("Error reading file, reconnecting.", __FILE__, __LINE__);
            else if (Buffer.GetSize() == 0)
                verified = ExpectedCrc == 0; // an empty body passes only when nothing was expected of it
            else if (ExpectedCrc != 0)
            {
                computed = CrcCalculator.Compute(Buffer.GetData(), static_cast<std::uint32_t>(Buffer.GetSize()));
                // The unsigned result is cast because ExpectedCrc is signed: 0x80000000 has to
                // match -2147483648.
                verified = static_cast<std::int32_t>(computed) == ExpectedCrc;
                ErrorLog::Info(std::string("Checking CRC: ") + (verified ? "1" : "0"), __FILE__, __LINE__);
            }
            else
                verified = true;
            if (!verified)
                LogIncorrectCrc(computed, Buffer.GetSize());
            CloseHandles();
        }
        else
            Sleep100();

        // Written before the final Status, so a thread that sees the run ended through GetStatus
        // also sees the matching flag.
        VerifiedBody.store(verified, std::memory_order_release);
        if (verified)
        {
            ErrorLog::InfoW(L"Download: " + ShownUrlPath() + L" correct CRC. Download succesful.", __FILE__,
                            __LINE__);
            // After a stop nothing is written to disk; a verified body then stays in Buffer.
            if (!LocalPath.empty() && IsRunning())
            {
                const bool saved = SaveBufferToFile();
                Buffer.Free();
                // A failed save is not retried, and it has its own status because the download
                // itself was good.
                Status.store(saved ? FILE_DOWNLOAD_ENDED : FILE_DOWNLOAD_SAVE_FAILED, std::memory_order_release);
                return;
            }
            Status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
        // Attempts that never got a response count too. The fourth failure raises attempts to 4
        // and ends the loop.
        if (!IsRunning() || ++attempts >= MaxAttempts)
        {
            // ENDED covers failure as well, and Buffer may still hold the rejected bytes, so
            // callers must ask IsVerified before using them.
            Status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
    }
}

// ---- file downloads ----

void FileDownload::DownloadToFile()
{
    const std::wstring folder = GetContainingFolder(LocalPath);
    if (!DirectoryExists(folder) && !Platform::CreateFolder(folder))
    {
        ErrorLog::ErrorNoCodeW(L"Unable to create directory: " + folder,
                               Platform::LastErrorNumber(), __FILE__, __LINE__);
        // Without a folder no request is made; Status goes straight to ENDED without passing
        // through RUNNING.
        Status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
        return;
    }
    Status.store(FILE_DOWNLOAD_RUNNING, std::memory_order_release);
    int attempts = 0;
    std::vector<std::uint8_t> block(ReadSize);
    for (;;)
    {
        // Progress starts over with each attempt, so a poller can see the count drop back to 0.
        BytesWritten.store(0, std::memory_order_release);
        bool verified = false;
        if (OpenRequest())
        {
            // Created only after the server has answered 200, so a failed connection does not
            // touch the local file.
            PartFile file;
            if (!file.Create(LocalPath))
            {
                ErrorLog::ErrorNoCodeW(L"Couldn't create part file: " + LocalPath,
                                       Platform::LastErrorNumber(), __FILE__, __LINE__);
                // Failing to create the file is a local problem that ends the run at once, without
                // using up the other attempts.
                CloseHandles();
                Status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
                return;
            }
            bool writeFailed = false;
            const bool lastReadOk = ReadBody(
                block, L"Download completed successfully, file: " + LocalPath,
                [this, &file, &writeFailed](const std::uint8_t* data, std::uint32_t size) {
                    // Counted before the write, so this is the number of bytes received, including
                    // a block that then fails to be written.
                    BytesWritten.fetch_add(size, std::memory_order_acq_rel);
                    if (file.Write(data, size))
                        return true;
                    // A full disk fails every later block too: one record, and this attempt is lost.
                    ErrorLog::ErrorNoCode("Couldn't write part file",
                                          Platform::LastErrorNumber(), __FILE__, __LINE__);
                    writeFailed = true;
                    return false;
                });
            // Close is called in every case, and before the checksum below reads the file by its
            // path. Its own failure is logged only if no write failure was logged already.
            if (!file.Close() && !writeFailed)
            {
                ErrorLog::ErrorNoCode("Couldn't write part file",
                                      Platform::LastErrorNumber(), __FILE__, __LINE__);
                writeFailed = true;
            }
            if (!lastReadOk)
                ErrorLog::Info("Error reading file, reconnecting.", __FILE__, __LINE__);
            if (writeFailed)
                verified = false;
            else if (ExpectedCrc != 0)
            {
                // The bytes on disk, not the ones received, are what the check proves.
                std::uint32_t computed = 0;
                std::uint64_t readBack = 0;
                // If reading back fails, computed and readBack cover just the part that was read,
                // so the return value must be tested as well.
                const bool read = ComputeFileCrc32(LocalPath, computed, readBack);
                verified = read && static_cast<std::int32_t>(computed) == ExpectedCrc;
                if (!verified)
                    LogIncorrectCrc(computed, readBack);
            }
            else
                verified = lastReadOk; // a body cut short is no download, even unchecked
        }
        else
            Sleep100();
        CloseHandles();

        if (verified || !IsRunning() || ++attempts >= MaxAttempts)
        {
            // Success and the last failure both end here, and VerifiedBody is not set in file
            // mode, so ENDED alone does not prove a good file.
            Status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
    }
}

bool FileDownload::SaveBufferToFile()
{
    // An empty body is not saved: one that passed because no checksum was expected ends as
    // FILE_DOWNLOAD_SAVE_FAILED when a path was given.
    if (Buffer.GetSize() == 0)
        return false;
    // Only forward slashes are looked for: data/a/b.bin gives the folder data/a, and a path
    // without one skips the folder step.
    const std::size_t slash = LocalPath.rfind(L'/');
    if (slash != std::wstring::npos)
    {
        const std::wstring folder = LocalPath.substr(0, slash);
        if (!DirectoryExists(folder) && !Platform::CreateFolder(folder))
        {
            ErrorLog::ErrorNoCodeW(L"Unable to create directory: " + folder,
                                   Platform::LastErrorNumber(), __FILE__, __LINE__);
            return false;
        }
    }
    PartFile file;
    if (!file.Create(LocalPath))
    {
        ErrorLog::ErrorNoCodeW(L"Couldn't create part file: " + LocalPath,
                               Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    // Close counts as part of the write: the save succeeds only if both report success.
    const bool written = file.Write(Buffer.GetData(), Buffer.GetSize()) && file.Close();
    if (!written)
        ErrorLog::ErrorNoCode("Couldn't write part file", Platform::LastErrorNumber(),
                              __FILE__, __LINE__);
    return written;
}
