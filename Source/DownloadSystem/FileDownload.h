#pragma once
// One HTTPS GET on its own thread, into memory or straight into a local file,
// with an optional CRC-32 check, up to four attempts, pause and stop.

#include "System/Crc32.h"
#include "System/Hvr_Buffer.h"
#include "System/Hvr_Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
class HttpSession;
class HttpConnection;
class HttpRequest;
} // namespace Platform

enum FileDownloadStatus : std::int32_t
{
    FILE_DOWNLOAD_IDLE = 0,
    FILE_DOWNLOAD_RUNNING = 6,
    FILE_DOWNLOAD_ENDED = 7,
    FILE_DOWNLOAD_SAVE_FAILED = 8,
};

class FileDownload : public Hvr_Thread
{
public:
    FileDownload();
    ~FileDownload() override;

    void SetHost(const std::wstring& host);
    void SetPath(const std::wstring& path);
    void SetFileName(const std::wstring& fileName);
    void SetLocalPath(const std::wstring& localPath);
    void SetExpectedCrc(std::int32_t crc);

    // File mode: starts the thread and returns at once; poll GetStatus and GetBytesWritten.
    void StartFileDownload(const std::wstring& localPath);
    // Starts the thread and waits for it without a time limit.
    std::uint32_t DownloadToMemory(const std::wstring& localPath);

    std::int32_t GetStatus() const { return Status.load(std::memory_order_acquire); }
    std::uint32_t GetBytesWritten() const { return BytesWritten.load(std::memory_order_acquire); }
    std::int32_t GetHttpStatus() const { return HttpStatus.load(std::memory_order_acquire); }
    Hvr_Buffer& GetBuffer() { return Buffer; }
    void ClearBuffer() { Buffer.Free(); }
    bool TogglePause();
    // Memory mode: the last run ended with a body that passed its checks.
    bool IsVerified() const { return VerifiedBody.load(std::memory_order_acquire); }

    void Run() override;

private:
    bool OpenRequest();
    void DownloadToMemoryBody();
    void DownloadToFile();
    bool SaveBufferToFile();
    void CloseHandles();
    // True while the run should go on; holds the run between reads while paused.
    bool WaitWhilePaused();
    std::wstring ShownUrlPath() const;
    void LogIncorrectCrc(std::uint32_t computed, std::uint64_t bytesRead) const;
    // Reads the body a block at a time into sink until its end (logged with finished), a failed
    // read, a stop or a block sink refuses. Whether the latest read succeeded; a stop before any
    // read counts as a failed one.
    bool ReadBody(std::vector<std::uint8_t>& block, const std::wstring& finished,
                  const std::function<bool(const std::uint8_t*, std::uint32_t)>& sink);

    std::wstring Host;
    std::wstring UrlPath;
    std::wstring LocalPath;
    std::wstring FileName;
    std::shared_ptr<Platform::HttpSession> Internet;
    std::shared_ptr<Platform::HttpConnection> Connection;
    std::unique_ptr<Platform::HttpRequest> Request;
    // Bytes asked for per read. The pause, stop and end checks still come before every
    // read; larger reads only spare a call and a copy per KiB of body.
    std::uint32_t ReadSize = 64 * 1024;
    std::atomic<std::uint32_t> BytesWritten{0};
    std::int32_t ExpectedCrc = 0;
    std::atomic<bool> PauseFlag{false};
    bool FileMode = false;
    std::atomic<std::int32_t> Status{FILE_DOWNLOAD_IDLE};
    std::atomic<std::int32_t> HttpStatus{0};
    std::atomic<bool> VerifiedBody{false};
    Hvr_Buffer Buffer;
    CRC CrcCalculator;
};
