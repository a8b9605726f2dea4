// Install and uninstall scripts from the service content: filled with the
// run's values, written below the installation folder and run hidden.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Tasks/StartExeAndWait.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct ScriptVariable
{
    std::string Name;
    std::wstring Value;
};

// A relative path that stays below the folder it is joined to: no "..", no
// drive, no second leading separator.
bool StaysInside(const std::wstring& path)
{
    if (path.find(L':') != std::wstring::npos)
        return false;
    std::size_t start = 0;
    while (start < path.size() && (path[start] == L'/' || path[start] == L'\\'))
        ++start;
    if (start > 1)
        return false;
    std::wstring component;
    for (std::size_t i = start; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == L'/' || path[i] == L'\\')
        {
            if (component == L"..")
                return false;
            component.clear();
        }
        else
        {
            component += path[i];
        }
    }
    return true;
}

// True when the text before `at` on its line is blanks and then "#": a value
// filled in there is part of a comment and never runs as a command.
bool InCommentLine(const std::wstring& text, std::size_t at)
{
    const std::size_t lineStart = text.find_last_of(L"\r\n", at == 0 ? 0 : at - 1);
    std::size_t i = (lineStart == std::wstring::npos || at == 0) ? 0 : lineStart + 1;
    while (i < at && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    return i < at && text[i] == L'#';
}

std::wstring ParentOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

using Platform::LastErrorNumber;

// The values filled into the scripts, in ascending order of their names.
std::vector<ScriptVariable> ScriptVariables(CoreSystem& system, const std::wstring& installationDir,
                                            ProductType givenTag, const std::string& productWord)
{
    std::string appUserModelId;
    if (auto own = system.AppUserModelIds.find(givenTag); own != system.AppUserModelIds.end())
        appUserModelId = own->second;
    else if (auto commercial = system.AppUserModelIds.find(COMMERCIAL); commercial != system.AppUserModelIds.end())
        appUserModelId = commercial->second;

    std::vector<ScriptVariable> variables = {
        {"windows_dir", GetWindowsFolder()},
        {"installation_dir", installationDir},
        {"installer_dir", system.GetModuleDir()},
        {"installer_exe", GetFileStem(GetModulePath())},
        {"installer_bin_name", system.GetExeBaseName()},
        {"installation_temp_folder", system.GetTempFolder()},
        {"orvane_version", system.GetVersionText(VersionParts::MajorMinorPatch)},
        {"orvane_version_major", system.GetVersionText(VersionParts::Major)},
        {"orvane_version_minor", system.GetVersionText(VersionParts::Minor)},
        {"orvane_version_patch", system.GetVersionText(VersionParts::Patch)},
        {"orvane_type", ToWide(productWord.empty() ? std::string("commercial") : productWord)},
        {"appUserModelID", ToWide(appUserModelId)},
    };
    // Filled in ascending order of the line prefixes.
    std::sort(variables.begin(), variables.end(),
              [](const ScriptVariable& a, const ScriptVariable& b) { return a.Name < b.Name; });
    return variables;
}

// The script names of the product line (commercial standing in for a line
// without its own) and kind; null when there are none.
const std::vector<std::string>* ScriptNames(const ScriptMap& scripts, ProductType givenTag, std::int32_t kind,
                                            const std::string& productWord)
{
    ProductType effectiveTag = givenTag;
    if ((givenTag == PRO || givenTag == STANDARD || givenTag == TRIAL) && !scripts.count(givenTag))
    {
        effectiveTag = COMMERCIAL;
        if (!scripts.count(COMMERCIAL))
            ErrorLog::Error(productWord + " was not found in meta, trying commercial tag, not found either, no script "
                                          "to execute.",
                            LogCode::ProductWordNotInMeta, LastErrorNumber(), __FILE__, __LINE__);
    }
    const auto entry = scripts.find(effectiveTag);
    if (entry == scripts.end())
        return nullptr;
    const auto list = entry->second.find(kind);
    if (list == entry->second.end())
        return nullptr;
    return &list->second;
}

// The scripts' environment; unsafeValue names a value that holds a line break.
ScriptEnvironment MakeEnvironment(const std::vector<ScriptVariable>& variables, std::wstring& unsafeValue)
{
    // A line break in a value would end the line it is filled into: the rest
    // would run as a command.
    ScriptEnvironment environment;
    for (const ScriptVariable& variable : variables)
    {
        if (variable.Value.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos)
            unsafeValue = ToWide(variable.Name);
        environment.emplace_back(variable.Name, ToNarrow(variable.Value));
    }
    return environment;
}

// The script's text with every value filled in after its "set name=" line;
// false (logged) when such a line is not a comment.
bool FillScript(const Hvr_Buffer& asset, const std::vector<ScriptVariable>& variables, std::string& bytes)
{
    std::wstring text =
        ToWide(std::string(reinterpret_cast<const char*>(asset.GetData()), static_cast<std::size_t>(asset.GetSize())));
    for (const ScriptVariable& variable : variables)
    {
        const std::wstring prefix = L"set " + ToWide(variable.Name) + L"=";
        const std::size_t at = text.find(prefix);
        if (at == std::wstring::npos)
            continue;
        if (!InCommentLine(text, at))
        {
            ErrorLog::ErrorW(L"Script " + asset.GetName() + L" has its line \"" + prefix +
                                 L"\" outside a comment, the script is not run.",
                             LogCode::ScriptLineOutsideComment, 0, __FILE__, __LINE__);
            return false;
        }
        text.insert(at + prefix.size(), variable.Value);
    }
    bytes = ToNarrow(text);
    return true;
}

// Writes the script below the folder and runs it; false when it did not run to its end.
bool WriteAndRunScript(const std::wstring& folder, const Hvr_Buffer& asset, const std::string& bytes,
                       const ScriptEnvironment& environment)
{
    std::wstring path = EnsureTrailingBackslash(folder) + asset.GetName();
    std::replace(path.begin(), path.end(), L'\\', L'/');

    Platform::WrittenScript script;
    if (!bytes.empty())
    {
        CreateDirectories(ParentOf(path));
        script = Platform::WriteScriptFile(Platform::ToHostPath(path), bytes);
        if (!script.IsOpen())
            ErrorLog::ErrorW(L"Unable to write the script " + path, LogCode::ScriptNotWritten, LastErrorNumber(),
                             __FILE__, __LINE__);
    }
    return StartExeAndWait(path, script, environment, 60000);
}
} // namespace

