// INSTALLATION_FINISHED: the finished installation with its start button, a
// failed one with the last error, or a cancelled one until its rollback is done.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/FontTables.h"
#include "CoreSystems/Screens/HelpLinks.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "CoreSystems/Screens/ScreenSources.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

// Draws one of three outcomes on each frame and keeps no state of its own. A requested cancel is
// tested first and takes the whole page until the user exits. Otherwise IsProductInstalled decides
// whether a start button or the last error goes with the target folder. Both buttons end in
// Application::RequestClose, so no other screen follows from here.
void CoreInterface::DrawInstallationFinishedScreen()
{
    const MainLayout l = MeasureMainLayout(*this);
    const ImVec2 buttonSize(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52)));
    const ImVec2 corner(l.Right, l.Bottom);

    if (IsExtractionCancelRequested())
    {
        DrawHeader(Translate("Cancelling installation"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
        // Exit is offered only once the extraction reports its end, so this page gives no way to
        // close the program while the rollback is still at work.
        if (IsExtractionFinished())
        {
            DrawTextAt(static_cast<float>(TextSize(16)), ImVec2(l.Column, static_cast<float>(ScaleV(302))),
                       WhiteAt(Alpha, 0.5f), Translate("Rollback complete! Installation aborted."));
            if (DrawButton("INSTALLATION_EXIT_BUTTON", ImVec2(l.Width - ScaleH(50), l.Height - ScaleV(45)), buttonSize,
                           Translate("Exit"), "", false, false, 1, 2, 2, false))
                Application::RequestClose();
        }
        else
        {
            DrawActivityBar(ImVec2(l.HalfWidth + l.Margin.x, static_cast<float>(ScaleV(302))),
                            ImVec2(l.HalfWidth - 75.0f, static_cast<float>(ScaleV(28))), TrackColour(), White());
            DrawTextAt(static_cast<float>(TextSize(16)), ImVec2(l.Column, static_cast<float>(ScaleV(340))),
                       WhiteAt(Alpha, 0.2f), Translate("Please stand by while we roll back installation..."));
        }
        // A cancelled run stops here, so it never asks for the installed state and never offers
        // the start button.
        return;
    }

    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const bool installed = IsProductInstalled();
    DrawHeader(Translate("Installation complete"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               ToNarrow(system->GetInstallFolder()), std::trunc(l.HalfWidth - 90.0f));
    const std::string lastError = ErrorLog::LastError();
    // An error recorded during a run that still ended installed is not shown.
    if (!installed && !lastError.empty())
        DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(365))), ImVec2(l.HalfWidth - 75.0f, 32.0f), lastError, 1,
                   HelpLinks::InstallationProblems());

    // Without a start button Exit keeps the corner for itself.
    ImVec2 exitAt = corner;
    if (installed)
    {
        const std::string startLabel = Translate("Start Orvane");
        if (DrawButton("INSTALLATION_START_ORVANE_BUTTON", corner, buttonSize, startLabel, "", false, false, 1, 2, 2,
                       false))
        {
            // The start comes before the close request, and its outcome isn't examined: the
            // program closes either way.
            system->StartProduct();
            Application::RequestClose();
        }
        // Repeats the width DrawButton gives a widened button, the label plus ScaleH(70), because
        // DrawButton doesn't report it. At scale 1 a label of 110 pixels makes 180, so Exit's
        // right edge lies 200 left of the corner. A change to that padding has to be made in both
        // places.
        const float startWidth = CalcTextSizeForFont(GetFontForSize(TextSize(18)), startLabel).x + ScaleH(70);
        exitAt.x = corner.x - startWidth - ScaleH(20);
    }
    if (DrawButton("INSTALLATION_EXIT_BUTTON", exitAt, buttonSize, Translate("Exit"), "", false, false, 2, 2, 2, false))
        Application::RequestClose();
}
