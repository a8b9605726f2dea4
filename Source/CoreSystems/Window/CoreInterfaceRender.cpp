// The frame of a windowed pass: one borderless full-window Dear ImGui window
// with the current state's screen and the chrome around it.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/UI/CoreUI.h"

#include <imgui.h>

bool CoreInterface::Render()
{
    if (Application::IsWindowless() || !CoreUI::GetInstance()->IsInitialized())
        return false;
    // The screen of a state not entered yet would draw with its layout: nothing this frame.
    if (NextState != CurrentState)
        return true;

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(Application::GetWidth()), static_cast<float>(Application::GetHeight())));
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::Begin("##main_window", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    Application::SetOpacity(Fade);
    UpdateFade();

    switch (CurrentState)
    {
    case LOADING_APP: DrawSplash(); break;
    case RUNNING_DOWNLOAD:
        DrawRunningDownloadScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        DrawWindowButtons();
        break;
    case ENTER_INSTALLATION_INFO:
        DrawEnterInstallationInfoScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        DrawWindowButtons();
        break;
    case RUNNING_INSTALLATION:
        DrawRunningInstallationScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case INSTALLATION_FINISHED:
        DrawInstallationFinishedScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case ENTER_UNINSTALL:
        DrawEnterUninstallScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case RUNNING_UNINSTALL:
        DrawRunningUninstallScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case UNINSTALL_FINISHED:
        DrawUninstallFinishedScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case COMPARE_UPDATE:
        DrawCompareScreen();
        DrawWindowButtons();
        break;
    case RUNNING_UPDATE_INSTALLATION:
        DrawRunningUpdateInstallationScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case RUNNING_UPDATE_RESTORE:
        DrawRunningUpdateRestoreScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        DrawWindowButtons();
        break;
    case UPDATE_RESTORE_FINISHED:
        DrawUpdateRestoreFinishedScreen();
        DrawSlideshow();
        DrawVersionLabel(false);
        break;
    case SHOW_FATAL_ERROR:
        DrawFatalError();
        DrawWindowButtons();
        DrawVersionLabel(true);
        break;
    case SETUP_ERROR:
        DrawSlideshow();
        DrawSetupError();
        DrawWindowButtons();
        DrawVersionLabel(true);
        break;
    default: break;
    }
    DrawBetaBadge();
    DragWindow();

    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return true;
}
