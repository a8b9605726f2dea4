// RUNNING_UPDATE_INSTALLATION, RUNNING_UPDATE_RESTORE and UPDATE_RESTORE_FINISHED.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/FontTables.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "CoreSystems/Screens/ScreenSources.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

namespace
{
// The extraction percent lives for the run, across updates.
float ExtractionPercent = 0.0f;
} // namespace

// Goes through its cases in a fixed order, each with its own return: product running or lock not
// held, update check busy, then the two progress bars. The extraction is sampled only in the last
// case, so the percent doesn't move while an earlier one holds the page.
void CoreInterface::DrawRunningUpdateInstallationScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const MainLayout l = MeasureMainLayout(*this);
    // Taken once per frame, so the path shown and the base for the item's folder text are the
    // same.
    const std::wstring installFolder = system->GetInstallFolder();
    DrawHeader(Translate("Installing update"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               ToNarrow(installFolder), std::trunc(l.HalfWidth - l.Margin.x));

    const float barWidth = l.HalfWidth - 2.0f * l.Margin.x;
    const ImVec2 barSize(barWidth, static_cast<float>(ScaleV(28)));
    // A null ProductLock means the product isn't locked.
    const bool locked = system->ProductLock != nullptr;
    // Either condition blocks the page. When both hold, the running product is named, as the user
    // can end it; Exit is the only control offered.
    if (ProductRunning || !locked)
    {
        const std::string notice = ProductRunning ? Translate("Orvane is still running, waiting...")
                                                  : Translate("Unable to lock Orvane, please close Orvane process.");
        DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(350))), ImVec2(barWidth, 32.0f), notice, 0, L"");
        if (DrawButton("UPDATE_EXIT_BUTTON", ImVec2(l.Right, l.Bottom),
                       ImVec2(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52))), Translate("Exit"), "",
                       false, false, 1, 2, 2, false))
            Application::RequestClose();
        return;
    }
    // The update counts and name aren't shown yet; a bar without a figure stands in for them.
    if (CoreDownload::GetInstance()->updateCheckBusy)
    {
        DrawActivityBar(ImVec2(l.Column, static_cast<float>(ScaleV(350))), barSize, TrackColour(), White());
        DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(388))),
                   WhiteAt(Alpha, 0.2f), Translate("Verifying updates..."));
        return;
    }

    // Local, so a frame without an active sample or an item name shows an empty line. The
    // installation page keeps its last item instead.
    std::string fileLine;
    const ExtractionSample sample = SampleExtraction();
    if (sample.Active)
    {
        // The previous percent is passed in and the result stored; with no active sample the last
        // value stands.
        ExtractionPercent = SampleUpdatePercent(ExtractionPercent, sample.Completed, sample.Total);
        if (!sample.ItemName.empty())
            fileLine = ItemLine(ItemFolderText(sample.ItemName, installFolder), ToNarrow(GetFileName(sample.ItemName)));
    }
    // The extraction fills half of the step bar and UpdateProgress adds the rest. At 60 percent
    // with UpdateProgress at 0.25 the result is 0.3 + 0.25 = 0.55. A sum above 1 is clamped by
    // DrawProgressBar.
    const float step = ExtractionPercent / 100.0f * 0.5f + system->UpdateProgress.load();
    const float overall = system->GetProgress();

    // The upper bar shows the system's overall progress, the lower one the current step.
    DrawProgressBar(overall, ImVec2(l.Column, static_cast<float>(ScaleV(350))), barSize, TrackColour(), White());
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(388))), WhiteAt(Alpha, 0.2f),
               Translate("Installing update ") + system->GetUpdateName() + " - Update " +
                   std::to_string(system->UpdatesDone.load()) + Translate(" of ") +
                   std::to_string(system->UpdatesTotal.load()));
    DrawProgressBar(step, ImVec2(l.Column, static_cast<float>(ScaleV(425))), barSize, TrackColour(), White());
    // Once the extraction is at 100 the file name is dropped. An empty text still measures one
    // line high, so the block keeps its height.
    const std::string shown = ExtractionPercent < 100.0f ? fileLine : std::string();
    const float top = static_cast<float>(ScaleV(463));
    const float height = CalcTextSizeForFont(GetFontForSize(TextSize(16)), shown).y;
    DrawTextBlock(static_cast<float>(TextSize(16)), WhiteAt(Alpha, 0.2f), ImVec2(l.Column, top),
                  ImVec2(l.Right, top + height), l.Right, l.Right, shown);
}

// Only displays the restore: no button, and no state change from here.
void CoreInterface::DrawRunningUpdateRestoreScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const MainLayout l = MeasureMainLayout(*this);
    DrawHeader(Translate("Restoring update"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               ToNarrow(system->GetRestoreFolder()), std::trunc(l.HalfWidth - l.Margin.x));
    const ImVec2 at(l.Column, static_cast<float>(ScaleV(350)));
    const ImVec2 size(l.HalfWidth - ScaleH(90), static_cast<float>(ScaleV(28)));
    // Loaded once, so the test and the bar use the same value even if it is being updated
    // meanwhile.
    const float progress = system->RestoreProgress.load();
    // At 1 the page may still be waiting for its state to change, so the moving bar shows that
    // work goes on.
    if (progress < 1.0f)
        DrawProgressBar(progress, at, size, TrackColour(), White());
    else
        DrawActivityBar(at, size, TrackColour(), White());
}

// Shares the uninstall's closing page, with its own button id and the restore folder.
void CoreInterface::DrawUpdateRestoreFinishedScreen()
{
    DrawFinishedLayout(Translate("Restore finished!"), "RESTORE_EXIT_BUTTON",
                       CoreSystem::GetInstance()->GetRestoreFolder());
}
