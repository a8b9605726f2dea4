#pragma once
// Processes by executable name and by id.

#include <cstdint>
#include <string>

// Id of the first running process (in ascending id order) whose executable is named exactly
// `name` (case-sensitive); 0 when none, -1 when the process list cannot be read.
std::int64_t FindProcessId(const std::wstring& name);
bool IsProcessRunning(const std::wstring& name);
// Full path of the process's executable (fewer than 260 characters); empty when it cannot be had.
std::wstring GetProcessPath(std::uint32_t processId);
// True while the process exists and has not ended.
bool IsProcessAlive(std::uint32_t processId);
