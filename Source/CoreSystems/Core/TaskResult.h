#pragma once
// The answer of a poll of the background task: 0 ended (empty message),
// 1 running or 2 deferred ("timeout, not ready."), -1 no task or a failed poll.

#include <cstdint>
#include <string>

struct TaskResult
{
    std::string Message;
    std::int32_t Code = -1;
};
