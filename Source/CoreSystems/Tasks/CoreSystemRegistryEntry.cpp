// The product's Uninstall registry entry, as filled and named for this release.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Tasks/CoreRegistry.h"
#include "DeploymentSettings.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <string>

bool CoreSystem::WriteRegistryEntry(const std::wstring& installFolder, const bool& includeSubversion)
{
    const std::vector<std::wstring> pieces = SplitWide(GetVersionText(VersionParts::MajorMinor), L".");
    if (pieces.size() < 2)
    {
        ErrorLog::Error("Unable to parse version from GetVersionNumber function.", LogCode::None, 0, __FILE__,
                        __LINE__);
        return false;
    }

    const std::wstring folder = RemoveTrailingBackslash(installFolder);
    const bool student = GetProductType() == STUDENT;
    RegEntries entries;
    entries.InstallLocation = EnsureTrailingBackslash(folder);
    entries.DisplayName = GetDisplayName({.WithMinor = includeSubversion,
                                          .WithPatch = includeSubversion,
                                          .WithProductWord = student,
                                          .WithCustomBuildName = true});
    entries.DisplayVersion = GetVersionText(VersionParts::MajorMinorPatch);
    entries.Publisher = Deployment::PublisherLegalName;
    entries.UninstallString = L"\"" + folder + L"\\uninstall000.exe\"";
    entries.QuietUninstallString = entries.UninstallString + L" -s";
    entries.DisplayIcon = L"\"" + folder + L"\\Orvane.exe\"";
    // std::stoi raises for an empty or out-of-range piece; the task's top catches it.
    entries.MajorVersion = static_cast<std::uint32_t>(std::stoi(pieces[0]));
    entries.MinorVersion = static_cast<std::uint32_t>(std::stoi(pieces[1]));
    entries.InstallDate = ToWide(GetDateStamp());
    entries.NoModify = 1;
    entries.NoRepair = 1;
    entries.EstimatedSize = static_cast<std::uint32_t>(GetFolderSize(folder) / 1024);
    entries.URLInfoAbout = Deployment::MakerWebAddress;
    entries.URLUpdateInfo = Deployment::MakerWebAddress;

    const std::wstring keyName = GetRegistryKeyName(includeSubversion, includeSubversion);
    return CoreRegistry::GetInstance()->WriteEntries(1, &keyName, &entries);
}

void CoreSystem::DeleteRegistryEntry(const bool& includeSubversion)
{
    const std::wstring keyName = GetRegistryKeyName(includeSubversion, includeSubversion);
    CoreRegistry::GetInstance()->DeleteEntries(1, &keyName);
}

bool CoreSystem::ReadRegistryInfo(RegEntries& entries)
{
    const bool includeSubversion = GetIncludeSubversion();
    const std::wstring keyName = GetRegistryKeyName(includeSubversion, includeSubversion);
    return CoreRegistry::GetInstance()->ReadEntries(&keyName, &entries);
}

bool CoreSystem::HasRegistryEntry()
{
    RegEntries scratch;
    return ReadRegistryInfo(scratch);
}

bool CoreSystem::GetIncludeSubversion() const
{
    // The installed copies know the flag only from uninstall000.dat: their key
    // must be the one the installation wrote.
    if (const std::shared_ptr<UninstallData> data = Uninstall)
        return data->IncludeSubversion;
    return IncludeSubversion;
}
