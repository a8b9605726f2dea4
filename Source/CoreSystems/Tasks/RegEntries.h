/*
 * Plain data without behaviour: the update journal saves one as JSON before the registry changes
 * and writes it back on a roll-back. Unset texts are empty and unset numbers 0.
 */
#pragma once
// The values of the product's Uninstall registry entry.

#include <cstdint>
#include <string>

struct RegEntries
{
    std::wstring InstallLocation;
    std::wstring DisplayName;
    std::wstring DisplayVersion;
    std::wstring DisplayIcon;
    std::wstring Publisher;
    std::wstring UninstallString;
    std::wstring InstallDate;
    std::wstring QuietUninstallString;
    std::wstring URLInfoAbout;
    std::wstring URLUpdateInfo;
    std::wstring HelpLink;
    std::uint32_t NoModify = 0;
    std::uint32_t NoRepair = 0;
    std::uint32_t EstimatedSize = 0;
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
};
