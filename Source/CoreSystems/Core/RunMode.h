#pragma once
// The role of this run, chosen from the executable's name and its options.

#include <cstdint>

enum RunMode : std::int32_t
{
    DOWNLOAD_MANAGER = 1,
    UNINSTALLER = 2,
    UPDATER = 3,
    UPDATE_INSTALLER = 4,
    RESTORE = 5,
    SYSADMIN_DOWNLOAD = 6,
    SYSADMIN_INSTALL = 7,
    UPDATE_COMPARE_TOOL = 8,
};
