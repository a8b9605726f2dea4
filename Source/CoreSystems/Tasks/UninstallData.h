#pragma once
// The content of uninstall000.dat in memory.

#include "CoreSystems/Core/ProductType.h"
#include "System/PathSet.h"

#include <string>

struct UninstallData
{
    std::wstring Version;
    std::wstring CustomBuildName;
    ProductType Product = PRO;
    // The folder the file was read from.
    std::wstring SourceFolder;
    bool IncludeSubversion = false;
    // Paths relative to the installation folder, "\"-separated.
    PathSet Files;
    PathSet Folders;
};
