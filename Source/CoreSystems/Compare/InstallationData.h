#pragma once
// installationData.json, the manifest of an update package: the files an update
// adds, modifies and deletes (paths relative to the installation folder, "\"
// between components), with the update's version and product line.

#include "CoreSystems/Core/ProductType.h"
#include "System/RelativePath.h"

#include <string>
#include <vector>

struct InstallationData
{
    std::string Version;  // "orvaneVersion": major.minor.build of the update build
    std::string Product;  // "orvaneProduct": "student" or "pro"
    std::vector<std::string> Added;
    std::vector<std::string> Modified;
    std::vector<std::string> Deleted;
};

// The manifest's file name in a package folder.
inline constexpr const wchar_t* InstallationDataFileName = L"installationData.json";

// "student" for STUDENT, "pro" for every other line.
std::string InstallationProductWord(ProductType product);

// The file's exact text: one line, keys in byte order, no line end.
std::string InstallationDataText(const InstallationData& data);

// Reads the manifest. A missing array is an empty list. False with the reason
// when the text is no JSON object, a member that should be a list of texts is
// something else, or a path is not a plain relative path (see IsPlainRelativePath):
// such a manifest is refused whole, before anything is changed.
bool ParseInstallationData(const std::string& text, InstallationData& data, std::string& reason);

