// Release channel and self-update: the store's release meta.json names the
// newest build of this executable per channel; a newer one is fetched into the
// user's private temporary folder and deployed at shutdown.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "DeploymentSettings.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/FileVersions.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>

namespace
{
using BuildNumbers = std::array<std::int32_t, 4>;

const wchar_t* ChannelHost(bool beta) { return beta ? Deployment::ContentBlobHost : Deployment::ContentCdnHost; }

// One piece of "currentBuild" as a signed 32-bit decimal: leading blanks and a
// sign are taken, reading stops at the first non-digit ("40b" is 40). No digit
// at all, or a number beyond 32 bits, reads as nothing.
std::optional<std::int32_t> ReadBuildPiece(const std::string& piece)
{
    std::size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i])))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        negative = piece[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i, ++digits)
    {
        value = value * 10 + (piece[i] - '0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The four numbers of "currentBuild"; nothing unless it has exactly four readable pieces.
std::optional<BuildNumbers> ReadBuild(const std::string& text)
{
    const std::vector<std::string> pieces = SplitNarrow(text, ".");
    if (pieces.size() != 4)
        return std::nullopt;
    BuildNumbers numbers{};
    for (std::size_t i = 0; i < 4; ++i)
    {
        const std::optional<std::int32_t> number = ReadBuildPiece(pieces[i]);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }
    return numbers;
}

BuildNumbers FileBuild(const std::wstring& path)
{
    const VersionNumber version = GetFileVersion(path);
    return {static_cast<std::int32_t>(version.Major), static_cast<std::int32_t>(version.Minor),
            static_cast<std::int32_t>(version.Build), static_cast<std::int32_t>(version.Revision)};
}

// Part by part as signed numbers: the first part that differs decides.
bool IsNewer(const BuildNumbers& candidate, const BuildNumbers& running)
{
    for (std::size_t i = 0; i < 4; ++i)
        if (candidate[i] != running[i])
            return candidate[i] > running[i];
    return false;
}

std::string MemberText(const nlohmann::json& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Why a downloaded build may not replace the running one; empty when it may.
std::string RefusalOf(const std::wstring& file, const std::string& announced)
{
    const std::optional<BuildNumbers> expected = ReadBuild(announced);
    const BuildNumbers own = FileBuild(file);
    if (!expected || own != *expected)
        return "its file version is not the announced build " + announced;
    if (!IsNewer(own, FileBuild(GetModulePath())))
        return "it is not newer than the running build";
    return {};
}
} // namespace

bool CoreSystem::CheckReleaseMeta()
{
    const std::shared_ptr<CoreDownload> download = CoreDownload::GetInstance();
    const std::unique_ptr<Hvr_Buffer> body =
        download->DownloadAsset(std::wstring(ChannelHost(Beta)) + L"/downloadmanager/release/meta.json");
    if (!body || body->GetSize() == 0)
        return false;
    nlohmann::json release;
    try
    {
        const char* text = reinterpret_cast<const char*>(body->GetData());
        release = nlohmann::json::parse(text, text + body->GetSize());
    }
    catch (const nlohmann::json::parse_error&)
    {
        return false;
    }
    std::string build;
    std::string path;
    if (release.is_object())
    {
        const auto channel = release.find(Beta ? "beta" : "production");
        if (channel != release.end() && channel->is_object())
        {
            build = MemberText(*channel, "currentBuild");
            path = MemberText(*channel, "currentBuildPath");
        }
    }
    if (build.empty() || path.empty())
    {
        ErrorLog::Info("Failed to extract version and file from update json!", __FILE__, __LINE__);
        return false;
    }
    const std::optional<BuildNumbers> offered = ReadBuild(build);
    if (!offered || !IsNewer(*offered, FileBuild(GetModulePath())))
        return false;
    NewerBuildAvailable = true;
    NewerBuildVersion = build;
    NewerBuildPath = path;
    return true;
}

bool CoreSystem::DownloadSelfUpdate()
{
    if (!NewerBuildAvailable)
        return false;
    const std::shared_ptr<CoreDownload> download = CoreDownload::GetInstance();
    std::unique_ptr<Hvr_Buffer> body =
        download->DownloadAsset(std::wstring(ChannelHost(Beta)) + L"/downloadmanager/release/" + ToWide(NewerBuildPath));
    if (!body)
        return false;

    // The user's own temporary folder: no other user can swap the file before it is deployed.
    const std::wstring folder = EnsureTrailingBackslash(::GetTempFolder()) + L"Orvane\\";
    const std::wstring file = folder + L"update.exe";
    RemoveFolder(folder, true);
    try
    {
        CreateDirectories(folder);
    }
    catch (const std::exception&)
    {
    }
    if (body->GetSize() > 0)
        WriteFileBytes(file, body->GetData(), body->GetSize());
    body.reset();
    if (!FileExists(file))
        return false;

    // Only the announced, newer build replaces this one: a truncated or foreign
    // file would leave the product without a working executable.
    const std::string refusal = RefusalOf(file, NewerBuildVersion);
    if (!refusal.empty())
    {
        ErrorLog::Info("Downloaded self-update refused, " + refusal + ".", __FILE__, __LINE__);
        RemoveFolder(folder, true);
        return false;
    }
    SelfUpdateDownloaded = true;
    SelfUpdateFile = file;
    return true;
}
