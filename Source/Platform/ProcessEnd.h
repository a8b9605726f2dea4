#pragma once
// Ends the process at once after flushing the standard streams: no static
// destructor runs, so threads still alive never see a torn-down singleton.

namespace Platform
{
[[noreturn]] void EndProcess(int exitCode);
} // namespace Platform
