#pragma once
// The values of this run the download engine's tasks use, copied from CoreSystem.

#include <cstdint>
#include <string>

struct DownloadRunValues
{
    std::int32_t runMode = 0;
    bool updateDownloadRun = false; // the updater's update download (run mode 3)
    bool beta = false;
    bool singleUpdate = false;
    std::string productArgument; // orvaneproduct, lower-cased UTF-8
    std::string versionArgument; // orvaneversion
    std::wstring installFolder;
    std::wstring updatesFolder;
    std::wstring adminUpdatePath;
    std::wstring adminProduct;
    std::wstring adminVersion;
    std::wstring adminUpdateToVersion;
    std::wstring moduleDir;
    std::wstring exeBaseName;
};

DownloadRunValues ReadDownloadRunValues();
