// The updates on disk that the update installer may use: all listed, all parts correct.
#include "CoreSystems/Download/CoreDownload.h"

#include "CoreSystems/Download/DownloadRunValues.h"
#include "CoreSystems/Download/UpdateList.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileVersions.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <exception>

namespace
{
// Clears the update-check flag on every way out.
class UpdateCheckScope
{
public:
    // Raises the flag at once. The scope keeps a reference, so the flag must outlive it.
    explicit UpdateCheckScope(std::atomic<bool>& flag) : Flag(flag) { flag = true; }
    ~UpdateCheckScope() { Flag = false; }
    // Not copyable: a copy's destructor would clear the flag while the first scope is still at
    // work.
    UpdateCheckScope(const UpdateCheckScope&) = delete;
    UpdateCheckScope& operator=(const UpdateCheckScope&) = delete;

private:
    std::atomic<bool>& Flag;
};
} // namespace

// Asks for the list again, rebuilds where each update should lie on disk and checks its parts
// against a newly fetched CRC list. The result is all or nothing: one update without a CRC list or
// with a wrong part empties the whole map. An empty map therefore also stands for a failed request
// or an exception.
UpdateMap CoreDownload::GetVerifiedUpdates()
{
    // Must stay a named variable; an unnamed temporary would clear the flag again at the end of
    // this line.
    UpdateCheckScope busy(updateCheckBusy);
    const DownloadRunValues run = ReadDownloadRunValues();
    std::string reply;
    if (!RequestUpdateList(ToWide(run.versionArgument), ToUpper(ToWide(run.productArgument)), reply))
        return {};
    try
    {
        const std::wstring product = ToWide(run.productArgument);
        if (!IsPlainPathElement(product))
        {
            ErrorLog::ErrorNoCodeW(L"The product argument \"" + product + L"\" cannot name a file.", 0, __FILE__,
                                   __LINE__);
            return {};
        }
        // An empty target sets no upper limit, and the version test in the loop is skipped.
        const std::string target = ToNarrow(run.adminUpdateToVersion);
        UpdateMap updates;
        for (const UpdateListEntry& entry : ParseUpdateList(reply))
        {
            if (!target.empty())
            {
                const std::string version = UpdateVersionText(entry.major, entry.minor, entry.patch) + ".0";
                const int lower = IsVersionLower(version, target);
                // Leaving the loop instead of skipping one entry counts on the list rising by
                // version.
                if (!(lower == 1 || lower == -1 || version == target))
                    break; // above the target: this and every later element are left out
            }
            std::shared_ptr<CrcInfo> info = MakeUpdateCrcInfo(entry);
            auto found = updates.find(entry.name);
            if (found != updates.end())
            {
                // The download took the later element's storage; verify against the same.
                TakeLaterListEntry(*found->second, *info);
                continue;
            }
            // The folder comes from this run's updates folder, but its version part and the file
            // name are formed as in UpdateThread's ordinary run, so the parts are found again.
            info->destinationFolder = EnsureTrailingBackslash(run.updatesFolder) +
                                      ToWide(UpdateVersionText(entry.major, entry.minor, entry.patch)) + L"\\";
            info->destinationFile = product;
            updates.emplace(entry.name, std::move(info));
        }
        for (const auto& update : updates)
        {
            // No parts means there is nothing to verify against, which counts as a failure and not
            // as a pass.
            const CrcBinList parts = DownloadCrcList(update.second);
            if (parts.empty())
                return {};
            if (!CheckAllBins(parts))
            {
                ErrorLog::ErrorNoCode("Update failed the crc check: " + update.first, 0, "", 0);
                return {};
            }
        }
        return updates;
    }
    catch (const std::exception& e)
    {
        ErrorLog::Error(e.what(), LogCode::UpdateDownloadFailed, Platform::LastErrorNumber(), __FILE__, __LINE__);
        return {};
    }
}
