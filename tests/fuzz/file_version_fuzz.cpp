// Version information comes from executables we did not make (a product's
// Orvane.exe, a downloaded update): the PE and ELF readers must stay inside any file.
#include "Platform/FileVersion.h"
#include "Platform/PathTranslation.h"
#include "System/PathTools.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("version-fuzz", 0);
    static const std::wstring path = Platform::ToWindowsPath("/proc/self/fd/" + std::to_string(fd));
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    Platform::FileVersionInfo info;
    Platform::ReadFileVersionInfo(path, &info);
    std::wstring value;
    Platform::QueryVersionString(info, L"\\StringFileInfo\\040904B0\\ProductName", &value);

    // The same bytes as a URL.
    std::wstring url;
    for (std::size_t i = 0; i < size && i < 512; ++i)
        url.push_back(static_cast<wchar_t>(data[i]));
    ParseUri(url);
    GetContainingFolder(url);
    GetFileExtension(url);
    return 0;
}
