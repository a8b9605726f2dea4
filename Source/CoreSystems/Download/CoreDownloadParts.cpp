// CRC lists, the part loop and the setup download.
//
// Sections: helpers | the setup download | CRC lists | the part loop |
// checks | assets
#include "CoreSystems/Download/CoreDownload.h"

#include "CoreSystems/Download/DownloadRunValues.h"
#include "CoreSystems/Download/CrcListParser.h"
#include "DownloadSystem/FileDownload.h"
#include "DownloadSystem/LogRedaction.h"
#include "Platform/PlatformConfig.h"
#include "Platform/Thread.h"
#include "System/AnsiText.h"
#include "System/Crc32.h"
#include "System/ErrorLog.h"
#include "DownloadSystem/FileSystem.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SehTranslator.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace
{
// Bad or missing results allowed for one part, as counted in its attempts, before DownloadAllBins
// gives up on the whole download.
constexpr std::int32_t AttemptLimit = 7;
// Pairs of list copies fetched before disagreeing copies count as no list.
constexpr int CrcListPairLimit = 5;

// ---- helpers ----

std::string WithoutZeroBytes(const Hvr_Buffer& buffer)
{
    // Dropping zero bytes lets two copies of a list that differ only in such bytes compare equal
    // in DownloadCrcList.
    std::string text;
    text.reserve(static_cast<std::size_t>(buffer.GetSize()));
    const std::uint8_t* bytes = buffer.GetData();
    for (std::uint64_t i = 0; i < buffer.GetSize(); ++i)
        if (bytes[i] != 0)
            text.push_back(static_cast<char>(bytes[i]));
    return text;
}

std::wstring PartLocalPath(const CrcBinInfo& part)
{
    // The local name takes only the extension from the part: destination file Setup_1 and part
    // Orvane.003 give Setup_1.003. The folder must already end in a separator, and the caller must
    // have checked that the part has an owner.
    return part.owner->destinationFolder + part.owner->destinationFile + GetFileExtension(part.name);
}

std::uint64_t TickNow()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The transfer is polled every 100 ms; a transfer that ends wakes the poll at once.
constexpr std::uint32_t PollIntervalMs = 100;
} // namespace

// ---- the setup download ----

std::shared_ptr<CrcInfo> CoreDownload::MakeSetupDownload(const std::wstring& moduleDir, const std::wstring& baseName)
{
    const std::pair<std::string, std::string> signedUrl =
        MakeSignedUrl(ToNarrow(hostName), ToNarrow(downloadSubfolder), ToNarrow(accessToken));
    auto info = std::make_shared<CrcInfo>();
    info->host = hostName.empty() ? std::wstring(DefaultDownloadHost) : hostName;
    // MakeSignedUrl returns the suffix first and the path second.
    info->signedPath = ToWide(signedUrl.second);
    info->urlSuffix = ToWide(signedUrl.first);
    // The list name uses baseName cut at an underscore, while the parts on disk keep the full
    // baseName.
    info->crcListName = TruncateAt(baseName, L"_", true, true) + L".txt";
    // PartLocalPath joins folder and file with nothing between them, so the backslash has to be
    // there.
    info->destinationFolder = EnsureTrailingBackslash(moduleDir);
    info->destinationFile = baseName;
    return info;
}

bool CoreDownload::SetupDownloadThread()
{
    const DownloadRunValues run = ReadDownloadRunValues();
    try
    {
        DownloadAllBins(MakeSetupDownload(run.moduleDir, run.exeBaseName));
    }
    catch (const std::exception& e)
    {
        // DownloadAllBins has already closed its run with EndPartLoop(false) when it throws on.
        // The task returns true either way, so the outcome has to be read from succeeded.
        ErrorLog::Error(e.what(), LogCode::None, 0, __FILE__, __LINE__);
    }
    return true;
}

// ---- CRC lists ----

