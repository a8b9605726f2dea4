#pragma once
// The process's own argument vector, kept from the entry point: restarts reuse
// it as it stands, and the program's command tail is built from it.

#include <string>
#include <vector>

namespace Platform
{
// Stores argv (UTF-8) once, at the very start of the process.
void SetProcessArguments(int argc, const char* const* argv);
// Every argument, the program path first.
std::vector<std::string> GetProcessArguments();
} // namespace Platform
