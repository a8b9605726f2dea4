/*
 * Checks the files and folders of a deployment and then leaves the copying to a hidden command.
 * Any failed check returns before that command starts, so nothing has been replaced yet.
 */
#include "System/SelfUpdateDeployment.h"

#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/HiddenCommand.h"
#include "System/PathTools.h"

#include <exception>

namespace
{
// A path whose status cannot even be read counts as missing: nothing is deployed.
bool IsRegularFile(const std::wstring& path)
{
    try
    {
        return FileExists(path);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool IsFolder(const std::wstring& path)
{
    try
    {
        return DirectoryExists(path);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

void DeploySelfUpdate(const DeploymentPairs& pairs, const std::wstring& executable, const std::wstring& arguments)
{
    // The whole list is checked first, so one bad pair also stops the good ones before it.
    for (const auto& [source, target] : pairs)
    {
        if (!IsRegularFile(source))
        {
            ErrorLog::ErrorNoCodeW(source + L": file we try to copy doesnt exist!", 0, __FILE__, __LINE__);
            return;
        }
        // C:\App\a.exe gives C:\App; a target without a dot in its last element is itself tested
        // as the folder.
        const std::wstring targetFolder = GetContainingFolder(target);
        if (!IsFolder(targetFolder))
        {
            ErrorLog::ErrorNoCodeW(targetFolder + L" folder we try to copy file to doesnt exist!", 0, __FILE__,
                                   __LINE__);
            return;
        }
    }
    // An empty executable means no restart and passes; a named one that is missing stops the
    // deployment without a record.
    if (!executable.empty() && !IsRegularFile(executable))
        return;
    StartHiddenCommand(BuildSelfUpdateCommand(pairs, executable, arguments));
}
