// Feeds arbitrary bytes to the registry store as its file, then opens, reads, writes and deletes
// keys through it: a damaged store must fail cleanly and never be replaced.
#include "Platform/PlatformConfig.h"
#include "Platform/Registry.h"

#include "ScratchPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string Folder;

std::string Read(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return text;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Folder = MakeScratchPlatform("/tmp/registry-fuzz-XXXXXX");
    const std::string config = Folder + "/drive_c/Windows/System32/config";
    ::mkdir((Folder + "/drive_c").c_str(), 0700);
    ::mkdir((Folder + "/drive_c/Windows").c_str(), 0700);
    ::mkdir((Folder + "/drive_c/Windows/System32").c_str(), 0700);
    ::mkdir(config.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Platform;
    const std::string file = RegistryStoreFile(RegistryRoot::LocalMachine);
    // Half the inputs go inside a well-formed frame, so the key and value records get exercised.
    std::string before(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1))
        before = "{\"format\":1,\"keys\":[{\"name\":\"Software\\\\Orvane\",\"values\":[" + before.substr(1) + "]}]}";
    WriteScratchFile(file, reinterpret_cast<const std::uint8_t*>(before.data()), before.size());

    RegistryKeyHandle key = nullptr;
    const std::uint32_t access = KeyAllAccess | KeyWow64_64Key;
    const std::uint32_t opened = RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane", access, key);
    if (opened == 0)
    {
        std::uint8_t buffer[16];
        std::uint32_t type = 0, length = sizeof buffer;
        RegistryQueryValue(key, L"DisplayName", &type, buffer, &length);
        RegistryQueryValue(key, L"", &type, nullptr, &length);
        RegistryCloseKey(key);
    }
    key = nullptr;
    const std::uint32_t created = RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Fuzz", access, key);
    if (created == RegistryStatusCorrupt && Read(file) != before)
        std::abort(); // a damaged store was overwritten
    if (created == 0)
    {
        const std::uint8_t one[4] = {1, 0, 0, 0};
        RegistrySetValue(key, L"N", RegDword, one, 4);
        RegistryCloseKey(key);
        if (RegistryDeleteTree(RegistryRoot::LocalMachine, L"Software\\Fuzz") != 0)
            std::abort(); // the key just made must be deletable
    }
    return 0;
}
