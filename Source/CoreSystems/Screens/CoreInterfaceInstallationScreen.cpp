// RUNNING_INSTALLATION: the extraction's progress and current item, and Cancel
// with its confirmation, during which the installation task is held.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/FontTables.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "CoreSystems/Screens/ScreenSources.h"
#include "System/ErrorLog.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"
#include "System/Timer.h"

namespace
{
// Kept for the run.
struct InstallationView
{
    // Name and folder outlast the frame because a sample can come without an item name; the line
    // then goes on showing the last known item.
    std::string ItemName;
    std::string ItemFolder;
    bool DialogOpen = false;
    // Limits PauseTask to one call per opened dialog, since the dialog branch runs again on every
    // frame.
    bool TaskHeld = false;
};
InstallationView View;
} // namespace

// Shows either the cancel dialog or the progress page, never both. While the dialog is open no
// sample is taken, so the percent and the item stand still until the user answers No.
void CoreInterface::DrawRunningInstallationScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const MainLayout l = MeasureMainLayout(*this);
    const ImVec2 buttonSize(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52)));

    if (View.DialogOpen)
    {
        if (!View.TaskHeld)
        {
            system->PauseTask();
            View.TaskHeld = true;
        }
        DrawHeader(Translate("Cancel installation"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
        DrawTextAt(static_cast<float>(TextSize(16)), ImVec2(l.Column, static_cast<float>(ScaleV(302))),
                   WhiteAt(Alpha, 0.5f), Translate("Are you sure you want to cancel the installation?"),
                   std::trunc(l.HalfWidth));
        // Both buttons are anchored at their right edge, so No moves left by the width of Yes and
        // a gap: 120 pixels at scale 1.
        const bool no = DrawButton("CONTINUE_INSTALLATION", ImVec2(l.Right - ScaleH(100) - ScaleH(20), l.Bottom),
                                   buttonSize, Translate("No"), "", false, false, 1, 2, 2, false);
        const bool yes = DrawButton("ABORT_INSTALLATION", ImVec2(l.Right, l.Bottom), buttonSize, Translate("Yes"), "",
                                    false, false, 2, 2, 2, false);
        // Answers count only at full opacity, so a click during a fade does nothing.
        if (no && Alpha >= 1.0f)
        {
            View.DialogOpen = false;
            View.TaskHeld = false;
            system->ResumeTask();
        }
        else if (yes && Alpha >= 1.0f)
        {
            // The task is released before the cancel is requested, so it is running again when it
            // has to act on it. The two flags stay set, which keeps a further draw of this page
            // from pausing the task a second time.
            system->ResumeTask();
            CancelExtraction();
            ChangeState(INSTALLATION_FINISHED);
            ErrorLog::Info("Installation cancelled activated by user!", __FILE__, __LINE__);
        }
        return;
    }

    DrawHeader(Translate("Installing"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    // A reference, so the new percent is stored for the next frame, where
    // SampleInstallationPercent takes it as its starting point.
    float& displayed = ScreenValues[0];
    const ExtractionSample sample = SampleExtraction();
    // An inactive sample leaves the percent, the name and the folder as they were.
    if (sample.Active)
    {
        displayed = SampleInstallationPercent(displayed, sample.Completed, sample.Total, Timer::DeltaSeconds);
        if (!sample.ItemName.empty())
        {
            View.ItemName = ToNarrow(GetFileName(sample.ItemName));
            View.ItemFolder = ItemFolderText(sample.ItemName, system->GetInstallFolder());
        }
    }

    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               ToNarrow(system->GetInstallFolder()), std::trunc(l.HalfWidth - 90.0f));
    const ImVec2 barAt(l.Column, static_cast<float>(ScaleV(350)));
    const ImVec2 barSize(l.HalfWidth - ScaleH(90), static_cast<float>(ScaleV(28)));
    ImVec4 track = TrackColour();
    track.w = OpacityShare(Alpha, 1.0f);
    // The percent becomes a share for the bar, 45 giving 0.45. From 100 on, the moving bar and
    // "Finalizing..." replace it until the state changes.
    if (displayed < 100.0f)
        DrawProgressBar(displayed * 0.01f, barAt, barSize, track, WhiteAt(Alpha, 1.0f));
    else
        DrawActivityBar(barAt, barSize, track, WhiteAt(Alpha, 1.0f));

    const std::string line = displayed < 100.0f ? ItemLine(View.ItemFolder, View.ItemName) : Translate("Finalizing...");
    const float size16 = static_cast<float>(TextSize(16));
    const float lineTop = static_cast<float>(ScaleV(386));
    const float lineHeight = CalcTextSizeForFont(GetFontForSize(TextSize(16)), line).y;
    DrawTextBlock(size16, WhiteAt(Alpha, 0.2f), ImVec2(l.Column, lineTop), ImVec2(l.Right, lineTop + lineHeight), l.Right,
                  l.Right, line);

    // Reached only with the dialog closed, so storing the button's result can open it but never
    // close it by accident. The task is paused on the next draw, not here.
    View.DialogOpen = DrawButton("CANCEL_BUTTON", ImVec2(l.Right, l.Bottom), buttonSize, Translate("Cancel"), "", false,
                                 false, 2, 2, 2, false);
}
