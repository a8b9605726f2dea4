/*
 * Thin layer over the platform queries that adds length checks and turns failures into false or
 * empty texts.
 */
#include "System/SystemQueries.h"

#include "Platform/LastError.h"
#include "Platform/SystemInfo.h"
#include "System/TextConversions.h"

namespace
{
constexpr std::size_t LocaleNameMax = 85;
}

bool GetWindowsVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build)
{
    // Filled first, so the caller's variables keep their values when the query fails.
    std::uint32_t a = 0, b = 0, c = 0;
    if (!Platform::QueryWindowsVersion(a, b, c))
        return false;
    major = a;
    minor = b;
    build = c;
    return true;
}

std::wstring GetThreadLocaleName()
{
    std::wstring name = Platform::UserLocaleName();
    // A name of 84 characters passes; a longer one is dropped, not cut.
    return name.size() < LocaleNameMax ? name : std::wstring();
}

std::wstring GetParentLocaleName()
{
    const std::wstring name = GetThreadLocaleName();
    if (name.empty())
        return {};
    return Platform::ParentLocaleName(name);
}

std::wstring GetSystemErrorText(std::uint32_t errorCode) { return Platform::GetSystemErrorText(errorCode); }

std::string GetLastErrorText()
{
    // Read before anything else, since later system calls can change it.
    const std::uint32_t error = Platform::GetLastError();
    if (error == 0)
        return {};
    return ToNarrow(Platform::GetSystemErrorText(error));
}
