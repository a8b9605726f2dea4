// Feeds arbitrary bytes to uninstall000.dat, as the file itself or as the JSON
// inside it, then reads it and merges an update into it: a damaged or foreign
// file must be refused or read cleanly, and a merge must leave either the old
// file or one that reads back.
#include "CoreSystems/Core/CoreSystem.h"
#include "DeploymentSettings.h"
#include "Platform/PlatformConfig.h"
#include "System/ErrorLog.h"
#include "System/RotationCipher.h"

#include "ScratchPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{
std::string Folder;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Folder = MakeScratchPlatform("/tmp/uninstall-data-fuzz-XXXXXX");
    ::mkdir((Folder + "/drive_c").c_str(), 0700);
    ::mkdir((Folder + "/drive_c/Orvane").c_str(), 0700);
    auto system = CoreSystem::GetInstance();
    system->Mode = UPDATE_INSTALLER;
    system->StoredVersion = L"2024.1.3";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder + "/drive_c/Orvane/uninstall000.dat";
    std::string content(reinterpret_cast<const char*>(data), size);
    // Half the inputs are JSON texts enciphered as the program writes them.
    if (size > 0 && (data[0] & 1))
    {
        std::string encoded;
        if (!RotateCipherText(content.substr(1), Deployment::UninstallDataKey, false, encoded))
            std::abort();
        content = encoded;
    }
    WriteScratchFile(path, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());

    auto system = CoreSystem::GetInstance();
    system->Uninstall.reset();
    if (system->ReadUninstallData(L"C:\\Orvane"))
    {
        for (const auto& file : system->Uninstall->Files)
            if (file.empty())
                std::abort(); // empty entries are skipped
    }
    const bool readable = system->Uninstall != nullptr;
    system->Uninstall.reset();

    system->UpdateUninstallData(L"C:\\Orvane", {L"added.txt"}, {L"a.txt"}, {L"added"}, {});
    const std::string after = Read(path);
    if (!readable && after != content)
        std::abort(); // an unreadable file is left as it was
    if (readable)
    {
        if (!system->ReadUninstallData(L"C:\\Orvane") || system->Uninstall->Files.count(L"added.txt") != 1)
            std::abort(); // a merged file reads back with the added path
        system->Uninstall.reset();
    }
    ErrorLog::Clear();
    return 0;
}
