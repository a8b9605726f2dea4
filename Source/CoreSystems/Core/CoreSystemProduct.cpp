// Product line, version, names and folders of the run: derived afresh on every
// call from the executable's name and the stored values, so that the download
// manager and the installed copies name one release alike.
#include "CoreSystems/Core/CoreSystem.h"

#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <array>

namespace
{
// Words removed from the base name to leave the custom build name.
const std::array<std::wstring, 5>& CustomBuildNameWords()
{
    static const std::array<std::wstring, 5> words = {L"Orvane", L"Download", L"Trial", L"Viewer", L"Student"};
    return words;
}
} // namespace

std::string CoreSystem::GetProductWord() { return ProductTypeWord(GetProductType()); }

std::wstring CoreSystem::GetModuleDir()
{
    // The result has no trailing backslash, so callers add their own: C:\Apps\x.exe gives C:\Apps.
    // A path without any backslash is returned whole.
    const std::wstring path = GetModulePath();
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return path;
    return path.substr(0, slash);
}

std::wstring CoreSystem::GetExeBaseName()
{
    // Whatever follows "_Download" is cut off, so a copy renamed to "Orvane25_1_Download (1)"
    // still yields the version, build name and cache file name of "Orvane25_1_Download".
    std::wstring stem = GetFileStem(GetModulePath());
    const std::wstring marker = L"_Download";
    const std::size_t at = stem.find(marker);
    if (at != std::wstring::npos)
        stem.erase(at + marker.size());
    return stem;
}

std::wstring CoreSystem::GetVersionText(VersionParts parts)
{
    // The download manager reads the version from its own file name, every other mode from
    // StoredVersion. "Orvane25_1_0_40_Download" loses "Orvane" and splits into 25, 1, 0, 40 and
    // Download; Major with Minor then gives "2025.1".
    std::vector<std::wstring> pieces;
    if (Mode == DOWNLOAD_MANAGER)
    {
        const std::wstring rest = EraseFirst(GetExeBaseName(), L"Orvane");
        if (rest.empty())
            return {};
        pieces = SplitWide(rest, L"_");
    }
    else
    {
        if (StoredVersion.empty())
            return {};
        pieces = SplitWide(StoredVersion, L".");
    }
    if (pieces.empty())
        return {};

    std::wstring text;
    if (Has(parts, VersionParts::Major) && IsAllDigits(pieces[0]))
    {
        // Only a two-digit major is widened, 25 to 2025; one already written as 2025 stays as it
        // is.
        text += pieces[0].size() == 2 ? L"20" + pieces[0] : pieces[0];
    }
    const bool wanted[3] = {Has(parts, VersionParts::Minor), Has(parts, VersionParts::Patch),
                            Has(parts, VersionParts::Build)};
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (!wanted[i])
            continue;
        const std::size_t index = i + 1;
        // A missing or non-numeric piece counts as 0, so "25" asked for Major and Minor gives
        // "2025.0". A non-numeric major is left out instead of being replaced.
        const std::wstring piece = index < pieces.size() && IsAllDigits(pieces[index]) ? pieces[index] : L"0";
        if (!text.empty())
            text += L".";
        text += piece;
    }
    return text;
}

std::wstring CoreSystem::GetCustomBuildName(const bool& pretty)
{
    // These modes return the stored name unchanged, whatever pretty says.
    if (Mode == UNINSTALLER || Mode == UPDATE_INSTALLER || Mode == SYSADMIN_INSTALL)
        return StoredCustomBuildName;

    std::wstring name = GetExeBaseName();
    for (const std::wstring& word : CustomBuildNameWords())
        name = EraseFirst(name, word);

    std::string joined;
    bool collected = false;
    for (const std::string& piece : SplitNarrow(ToNarrow(name), "_"))
    {
        if (piece.empty())
            continue;
        // Numbers are dropped only until the first real word, which strips the version but keeps
        // digits that belong to the name: "25_1_Beta_2" gives "Beta 2". With pretty that shrinks
        // to "Beta"; DownloadMeta asks for the full form to build its store path.
        if (!collected && IsAllDigitsNarrow(piece))
            continue;
        if (collected)
            joined += " ";
        joined += piece;
        collected = true;
    }
    if (pretty)
    {
        const std::string lower = ToLowerNarrow(joined);
        if (lower.find("beta") != std::string::npos)
            joined = "Beta";
        else if (lower.find("rc") != std::string::npos)
            joined = "RC";
    }
    return ToWide(joined);
}

