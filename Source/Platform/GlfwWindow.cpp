// The window system over GLFW. The only unit that calls GLFW.
#include "Platform/GlfwWindow.h"

#define GLFW_INCLUDE_NONE
// Makes glcorearb.h declare prototypes, so glGetIntegerv below links straight to the OpenGL
// library; GLFW_INCLUDE_NONE above keeps GLFW's header from pulling in a GL header of its own.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>

#include <cstdio>



namespace Platform
{
namespace
{
GLFWwindow* W(void* window) { return static_cast<GLFWwindow*>(window); }

// The callbacks handed to GLFW are lambdas without captures, so they reach the program's function
// pointers through this one copy.
WindowInput Input;

MonitorMode ToMode(const GLFWvidmode& mode)
{
    return MonitorMode{mode.width, mode.height, mode.refreshRate, mode.redBits, mode.greenBits, mode.blueBits};
}

// Indexed by shape number 0 to 4 and filled by SetCursorShape when a shape is first asked for.
GLFWcursor* Cursors[5] = {};
GLFWcursor* CurrentCursor = nullptr;

// Raised when the window system asks for the window's pixels again (mapped,
// uncovered, resized); taken by the frame loop.
bool Damaged = true;
} // namespace

bool WindowSystemInit()
{
    // Set before glfwInit, which GLFW permits, so that a failure of the initialisation itself is
    // printed too.
    glfwSetErrorCallback([](int code, const char* description) {
        std::fprintf(stderr, "Error %d: %s\n", code, description ? description : "");
    });
    return glfwInit() == GLFW_TRUE;
}

namespace
{
// Monitor queries are round trips to the display server and the layout asks
// for them every frame: the list is kept until the monitors change, and read
// again at most once a second otherwise (a changed video mode sends no event).
struct MonitorCache
{
    bool valid = false;
    double readAt = 0.0;
    std::vector<MonitorInfo> monitors;
};
MonitorCache Monitors;

std::vector<MonitorInfo> QueryMonitors();
} // namespace

std::vector<MonitorInfo> ListMonitors()
{
    const double now = glfwGetTime();
    // With a list read at 10.0, a call at 10.8 returns the kept one and a call at 11.2 queries
    // again. A time before readAt means the timer was set back, and then the age says nothing.
    if (!Monitors.valid || now - Monitors.readAt > 1.0 || now < Monitors.readAt)
    {
        Monitors.monitors = QueryMonitors();
        Monitors.readAt = now;
        Monitors.valid = true;
        // The event marks the list stale and leaves the query to the next ListMonitors. Setting
        // the same callback again at each refresh changes nothing.
        glfwSetMonitorCallback([](GLFWmonitor*, int) { Monitors.valid = false; });
    }
    // Returned as a copy, so a later refresh does not touch a list the caller still holds.
    return Monitors.monitors;
}

namespace
{
std::vector<MonitorInfo> QueryMonitors()
{
    std::vector<MonitorInfo> result;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    // GLFW gives a null array when there is no monitor or the call fails; the pointer test turns
    // that into an empty list.
    for (int i = 0; monitors && i < count; ++i)
    {
        MonitorInfo info;
        info.Primary = monitors[i] == primary;
        glfwGetMonitorPos(monitors[i], &info.X, &info.Y);
        // Without a current mode HasMode stays false and Current keeps its zeros.
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]))
        {
            info.HasMode = true;
            info.Current = ToMode(*mode);
        }
        int modeCount = 0;
        const GLFWvidmode* modes = glfwGetVideoModes(monitors[i], &modeCount);
        for (int m = 0; modes && m < modeCount; ++m)
            info.Modes.push_back(ToMode(modes[m]));
        result.push_back(info);
    }
    return result;
}
} // namespace

void* CreateAppWindow(std::int32_t mode, std::int32_t width, std::int32_t height, const std::string& title)
{
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The last value given to a hint wins, so these two replace the 3.0 asked for above. The core
    // profile hint below needs it: GLFW accepts a profile from version 3.2 on.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);

    // Without a primary monitor both pointers are null. Mode 2 then passes a null monitor and gets
    // an ordinary window, while mode 3 asks for a size of 0 by 0, which GLFW refuses, so the
    // result is null.
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    const GLFWvidmode* primaryMode = primary ? glfwGetVideoMode(primary) : nullptr;
    GLFWwindow* window = nullptr;
    switch (mode)
    {
    case 1:
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        break;
    case 2:
        // With the desktop's own colour bits and refresh rate, the switch to full screen changes
        // no more than the size given by the caller requires.
        if (primaryMode)
        {
            glfwWindowHint(GLFW_RED_BITS, primaryMode->redBits);
            glfwWindowHint(GLFW_GREEN_BITS, primaryMode->greenBits);
            glfwWindowHint(GLFW_BLUE_BITS, primaryMode->blueBits);
            glfwWindowHint(GLFW_REFRESH_RATE, primaryMode->refreshRate);
        }
        window = glfwCreateWindow(width, height, title.c_str(), primary, nullptr);
        break;
    case 3:
        window = glfwCreateWindow(primaryMode ? primaryMode->width : 0, primaryMode ? primaryMode->height : 0,
                                  title.c_str(), primary, nullptr);
        break;
    default:
        window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        break;
    }
    if (!window)
        return nullptr;
    glfwMakeContextCurrent(window);
    // Hints stay set in GLFW until they are reset; without this the next window created would
    // inherit those of this one.
    glfwDefaultWindowHints();
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { Damaged = true; });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { Damaged = true; });
    // Acts on the current context, so it has to come after glfwMakeContextCurrent.
    glfwSwapInterval(1);
    return window;
}

