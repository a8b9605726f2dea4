#pragma once
// The one top-level window and the main loop. In window mode 4 no window
// exists: every window operation does nothing and gives its neutral result,
// and no GLFW, OpenGL or Dear ImGui call is ever made.
// UI thread only, but for the title (read by option handling) and the
// quit flag (raised from anywhere).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum WindowMode : std::int32_t
{
    WINDOW_MODE_DECORATED = 0,
    WINDOW_MODE_UNDECORATED = 1,
    WINDOW_MODE_FULLSCREEN = 2,
    WINDOW_MODE_FULLSCREEN_DESKTOP = 3,
    WINDOW_MODE_NONE = 4,
};

struct VideoMode
{
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t RefreshRate = 0;
};

// The work of a run's frames, handed in by the entry point so that the loop
// needs no header of it. Prepare runs once before the first pass; Update every
// pass (false ends the loop); Render every windowed frame.
struct FrameCallbacks
{
    std::function<void()> Prepare;
    std::function<bool()> Update;
    std::function<void()> Render;
};

class Application
{
public:
    static void SetWindowMode(WindowMode mode);
    static WindowMode GetWindowMode();
    static bool IsWindowless() { return GetWindowMode() == WINDOW_MODE_NONE; }

    // Nothing in window mode 4 or for an empty text; else "Halvor | " + text,
    // given to the window at once when it exists.
    static void SetTitle(const std::string& title);
    static std::string GetTitle();
    // The inherited standard streams serve as the console.
    static void OpenConsole();
    static bool IsConsoleOpen();

    static void RequestClose();
    static bool IsCloseRequested();

    // The owner of the file dialogs; null before the window exists and in window-less runs.
    static void* GetNativeWindow();
    // The GLFW window for the input and renderer glue; null without a window.
    static void* GetWindowHandle();

    // True in window mode 4 without any window; else GLFW, the window, the
    // OpenGL 3.3 core context and its functions. False (console line) when any fails.
    static bool Create();
    // The main loop; returns when the run ends.
    static void Run(const FrameCallbacks& frames);

    // (0, 0) in window mode 4 and without a window; else the screen under the window.
    static std::pair<std::int32_t, std::int32_t> GetScreenSize();
    // False in window mode 4, without a window, iconified or for the stored
    // size; else resizes, clamped to the screen under the window.
    static bool SetSize(std::int32_t width, std::int32_t height);
    static std::int32_t GetWidth();
    static std::int32_t GetHeight();
    // Stores the position and moves the window there.
    static void SetPosition(std::int32_t x, std::int32_t y);
    static std::pair<std::int32_t, std::int32_t> GetPosition();
    // Centres the window on the monitor it overlaps most, else on the primary one.
    static bool CenterOnBestMonitor();
    // Clamped to 0..1.
    static void SetOpacity(float opacity);
    static void Minimize();
    static bool IsFocused();

    // Monitor index -> its 60 Hz modes, as Create found them.
    static std::map<std::int32_t, std::vector<VideoMode>> GetVideoModes();
    // Passes of the main loop so far.
    static std::uint64_t GetFrameCount();
    // The shortest windowed frame: one refresh of the primary monitor, 60 Hz
    // when it names none. Swapping does not wait for the display everywhere.
    static double GetFrameCapSeconds();

private:
    static void CountFrame();
    // The window is created hidden and shown once a screen has set its size
    // and opacity, so no empty window shows before the first screen.
    static void ShowAtFirstScreen();
};
