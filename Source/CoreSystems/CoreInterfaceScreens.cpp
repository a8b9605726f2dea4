// One screen per state. Each draws its state's name for now, in the right
// half of the main screens.
#include "CoreSystems/CoreInterface.h"

#include "CoreSystems/Application.h"
#include "CoreSystems/CoreUI.h"
#include "CoreSystems/FontTables.h"

#include <imgui.h>

#include <cmath>

namespace
{
// Stands in for a screen's content: the state's name in white at the given left edge, one scaled
// layout margin from the top, fading with the screen's Alpha.
void DrawStateName(const CoreInterface& ui, float left)
{
    const std::string text = CoreInterface::GetWindowStateName(ui.GetCurrentState());
    // Alpha is expected between 0 and 1, since the product goes straight into the colour's top
    // byte: 0.5 gives 127.
    const ImU32 colour = IM_COL32(255, 255, 255, static_cast<int>(ui.Alpha * 255.0f));
    const float size = static_cast<float>(CoreInterface::TextSize(16));
    ImGui::GetWindowDrawList()->AddText(nullptr, size, ImVec2(left, static_cast<float>(ui.ScaleV(LayoutMargin))),
                                        colour, text.c_str());
}

// Left edge for text beside the slideshow, 10 pixels past the middle. The half is cut to a whole
// pixel as in DrawSlideshow: a width of 1281 gives 640, so text starts at 650.
float RightHalf() { return std::trunc(static_cast<float>(Application::GetWidth()) / 2.0f) + 10.0f; }
} // namespace

void CoreInterface::DrawSplash() { DrawStateName(*this, 10.0f); }
void CoreInterface::DrawRunningDownloadScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawEnterInstallationInfoScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawRunningInstallationScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawInstallationFinishedScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawEnterUninstallScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawRunningUninstallScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawUninstallFinishedScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawCompareScreen() { DrawStateName(*this, 10.0f); }
void CoreInterface::DrawRunningUpdateInstallationScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawRunningUpdateRestoreScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawUpdateRestoreFinishedScreen() { DrawStateName(*this, RightHalf()); }
void CoreInterface::DrawFatalError() { DrawStateName(*this, 10.0f); }
void CoreInterface::DrawSetupError() { DrawStateName(*this, RightHalf()); }

// Fills the left half with a plain blue, up to the same whole pixel RightHalf counts from. Nothing
// is drawn until CoreUI is initialised.
void CoreInterface::DrawSlideshow()
{
    if (!CoreUI::GetInstance()->IsInitialized())
        return;
    // Cut down to a step of 1/255, so the panel fades in the same steps as the text: 0.5 becomes
    // 127/255.
    const float opacity = std::trunc(Alpha * 255.0f) / 255.0f;
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(0.0f, 0.0f),
        ImVec2(std::trunc(static_cast<float>(Application::GetWidth()) / 2.0f), static_cast<float>(Application::GetHeight())),
        ImGui::GetColorU32(ImVec4(43.0f / 255.0f, 84.0f / 255.0f, 135.0f / 255.0f, opacity)));
}

void CoreInterface::DrawVersionLabel(bool) {}
void CoreInterface::DrawWindowButtons() {}
void CoreInterface::DrawBetaBadge() {}
