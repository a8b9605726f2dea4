// The layout model: the window size per group of states, design lengths in
// window pixels, text sizes, and the fade-in.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/MonitorLayout.h"
#include "System/EasingFunctions.h"
#include "System/Timer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each pair is {A, B}. On a monitor 1440 pixels high the groups come to 512x100, 550x390, 1200x640
// and 480x640. The B factors are cut slightly short (1440 * 0.44444 = 639.99), and the rounding up
// in ResizeWindow restores the whole number.
constexpr StateGroupLayout LoadingGroup{5.12f, 0.06944f};
constexpr StateGroupLayout ErrorGroup{1.41025f, 0.27083f};
constexpr StateGroupLayout MainGroup{1.875f, 0.44444f};
constexpr StateGroupLayout CompareGroup{0.75f, 0.44444f};

// The design measures a state's screen is laid out in.
struct DesignMeasures
{
    float Height;      // of ScaleV
    float Width;       // of ScaleH
    float WidthFactor; // of ScaleH and GetLayoutScale
    // The canvas pair is read by GetLayoutScale alone and may differ from Height and Width. While
    // loading in a window 100 high, ScaleV(45) gives 45 / 60 * 100 = 75, but the vertical margin
    // is 45 / 100 * 100 = 45.
    float CanvasWidth;
    float CanvasHeight;
};

DesignMeasures MeasuresOf(WindowState state)
{
    switch (state)
    {
    case LOADING_APP: return {60.0f, 340.0f, 5.12f, 512.0f, 100.0f};
    case SHOW_FATAL_ERROR: return {390.0f, 550.0f, 1.875f, 550.0f, 390.0f};
    case COMPARE_UPDATE: return {800.0f, 600.0f, 1.875f, 1200.0f, 640.0f};
    default: return {640.0f, 1200.0f, 1.875f, 1200.0f, 640.0f};
    }
}

// The width ScaleH and GetLayoutScale measure against.
float ScaledWidth(const DesignMeasures& measures)
{
    // The width is derived from the window's height and the state's factor, not read from the
    // window: a height of 480 at 1.875 gives 900.
    const float height = static_cast<float>(Application::GetHeight());
    return std::trunc(std::ceil(height * measures.WidthFactor));
}
} // namespace

StateGroupLayout GetStateGroupLayout(WindowState state)
{
    switch (state)
    {
    case LOADING_APP: return LoadingGroup;
    case SHOW_FATAL_ERROR: return ErrorGroup;
    case COMPARE_UPDATE: return CompareGroup;
    default: return MainGroup;
    }
}

void CoreInterface::SizeFor(WindowState state)
{
    const StateGroupLayout layout = GetStateGroupLayout(state);
    // The result is ignored on purpose of the fade: a window that cannot be sized in this pass
    // keeps its size and still fades in.
    ResizeWindow(layout.A, layout.B);
    UpdateFade();
}

bool CoreInterface::ResizeWindow(float a, float b)
{
    if (!Application::GetWindowHandle())
        return false;
    const auto [x, y] = Application::GetPosition();
    const std::vector<Platform::MonitorInfo> monitors = Platform::ListMonitors();
    const std::int32_t monitor = MonitorUnderWindow(monitors, x, y, Application::GetWidth(), Application::GetHeight());
    // No single monitor holds the window, so there is no height to scale from and the size stays
    // as it is.
    if (monitor < 0)
        return false;
    const float monitorHeight = static_cast<float>(monitors[static_cast<std::size_t>(monitor)].Current.Height);
    const std::int32_t height = static_cast<std::int32_t>(std::ceil(monitorHeight * b));
    // Width follows from the height already rounded up, which keeps the proportions: 1080 *
    // 0.44444 becomes 480, then 480 * 1.875 = 900.
    const std::int32_t width = static_cast<std::int32_t>(std::ceil(static_cast<float>(height) * a));
    return Application::SetSize(width, height);
}

void CoreInterface::UpdateFade()
{
    static const EasingCurve bounce = GetEasingFunction(EaseInBounce);
    // The curve is applied to the frame's own step, not to the fade reached so far, and the
    // results add up. A frame of 0.25 s or longer completes the fade in one pass.
    const double next = static_cast<double>(Fade) + bounce(static_cast<double>(Timer::DeltaSeconds) * 4.0);
    // The clamp lets Fade settle at exactly 1, the value StepLoadingApp waits for.
    Fade = static_cast<float>(std::clamp(next, 0.0, 1.0));
    Alpha = Fade;
}

std::int32_t CoreInterface::ScaleV(std::int32_t length) const
{
    const DesignMeasures measures = MeasuresOf(CurrentState);
    // The cast drops the fraction: in a main window 480 high, 45 / 640 * 480 = 33.75 becomes 33.
    // Measures come from CurrentState, so a pending change has no effect yet.
    return static_cast<std::int32_t>(static_cast<float>(length) / measures.Height *
                                     static_cast<float>(Application::GetHeight()));
}

std::int32_t CoreInterface::ScaleH(std::int32_t length) const
{
    const DesignMeasures measures = MeasuresOf(CurrentState);
    return static_cast<std::int32_t>(static_cast<float>(length) / measures.Width * ScaledWidth(measures));
}

ImVec2 CoreInterface::GetLayoutScale() const
{
    const DesignMeasures measures = MeasuresOf(CurrentState);
    const float margin = static_cast<float>(LayoutMargin);
    // Unlike ScaleV and ScaleH this keeps fractions: a main window 480 high gives (33.75, 33.75).
    return ImVec2(margin / measures.CanvasWidth * ScaledWidth(measures),
                  margin / measures.CanvasHeight * static_cast<float>(Application::GetHeight()));
}

std::int32_t CoreInterface::TextSize(float designSize)
{
    const float screenHeight = static_cast<float>(Application::GetScreenSize().second);
    // Scales with the screen, not the window, so a text size is the same in every state: 20 on a
    // screen 1080 high gives 15.
    return static_cast<std::int32_t>(screenHeight / 1440.0f * designSize);
}
