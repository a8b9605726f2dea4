// SHOW_FATAL_ERROR and SETUP_ERROR: the last logged error, a help link and Exit.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreUI.h"
#include "CoreSystems/Screens/HelpLinks.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "System/ErrorLog.h"

// Paints its own ground over the whole window, so it does not depend on another screen's backdrop
// or on the main layout that DrawSetupError measures. Everything fades in with Alpha.
void CoreInterface::DrawFatalError()
{
    if (!CoreUI::GetInstance()->IsInitialized())
        return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    const ImVec2 margin = GetLayoutScale();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height),
                        ColourU32(Rgb(33, 33, 36), OpacityShare(Alpha, 1.0f)));
    DrawNotice(ImVec2(margin.x, static_cast<float>(ScaleV(107))),
               ImVec2(width - 2.0f * margin.x, static_cast<float>(ScaleV(32))), Translate("Something went wrong."), 1,
               HelpLinks::DownloadManager());
    // GetRunMode may still be unset when an error comes early; the text then names the download
    // manager.
    const RunMode mode = static_cast<RunMode>(Core.GetRunMode ? Core.GetRunMode() : DOWNLOAD_MANAGER);
    DrawTextAt(static_cast<float>(TextSize(18)), ImVec2(margin.x, static_cast<float>(ScaleV(71))), WhiteAt(Alpha, 0.5f),
               Translate("Please try restarting the ") + RestartNoun(mode));
    // The logged text is shown as it stands, untranslated, and wraps between the two side margins:
    // a width of 800 with margins of 45 leaves 710.
    DrawTextAt(static_cast<float>(TextSize(16)), ImVec2(margin.x, static_cast<float>(ScaleV(148))), WhiteAt(Alpha, 0.2f),
               ErrorLog::LastError(), std::trunc(width - 2.0f * margin.x));
    if (DrawButton("ERROR_EXIT", ImVec2(width - margin.x, height - margin.y),
                   ImVec2(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52))), Translate("Exit"), "", false,
                   false, 0, 2, 2, false))
        Application::RequestClose();
}

// Keeps to the main layout's column and draws no ground of its own, so whatever was drawn before
// it stays visible.
void CoreInterface::DrawSetupError()
{
    const MainLayout l = MeasureMainLayout(*this);
    DrawHeader("Something went wrong", 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    // An empty log still gets a message, so the notice never appears without text.
    std::string message = ErrorLog::LastError();
    if (message.empty())
        message = Translate("Error occured, please contact support for help.");
    // The notice fills half the window less two margins: a width of 1000 with margins of 45 gives
    // 410.
    DrawNotice(ImVec2(l.Column, static_cast<float>(ScaleV(302))),
               ImVec2(l.Width / 2.0f - 2.0f * l.Margin.x, static_cast<float>(ScaleV(32))), message, 1,
               HelpLinks::DownloadManager());
    if (DrawButton("EXIT_APPLICATION", ImVec2(l.Right, l.Bottom),
                   ImVec2(static_cast<float>(ScaleH(100)), static_cast<float>(ScaleV(52))), Translate("Exit"), "", false,
                   false, 1, 2, 2, false))
        Application::RequestClose();
}
