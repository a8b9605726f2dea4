#pragma once
// The fixed start-up and shutdown order of every run, and the two callbacks
// through which the main loop reaches the window-state machine.

#include <string>

// Window mode 1, banner, CoreSystem and its option handling, the elevated
// restart, then the version, base-name and argument lines.
void Startup(const std::wstring& commandTail);
// Once, before the main loop's first pass.
void PrepareInterface();
// Every pass of the main loop; always true.
bool UpdateFrame();
// Every windowed frame.
void RenderFrame();
// After the main loop, or after a failed Application::Create.
void Shutdown();
// The process exit code of a run that reached its end: 0, or non-zero for a
// window-less run that logged an error.
int RunExitCode();