CrcBinList CoreDownload::DownloadCrcList(const std::shared_ptr<CrcInfo>& info)
{
    if (!info)
        return {};
    ErrorLog::WinErrorW(L"Start downloading crc txt file: " + info->crcListName, 0, __FILE__, __LINE__);
    FileDownload transfer;
    transfer.SetExpectedCrc(0);
    transfer.SetHost(info->host);
    transfer.SetPath(info->signedPath + L"/" + info->crcListName);
    // The file name slot carries the URL suffix; the list's own name is already part of the path.
    transfer.SetFileName(info->urlSuffix);

    bool agreed = false;
    std::string text;
    // The list has no checksum to be tested against, so two copies that agree stand in for one. A
    // pair that disagrees is dropped whole and two new copies are fetched, ten requests at most.
    // Two empty copies agree as well, and it is then up to ParseCrcList to accept or refuse the
    // text.
    for (int pair = 0; pair < CrcListPairLimit && !agreed; ++pair)
    {
        transfer.DownloadToMemory(L"");
        // A 404 on the first copy of a pair ends the attempt at once, since asking again for a
        // withdrawn version would not help.
        if (transfer.GetHttpStatus() == 404)
        {
            ErrorLog::ErrorNoCode("This version of Orvane can no longer be downloaded.", LogNumber::VersionWithdrawn, __FILE__, __LINE__);
            return {};
        }
        const std::string first = WithoutZeroBytes(transfer.GetBuffer());
        transfer.ClearBuffer();
        transfer.DownloadToMemory(L"");
        const std::string second = WithoutZeroBytes(transfer.GetBuffer());
        transfer.ClearBuffer();
        agreed = first == second;
        if (agreed)
            text = first;
    }
    if (!agreed)
    {
        ErrorLog::ErrorNoCodeW(L"The copies of the crc list " + info->crcListName +
                                   L" from the server never agreed; the list is not used.",
                               0, __FILE__, __LINE__);
        return {};
    }
    CrcBinList parts;
    std::wstring problem;
    if (!ParseCrcList(AnsiToWide(text), info, parts, problem))
    {
        ErrorLog::ErrorNoCodeW(L"The crc list " + info->crcListName + L" could not be read: " + problem, 0, __FILE__,
                               __LINE__);
        // Every failure here returns an empty list, which DownloadAllBins takes as the download
        // having failed.
        return {};
    }
    return parts;
}

// ---- the part loop ----

void CoreDownload::EndPartLoop(bool allPassed)
{
    {
        ScopedCriticalSection guard(TransferLock);
        CurrentParts.clear();
    }
    // The outcome is stored before finished, and with release order, so a screen that reads
    // finished as true also reads the final values of succeeded and running.
    succeeded.store(allPassed, std::memory_order_release);
    running.store(false, std::memory_order_release);
    finished.store(true, std::memory_order_release);
    SetCurrentDownload(nullptr);
}

void CoreDownload::DownloadAllBins(const std::shared_ptr<CrcInfo>& info)
{
    // A call made during a run returns before it can reset that run's flags and counters.
    if (running.load())
        return;
    startTick = TickNow();
    finished = false;
    running = true;
    succeeded = false;
    SetCurrentDownload(info);
    InstallSehTranslator();
    try
    {
        CrcBinList parts = DownloadCrcList(info);
        // A null info also yields an empty list, so below this branch info can be used without a
        // test. The path goes through ShortenSignedPaths before it is logged because it can
        // contain the access signature.
        if (parts.empty())
        {
            ErrorLog::ErrorNoCodeW(L"Crc download failed from server. " + (info ? info->host : std::wstring()) +
                                       L" " + ShortenSignedPaths(info ? info->signedPath : std::wstring()) + L" " +
                                       (info ? info->crcListName : std::wstring()),
                                   LogNumber::CrcListNotDownloaded, __FILE__, __LINE__);
            EndPartLoop(false);
            return;
        }
        {
            ScopedCriticalSection guard(TransferLock);
            // Copies the shared pointers, not the parts, so RecountDoneBytes sees the counts that
            // the loop below updates.
            CurrentParts = parts;
        }
        doneBytes = 0;
        // This check also sets totalBytes, the ceiling RecountDoneBytes uses, so it has to come
        // before the first transfer. When every part on disk is already good, nothing is fetched.
        if (!CheckAllBins(parts))
        {
            info->status = CRC_INFO_DOWNLOADING;
            bool limitReached = false;
            bool allPassed = false;
            while (running.load())
            {
                // A pass starts by assuming success and any unpassed part overturns that.
                // DownloadBin does not check what it has just fetched, so even a faultless
                // download takes two passes: the first fetches the missing parts, the second
                // checks them and marks them passed.
                allPassed = true;
                for (const std::shared_ptr<CrcBinInfo>& part : parts)
                {
                    if (!running.load())
                    {
                        allPassed = false;
                        break;
                    }
                    DownloadBin(part);
                    if (!part->passed)
                        allPassed = false;
                    // Reaching the limit does not break off the pass; the remaining parts still
                    // get their turn before the loop ends.
                    if (part->attempts >= AttemptLimit)
                        limitReached = true;
                }
                if (allPassed || !running.load() || limitReached)
                    break;
            }
            // From here on allPassed decides, not running: a stop that arrives after the last part
            // has passed still ends as a success.
            if (limitReached && !allPassed)
            {
                ErrorLog::ErrorNoCode("Maximum download attempts exceeded. If there are no network or file errors, "
                                      "it could be that the files are removed from disk after writing",
                                      LogNumber::DownloadAttemptsExceeded, __FILE__, __LINE__);
                ErrorLog::AddUserMessage(
                    "Downloading setup failed. You are now directed to our Support Center for help.");
                info->status = CRC_INFO_ERROR;
                info->progress = 0.0f;
                EndPartLoop(false);
                return;
            }
            if (!allPassed)
            {
                // Stopped: the parts on disk are incomplete and are checked again before any use.
                EndPartLoop(false);
                return;
            }
        }
        info->status = CRC_INFO_DOWNLOADED;
        info->progress = 1.0f;
        // The update.ini entry is written before EndPartLoop(true), so whoever waits for finished
        // finds it already handled.
        if (ReadDownloadRunValues().updateDownloadRun)
        {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<std::int64_t>(1000 * Platform::PlatformConfig::TimeScale())));
            UpdateUpdateIni(info, false);
        }
        EndPartLoop(true);
    }
    catch (...)
    {
        // Without this, running would stay true after an exception and the test at the top would
        // turn away every later run.
        EndPartLoop(false);
        throw;
    }
}

