#pragma once
// Starting a command line without a window and without waiting for it.

#include <string>

// Echoes the command line to standard output, then starts it; a failure to start is not reported.
void StartHiddenCommand(const std::wstring& commandLine);
