// The window: creation, title, console, size, position, centring, opacity.
// Every GLFW call goes through the layer's window system.
#include "CoreSystems/Window/Application.h"

#include "CoreSystems/Window/MonitorLayout.h"
#include "Platform/GlfwWindow.h"
#include "System/Console.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
struct ApplicationState
{
    std::atomic<bool> Created{false};
    // Raised by RequestClose and read by the main loop; nothing clears it, so a request to close
    // is final.
    std::atomic<bool> Quit{false};
    std::int32_t Width = 800;
    std::int32_t Height = 600;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;
    std::atomic<std::int32_t> Mode{WINDOW_MODE_FULLSCREEN};
    std::map<std::int32_t, std::vector<VideoMode>> VideoModes;
    std::mutex TitleLock;
    std::string Title = "Unnamed Application";
    void* Window = nullptr;
    std::atomic<std::uint64_t> Frames{0};
    std::atomic<bool> ConsoleOpen{false};
    // Seconds per windowed frame; Create replaces the default with one refresh of the primary
    // monitor.
    double FrameCap = 1.0 / 60.0;
    // Below 0 until a screen sets it.
    float Opacity = -1.0f;
    bool Shown = false;
};

ApplicationState& State()
{
    // Allocated on first use and not deleted, so threads and static destructors that still run at
    // exit find the state intact.
    static ApplicationState* state = new ApplicationState();
    return *state;
}

// Mode 4 or no window: the window operations have nothing to act on.
bool NoWindow() { return Application::IsWindowless() || !State().Window; }

// The screen under both stored corners, stored; the stored one when they differ.
std::pair<std::int32_t, std::int32_t> ScreenUnderWindow()
{
    ApplicationState& s = State();
    const std::vector<Platform::MonitorInfo> monitors = Platform::ListMonitors();
    const std::int32_t monitor = MonitorUnderWindow(monitors, s.X, s.Y, s.Width, s.Height);
    if (monitor >= 0)
    {
        s.ScreenWidth = monitors[static_cast<std::size_t>(monitor)].Current.Width;
        s.ScreenHeight = monitors[static_cast<std::size_t>(monitor)].Current.Height;
    }
    return {s.ScreenWidth, s.ScreenHeight};
}
} // namespace

void Application::SetWindowMode(WindowMode mode) { State().Mode = mode; }

WindowMode Application::GetWindowMode() { return static_cast<WindowMode>(State().Mode.load()); }

void Application::SetTitle(const std::string& title)
{
    if (IsWindowless() || title.empty())
        return;
    // The title is copied under the lock and given to the window after the lock is released, so no
    // reader waits on a window call.
    std::string applied;
    {
        std::lock_guard<std::mutex> guard(State().TitleLock);
        State().Title = "Halvor | " + title;
        applied = State().Title;
    }
    if (State().Window)
        Platform::SetWindowTitle(State().Window, applied);
}

std::string Application::GetTitle()
{
    std::lock_guard<std::mutex> guard(State().TitleLock);
    return State().Title;
}

void Application::OpenConsole() { State().ConsoleOpen = true; }

bool Application::IsConsoleOpen() { return State().ConsoleOpen; }

void Application::RequestClose() { State().Quit = true; }

bool Application::IsCloseRequested() { return State().Quit; }

void* Application::GetNativeWindow() { return NoWindow() ? nullptr : State().Window; }

void* Application::GetWindowHandle() { return NoWindow() ? nullptr : State().Window; }

bool Application::Create()
{
    ApplicationState& s = State();
    // Created is set only where Create succeeds, so a further call after success does nothing and
    // reports true again.
    if (s.Created)
        return true;
    Console::PrintInfo(" Application::Create() -> Engine starting...'");
    if (IsWindowless())
    {
        // Window stays null on this path, so NoWindow holds and the window operations turn into
        // no-ops.
        s.Created = true;
        return true;
    }
    if (!Platform::WindowSystemInit())
    {
        Console::PrintError(" Application::Create() -> GLFW: Init failed!");
        return false;
    }
    // GLFW can list monitors only after its init, so this must follow WindowSystemInit.
    const std::vector<Platform::MonitorInfo> monitors = Platform::ListMonitors();
    s.VideoModes = SixtyHertzModes(monitors);
    // A title stored before the window existed reaches it here, since SetTitle had no window to
    // give it to.
    s.Window = Platform::CreateAppWindow(GetWindowMode(), s.Width, s.Height, GetTitle());
    if (!s.Window)
    {
        Console::PrintError("Application::Create() -> GLFW: Window creation failed!");
        return false;
    }
    // The function pointers are looked up through the OpenGL context, so the window that brings it
    // has to exist first.
    if (!Platform::LoadGlFunctions())
    {
        Console::PrintError("Application::Create() -> GL3W: failed to init.");
        return false;
    }
    const auto primary = std::find_if(monitors.begin(), monitors.end(),
                                      [](const Platform::MonitorInfo& m) { return m.Primary; });
    // The current mode is read only if a primary monitor was found and reports one;
    // short-circuiting keeps the end iterator from being dereferenced.
    const bool primaryMode = primary != monitors.end() && primary->HasMode;
    const std::int32_t primaryWidth = primaryMode ? primary->Current.Width : 0;
    const std::int32_t primaryHeight = primaryMode ? primary->Current.Height : 0;
    // Half of the free space goes to each side: 800 x 600 on a 1920 x 1080 screen lands at (560,
    // 240).
    Platform::SetWindowPos(s.Window, (primaryWidth - s.Width) / 2, (primaryHeight - s.Height) / 2);
    s.ScreenWidth = primaryWidth;
    s.ScreenHeight = primaryHeight;
    // Swapping paces the loop only where the display waits for a refresh.
    const std::int32_t refresh = primaryMode ? primary->Current.RefreshRate : 0;
    // A refresh rate of 144 gives about 0.0069 seconds; 0 or less counts as 60, which also avoids
    // a division by zero.
    s.FrameCap = 1.0 / (refresh > 0 ? refresh : 60);
    s.Created = true;
    return true;
}