void CoreDownload::RecountDoneBytes()
{
    // Each byte once: what every part has on disk or has received so far, the part in
    // progress included; a retry starting over takes its bytes out again.
    std::uint64_t done = 0;
    // With sizes 100 and 50 and counts 100 and 20, done is 120. A count above its part's size is
    // cut to that size, so one part cannot cover for another.
    for (const std::shared_ptr<CrcBinInfo>& part : CurrentParts)
        done += std::min(part->countedBytes, part->size);
    doneBytes = std::min(done, totalBytes.load());
}

void CoreDownload::DownloadBin(const std::shared_ptr<CrcBinInfo>& part)
{
    // One call judges the file an earlier transfer left and, if it is bad or absent, fetches it
    // again. The new file is judged by the next call. Parts that have passed cost nothing in later
    // passes.
    if (!part || part->passed || !part->owner)
        return;
    // Declared outside the try so that the transfer can still be stopped after an exception.
    std::shared_ptr<FileDownload> transfer;
    try
    {
        currentFileBytes = 0;
        const std::wstring localPath = PartLocalPath(*part);
        if (FileExists(localPath))
        {
            if (ReadBinFile(localPath, part->crc))
            {
                part->checked = true;
                part->passed = true;
                // The lock is taken only now, after the file has been read, so a long read does
                // not hold up pausing or stopping.
                ScopedCriticalSection guard(TransferLock);
                part->countedBytes = part->size;
                RecountDoneBytes();
                return;
            }
            ErrorLog::InfoW(L"Bin file didn't pass the crc check: " + localPath, __FILE__, __LINE__);
            part->checked = true;
            part->passed = false;
            // Attempts count bad results, not transfers: a part that is simply absent on the first
            // pass, with transfers still 0, is charged nothing.
            ++part->attempts;
            RemoveFile(localPath);
        }
        else if (part->transfers > 0)
        {
            // Its last transfer left no file (refused, not found, host unreachable): that counts too.
            ErrorLog::InfoW(L"Bin file is still missing after its download: " + localPath, __FILE__, __LINE__);
            ++part->attempts;
        }

        transfer = std::make_shared<FileDownload>();
        transfer->SetHost(part->owner->host);
        transfer->SetPath(L"/" + part->owner->signedPath + L"/" + part->name);
        transfer->SetFileName(part->owner->urlSuffix);
        transfer->SetExpectedCrc(part->crc);
        transfer->SetLocalPath(localPath);
        ++part->transfers;
        {
            // A transfer started while the download is paused starts paused.
            ScopedCriticalSection guard(TransferLock);
            if (paused.load())
                transfer->TogglePause();
            // The pause test, the start and the listing share one lock. Otherwise a TogglePause
            // falling between them would miss this transfer and leave it out of step with the
            // paused flag.
            transfer->StartFileDownload(localPath);
            ActiveTransfers.push_back(transfer.get());
            part->countedBytes = 0; // the new transfer writes the file anew
            RecountDoneBytes();
        }
        for (;;)
        {
            bool ended = false;
            {
                ScopedCriticalSection guard(TransferLock);
                // The status is read before the byte count, so once the transfer is seen as ended,
                // the count that follows is its final one.
                const std::int32_t status = transfer->GetStatus();
                // Status 0 after the run ended means the transfer stopped on an exception.
                ended = status == FILE_DOWNLOAD_ENDED || status == FILE_DOWNLOAD_SAVE_FAILED ||
                        (status == FILE_DOWNLOAD_IDLE && !transfer->IsRunning());
                const std::uint64_t written = transfer->GetBytesWritten();
                // Only the growth since the last poll is added: from 4000 to 6500 adds 2500. Bytes
                // of a failed try stay in sessionBytes, which measures speed, while doneBytes
                // gives them up on the retry.
                const std::uint64_t before = currentFileBytes.load();
                if (written > before)
                    sessionBytes += written - before;
                currentFileBytes = written;
                part->countedBytes = written;
                RecountDoneBytes();
            }
            if (ended || !running.load())
                break;
            // Waits without the lock, so that StopTransfers and TogglePause can take it between
            // polls.
            transfer->Wait(PollIntervalMs);
        }
    }
    catch (const std::exception& e)
    {
        ErrorLog::Info(std::string("DownloadManager: Obviously a major malfunction. Stopping download. Message: ") +
                           e.what(),
                       __FILE__, __LINE__);
    }
    {
        // The raw pointer leaves the list before the transfer is released at the end of this
        // method; the other order could leave StopTransfers with a dangling pointer. The final
        // Stop then waits without holding the lock.
        ScopedCriticalSection guard(TransferLock);
        ActiveTransfers.clear();
    }
    if (transfer)
        transfer->Stop(Platform::InfiniteWait);
}

