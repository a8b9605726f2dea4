#pragma once
// The download engine: what the download web service answered, the byte
// counters and flags the download screens poll, the transfers in progress, the
// setup download, the update download and its update.ini bookkeeping.

#include "CoreSystems/Download/CrcInfo.h"
#include "System/BackgroundTask.h"
#include "System/CriticalSection.h"
#include "System/Hvr_Buffer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FileDownload;
struct UpdateListEntry;

// Updates by name, ordered byte-wise.
using UpdateMap = std::map<std::string, std::shared_ptr<CrcInfo>>;

class CoreDownload : public std::enable_shared_from_this<CoreDownload>
{
public:
    static std::shared_ptr<CoreDownload> GetInstance();
    CoreDownload();
    ~CoreDownload();
    CoreDownload(const CoreDownload&) = delete;
    CoreDownload& operator=(const CoreDownload&) = delete;

    // Engine task: one at a time; a start while one runs is ignored.
    void StartSetupDownload();
    void StartUpdate(int sysadmin);
    bool IsTaskRunning();
    void Stop();
    bool TogglePause();

    // Figures for the download screen; no lock, no allocation.
    std::uint32_t GetSpeed();
    TimeRemaining GetTimeRemaining();
    std::int32_t GetPercent() const;

    static std::string StatusName(std::int32_t status);
    static std::wstring GetUpdaterFolderName();

    // Download web service and storage paths.
    bool RequestDownload(const std::wstring& releaseName);
    // (URL suffix, path): signed when a token is given and the host is the signing storage.
    static std::pair<std::string, std::string> MakeSignedUrl(const std::string& host, const std::string& path,
                                                             const std::string& token);
    // The same at a given time (seconds since 1970).
    static std::pair<std::string, std::string> MakeSignedUrlAt(const std::string& host, const std::string& path,
                                                               const std::string& token, std::uint64_t nowSeconds);
    static std::wstring MakeProductCode(const std::wstring& version, const std::wstring& product);

    // CRC lists and the part loop.
    bool SetupDownloadThread();
    // The setup as the web service named it, its parts landing in moduleDir as baseName.NNN.
    std::shared_ptr<CrcInfo> MakeSetupDownload(const std::wstring& moduleDir, const std::wstring& baseName);
    CrcBinList DownloadCrcList(const std::shared_ptr<CrcInfo>& info);
    void DownloadAllBins(const std::shared_ptr<CrcInfo>& info);
    bool CheckAllBins(const CrcBinList& parts);
    bool CheckBinCrc(const std::shared_ptr<CrcBinInfo>& part);
    bool ReadBinFile(const std::wstring& path, std::int32_t expectedCrc);
    void DownloadBin(const std::shared_ptr<CrcBinInfo>& part);
    // The body of one URL, owned by the caller; none on failure.
    std::unique_ptr<Hvr_Buffer> DownloadAsset(const std::wstring& url);

    // Updates.
    bool UpdateThread(bool sysadmin);
    bool DownloadExtraFiles(const std::shared_ptr<CrcInfo>& info);
    UpdateMap GetVerifiedUpdates();

    // update.ini.
    bool WriteUpdateIni(const UpdateMap& updates);
    bool UpdateUpdateIni(const std::shared_ptr<CrcInfo>& info, bool remove);
    void StoreProgress();
    void DeleteUpdateIniFiles();

    // The download being worked on, or none.
    std::shared_ptr<CrcInfo> GetCurrentDownload() const;

    // Read by the screens without a lock.
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<std::uint64_t> doneBytes{0};
    std::atomic<std::uint64_t> sessionBytes{0};
    std::atomic<std::uint64_t> currentFileBytes{0};
    std::atomic<std::uint64_t> startTick{~0ull};
    std::atomic<bool> verifying{false};
    std::atomic<bool> succeeded{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> running{false};
    std::atomic<bool> updateCheckBusy{false};

    // Named by the download web service.
    std::wstring productCode;
    std::wstring hostName;
    std::wstring downloadSubfolder;
    std::wstring accessToken;

    std::wstring GetCurrentItemName() const;

private:
    void SetCurrentDownload(const std::shared_ptr<CrcInfo>& info);
    void SetCurrentItemName(const std::wstring& name);
    void EndPartLoop(bool allPassed);
    // Done bytes from the passed parts and the part in progress, never above the total.
    // Call with the transfer lock held (it guards the part list of the loop).
    void RecountDoneBytes();
    std::uint64_t ElapsedSecondsForSpeed(std::uint64_t now);
    void StopTransfers();
    std::shared_ptr<CrcInfo> MakeUpdateCrcInfo(const UpdateListEntry& entry);
    // A name listed again: the later element names where the update's files lie.
    static void TakeLaterListEntry(CrcInfo& kept, const CrcInfo& later);
    bool RequestUpdateList(const std::wstring& orvaneVersion, const std::wstring& productHeader, std::string& reply);

    // Ticks of the speed, shared by GetSpeed and GetTimeRemaining; the UI thread alone uses them.
    struct SpeedClock
    {
        bool started = false;
        std::uint64_t lastCall = 0;
        std::uint64_t base = 0;
    };
    SpeedClock SpeedTiming;
    CriticalSection TransferLock;
    std::vector<FileDownload*> ActiveTransfers;
    mutable std::mutex CurrentLock;
    std::weak_ptr<CrcInfo> CurrentDownload;
    std::wstring CurrentItemName;
    CrcBinList CurrentParts;
    BackgroundTask Task;
};
