#pragma once
// The one-shot task that removes the uninstaller after the program has ended:
// it deletes the executable and then its folder, when that is empty.

#include <ctime>
#include <string>

// The task scheduler's command line for a start one minute after `now` (local
// time). The start date is given too, so a task made just before midnight runs.
std::wstring BuildSelfDeleteCommand(const std::wstring& executable, const std::wstring& folder, const std::tm& now);

// Schedules the task for the running executable and its folder; nothing is logged.
void ScheduleSelfDelete();