std::pair<std::int32_t, std::int32_t> Application::GetScreenSize()
{
    if (NoWindow())
        return {0, 0};
    return ScreenUnderWindow();
}

bool Application::SetSize(std::int32_t width, std::int32_t height)
{
    ApplicationState& s = State();
    // The request is compared before it is clamped. On a 1920 wide screen a width of 3000 is
    // stored as 1920, so asking for 3000 again does not count as the stored size and resizes once
    // more.
    if (NoWindow() || Platform::IsWindowIconified(s.Window) || (width == s.Width && height == s.Height))
        return false;
    const auto [screenWidth, screenHeight] = ScreenUnderWindow();
    width = std::min(width, screenWidth);
    height = std::min(height, screenHeight);
    Platform::SetWindowSize(s.Window, width, height);
    s.Width = width;
    s.Height = height;
    return true;
}

std::int32_t Application::GetWidth() { return State().Width; }

std::int32_t Application::GetHeight() { return State().Height; }

void Application::SetPosition(std::int32_t x, std::int32_t y)
{
    if (NoWindow())
        return;
    // ScreenUnderWindow works from these stored values, so they have to change together with the
    // real window.
    State().X = x;
    State().Y = y;
    Platform::SetWindowPos(State().Window, x, y);
}

std::pair<std::int32_t, std::int32_t> Application::GetPosition() { return {State().X, State().Y}; }

bool Application::CenterOnBestMonitor()
{
    if (NoWindow())
        return false;
    void* window = State().Window;
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    // Size and position come from the window system, because the stored position changes only
    // through SetPosition and does not follow a window dragged by the user.
    Platform::GetWindowSize(window, width, height);
    Platform::GetWindowPos(window, x, y);
    const std::vector<Platform::MonitorInfo> monitors = Platform::ListMonitors();
    if (monitors.empty())
        return false;
    // Without a result the window stays where it is and the caller gets false.
    const auto target = BestCentre(monitors, x, y, width, height);
    if (!target)
        return false;
    Platform::SetWindowPos(window, target->first, target->second);
    return true;
}

void Application::SetOpacity(float opacity)
{
    if (NoWindow())
        return;
    // Set every frame by the fade; the display server hears only of changes.
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    // The initial -1 lies outside the clamped range, so the first call gets through even for an
    // opacity of 0.
    if (clamped == State().Opacity)
        return;
    // The stored value is now 0 or more, which is what ShowAtFirstScreen waits for before it shows
    // the window.
    State().Opacity = clamped;
    Platform::SetWindowOpacity(State().Window, clamped);
}

void Application::Minimize()
{
    // Window is set before Create has finished, so a window alone does not yet mean that start-up
    // succeeded.
    if (NoWindow() || !State().Created)
        return;
    Platform::IconifyWindow(State().Window);
}

bool Application::IsFocused() { return !NoWindow() && Platform::IsWindowFocused(State().Window); }

std::map<std::int32_t, std::vector<VideoMode>> Application::GetVideoModes() { return State().VideoModes; }

std::uint64_t Application::GetFrameCount() { return State().Frames; }

double Application::GetFrameCapSeconds() { return State().FrameCap; }

void Application::CountFrame() { ++State().Frames; }

// The main loop calls this after each frame. It does nothing until SetOpacity has stored a value,
// and Shown then limits it to one ShowWindow call.
void Application::ShowAtFirstScreen()
{
    ApplicationState& s = State();
    if (s.Shown || NoWindow() || s.Opacity < 0.0f)
        return;
    Platform::ShowWindow(s.Window);
    s.Shown = true;
}
