#pragma once
// Starts one written install script, hidden, and waits for it.

#include "Platform/ScriptProcess.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using ScriptEnvironment = std::vector<std::pair<std::string, std::string>>;

// True when the file exists and the script it holds was started and ended
// within the time-out. What runs is the written script itself, never whatever
// lies at that path now; the values reach it only through the environment.
// Its exit code is not read; a script still running after the wait is left
// running.
bool StartExeAndWait(const std::wstring& file, const Platform::WrittenScript& script,
                     const ScriptEnvironment& environment, std::uint32_t timeoutMs);
