/*
 * Builds the removal command from the running executable's path, its containing folder and the
 * current local time, then starts it hidden.
 */
#include "System/SelfDelete.h"

#include "Platform/LocalTime.h"
#include "System/HiddenCommand.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"

void ScheduleSelfDelete()
{
    const std::wstring executable = GetModulePath();
    const std::wstring folder = GetContainingFolder(executable);
    StartHiddenCommand(BuildSelfDeleteCommand(executable, folder, Platform::LocalTimeNow()));
}
