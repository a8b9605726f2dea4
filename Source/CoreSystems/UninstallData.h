#pragma once
// The content of uninstall000.dat, as far as the program core reads it.

#include "CoreSystems/ProductType.h"

#include <string>
#include <vector>

struct UninstallData
{
    std::wstring Version;
    std::wstring CustomBuildName;
    ProductType Product = PRO;
    bool IncludeSubversion = false;
    std::vector<std::wstring> Files;
    std::vector<std::wstring> Folders;
};
