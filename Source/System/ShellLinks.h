#pragma once
// Shell links (.lnk): the Start Menu and desktop shortcuts of the installation.

#include "Platform/ShellLinkFile.h"

#include <cstdint>
#include <memory>

// The shell's link object: the fields a link file will hold.
using ShellLinkObject = std::unique_ptr<Platform::ShellLinkFields>;

inline constexpr std::int32_t ComOk = 0;

// Writes a link file; every text may be null or empty. An empty description,
// working folder or AppUserModel ID, a show command of 0 or less and an empty
// icon path or negative icon index leave that property unset. Reports nothing.
void CreateShortcut(const wchar_t* targetPath, const wchar_t* arguments, const wchar_t* linkPath,
                    const wchar_t* description, std::int32_t showCommand, const wchar_t* workingFolder,
                    const wchar_t* iconPath, std::int32_t iconIndex, const wchar_t* appUserModelId);

// Saves the link to the link file path (replacing an existing one) and releases
// the link object in every case. The COM result: 0 on success, else a failure
// code built from the Windows error.
std::int32_t SaveShellLink(ShellLinkObject link, const wchar_t* linkPath);
