/*
 * Reads version data through the platform layer and compares dotted version texts. The numeric
 * version comes from the fixed block and the product name from a string table, so one can be
 * present without the other. The comparison works on text alone and touches no file.
 */
#include "System/FileVersions.h"

#include "Platform/FileVersion.h"
#include "Platform/LastError.h"
#include "System/FileQueries.h"
#include "System/StringTools.h"

#include <array>
#include <limits>
#include <cstdio>
#include <optional>

namespace
{
std::optional<std::array<std::int32_t, 4>> ParseDottedVersion(const std::string& text)
{
    const auto pieces = SplitNarrow(text, ".");
    if (pieces.size() != 4)
        return std::nullopt;
    std::array<std::int32_t, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i)
    {
        // An empty piece is no number (a trailing dot must not throw).
        if (pieces[i].empty() || !IsAllDigitsNarrow(pieces[i]))
            return std::nullopt;
        // A number above 2147483647 makes the text as malformed as a letter does.
        std::int64_t value = 0;
        for (const char digit : pieces[i])
        {
            // The limit is tested after each digit, so value stays far below the 64-bit limit
            // however long the piece is. For "2147483648" the last step gives 214748364 * 10 + 8,
            // one above the limit, and the whole text is refused.
            value = value * 10 + (digit - '0');
            if (value > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
        }
        numbers[i] = static_cast<std::int32_t>(value);
    }
    return numbers;
}
} // namespace

VersionNumber GetFileVersion(const std::wstring& path)
{
    VersionNumber version;
    Platform::FileVersionInfo info;
    switch (Platform::ReadFileVersionInfo(path, &info))
    {
    case Platform::VersionQueryStep::None:
        // Each 32-bit half packs two 16-bit parts, the higher part in the upper bits: an MS value
        // of 0x000A0002 gives Major 10 and Minor 2.
        version.Major = info.FileVersionMS >> 16;
        version.Minor = info.FileVersionMS & 0xFFFF;
        version.Build = info.FileVersionLS >> 16;
        version.Revision = info.FileVersionLS & 0xFFFF;
        break;
    case Platform::VersionQueryStep::Size:
        std::printf("Error in GetFileVersionInfoSize: %d\n", static_cast<int>(Platform::GetLastError()));
        break;
    case Platform::VersionQueryStep::Read:
        std::printf("Error in GetFileVersionInfo: %d\n", static_cast<int>(Platform::GetLastError()));
        break;
    case Platform::VersionQueryStep::RootBlock:
        std::printf("Error in VerQueryValue: %d\n", static_cast<int>(Platform::GetLastError()));
        break;
    }
    std::fflush(stdout);
    return version;
}

std::wstring GetFileProductName(const std::wstring& path)
{
    if (!FileExists(path))
        return {};
    Platform::FileVersionInfo info;
    const auto step = Platform::ReadFileVersionInfo(path, &info);
    // The string tables are read even when the fixed block is missing.
    if (step == Platform::VersionQueryStep::Size || step == Platform::VersionQueryStep::Read)
        return {};
    std::wstring name;
    if (!Platform::QueryVersionString(info, L"\\StringFileInfo\\040904B0\\ProductName", &name))
        return {};
    return name;
}

int IsVersionLower(const std::string& a, const std::string& b)
{
    // Both texts are checked whole before anything is compared.
    const auto first = ParseDottedVersion(a);
    const auto second = ParseDottedVersion(b);
    if (!first || !second)
        return -1;
    for (std::size_t i = 0; i < 4; ++i)
    {
        if ((*first)[i] < (*second)[i])
            return 1;
        if ((*first)[i] > (*second)[i])
            return 0;
    }
    return 0;
}
