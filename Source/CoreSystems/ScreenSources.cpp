// What the screens read of the installation engine.
#include "CoreSystems/ScreenSources.h"

#include "CoreSystems/Core7z.h"
#include "CoreSystems/CoreInterface.h"
#include "CoreSystems/CoreSystem.h"
#include "System/FileQueries.h"

// All four values come from one GetExtractionProgress call, so a screen that draws the item name
// beside the counts shows them as one reading gave them. The caller gets its own copy and keeps no
// hold on the engine.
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

// Until the installation task's own check is at hand: its rule, over the
// listing the state machine made.
bool InstallerFilesPresent()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    // The cache file shares the executable's base name and folder: folder C:\Setup and base name
    // Orvane give C:\Setup\Orvane.cache.
    const std::wstring cache = system->GetModuleDir() + L"\\" + system->GetExeBaseName() + L".cache";
    // A count of 0 or 1 gives false at once, without looking on the disk.
    return system->ArchiveFileCount > 1 && FileExists(cache);
}

bool ListSetupArchive()
{
    const std::shared_ptr<CoreInterface> ui = CoreInterface::GetInstance();
    // ReadArchiveInfo is an optional hook; while it is unset the listing counts as failed.
    return ui->Core.ReadArchiveInfo && ui->Core.ReadArchiveInfo();
}

std::uint64_t SetupUnpackedSize() { return CoreSystem::GetInstance()->ArchiveUnpackedSize; }

bool IsProductInstalled() { return CoreSystem::GetInstance()->InstallationFinished; }
