#pragma once
// A private scratch folder for a fuzz run, removed at exit, with a platform
// configuration of its own: drive C below it, run as administrator.
#include "Platform/PlatformConfig.h"

#include "ScratchFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

// pattern: a mkdtemp pattern such as "/tmp/name-XXXXXX". Returns the folder.
inline const std::string& MakeScratchPlatform(const char* pattern)
{
    static std::string folder;
    std::vector<char> dir(pattern, pattern + std::char_traits<char>::length(pattern) + 1);
    if (::mkdtemp(dir.data()) == nullptr)
        std::abort();
    folder = dir.data();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    const std::string ini = folder + "/platform.ini";
    const std::string text = "[drives]\nC = " + folder + "/drive_c\n[system]\nadministrator = 1\n";
    WriteScratchFile(ini, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ::setenv("ORVANE_PLATFORM", ini.c_str(), 1);
    Platform::PlatformConfig::Reload();
    return folder;
}
