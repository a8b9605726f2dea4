// The chrome the screens share: the splash, the slideshow panel, the version
// label, the exit and minimise buttons, and dragging the borderless window.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreUI.h"
#include "CoreSystems/UI/FontTables.h"
#include "CoreSystems/Screens/ScreenFigures.h"
#include "Platform/GlfwWindow.h"
#include "System/EasingFunctions.h"
#include "System/FileVersions.h"
#include "System/SpecialFolders.h"
#include "System/Texture.h"
#include "System/Timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The cross-fade of the slideshow, process-wide.
float SlideT = 0.0f;
// 1 moves SlideT up towards SlideSecond, -1 moves it down towards SlideFirst. Starting at -1 with
// SlideT at 0 holds the first picture still until the first countdown runs out.
std::int32_t SlideDirection = -1;
// Both are indices into Slideshow. Opacity follows SlideT, so at 0 just SlideFirst shows and at 1
// just SlideSecond.
std::int32_t SlideFirst = 0;
std::int32_t SlideSecond = 1;

constexpr std::int32_t SplashWidth = 512;
constexpr std::int32_t SplashHeight = 100;

// The splash picture: a band in the program's blue on a dark ground, drawn
// once into pixels here rather than carried as a file.
std::shared_ptr<Texture> SplashTexture()
{
    // The static initialiser runs on the first call only; later calls hand out the same texture,
    // or the same empty pointer if creating it failed.
    static std::shared_ptr<Texture> texture = [] {
        // Four bytes a pixel, rows from the top without padding: 512 * 100 * 4 = 204800 bytes.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(SplashWidth) * SplashHeight * 4);
        for (std::int32_t y = 0; y < SplashHeight; ++y)
        {
            for (std::int32_t x = 0; x < SplashWidth; ++x)
            {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * SplashWidth + x) * 4];
                // Rows 40 to 59 and columns 96 to 415 form a white band of 320 by 20 pixels,
                // centred in the picture.
                const bool band = y >= 40 && y < 60 && x >= 96 && x < 416;
                // The blue ground darkens downwards: the factor is 1.0 in row 0 and about 0.70 in
                // row 99, taking the blue channel from 135 to 94. The cast to float comes before
                // the division, which would give 0 for every row in integers.
                const float shade = 1.0f - static_cast<float>(y) / SplashHeight * 0.3f;
                p[0] = band ? 255 : static_cast<std::uint8_t>(43 * shade);
                p[1] = band ? 255 : static_cast<std::uint8_t>(84 * shade);
                p[2] = band ? 255 : static_cast<std::uint8_t>(135 * shade);
                p[3] = 255;
            }
        }
        return TextureCache::CreateFromPixels(L"splashLogo", pixels.data(), SplashWidth, SplashHeight);
    }();
    return texture;
}

std::string VersionText()
{
    const VersionNumber v = GetFileVersion(GetModulePath());
    return "version " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build) + "." +
           std::to_string(v.Revision);
}
} // namespace

void CoreInterface::DrawSplash()
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    const std::shared_ptr<Texture> texture = SplashTexture();
    if (!list || !texture)
        return;
    list->Flags = ImDrawListFlags_AntiAliasedLinesUseTex;
    list->AddImage(TextureIdReference(texture->Id), ImVec2(0, 0),
                   ImVec2(static_cast<float>(Application::GetWidth()), static_cast<float>(Application::GetHeight())),
                   ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

// Paints the left half of the window, then the cross-fade over it. SlideT runs back and forth
// between 0 and 1 instead of restarting, so the picture in view keeps its slot while the other
// slot takes the next one.
void CoreInterface::DrawSlideshow()
{
    if (!CoreUI::GetInstance()->IsInitialized())
        return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    // Drawn before the picture checks, so the panel keeps its ground even with fewer than two
    // pictures to fade between.
    list->AddRectFilled(ImVec2(0, 0), ImVec2(std::trunc(width / 2.0f), height),
                        ColourU32(Rgb(43, 84, 135), OpacityShare(Alpha, 1.0f)));
    const std::int32_t count = static_cast<std::int32_t>(Slideshow.size());
    if (Textures.size() < 2 || count < 2)
        return;

    const float delta = Timer::DeltaSeconds;
    // A full fade takes one second of frame time; the clamps then hold SlideT at its end until the
    // direction turns.
    SlideT = SlideDirection == 1 ? std::min(SlideT + delta, 1.0f) : std::max(SlideT - delta, 0.0f);
    SlideCountdown -= delta;
    // With three pictures the turns go: 0 to 1 with direction 1 (first 0, second 1), 1 to 2 with
    // direction -1 (first 2, second 1), 2 to 0 with direction 1 (first 2, second 0). In each case
    // the outgoing picture sits in the slot that SlideT currently favours. Filling the slots the
    // other way round would make the picture jump.
    if (SlideCountdown < 0.0f)
    {
        SlideCountdown = SlidePeriod;
        // Wraps to 0 after the last picture.
        const std::int32_t next = SlideshowIndex + 1 < count ? SlideshowIndex + 1 : 0;
        SlideshowNextIndex = next;
        SlideDirection = SlideDirection == 1 ? -1 : 1;
        if (SlideDirection == 1)
        {
            SlideFirst = SlideshowIndex;
            SlideSecond = next;
        }
        else
        {
            SlideFirst = next;
            SlideSecond = SlideshowIndex;
        }
        // Moved on last, because the slots above still need the outgoing index.
        SlideshowIndex = next;
    }
    // Looked up once for the run; without a curve the fade is linear.
    static const EasingCurve ease = GetEasingFunction(EaseInOutSine);
    const float u = static_cast<float>(ease ? ease(SlideT) : SlideT);
    const ImVec2 min(static_cast<float>(ScaleH(45)), static_cast<float>(ScaleV(45)));
    const ImVec2 max(std::trunc(width / 2.0f), height - ScaleV(45));
    // An index out of range or an empty slot draws nothing, so one absent picture leaves the
    // panel's ground showing through.
    auto draw = [&](std::int32_t index, float opacity) {
        if (index < 0 || index >= count || !Slideshow[static_cast<std::size_t>(index)])
            return;
        list->AddImage(TextureIdReference(Slideshow[static_cast<std::size_t>(index)]->Id), min, max, ImVec2(0, 0),
                       ImVec2(1, 1), ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, opacity)));
    };
    draw(SlideFirst, 1.0f - u);
    draw(SlideSecond, u);
}

