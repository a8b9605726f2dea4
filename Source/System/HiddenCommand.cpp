/*
 * Echoes and flushes the command line before the start is attempted.
 */
#include "System/HiddenCommand.h"

#include "Platform/HiddenCommand.h"
#include "System/TextConversions.h"

#include <cstdio>

void StartHiddenCommand(const std::wstring& commandLine)
{
    std::printf("%s\n", ToNarrow(commandLine).c_str());
    std::fflush(stdout);
    Platform::StartHiddenCommand(commandLine);
}
