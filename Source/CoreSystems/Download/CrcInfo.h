#pragma once
// One download (the setup, or one update) and the parts of its CRC list.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum CrcInfoStatus : std::int32_t
{
    CRC_INFO_PENDING = 0,
    CRC_INFO_DOWNLOADING = 1,
    CRC_INFO_DOWNLOADED = 2,
    CRC_INFO_ERROR = 3,
    CRC_INFO_INSTALLED = 4,
};

struct CrcVersion
{
    std::int32_t build = 0;
    std::int32_t patch = 0;
    std::int32_t minor = 0;
    std::int32_t major = 0;
};

class CrcInfo
{
public:
    std::wstring host;
    std::wstring signedPath;
    std::wstring crcListName;
    std::wstring name;
    std::wstring archivePassword;
    CrcVersion version;
    std::wstring urlSuffix;
    std::wstring destinationFolder;
    std::wstring destinationFile;
    std::wstring errorText;
    // Status and progress are polled by the UI thread while the download thread writes them.
    std::atomic<std::int32_t> status{CRC_INFO_PENDING};
    std::atomic<float> progress{0.0f};
    std::uint64_t listTotal = 0;

    // Records an error on the download; an empty error text does nothing.
    void SetError(const std::wstring& errorText, const std::wstring& logText, std::int32_t errorNumber);
};

struct CrcBinInfo
{
    std::shared_ptr<CrcInfo> owner;
    std::wstring name;
    std::uint64_t size = 0;
    std::int32_t crc = 0;
    bool checked = false;
    bool passed = false;
    // Times the part's file was found on disk wrong, or still missing after a transfer.
    std::int32_t attempts = 0;
    // Transfers started for the part; a file still missing after one counts as an attempt.
    std::int32_t transfers = 0;
    // Bytes of the part in the done bytes: its size when its file was found complete on
    // disk, else what its latest transfer has received (0 once a wrong file is deleted).
    std::uint64_t countedBytes = 0;
};

using CrcBinList = std::vector<std::shared_ptr<CrcBinInfo>>;

struct TimeRemaining
{
    std::int32_t seconds = 0;
    std::int32_t minutes = 0;
    std::int32_t hours = 0;
};
