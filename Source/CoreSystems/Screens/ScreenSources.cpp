// What the screens read of the installation engine.
#include "CoreSystems/Screens/ScreenSources.h"

#include "CoreSystems/Archive/Core7z.h"
#include "CoreSystems/Core/CoreSystem.h"

ExtractionSample SampleExtraction()
{
    const ExtractionProgress progress = Core7z::GetInstance()->GetExtractionProgress();
    ExtractionSample sample;
    sample.Active = progress.Active;
    sample.Completed = progress.Completed;
    sample.Total = progress.Total;
    sample.ItemName = progress.ItemName;
    return sample;
}

void CancelExtraction() { Core7z::GetInstance()->Cancel(); }

bool IsExtractionCancelRequested() { return Core7z::GetInstance()->IsCancelRequested(); }

bool IsExtractionFinished() { return Core7z::GetInstance()->IsFinished(); }

bool InstallerFilesPresent() { return CoreSystem::GetInstance()->CheckInstallerFiles(); }

bool ListSetupArchive()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    system->ReadArchiveInfo();
    return system->ArchiveListed;
}

std::uint64_t SetupUnpackedSize() { return CoreSystem::GetInstance()->ArchiveUnpackedSize; }

bool IsProductInstalled() { return CoreSystem::GetInstance()->InstallationFinished; }
