// The fixed order of a run: start-up, the callbacks of the main loop, and
// shutdown. Everything here runs on the one UI thread.
#include "main/Startup.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreUI.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileVersions.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/Elevation.h"
#include "System/TextConversions.h"

void Startup(const std::wstring& commandTail)
{
    Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
    ErrorLog::WinError("############ Downloadmanager ############", 0, __FILE__, __LINE__);

    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    system->ParseArguments(commandTail);

    if (!IsAdmin() && !system->NoAdmin)
    {
        ErrorLog::Info("Elevating process...", __FILE__, __LINE__);
        ElevateSelf(commandTail);
    }

    const std::wstring versionFile =
        GetContainingFolder(GetModulePath()) + L"\\" + system->GetExeBaseName() + L".exe";
    const VersionNumber version = GetFileVersion(versionFile);
    ErrorLog::Info("DM version: " + std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
                       std::to_string(version.Build) + "." + std::to_string(version.Revision),
                   __FILE__, __LINE__);
    ErrorLog::InfoW(system->GetExeBaseName(), __FILE__, __LINE__);
    ErrorLog::Info("Arguments used: (" + ToNarrow(commandTail) + ")", __FILE__, __LINE__);
}

void PrepareInterface()
{
    if (Application::GetWindowMode() != WINDOW_MODE_NONE)
    {
        const std::shared_ptr<CoreUI> ui = CoreUI::GetInstance();
        ui->Init();
        ui->RebakeFonts();
        CoreInterface::GetInstance()->SetupTranslator();
        return;
    }
    const RunMode mode = CoreSystem::GetInstance()->Mode;
    if (!IsAdmin() && (mode == DOWNLOAD_MANAGER || mode == UNINSTALLER || mode == UPDATE_COMPARE_TOOL))
        ErrorLog::Error("You need to start the installer as admin or accept uac when prompted.", LogCode::None, 0,
                        __FILE__, __LINE__);
}

bool UpdateFrame()
{
    CoreInterface::GetInstance()->Update();
    return true;
}

void RenderFrame()
{
    if (Application::GetWindowMode() == WINDOW_MODE_NONE)
        return;
    CoreInterface::GetInstance()->Render();
}

void Shutdown(bool windowOpened)
{
    if (!windowOpened)
        ErrorLog::Error("The window could not be opened, nothing was done.", LogCode::None, 0, __FILE__, __LINE__);
    if (Application::GetWindowMode() != WINDOW_MODE_NONE)
        CoreUI::GetInstance()->Shutdown();
    CoreSystem::GetInstance()->Shutdown();
}

int RunExitCode(bool windowOpened)
{
    if (!windowOpened)
        return 2;
    // A deployment tool sees a failed window-less run by its exit code: how
    // the run ended counts, not an error a retry recovered from on the way.
    if (Application::GetWindowMode() != WINDOW_MODE_NONE)
        return 0;
    switch (CoreInterface::GetInstance()->GetRunEnd())
    {
    case RunEnd::Finished: return 0;
    case RunEnd::Failed: return 2;
    case RunEnd::None: break;
    }
    // Ended before the state machine got anywhere (start-up asked to close).
    return ErrorLog::ErrorCount() > 0 ? 2 : 0;
}
