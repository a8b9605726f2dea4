// settings.ini of the compare tool.
#include "CoreSystems/Compare/CompareSettings.h"

#include "CoreSystems/Core/ProductType.h"
#include "System/IniFile.h"
#include "System/TextConversions.h"

namespace
{
// Loading and saving share these names, so a changed key stops older files from being read back.
constexpr const char* Section = "paths";
constexpr const char* CurrentKey = "currentBuildPath";
constexpr const char* UpdateKey = "updateBuildPath";
constexpr const char* OutputKey = "outputPath";
} // namespace

CompareFolders LoadCompareSettings(const std::string& path)
{
    IniDocument document;
    IniFile(path).Read(document);
    const IniSection paths = document.GetSection(Section);
    CompareFolders folders;
    folders.CurrentBuild = ToWide(paths.GetValue(CurrentKey));
    folders.UpdateBuild = ToWide(paths.GetValue(UpdateKey));
    folders.Output = ToWide(paths.GetValue(OutputKey));
    return folders;
}

void SaveCompareSettings(const CompareFolders& folders, const std::string& path)
{
    IniDocument document;
    const IniFile file(path);
    // Reads the existing file first, so that sections and keys other than the three paths are
    // written back with them.
    file.Read(document);
    // Has to be a reference: values set on a copy would never reach the document that is written.
    IniSection& paths = document.GetOrAddSection(Section);
    paths.GetOrAddValue(CurrentKey) = ToNarrow(folders.CurrentBuild);
    paths.GetOrAddValue(UpdateKey) = ToNarrow(folders.UpdateBuild);
    paths.GetOrAddValue(OutputKey) = ToNarrow(folders.Output);
    file.Write(document, false);
}

bool IsSameProduct(const std::string& first, const std::string& second)
{
    // Compares the parsed products, not the texts, so two different spellings match when they
    // parse to the same value.
    return ParseProductTag(first) == ParseProductTag(second);
}
