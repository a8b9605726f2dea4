// The main loop: window-less passes of the state machine, or windowed frames
// with events, the Dear ImGui frame, the screen and the buffer swap.
#include "CoreSystems/Window/Application.h"

#include "CoreSystems/UI/CoreUI.h"
#include "Platform/GlfwWindow.h"
#include "System/Timer.h"

#include <chrono>
#include <string>
#include <thread>

void Application::Run(const FrameCallbacks& frames)
{
    if (frames.Prepare)
        frames.Prepare();
    Timer::Start();
    Timer::Update();

    if (IsWindowless())
    {
        // No pause: the states that must wait sleep or wait on their task themselves.
        while (!IsCloseRequested())
        {
            Timer::Update();
            if (frames.Update && !frames.Update())
                break;
            CountFrame();
        }
        return;
    }

    void* window = GetWindowHandle();
    if (!window)
        return;
    const std::shared_ptr<CoreUI> ui = CoreUI::GetInstance();
    std::string appliedTitle = GetTitle();
    while (!Platform::WindowShouldClose(window) && !IsCloseRequested())
    {
        const auto frameStart = std::chrono::steady_clock::now();
        Platform::PollEvents();
        Timer::Update();
        if (frames.Update && !frames.Update())
            break;
        ui->NewFrame();
        if (frames.Render)
            frames.Render();
        // A frame equal to the one on screen is neither drawn nor swapped.
        if (ui->RenderIfChanged(Platform::TakeWindowDamage()))
            Platform::SwapBuffers(window);
        if (const std::string title = GetTitle(); title != appliedTitle)
        {
            Platform::SetWindowTitle(window, title);
            appliedTitle = title;
        }
        ShowAtFirstScreen();
        CountFrame();
        // Without a display that waits for its refresh the swap returns at
        // once; the cap keeps the loop from spinning a core.
        const auto frameEnd = frameStart + std::chrono::duration<double>(GetFrameCapSeconds());
        std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::steady_clock::duration>(frameEnd));
    }
}
