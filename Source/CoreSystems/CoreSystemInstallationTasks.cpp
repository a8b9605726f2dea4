// Task bodies of the installation engine that this build does not have yet:
// each logs that it cannot run and ends.
#include "CoreSystems/CoreSystem.h"

#include "System/ErrorLog.h"

bool CoreSystem::UpdateInstallThread(CoreSystem*, bool)
{
    ErrorLog::Error("Update installation is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}

bool CoreSystem::RestoreThread(CoreSystem*)
{
    ErrorLog::Error("Restore is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}