std::wstring CoreSystem::GetDisplayName(const DisplayNameParts& parts)
{
    std::wstring name = L"Orvane " + GetVersionText(MajorWith(parts.WithMinor, parts.WithPatch));
    if (parts.WithProductWord)
    {
        const std::string word = GetProductWord();
        if (!word.empty())
            name += L" " + ToWide(word);
    }
    if (parts.WithCustomBuildName)
    {
        const std::wstring custom = GetCustomBuildName(true);
        if (!custom.empty())
            name += L" " + custom;
    }
    return name;
}

std::wstring CoreSystem::GetRegistryKeyName(const bool& withMinor, const bool& withPatch)
{
    // The major arrives as "2025" and loses its first "20". With minor 1, the student line and the
    // build name "Beta", the key becomes "Orvane_25.1_Student_Beta".
    std::wstring version = GetVersionText(VersionParts::Major);
    const std::size_t twenty = version.find(L"20");
    if (twenty != std::wstring::npos)
        version.erase(twenty, 2);
    if (withMinor)
        version += L"." + GetVersionText(VersionParts::Minor);
    if (withPatch)
        version += L"." + GetVersionText(VersionParts::Patch);

    ProductType product = GetProductType();
    std::wstring custom;
    // When an uninstall record exists, product and build name come from it and not from the
    // running executable. The local shared_ptr keeps the record alive while it is read.
    if (const std::shared_ptr<UninstallData> data = Uninstall)
    {
        product = ValidProductType(data->Product);
        custom = data->CustomBuildName;
    }
    else
    {
        custom = GetCustomBuildName(true);
    }

    std::wstring name = L"Orvane_" + version;
    if (product == STUDENT)
        name += L"_Student";
    if (!custom.empty())
        name += L"_" + custom;
    return name;
}

std::wstring CoreSystem::GetDefaultInstallFolder()
{
    std::wstring folder =
        L"C:\\Program Files\\Orvane " + GetVersionText(MajorWith(IncludeSubversion, IncludeSubversion));
    if (GetProductType() == STUDENT)
        folder += L" Student";
    const std::wstring custom = GetCustomBuildName(true);
    if (!custom.empty())
        folder += L" " + custom;
    return folder;
}

std::wstring CoreSystem::GetInstallFolder()
{
    // A folder set through SetInstallFolder wins, then ExecutableFolder; the default built from
    // version, product and build name comes last.
    if (!ChosenInstallFolder.empty())
        return ChosenInstallFolder;
    if (!ExecutableFolder.empty())
        return ExecutableFolder;
    return GetDefaultInstallFolder();
}

std::wstring CoreSystem::GetInstalledFolder()
{
    if (!InstalledFolder.empty())
        return InstalledFolder;
    RegEntries entries;
    // An unreadable or missing InstallLocation is no folder: scripts and files
    // must never land below the drive's root.
    if (ReadRegistryInfo(entries) && !entries.InstallLocation.empty())
    {
        InstalledFolder = entries.InstallLocation;
        return InstalledFolder;
    }
    // This fallback is not stored in InstalledFolder, so a later call asks the registry again and
    // can still pick up an entry written meanwhile.
    return GetModuleDir();
}

void CoreSystem::SetInstallFolder(const std::wstring& folder)
{
    // An empty folder leaves the earlier choice standing.
    if (!folder.empty())
        ChosenInstallFolder = folder;
}

// The "::" picks the free function; without it the member would call itself without end. LoadMeta
// and WriteCache delete this whole folder, so nothing lasting may be kept in it.
std::wstring CoreSystem::GetTempFolder() { return ::GetTempFolder() + L"OrvaneInstallerData"; }

float CoreSystem::GetProgress()
{
    // The total is read once, so the value tested against zero is also the divisor. 3 of 4 updates
    // give 0.75.
    const std::int32_t total = UpdatesTotal;
    if (total <= 0)
        return 0.0f;
    return static_cast<float>(UpdatesDone.load()) / static_cast<float>(total);
}
