#pragma once
// The error log's shared state, for the log's own units (the log file writer).

#include "System/CriticalSection.h"
#include "System/ErrorLog.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct ErrorLogState
{
    ErrorLogState() { lock.Init(); }

    CriticalSection lock;
    std::vector<std::string> errorMessages;
    std::vector<LogRecord> records;
    std::vector<std::string> userMessages;
};

// Built on first use and never destroyed: threads still running at exit and
// destructors of other globals may log after static destruction has begun.
ErrorLogState& GetErrorLogState();
