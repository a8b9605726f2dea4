// ENTER_UNINSTALL, RUNNING_UNINSTALL and UNINSTALL_FINISHED, and the finished
// layout that the restore's end shares.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/Screens/HelpLinks.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "System/Elevation.h"
#include "System/ErrorLog.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

namespace
{
// Taken on the screens' first draw and kept for the run.
struct UninstallValues
{
    // A separate flag, because false is also a valid answer of IsAdmin and couldn't mark a value
    // not yet asked for.
    bool AdminTaken = false;
    bool Admin = false;
    // Separate for the same reason: the folder read may be empty, and must still be read only
    // once.
    bool FolderTaken = false;
    // Stored already narrowed and without its trailing backslash, ready to be drawn.
    std::string Folder;
};
UninstallValues Kept;
} // namespace

// Asks for confirmation, or explains why the uninstall can't go ahead. The rights are looked up on
// the first draw only, so a later frame can't switch between the two pages.
void CoreInterface::DrawEnterUninstallScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    if (!Kept.AdminTaken)
    {
        Kept.AdminTaken = true;
        Kept.Admin = IsAdmin();
    }
    const MainLayout l = MeasureMainLayout(*this);
    const ImVec2 buttonSize(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52)));
    // Cut to a whole pixel; a longer path wraps at this width.
    const float wrapFolder = std::trunc(l.HalfWidth - 90.0f);
    const float noticeWidth = l.HalfWidth - 2.0f * l.Margin.x;

    // Without admin rights the page ends in its own return, so Yes is never drawn and
    // RUNNING_UNINSTALL can't be entered from here. The folder shown is the module's own, not the
    // installed one.
    if (!Kept.Admin)
    {
        DrawHeader("Error uninstalling", 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
        DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(302))), ImVec2(noticeWidth, static_cast<float>(ScaleV(32))),
                   Translate("The installer doesn't have admin rights."), 1, HelpLinks::DownloadManager());
        DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(370))),
                   WhiteAt(Alpha, 0.2f), Translate("Target folder"));
        DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(386))),
                   WhiteAt(Alpha, 0.5f), ToNarrow(RemoveTrailingBackslash(system->GetModuleDir())), wrapFolder);
        if (DrawButton("EXIT_UNINSTALL", ImVec2(l.Right, l.Bottom), buttonSize, Translate("Exit"), "", false, false, 1,
                       2, 2, false))
            Application::RequestClose();
        return;
    }

    DrawHeader(Translate("Uninstalling"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    // The question wraps at three quarters of the half width: 375 pixels where the half is 500.
    DrawTextAt(static_cast<float>(TextSize(16)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.5f),
               Translate("Are you sure you want to completely remove ") +
                   ToNarrow(system->GetDisplayName()) +
                   Translate(" and all of its components?"),
               std::trunc(l.HalfWidth * 0.75f));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(370))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(386))), WhiteAt(Alpha, 0.5f),
               ToNarrow(RemoveTrailingBackslash(system->GetInstalledFolder())), wrapFolder);
    // While the product runs, the notice explains the wait and Yes below is disabled. DrawButton
    // reports no click for a disabled button, so the uninstall can't begin; No still works.
    if (ProductRunning)
        DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(425))), ImVec2(noticeWidth, 32.0f),
                   Translate("Orvane is still running, waiting..."), 0, L"");
    const bool no = DrawButton("EXIT_UNINSTALL_BUTTON", ImVec2(l.Right - ScaleH(100) - ScaleH(20), l.Bottom),
                               buttonSize, Translate("No"), "", false, false, 2, 2, 2, false);
    const bool yes = DrawButton("UNINSTALL_BUTTON", ImVec2(l.Right, l.Bottom), buttonSize, Translate("Yes"), "", false,
                                ProductRunning, 1, 2, 2, false);
    // The opacity is tested after both buttons are drawn, so they are visible during a fade but
    // their clicks are dropped.
    if (Alpha < 1.0f)
        return;
    if (no)
        Application::RequestClose();
    else if (yes)
    {
        // Only the state changes here; no removal is started from this function.
        ChangeState(RUNNING_UNINSTALL);
        ErrorLog::Info("Uninstall started by user.", __FILE__, __LINE__);
    }
}

// Serves two flows: the uninstaller itself, and an installation that first removes a previous
// version. It only reports progress, offers no button and makes no state change, so the move to
// the next screen has to come from elsewhere.
void CoreInterface::DrawRunningUninstallScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    // The folder is read on the first draw and then reused, so the path on screen stays the same
    // even if GetInstalledFolder answers differently while the removal goes on.
    if (!Kept.FolderTaken)
    {
        Kept.FolderTaken = true;
        Kept.Folder = ToNarrow(RemoveTrailingBackslash(system->GetInstalledFolder()));
    }
    const MainLayout l = MeasureMainLayout(*this);
    // The mode picks the wording alone; folder, layout and bar are the same for both flows.
    const bool uninstaller = system->Mode == UNINSTALLER;
    DrawHeader(uninstaller ? Translate("Uninstalling") : Translate("Uninstalling previous version"), 20,
               ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               Kept.Folder, std::trunc(l.HalfWidth - 90.0f));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(388))), WhiteAt(Alpha, 0.2f),
               Translate("Please wait while we uninstall") +
                   (uninstaller ? std::string(" Orvane.") : Translate(" a previous version.")));
    // The value goes in as a share from 0 to 1, not as a percent; DrawProgressBar clamps it.
    DrawProgressBar(UninstallProgress.GetProgress(), ImVec2(l.Column, static_cast<float>(ScaleV(350))),
                    ImVec2(l.HalfWidth - 2.0f * l.Margin.x, static_cast<float>(ScaleV(28))), TrackColour(), White());
}

// The closing page for both the uninstall and the restore. The caller gives the header, the folder
// and the button's id; the id should differ between callers, because DrawButton keeps its hover
// state under it.
void CoreInterface::DrawFinishedLayout(const std::string& header, const std::string& buttonId,
                                       const std::wstring& targetFolder)
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const MainLayout l = MeasureMainLayout(*this);
    DrawHeader(header, 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTextAt(static_cast<float>(TextSize(12)), ImVec2(l.Column, static_cast<float>(ScaleV(302))), WhiteAt(Alpha, 0.2f),
               Translate("Target folder"));
    DrawTextAt(static_cast<float>(TextSize(14)), ImVec2(l.Column, static_cast<float>(ScaleV(318))), WhiteAt(Alpha, 0.5f),
               ToNarrow(targetFolder), std::trunc(l.HalfWidth - 90.0f));
    // The notice depends on the error text alone, while the header stays as the caller gave it.
    const std::string lastError = ErrorLog::LastError();
    if (!lastError.empty())
        DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(365))),
                   ImVec2(l.HalfWidth - 2.0f * l.Margin.x, static_cast<float>(ScaleV(32))), lastError, 1,
                   HelpLinks::FinishedScreen());
    // No opacity test here: a click closes the program even during a fade.
    if (DrawButton(buttonId, ImVec2(l.Right, l.Bottom),
                   ImVec2(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52))), Translate("Exit"), "", false,
                   false, 1, 2, 2, false))
        Application::RequestClose();
}

// Shows the install folder, where the running page showed the kept installed folder.
void CoreInterface::DrawUninstallFinishedScreen()
{
    DrawFinishedLayout(Translate("Uninstall complete!"), "UNINSTALL_EXIT_BUTTON",
                       CoreSystem::GetInstance()->GetInstallFolder());
}
