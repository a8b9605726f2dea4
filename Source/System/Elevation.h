#pragma once
// Administrator rights of the running process and its restart through the elevation prompt.

#include <string>

// True when the process runs with administrator rights.
bool IsAdmin();
// Starts the running executable again elevated with these arguments (a command tail in Windows
// quoting) and ends this process with exit code 1; returns only when the restart did not happen.
void ElevateSelf(const std::wstring& arguments);
