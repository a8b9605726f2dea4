/*
 * Starts and stops the background download task and turns the byte counters its worker fills into
 * speed, time left and percentage. The setup and update downloads share one Task, and each run
 * holds a shared_ptr to this object so that it outlives the run. Stopping clears the running flag,
 * which the part loop polls, and then ends the listed transfers under TransferLock. The current
 * download and item name have a separate lock, so a screen reading them does not wait behind a
 * transfer that is being stopped.
 */
#include "CoreSystems/Download/CoreDownload.h"

#include "DownloadSystem/FileDownload.h"
#include "Platform/Thread.h"
#include "System/ErrorLog.h"
#include "System/Globals.h"

#include <algorithm>
#include <chrono>

namespace
{
constexpr std::uint32_t InfiniteWait = Platform::InfiniteWait;

std::uint64_t TickCount()
{
    // The steady clock does not jump when the system time is set, so differences between two ticks
    // stay usable.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
} // namespace

std::shared_ptr<CoreDownload> CoreDownload::GetInstance()
{
    // First use can come from the update-installation task as well as the UI thread.
    static std::shared_ptr<CoreDownload> instance = std::make_shared<CoreDownload>();
    return instance;
}

CoreDownload::CoreDownload() { TransferLock.Init(); }

CoreDownload::~CoreDownload()
{
    currentFileBytes = 0;
    paused = false;
    running = false;
    StopTransfers();
    TransferLock.Delete();
}

void CoreDownload::StopTransfers()
{
    // The list holds raw pointers. DownloadBin clears it under this same lock before it lets go of
    // its transfer, so each pointer seen here is still alive.
    TransferLock.Enter();
    for (FileDownload* transfer : ActiveTransfers)
        if (transfer->IsRunning())
            transfer->Stop(InfiniteWait);
    ActiveTransfers.clear();
    TransferLock.Leave();
}

void CoreDownload::StartSetupDownload()
{
    if (IsTaskRunning())
        return;
    std::shared_ptr<CoreDownload> self = shared_from_this();
    Task = RunDetachedTask([self] { return self->SetupDownloadThread(); });
}

void CoreDownload::StartUpdate(int sysadmin)
{
    if (IsTaskRunning())
        return;
    std::shared_ptr<CoreDownload> self = shared_from_this();
    const bool flag = sysadmin != 0;
    Task = RunDetachedTask([self, flag] { return self->UpdateThread(flag); });
}

bool CoreDownload::IsTaskRunning()
{
    // A status of -1 counts as no running task and returns before the future is touched.
    if (TaskStatus(Task) == -1)
        return false;
    return Task.Result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
}

void CoreDownload::Stop()
{
    currentFileBytes = 0;
    paused = false;
    // Cleared before the transfers are stopped: a part that starts its transfer just afterwards
    // sees the flag at its first poll and ends that transfer itself.
    running = false;
    StopTransfers();
}

bool CoreDownload::TogglePause()
{
    TransferLock.Enter();
    for (FileDownload* transfer : ActiveTransfers)
        paused = transfer->TogglePause();
    const bool result = paused;
    TransferLock.Leave();
    return result;
}

std::uint64_t CoreDownload::ElapsedSecondsForSpeed(std::uint64_t now)
{
    SpeedClock& clock = SpeedTiming;
    // A base later than now gives 0, not a wrapped difference, and the floor of 1 keeps the
    // callers from dividing by zero. Base 10000 and now 12500 give 2 seconds.
    const std::uint64_t elapsed = now >= clock.base ? (now - clock.base) / 1000 : 0;
    return elapsed < 1 ? 1 : elapsed;
}

std::uint32_t CoreDownload::GetSpeed()
{
    SpeedClock& clock = SpeedTiming;
    const std::uint64_t now = TickCount();
    if (!clock.started)
    {
        clock.started = true;
        clock.lastCall = clock.base = now;
    }
    std::uint32_t speed = 0;
    // With the last call at 5000 and now at 5200, a paused call moves the base on by 200 ms, so
    // elapsed time stands still.
    if (paused)
        clock.base += now - clock.lastCall; // paused time does not count
    else
        speed = static_cast<std::uint32_t>(sessionBytes.load() / ElapsedSecondsForSpeed(now));
    clock.lastCall = now;
    return speed;
}

TimeRemaining CoreDownload::GetTimeRemaining()
{
    TimeRemaining left;
    const std::uint64_t total = totalBytes.load();
    // Capped at the same total that is used below, so total - done cannot wrap.
    const std::uint64_t done = std::min(doneBytes.load(), total);
    if (paused || done == 0 || total == 0)
        return left;
    SpeedClock& clock = SpeedTiming;
    const std::uint64_t now = TickCount();
    if (!clock.started)
    {
        clock.started = true;
        clock.lastCall = clock.base = now;
    }
    const std::uint32_t speed = static_cast<std::uint32_t>(sessionBytes.load() / ElapsedSecondsForSpeed(now));
    clock.lastCall = now;
    if (speed == 0)
        return left;
    // 7,500,000 bytes left at 1000 bytes per second are 7500 seconds: 2 hours, 5 minutes, 0
    // seconds.
    const std::uint64_t seconds = (total - done) / speed;
    left.hours = static_cast<std::int32_t>(seconds / 3600);
    left.minutes = static_cast<std::int32_t>((seconds % 3600) / 60);
    left.seconds = static_cast<std::int32_t>(seconds % 60);
    return left;
}

std::int32_t CoreDownload::GetPercent() const
{
    const std::uint64_t total = totalBytes.load();
    if (total == 0)
        return 0;
    const std::uint64_t done = std::min(doneBytes.load(), total);
    const float share = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    // The share is cut, not rounded: 2 of 3 bytes show as 66.
    return std::clamp(static_cast<std::int32_t>(share * 100.0f), 0, 100);
}

std::string CoreDownload::StatusName(std::int32_t status)
{
    switch (status)
    {
    case CRC_INFO_PENDING: return "pending";
    case CRC_INFO_DOWNLOADING: return "downloading";
    case CRC_INFO_DOWNLOADED: return "downloaded";
    case CRC_INFO_ERROR: return "error";
    default: return "";
    }
}

std::wstring CoreDownload::GetUpdaterFolderName() { return UpdaterFolderName; }

std::shared_ptr<CrcInfo> CoreDownload::GetCurrentDownload() const
{
    std::lock_guard<std::mutex> guard(CurrentLock);
    // Only a weak reference is kept, so this is null once the download's owners have released it.
    return CurrentDownload.lock();
}

void CoreDownload::SetCurrentDownload(const std::shared_ptr<CrcInfo>& info)
{
    std::lock_guard<std::mutex> guard(CurrentLock);
    CurrentDownload = info;
}

std::wstring CoreDownload::GetCurrentItemName() const
{
    std::lock_guard<std::mutex> guard(CurrentLock);
    return CurrentItemName;
}

void CoreDownload::SetCurrentItemName(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(CurrentLock);
    CurrentItemName = name;
}

void CrcInfo::SetError(const std::wstring& error, const std::wstring& logText, std::int32_t errorNumber)
{
    // An empty text changes nothing, so it cannot be used to clear an earlier error.
    if (error.empty())
        return;
    errorText = error;
    ErrorLog::ErrorNoCodeW(logText.empty() ? error : logText, errorNumber, __FILE__, __LINE__);
}
