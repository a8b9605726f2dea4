/*
 * Holds the process-wide window settings and flags in one shared state object and drives the main
 * loop over them. The setters and getters only touch that state, so a mode has to be chosen before
 * Create reads it. Create first succeeds only in WINDOW_MODE_NONE, and SetTitle ignores its text
 * in that mode. Run tests the quit flag before each pass, then updates and, unless the mode is
 * NONE, renders.
 */
#include "CoreSystems/Application.h"

#include "System/Console.h"
#include "System/Timer.h"
#include "main/Startup.h"

#include <atomic>
#include <mutex>

namespace
{
struct ApplicationState
{
    std::mutex TitleLock;
    std::string Title = "Unnamed Application";
    std::int32_t Width = 800;
    std::int32_t Height = 600;
    std::atomic<std::int32_t> Mode{WINDOW_MODE_FULLSCREEN};
    std::atomic<bool> Created{false};
    std::atomic<bool> Quit{false};
    std::atomic<bool> ConsoleOpen{false};
};

ApplicationState& State()
{
    // Built on first use and never deleted, so code that runs while static objects are being
    // destroyed can still reach it.
    static ApplicationState* state = new ApplicationState();
    return *state;
}
} // namespace

void Application::SetWindowMode(WindowMode mode) { State().Mode = mode; }

WindowMode Application::GetWindowMode() { return static_cast<WindowMode>(State().Mode.load()); }

void Application::SetTitle(const std::string& title)
{
    if (GetWindowMode() == WINDOW_MODE_NONE || title.empty())
        return;
    std::lock_guard<std::mutex> guard(State().TitleLock);
    State().Title = "Halvor | " + title;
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

void* Application::GetNativeWindow() { return nullptr; }

bool Application::Create()
{
    if (State().Created)
        return true;
    if (GetWindowMode() == WINDOW_MODE_NONE)
    {
        State().Created = true;
        return true;
    }
    // The console printer only: a missing window is no error of the run's work.
    Console::PrintError("Application::Create() -> this build has no window yet.");
    return false;
}

void Application::Run()
{
    PrepareInterface();
    Timer::Start();
    Timer::Update();
    while (!IsCloseRequested())
    {
        Timer::Update();
        // A close request raised inside UpdateFrame ends the loop only at the next test, while a
        // false result skips the rendering too.
        if (!UpdateFrame())
            break;
        if (GetWindowMode() != WINDOW_MODE_NONE)
            RenderFrame();
    }
}