// Sits in the bottom margin. With a window of 800 by 600, margins of 40 and a text of 100 by 12,
// the right-aligned label starts at (680, 568), its far corner half a margin from both edges. The
// other starts at (40, 574), centred on the line half a margin above the bottom.
void CoreInterface::DrawVersionLabel(bool rightAligned)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    // Kept for the run, so the module's version is not read again on every frame.
    static const std::string text = VersionText();
    const float size = static_cast<float>(TextSize(12));
    const ImVec2 extent = CalcTextSizeForFont(GetFontForSize(TextSize(12)), text);
    const ImVec2 margin = GetLayoutScale();
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    const ImVec2 at = rightAligned
                          ? ImVec2(width - (margin.x * 0.5f + extent.x), height - margin.y * 0.5f - extent.y)
                          : ImVec2(margin.x, height - margin.y * 0.5f - extent.y * 0.5f);
    list->AddText(nullptr, size, at, ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, OpacityShare(Alpha, 0.2f))),
                  text.c_str(), text.c_str() + text.size(), static_cast<float>(ScaleH(370)));
}

// Both buttons are placed from the window's right edge. The minimise button starts 32 scaled
// pixels left of the exit glyph, so a change to the exit glyph's width moves both.
void CoreInterface::DrawWindowButtons()
{
    if (!CoreUI::GetInstance()->IsInitialized())
        return;
    const char* const exitGlyph = "\xEF\x80\x8D";     // U+F00D
    const char* const minimiseGlyph = "\xEF\x8B\x91"; // U+F2D1
    ImFont* exitFont = GetFontForSize(TextSize(18));
    ImFont* minimiseFont = GetFontForSize(TextSize(14));
    const ImVec2 margin = GetLayoutScale();
    const float width = ImGui::GetWindowWidth();
    const float exitWidth = CalcTextSizeForFont(exitFont, exitGlyph).x;
    if (DrawTextButton("EXIT_BUTTON", ImVec2(width - exitWidth - margin.x * 0.5f, static_cast<float>(ScaleV(10))),
                       exitGlyph, exitFont ? exitFont->FontSize : static_cast<float>(TextSize(18))))
        Application::RequestClose();
    if (DrawTextButton("MINIMIZE_BUTTON",
                       ImVec2(width - exitWidth - ScaleH(32) - margin.x * 0.5f, static_cast<float>(ScaleV(7))),
                       minimiseGlyph, minimiseFont ? minimiseFont->FontSize : static_cast<float>(TextSize(14))))
        Application::Minimize();
}

// Works in two steps over many frames: a press arms the drag and notes where in the window it
// landed, then each frame with the button held puts the window back under the cursor at that same
// spot.
void CoreInterface::DragWindow()
{
    if (CurrentState == LOADING_APP)
    {
        Moving = false;
        DragArmed = false;
        return;
    }
    // A press on a text button must not arm the drag, or clicking exit or minimise could move the
    // window.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && Application::IsFocused() && !TextButtonHovered)
    {
        // In the compare tool just the top 75 pixels take a drag, which leaves presses on the
        // folder rows and the list to those controls. GetRunMode may be unset, so it is tested
        // before the call.
        const bool compareTool = Core.GetRunMode && Core.GetRunMode() == UPDATE_COMPARE_TOOL;
        const ImVec2 windowPos = ImGui::GetWindowPos();
        if (compareTool && !ImGui::IsMouseHoveringRect(windowPos, ImVec2(windowPos.x + ImGui::GetWindowWidth(),
                                                                         windowPos.y + 75.0f),
                                                       true))
        {
            Moving = false;
            DragArmed = false;
            return;
        }
        const ImVec2 mouse = ImGui::GetMousePos();
        // A press at (120, 30) inside the window is kept as the offset; with the cursor later at
        // (500, 300) on the screen, the window goes to (380, 270).
        DragOffset = ImVec2(mouse.x - windowPos.x, mouse.y - windowPos.y);
        DragArmed = true;
    }
    // The drag stays armed until no mouse button is down.
    if (!ImGui::IsAnyMouseDown())
        DragArmed = false;
    // Passing over a text button pauses the move without disarming it, so it goes on once the
    // cursor has left the button.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && DragArmed && !TextButtonHovered)
    {
        double x = 0.0, y = 0.0;
        // When the cursor cannot be read the window stays put and Moving keeps its last value.
        if (Platform::GetCursorScreenPos(Application::GetWindowHandle(), x, y))
        {
            Application::SetPosition(static_cast<std::int32_t>(x - DragOffset.x),
                                     static_cast<std::int32_t>(y - DragOffset.y));
            Moving = true;
        }
    }
    else
    {
        Moving = false;
    }
}
