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
// After the main loop, or after a failed Application::Create (logged as the
// run's failure).
void Shutdown(bool windowOpened);
// The process exit code of a run: 2 when the window could not be opened (so
// nothing was done); else 0 for windowed runs; for window-less ones 0 when they
// reached their finished state and 2 when they ended in an error state, their
// task or download failed, or the run was refused at start (an option error).
int RunExitCode(bool windowOpened);
