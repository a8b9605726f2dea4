// The frame of a windowed pass: one borderless full-window Dear ImGui window
// with the current state's screen and the chrome around it.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/UI/CoreUI.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>

namespace
{
// When a state's slideshow is drawn: after its screen, or before it, so the
// screen draws over the slides.
enum class SlidesAt
{
    None,
    OverScreen,
    UnderScreen,
};

// Where a state's version label goes: left-aligned before the window
// buttons, or right-aligned after them.
enum class LabelAt
{
    None,
    Left,
    Right,
};

// What the frame of a state holds beside its screen.
struct StateFrame
{
    WindowState State;
    void (CoreInterface::*Screen)();
    SlidesAt Slides;
    LabelAt Label;
    bool WindowButtons;
};

// One row per state with a screen; the other states draw only the badge.
const StateFrame Frames[] = {
    {LOADING_APP, &CoreInterface::DrawSplash, SlidesAt::None, LabelAt::None, false},
    {RUNNING_DOWNLOAD, &CoreInterface::DrawRunningDownloadScreen, SlidesAt::OverScreen, LabelAt::Left, true},
    {ENTER_INSTALLATION_INFO, &CoreInterface::DrawEnterInstallationInfoScreen, SlidesAt::OverScreen,
     LabelAt::Left, true},
    {RUNNING_INSTALLATION, &CoreInterface::DrawRunningInstallationScreen, SlidesAt::OverScreen, LabelAt::Left,
     false},
    {INSTALLATION_FINISHED, &CoreInterface::DrawInstallationFinishedScreen, SlidesAt::OverScreen, LabelAt::Left,
     false},
    {ENTER_UNINSTALL, &CoreInterface::DrawEnterUninstallScreen, SlidesAt::OverScreen, LabelAt::Left, false},
    {RUNNING_UNINSTALL, &CoreInterface::DrawRunningUninstallScreen, SlidesAt::OverScreen, LabelAt::Left, false},
    {UNINSTALL_FINISHED, &CoreInterface::DrawUninstallFinishedScreen, SlidesAt::OverScreen, LabelAt::Left,
     false},
    {COMPARE_UPDATE, &CoreInterface::DrawCompareScreen, SlidesAt::None, LabelAt::None, true},
    {RUNNING_UPDATE_INSTALLATION, &CoreInterface::DrawRunningUpdateInstallationScreen, SlidesAt::OverScreen,
     LabelAt::Left, false},
    {RUNNING_UPDATE_RESTORE, &CoreInterface::DrawRunningUpdateRestoreScreen, SlidesAt::OverScreen,
     LabelAt::Left, true},
    {UPDATE_RESTORE_FINISHED, &CoreInterface::DrawUpdateRestoreFinishedScreen, SlidesAt::OverScreen,
     LabelAt::Left, false},
    {SHOW_FATAL_ERROR, &CoreInterface::DrawFatalError, SlidesAt::None, LabelAt::Right, true},
    {SETUP_ERROR, &CoreInterface::DrawSetupError, SlidesAt::UnderScreen, LabelAt::Right, true},
};

const StateFrame* FrameOf(WindowState state)
{
    const auto found = std::find_if(std::begin(Frames), std::end(Frames),
                                    [state](const StateFrame& frame) { return frame.State == state; });
    return found == std::end(Frames) ? nullptr : found;
}

// The borderless window that fills the application window, without padding,
// rounding, border or background of its own.
void BeginMainWindow()
{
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
}

void EndMainWindow()
{
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// The screen and its chrome, in the order the state's row gives.
void DrawStateFrame(CoreInterface& ui, const StateFrame& frame)
{
    if (frame.Slides == SlidesAt::UnderScreen)
        ui.DrawSlideshow();
    (ui.*frame.Screen)();
    if (frame.Slides == SlidesAt::OverScreen)
        ui.DrawSlideshow();
    if (frame.Label == LabelAt::Left)
        ui.DrawVersionLabel(false);
    if (frame.WindowButtons)
        ui.DrawWindowButtons();
    if (frame.Label == LabelAt::Right)
        ui.DrawVersionLabel(true);
}
} // namespace

bool CoreInterface::Render()
{
    if (Application::IsWindowless() || !CoreUI::GetInstance()->IsInitialized())
        return false;
    // The screen of a state not entered yet would draw with its layout: nothing this frame.
    if (NextState != CurrentState)
        return true;

    BeginMainWindow();
    Application::SetOpacity(Fade);
    UpdateFade();
    if (const StateFrame* frame = FrameOf(CurrentState))
        DrawStateFrame(*this, *frame);
    DrawBetaBadge();
    DragWindow();
    EndMainWindow();
    return true;
}
