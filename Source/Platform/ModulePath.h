#pragma once
// The running executable's own path.

#include <string>

namespace Platform
{
// The executable's full path in its Windows (drive) form; empty on failure.
std::wstring GetModuleFileName();
} // namespace Platform
