/*
 * Polls, waits on and holds a detached task through its record. Status and wait look at the future
 * without taking its result, so the owner can still fetch that afterwards; suspend and resume use
 * just the thread handle.
 */
#include "System/BackgroundTask.h"

#include <chrono>

int TaskStatus(const BackgroundTask& task)
{
    if (!task.Result.valid())
        return -1;
    // A wait of zero seconds is a poll.
    switch (task.Result.wait_for(std::chrono::seconds(0)))
    {
    case std::future_status::ready:
        return 0;
    case std::future_status::timeout:
        return 1;
    case std::future_status::deferred:
        return 2;
    }
    return 1;
}

bool WaitForTaskEnd(const BackgroundTask& task, double seconds)
{
    if (!task.Result.valid())
        return false;
    return task.Result.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

void SuspendTaskThread(const BackgroundTask& task)
{
    if (task.ThreadHandle)
        task.ThreadHandle->Suspend();
}

void ResumeTaskThread(const BackgroundTask& task)
{
    if (task.ThreadHandle)
        task.ThreadHandle->Resume();
}