bool LoadGlFunctions()
{
    // The OpenGL library exports the core profile itself; what must hold is a
    // current context new enough for it.
    if (!glfwGetCurrentContext())
        return false;
    // A context older than 3.0 does not know GL_MAJOR_VERSION and leaves the variable alone, so
    // the zero makes the test below fail as it should.
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    return major >= 3;
}

void SetWindowTitle(void* window, const std::string& title) { glfwSetWindowTitle(W(window), title.c_str()); }
void SetWindowSize(void* window, std::int32_t width, std::int32_t height) { glfwSetWindowSize(W(window), width, height); }
void GetWindowSize(void* window, std::int32_t& width, std::int32_t& height) { glfwGetWindowSize(W(window), &width, &height); }
void GetFramebufferSize(void* window, std::int32_t& width, std::int32_t& height)
{
    glfwGetFramebufferSize(W(window), &width, &height);
}
void SetWindowPos(void* window, std::int32_t x, std::int32_t y) { glfwSetWindowPos(W(window), x, y); }
void GetWindowPos(void* window, std::int32_t& x, std::int32_t& y) { glfwGetWindowPos(W(window), &x, &y); }
void ShowWindow(void* window)
{
    glfwShowWindow(W(window));
    // Raised here as well, so the first frame after showing is drawn even if no refresh event
    // arrives.
    Damaged = true;
}
bool TakeWindowDamage()
{
    // Reading clears the flag, so several requests between two calls yield a single true. A plain
    // bool is enough because the callbacks run on the same UI thread.
    const bool damaged = Damaged;
    Damaged = false;
    return damaged;
}
void SetWindowOpacity(void* window, float opacity) { glfwSetWindowOpacity(W(window), opacity); }
void IconifyWindow(void* window) { glfwIconifyWindow(W(window)); }
bool IsWindowIconified(void* window) { return glfwGetWindowAttrib(W(window), GLFW_ICONIFIED) != 0; }
bool IsWindowFocused(void* window) { return glfwGetWindowAttrib(W(window), GLFW_FOCUSED) != 0; }
bool WindowShouldClose(void* window) { return glfwWindowShouldClose(W(window)) != 0; }
void PollEvents() { glfwPollEvents(); }
void SwapBuffers(void* window) { glfwSwapBuffers(W(window)); }
double WindowTime() { return glfwGetTime(); }

bool GetCursorScreenPos(void* window, double& x, double& y)
{
    if (!window)
        return false;
    double cx = 0, cy = 0;
    int wx = 0, wy = 0;
    // GLFW reports the cursor relative to the window's content area and the window position as
    // that area's corner, so the sum is in screen coordinates: (12.5, 8) in a window at (100, 50)
    // gives (112.5, 58).
    glfwGetCursorPos(W(window), &cx, &cy);
    glfwGetWindowPos(W(window), &wx, &wy);
    x = cx + wx;
    y = cy + wy;
    return true;
}

bool IsMouseButtonDown(void* window, int button) { return glfwGetMouseButton(W(window), button) == GLFW_PRESS; }

void SetInputCallbacks(void* window, const WindowInput& input)
{
    // Copied, so the caller's struct need not outlive the call. A later call replaces the pointers
    // for whichever window delivers events, and an event whose pointer is null is dropped.
    Input = input;
    GLFWwindow* w = W(window);
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        if (Input.MouseButton)
            Input.MouseButton(win, button, action, mods);
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double x, double y) {
        if (Input.Scroll)
            Input.Scroll(win, x, y);
    });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        if (Input.CursorPos)
            Input.CursorPos(win, x, y);
    });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int scancode, int action, int mods) {
        if (Input.Key)
            Input.Key(win, key, scancode, action, mods);
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int codepoint) {
        if (Input.Char)
            Input.Char(win, codepoint);
    });
}

void SetCursorShape(void* window, std::int32_t shape)
{
    static const int Shapes[5] = {GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR, GLFW_VRESIZE_CURSOR, GLFW_HRESIZE_CURSOR,
                                  GLFW_HAND_CURSOR};
    // An unknown shape, 7 for example, becomes the arrow and so never indexes past the tables.
    if (shape < 0 || shape > 4)
        shape = 0;
    // Created once and kept. After a failed creation the entry stays null, and the next call for
    // that shape tries again.
    if (!Cursors[shape])
        Cursors[shape] = glfwCreateStandardCursor(Shapes[shape]);
    // Set every frame by the interface; the display server hears only of changes.
    if (Cursors[shape] == CurrentCursor)
        return;
    CurrentCursor = Cursors[shape];
    glfwSetCursor(W(window), Cursors[shape]);
}
} // namespace Platform
