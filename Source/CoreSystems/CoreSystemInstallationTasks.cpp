// Task bodies of the installation engine. Until the archive layer and the
// installation engine exist, each body logs that it cannot run and ends.
#include "CoreSystems/CoreSystem.h"

#include "System/ErrorLog.h"

bool CoreSystem::InstallThread(CoreSystem* system)
{
    system->InstallationFinished = false;
    ErrorLog::Error("Installation is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}

bool CoreSystem::UpdateInstallThread(CoreSystem*, bool)
{
    ErrorLog::Error("Update installation is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}

bool CoreSystem::UninstallThread(CoreSystem*, TaskProgress* progress)
{
    ErrorLog::Error("Uninstall is not available in this build.", 0, 0, __FILE__, __LINE__);
    // Every way out of the uninstall ends its progress: the window-state machine waits for it.
    if (progress)
        progress->SetProgress(1.0f);
    return false;
}

bool CoreSystem::RestoreThread(CoreSystem*)
{
    ErrorLog::Error("Restore is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}