// ---- checks ----

bool CoreDownload::CheckAllBins(const CrcBinList& parts)
{
    totalBytes = 0;
    doneBytes = 0;
    currentFileBytes = 0;
    verifying = true;
    bool allPassed = true;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    // The loop goes on after a failed part because totalBytes needs every size. Sizes 10, 20 and
    // 30 with the second part bad give a total of 60 and 40 done. Both figures grow together, so
    // the percentage shown while verifying refers to the parts seen so far.
    for (const std::shared_ptr<CrcBinInfo>& part : parts)
    {
        SetCurrentItemName(part->name);
        total += part->size;
        totalBytes = total;
        part->countedBytes = 0;
        if (CheckBinCrc(part))
        {
            part->countedBytes = part->size;
            done += part->size; // only this part: the earlier failed ones are not done
        }
        else
            allPassed = false;
        doneBytes = done;
    }
    verifying = false;
    return allPassed;
}

bool CoreDownload::CheckBinCrc(const std::shared_ptr<CrcBinInfo>& part)
{
    if (!part || !part->owner)
        return false;
    const std::wstring localPath = PartLocalPath(*part);
    if (!FileExists(localPath))
    {
        part->checked = true;
        part->passed = false;
        return false;
    }
    // A part that has passed is not read again. The file's existence is tested first, so a part
    // deleted since then loses its pass.
    if (part->checked && part->passed)
        return true;
    if (ReadBinFile(localPath, part->crc))
    {
        part->checked = true;
        part->passed = true;
        return true;
    }
    ErrorLog::InfoW(L"Bin file didn't pass the crc check: " + localPath, __FILE__, __LINE__);
    // A file that cannot be removed is only logged; the part counts as failed either way.
    if (!RemoveFile(localPath))
        ErrorLog::ErrorNoCodeW(L"Couldn't delete bin file: " + GetFileName(localPath), LogNumber::PartNotDeleted, __FILE__, __LINE__);
    part->checked = true;
    part->passed = false;
    return false;
}

bool CoreDownload::ReadBinFile(const std::wstring& path, std::int32_t expectedCrc)
{
    std::uint32_t crc = 0;
    std::uint64_t bytesRead = 0;
    // An empty file counts as unreadable. The CRC-32 of no bytes is 0 and would otherwise match a
    // part listed with 0.
    if (!ComputeFileCrc32(path, crc, bytesRead) || bytesRead == 0)
    {
        ErrorLog::InfoW(L"Unable to read bin file: " + path, __FILE__, __LINE__);
        return false;
    }
    // The expected value is signed, so the computed one is reinterpreted before comparing:
    // 0xFFFFFFFE is compared as -2.
    return static_cast<std::int32_t>(crc) == expectedCrc;
}

// ---- assets ----

std::unique_ptr<Hvr_Buffer> CoreDownload::DownloadAsset(const std::wstring& url)
{
    if (url.empty())
    {
        ErrorLog::WinError("Url is empty, nothing to download.", LogNumber::AssetUrlEmpty, __FILE__, __LINE__);
        return nullptr;
    }
    const UrlParts parts = ParseUri(url);
    // The transfer ends with this method, so the caller gets a new buffer built from the
    // transfer's own.
    FileDownload transfer;
    transfer.SetHost(parts.Host);
    transfer.SetPath(parts.Path);
    transfer.DownloadToMemory(L"");
    // Only a body the server answered with 200 is the asset; an error page or no answer is none.
    if (transfer.GetStatus() == FILE_DOWNLOAD_ENDED && transfer.IsVerified())
        return std::make_unique<Hvr_Buffer>(transfer.GetBuffer());
    ErrorLog::WinErrorW(L"Failed to download asset: " + url + L" - " + std::to_wstring(transfer.GetStatus()), LogNumber::AssetNotDownloaded,
                        __FILE__, __LINE__);
    return nullptr;
}
