// The end of every run, in a fixed order; no step stops the ones after it.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Window/Application.h"
#include "Platform/ConsoleKey.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Globals.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/SelfDelete.h"
#include "System/SelfUpdateDeployment.h"

#include <utility>
#include <vector>

void CoreSystem::Shutdown()
{
    // Pointers handed out by GetAsset, GetAssets or GetAssetCategory are invalid from here on.
    for (auto& category : Assets)
        for (auto& asset : category.second)
            asset.second.Free();
    Assets.clear();

    // Waits for a key only in a windowless run that shows a console and is not set to exit
    // silently.
    if (Application::GetWindowMode() == WINDOW_MODE_NONE && ShowConsole && !SilentAutoExit)
        Platform::PauseForKey();

    if (Mode == UNINSTALLER && UninstallFinished)
        ScheduleSelfDelete();

    DeleteStatusIni();

    if (SelfUpdateDownloaded)
    {
        const std::wstring running = GetModulePath();
        std::vector<std::pair<std::wstring, std::wstring>> pairs = {{SelfUpdateFile, running}};
        // An update installer also puts the new build in place of uninstall000.exe beside the
        // running executable, so both come from the same file.
        if (Mode == UPDATE_INSTALLER)
            pairs.emplace_back(SelfUpdateFile, GetContainingFolder(running) + L"\\uninstall000.exe");
        DeploySelfUpdate(pairs, running, CommandTail);
    }

    ErrorLog::Info("============ Downloadmanager is now finished ============", __FILE__, __LINE__);

    // The log reaches the disk only after an error or with ForceLogging. It is written last, so it
    // includes the entries of the steps above.
    if (ErrorLog::ErrorCount() == 0 && !ForceLogging)
        return;
    std::wstring path;
    if (Mode == UPDATER || Mode == UPDATE_INSTALLER)
        path = EnsureTrailingBackslash(GetCommonAppDataFolder()) + L"OrvaneUpdater\\logfile.txt";
    else
        path = GetModuleDir() + L"\\logfile.txt";
    ErrorLog::WriteFile(path);
}

void CoreSystem::DeleteStatusIni()
{
    const std::wstring path = GetCommonAppDataFolder() + UpdaterFolderName + L"status.ini";
    if (FileExists(path))
        RemoveFile(path);
}
