#include "System/SpecialFolders.h"

#include "Platform/KnownFolders.h"
#include "Platform/ModulePath.h"

namespace
{
constexpr std::size_t MaxPath = 260;

// Number of UTF-16 units of the text.
std::size_t Utf16Length(const std::wstring& text)
{
    std::size_t units = 0;
    for (wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

// The text cut to fit a buffer of MaxPath UTF-16 units with its terminator.
std::wstring CutToMaxPath(const std::wstring& text)
{
    std::wstring result;
    std::size_t units = 0;
    for (wchar_t c : text)
    {
        const std::size_t size = static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
        if (units + size > MaxPath - 1)
            break;
        units += size;
        result.push_back(c);
    }
    return result;
}
} // namespace

std::wstring GetDesktopFolder() { return Platform::GetDesktopFolder(); }

std::wstring GetCommonAppDataFolder() { return Platform::GetCommonAppDataFolder(); }

std::wstring GetTempFolder()
{
    const std::wstring folder = Platform::GetTempFolder();
    if (folder.empty())
        return {};
    const std::wstring withSeparator = folder + L"\\";
    // The system query fails when its 260-character buffer cannot hold the path.
    if (Utf16Length(withSeparator) >= MaxPath)
        return {};
    return withSeparator;
}

std::wstring GetWindowsFolder()
{
    const std::wstring folder = Platform::GetWindowsFolder();
    return Utf16Length(folder) >= MaxPath ? std::wstring() : folder;
}

std::wstring GetModulePath() { return CutToMaxPath(Platform::GetModuleFileName()); }
