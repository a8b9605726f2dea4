#pragma once
// The window system, over GLFW: the one window with its OpenGL context,
// monitors, window operations, events, the cursor shapes and the input
// callbacks. Window handles are opaque pointers. UI thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
struct MonitorMode
{
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t RefreshRate = 0;
    std::int32_t RedBits = 0;
    std::int32_t GreenBits = 0;
    std::int32_t BlueBits = 0;
};

struct MonitorInfo
{
    bool Primary = false;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    // The current video mode; HasMode is false when the monitor names none.
    bool HasMode = false;
    MonitorMode Current;
    std::vector<MonitorMode> Modes;
};

// The input callbacks the window delivers during PollEvents.
struct WindowInput
{
    void (*MouseButton)(void* window, int button, int action, int modifiers) = nullptr;
    void (*Scroll)(void* window, double x, double y) = nullptr;
    void (*CursorPos)(void* window, double x, double y) = nullptr;
    void (*Key)(void* window, int key, int scancode, int action, int modifiers) = nullptr;
    void (*Char)(void* window, unsigned int codepoint) = nullptr;
};

// Installs the error callback ("Error %d: %s\n" on standard error) and starts GLFW.
bool WindowSystemInit();
// Monitors in GLFW's order; empty before WindowSystemInit or without any.
std::vector<MonitorInfo> ListMonitors();
// A hidden window with an OpenGL 3.3 core context (transparent framebuffer
// asked for), made current, swap interval 1; ShowWindow maps it. Mode 1 undecorated, 2
// full screen at the given size with the primary's colour bits and refresh,
// 3 full screen at the primary's size, else decorated. Null on failure.
void* CreateAppWindow(std::int32_t mode, std::int32_t width, std::int32_t height, const std::string& title);
// The OpenGL functions are there: a current context of version 3 or later.
bool LoadGlFunctions();

void SetWindowTitle(void* window, const std::string& title);
void SetWindowSize(void* window, std::int32_t width, std::int32_t height);
void GetWindowSize(void* window, std::int32_t& width, std::int32_t& height);
void GetFramebufferSize(void* window, std::int32_t& width, std::int32_t& height);
void SetWindowPos(void* window, std::int32_t x, std::int32_t y);
void GetWindowPos(void* window, std::int32_t& x, std::int32_t& y);
void ShowWindow(void* window);
// True once after the window system asked for the window's pixels again
// (shown, exposed, resized) or before any frame; false otherwise.
bool TakeWindowDamage();
void SetWindowOpacity(void* window, float opacity);
void IconifyWindow(void* window);
bool IsWindowIconified(void* window);
bool IsWindowFocused(void* window);
bool WindowShouldClose(void* window);
void PollEvents();
void SwapBuffers(void* window);
// Seconds of GLFW's timer.
double WindowTime();
// The cursor in screen pixels; false when it cannot be read.
bool GetCursorScreenPos(void* window, double& x, double& y);
bool IsMouseButtonDown(void* window, int button);
void SetInputCallbacks(void* window, const WindowInput& input);
// Cursor shapes: 0 arrow, 1 I-beam, 2 vertical resize, 3 horizontal resize, 4 hand.
void SetCursorShape(void* window, std::int32_t shape);
} // namespace Platform
