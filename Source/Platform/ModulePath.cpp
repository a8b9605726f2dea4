/*
 * Reads the /proc/self/exe link and turns its target into a drive path through ToWindowsPath.
 */
#include "Platform/ModulePath.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Platform
{
std::wstring GetModuleFileName()
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
    {
        SetLastErrorFromErrno(errno);
        return {};
    }
    // readlink writes no terminating zero, so the length has to come from n.
    return ToWindowsPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
}
} // namespace Platform
