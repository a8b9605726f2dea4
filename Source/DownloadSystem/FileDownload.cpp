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
constexpr const wchar_t* UserAgent = L"Orvane Download Manager / 9.5";
constexpr std::uint32_t RequestFlags = 0x04800100; // no cache write, secure, pragma no-cache
constexpr std::uint16_t HttpsPort = 443;
constexpr int MaxAttempts = 4;
constexpr std::int32_t StatusNotOkErrorNumber = -32764;
constexpr std::uint32_t InfiniteWait = Platform::InfiniteWait;

// ---- helpers ----

void Sleep100()
{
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

void FileDownload::SetHost(const std::wstring& value) { host = value; }

void FileDownload::SetPath(const std::wstring& value) { urlPath = value; }

void FileDownload::SetFileName(const std::wstring& value) { fileName = value; }

void FileDownload::SetLocalPath(const std::wstring& value) { localPath = value; }

void FileDownload::SetExpectedCrc(std::int32_t crc) { expectedCrc = crc; }

void FileDownload::StartFileDownload(const std::wstring& path)
{
    localPath = path;
    fileMode = true;
    Start();
}

std::uint32_t FileDownload::DownloadToMemory(const std::wstring& path)
{
    localPath = path;
    Start();
    return Wait(InfiniteWait);
}

bool FileDownload::TogglePause()
{
    // Only this object's owner flips the flag; the run only reads it.
    const bool paused = !pauseFlag.load(std::memory_order_acquire);
    pauseFlag.store(paused, std::memory_order_release);
    return paused;
}

std::wstring FileDownload::ShownUrlPath() const { return ShortenSignedPaths(urlPath); }

void FileDownload::CloseHandles()
{
    request.reset();
    connection.reset();
    internet.reset();
}

bool FileDownload::WaitWhilePaused()
{
    while (pauseFlag.load(std::memory_order_acquire) && IsRunning())
        Sleep100();
    return IsRunning();
}

// ---- the request ----

bool FileDownload::OpenRequest()
{
    CloseHandles();
    std::wstring shown = host;
    if (shown.empty() || shown.back() != L'/')
        shown += L"/";
    ErrorLog::WinErrorW(L"Opening connection: " + shown + ShownUrlPath(), 0, __FILE__, __LINE__);

    internet = OpenInternetSession(UserAgent, __FILE__, __LINE__);
    if (!internet)
    {
        CloseHandles();
        return false;
    }

    connection = internet->Connect(host, HttpsPort);
    if (!connection)
    {
        ErrorLog::Info("Connection::OpenHttpConnection InternetConnect failed", __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    request = connection->OpenRequest(L"GET", urlPath + fileName, RequestFlags);
    if (!request)
    {
        ErrorLog::InfoW(L"Connection::HttpOpenRequest failed for: " + host + L"/ " + ShownUrlPath(), __FILE__,
                        __LINE__);
        CloseHandles();
        return false;
    }
    request->SetRunningCheck([this] { return IsRunning(); });
    if (!request->Send(std::wstring(L"User-Agent: ") + UserAgent + L"\r\n"))
    {
        ErrorLog::InfoW(L"Connection::HttpSendRequest failed for: " + host + L"/ " + ShownUrlPath(), __FILE__,
                        __LINE__);
        CloseHandles();
        return false;
    }
    const std::optional<std::uint32_t> code = request->QueryStatusCode();
    if (!code)
    {
        ErrorLog::InfoW(L"Connection::HttpQueryInfo failed for: " + localPath, __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    httpStatus.store(static_cast<std::int32_t>(*code), std::memory_order_release);
    const std::optional<std::wstring> headers = request->QueryRawHeaders();
    if (!headers)
    {
        ErrorLog::InfoW(L"Connection::HttpQueryInfo failed for: " + localPath, __FILE__, __LINE__);
        CloseHandles();
        return false;
    }
    if (*code == 200)
        return true;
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
        if (fileMode)
            DownloadToFile();
        else
            DownloadToMemoryBody();
    }
    catch (const std::exception& e)
    {
        ErrorLog::Info(std::string("FildeDownload: Obviously a major malfunction. Stopping download. Message: ") +
                           e.what(),
                       __FILE__, __LINE__);
        CloseHandles();
        status.store(FILE_DOWNLOAD_IDLE, std::memory_order_release);
    }
}

void FileDownload::LogIncorrectCrc(std::uint32_t computed, std::uint64_t bytesRead) const
{
    ErrorLog::InfoW(L"Download: " + localPath + L" incorrect CRC. Expected: " + std::to_wstring(expectedCrc) +
                        L" found: " + std::to_wstring(static_cast<std::int32_t>(computed)) + L" bytes read: " +
                        std::to_wstring(static_cast<std::int64_t>(bytesRead)) + L"Retrying download",
                    __FILE__, __LINE__);
}

bool FileDownload::ReadBody(std::vector<std::uint8_t>& block, const std::wstring& finished,
                            const std::function<bool(const std::uint8_t*, std::uint32_t)>& sink)
{
    bool lastReadOk = false;
    while (request && WaitWhilePaused())
    {
        std::uint32_t received = 0;
        if (!request->Read(block.data(), readSize, received))
        {
            ErrorLog::InfoW(L"InternetReadFile Failed for: " + localPath, __FILE__, __LINE__);
            return false;
        }
        lastReadOk = true;
        if (received == 0)
        {
            ErrorLog::InfoW(finished, __FILE__, __LINE__);
            break;
        }
        if (!sink(block.data(), received))
            break;
    }
    return lastReadOk;
}

// ---- memory downloads ----

void FileDownload::DownloadToMemoryBody()
{
    verifiedBody.store(false, std::memory_order_release);
    status.store(FILE_DOWNLOAD_RUNNING, std::memory_order_release);
    int attempts = 0;
    std::vector<std::uint8_t> block(readSize);
    for (;;)
    {
        buffer.Free();
        bool verified = false;
        if (OpenRequest())
        {
            const bool lastReadOk = ReadBody(block, L"Finished file: " + ShownUrlPath(),
                                             [this](const std::uint8_t* data, std::uint32_t size) {
                                                 buffer.AppendBytes(data, size);
                                                 return true;
                                             });
            std::uint32_t computed = 0;
            if (!lastReadOk)
                ErrorLog::Info("Error reading file, reconnecting.", __FILE__, __LINE__);
            else if (buffer.GetSize() == 0)
                verified = expectedCrc == 0; // an empty body passes only when nothing was expected of it
            else if (expectedCrc != 0)
            {
                computed = crcCalculator.Compute(buffer.GetData(), static_cast<std::uint32_t>(buffer.GetSize()));
                verified = static_cast<std::int32_t>(computed) == expectedCrc;
                ErrorLog::Info(std::string("Checking CRC: ") + (verified ? "1" : "0"), __FILE__, __LINE__);
            }
            else
                verified = true;
            if (!verified)
                LogIncorrectCrc(computed, buffer.GetSize());
            CloseHandles();
        }
        else
            Sleep100();

        verifiedBody.store(verified, std::memory_order_release);
        if (verified)
        {
            ErrorLog::InfoW(L"Download: " + ShownUrlPath() + L" correct CRC. Download succesful.", __FILE__,
                            __LINE__);
            if (!localPath.empty() && IsRunning())
            {
                const bool saved = SaveBufferToFile();
                buffer.Free();
                status.store(saved ? FILE_DOWNLOAD_ENDED : FILE_DOWNLOAD_SAVE_FAILED, std::memory_order_release);
                return;
            }
            status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
        if (!IsRunning() || ++attempts >= MaxAttempts)
        {
            status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
    }
}

// ---- file downloads ----

void FileDownload::DownloadToFile()
{
    const std::wstring folder = GetContainingFolder(localPath);
    if (!DirectoryExists(folder) && !Platform::CreateFolder(folder))
    {
        ErrorLog::ErrorNoCodeW(L"Unable to create directory: " + folder,
                               Platform::LastErrorNumber(), __FILE__, __LINE__);
        status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
        return;
    }
    status.store(FILE_DOWNLOAD_RUNNING, std::memory_order_release);
    int attempts = 0;
    std::vector<std::uint8_t> block(readSize);
    for (;;)
    {
        bytesWritten.store(0, std::memory_order_release);
        bool verified = false;
        if (OpenRequest())
        {
            PartFile file;
            if (!file.Create(localPath))
            {
                ErrorLog::ErrorNoCodeW(L"Couldn't create part file: " + localPath,
                                       Platform::LastErrorNumber(), __FILE__, __LINE__);
                CloseHandles();
                status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
                return;
            }
            bool writeFailed = false;
            const bool lastReadOk = ReadBody(
                block, L"Download completed successfully, file: " + localPath,
                [this, &file, &writeFailed](const std::uint8_t* data, std::uint32_t size) {
                    bytesWritten.fetch_add(size, std::memory_order_acq_rel);
                    if (file.Write(data, size))
                        return true;
                    // A full disk fails every later block too: one record, and this attempt is lost.
                    ErrorLog::ErrorNoCode("Couldn't write part file",
                                          Platform::LastErrorNumber(), __FILE__, __LINE__);
                    writeFailed = true;
                    return false;
                });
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
            else if (expectedCrc != 0)
            {
                // The bytes on disk, not the ones received, are what the check proves.
                std::uint32_t computed = 0;
                std::uint64_t readBack = 0;
                const bool read = ComputeFileCrc32(localPath, computed, readBack);
                verified = read && static_cast<std::int32_t>(computed) == expectedCrc;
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
            status.store(FILE_DOWNLOAD_ENDED, std::memory_order_release);
            return;
        }
    }
}

bool FileDownload::SaveBufferToFile()
{
    if (buffer.GetSize() == 0)
        return false;
    const std::size_t slash = localPath.rfind(L'/');
    if (slash != std::wstring::npos)
    {
        const std::wstring folder = localPath.substr(0, slash);
        if (!DirectoryExists(folder) && !Platform::CreateFolder(folder))
        {
            ErrorLog::ErrorNoCodeW(L"Unable to create directory: " + folder,
                                   Platform::LastErrorNumber(), __FILE__, __LINE__);
            return false;
        }
    }
    PartFile file;
    if (!file.Create(localPath))
    {
        ErrorLog::ErrorNoCodeW(L"Couldn't create part file: " + localPath,
                               Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    const bool written = file.Write(buffer.GetData(), buffer.GetSize()) && file.Close();
    if (!written)
        ErrorLog::ErrorNoCode("Couldn't write part file", Platform::LastErrorNumber(),
                              __FILE__, __LINE__);
    return written;
}
