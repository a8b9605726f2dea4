#pragma once
// The one window-and-loop object. Only the members the program core calls
// are here so far; the window, the OpenGL context and the frame work come
// with the user interface.

#include <cstdint>
#include <string>

enum WindowMode : std::int32_t
{
    WINDOW_MODE_DECORATED = 0,
    WINDOW_MODE_UNDECORATED = 1,
    WINDOW_MODE_FULLSCREEN = 2,
    WINDOW_MODE_FULLSCREEN_DESKTOP = 3,
    WINDOW_MODE_NONE = 4,
};

class Application
{
public:
    static void SetWindowMode(WindowMode mode);
    static WindowMode GetWindowMode();
    // Nothing in window mode 4 or for an empty text; else "Halvor | " + text.
    static void SetTitle(const std::string& title);
    static std::string GetTitle();
    // The inherited standard streams serve as the console.
    static void OpenConsole();
    static bool IsConsoleOpen();
    static void RequestClose();
    static bool IsCloseRequested();
    // The owner of the file dialogs; null before the window exists and in window-less runs.
    static void* GetNativeWindow();
    static bool Create();
    static void Run();
};
