/*
 * Flushes stdio's output, then leaves through _exit, which skips atexit handlers too.
 */
#include "Platform/ProcessEnd.h"

#include <cstdio>
#include <unistd.h>

namespace Platform
{
void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    _exit(exitCode);
}
} // namespace Platform