bool CoreSystem::RunScripts(const ProductType& tag, const std::int32_t& kind, const std::wstring& folder)
{
    const std::wstring installationDir = RemoveTrailingBackslash(kind == 0 ? GetInstallFolder() : GetInstalledFolder());
    const ProductType givenTag = ValidProductType(tag);
    const std::string productWord = GetProductWord();
    const std::vector<ScriptVariable> variables = ScriptVariables(*this, installationDir, givenTag, productWord);

    if (Scripts.empty())
    {
        ErrorLog::Error("No install/uninstall scripts loaded.", LogCode::NoScriptsLoaded, LastErrorNumber(), __FILE__,
                        __LINE__);
        return false;
    }
    const std::vector<std::string>* names = ScriptNames(Scripts, givenTag, kind, productWord);
    if (!names)
        return false;

    if (installationDir.empty() || !StaysInside(folder))
    {
        ErrorLog::ErrorW(L"Refusing to write scripts below \"" + installationDir + folder + L"\".",
                         LogCode::ScriptFolderRefused, LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    CreateDirectories(installationDir + folder);

    std::wstring unsafeValue;
    const ScriptEnvironment environment = MakeEnvironment(variables, unsafeValue);
    for (const std::string& scriptName : *names)
    {
        const Hvr_Buffer* asset = GetAsset("scripts", scriptName);
        if (!asset || asset->GetSize() == 0)
            continue;
        if (!unsafeValue.empty())
        {
            ErrorLog::ErrorW(L"Script value " + unsafeValue + L" holds a line break, the script is not run.",
                             LogCode::ScriptValueHasLineBreak, 0, __FILE__, __LINE__);
            return false;
        }
        if (!StaysInside(asset->GetName()))
        {
            ErrorLog::ErrorW(L"Script path leaves the installation folder: " + asset->GetName(),
                             LogCode::ScriptPathLeavesFolder, 0, __FILE__, __LINE__);
            return false;
        }
        std::string bytes;
        if (!FillScript(*asset, variables, bytes) ||
            !WriteAndRunScript(installationDir + folder, *asset, bytes, environment))
            return false;
    }
    return true;
}
