// Removal of an installation's recorded files, by their paths relative to the
// installation folder.
#include "CoreSystems/Core/CoreSystem.h"

#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "Platform/TestKillPoint.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/RelativePath.h"
#include "System/StringTools.h"

#include <exception>

namespace
{
void Finish(TaskProgress* progress)
{
    if (!progress)
        return;
    progress->SetMessage(std::wstring());
    progress->SetProgress(1.0f);
}

} // namespace

void CoreSystem::DeleteInstalledFiles(const std::wstring& folder, const PathSet& files, const PathSet& folders,
                                      TaskProgress* progress)
{
    const PathSet fileList = files;
    const PathSet folderList = folders;
    if (fileList.empty() && folderList.empty())
    {
        Finish(progress);
        return;
    }
    try
    {
        const float total = fileList.empty() ? 1.0f : static_cast<float>(fileList.size());
        std::size_t count = 0;
        for (const std::wstring& path : fileList)
        {
            if (Mode == UNINSTALLER && Contains(path, L"uninstall000.exe"))
                continue;
            // The product executable is deleted apart by the uninstall task.
            if (Contains(path, L"Orvane.exe"))
                continue;
            const std::wstring fullPath = folder + L"\\" + path;
            if (!IsContainedRelativePath(path) || FolderLinkOnTheWay(folder, path))
            {
                ErrorLog::ErrorNoCodeW(L"Skipped a listed file outside the installation folder: " + fullPath, 0,
                                       __FILE__, __LINE__);
                continue;
            }
            if (FileExists(fullPath) && !RemoveFile(fullPath))
            {
                const auto error = static_cast<std::int32_t>(Platform::GetLastError());
                ErrorLog::ErrorNoCodeW(L"Failed to delete -> " + fullPath, error, __FILE__, __LINE__);
                ErrorLog::ErrorNoCodeW(L"Unable to remove file: " + GetFileName(path), error, __FILE__, __LINE__);
            }
            Platform::KillPoint("installed.delete");
            ++count;
            if (progress)
            {
                progress->SetMessage(path);
                progress->SetProgress(static_cast<float>(count) / total * 0.9f);
            }
        }
    }
    catch (const std::exception& error)
    {
        ErrorLog::ErrorNoCode(error.what(), static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
    }
    Finish(progress);
}
