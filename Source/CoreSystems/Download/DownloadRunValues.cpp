/*
 * Copies the run's settings out of the CoreSystem singleton into a plain struct, so a task works
 * on its own snapshot and later changes there do not reach it.
 */
#include "CoreSystems/Download/DownloadRunValues.h"

#include "CoreSystems/Core/CoreSystem.h"

DownloadRunValues ReadDownloadRunValues()
{
    // The instance is used unchecked, so CoreSystem must exist before the first call.
    const std::shared_ptr<CoreSystem> core = CoreSystem::GetInstance();
    DownloadRunValues run;
    run.runMode = core->Mode;
    run.updateDownloadRun = core->Mode == UPDATER;
    run.beta = core->Beta;
    run.singleUpdate = core->SingleUpdate;
    run.productArgument = core->ProductArgument;
    run.versionArgument = core->VersionArgument;
    run.installFolder = core->GetInstallFolder();
    run.updatesFolder = core->UpdatesFolder;
    run.adminUpdatePath = core->SysadminUpdatePath;
    run.adminProduct = core->SysadminProduct;
    run.adminVersion = core->SysadminVersion;
    run.adminUpdateToVersion = core->SysadminUpdateToVersion;
    run.moduleDir = core->GetModuleDir();
    run.exeBaseName = core->GetExeBaseName();
    return run;
}
