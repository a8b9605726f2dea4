#pragma once
// Long work off the UI thread: a body returning true or false runs once on a new detached thread;
// the owner keeps the future of its result and a handle that can only hold and release the task.

#include "Platform/ThreadHold.h"

#include <future>
#include <memory>
#include <thread>
#include <utility>

struct BackgroundTask
{
    std::future<bool> Result;
    // Suspend/resume only: it cannot end the thread or wait for it.
    std::shared_ptr<Platform::ThreadHold> ThreadHandle;

    BackgroundTask() = default;
    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&&) noexcept = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // A safe point of the running task (file loops, extraction callbacks): waits here while the
    // task is suspended. Call it holding no lock another thread may need. No effect elsewhere.
    static void HoldPoint() { Platform::HoldPoint(); }
};

// Starts the body on a new detached thread. Raises std::system_error when no thread can be made.
template <typename Body>
BackgroundTask RunDetachedTask(Body body)
{
    std::packaged_task<bool()> task(std::move(body));
    BackgroundTask record;
    record.Result = task.get_future();
    auto hold = std::make_shared<Platform::ThreadHold>();
    std::thread thread([task = std::move(task), hold]() mutable {
        Platform::SetCurrentThreadHold(hold);
        task();
        Platform::SetCurrentThreadHold(nullptr);
    });
    record.ThreadHandle = std::move(hold);
    thread.detach();
    return record;
}

// -1 no task, 0 ended, 1 still running, 2 deferred.
int TaskStatus(const BackgroundTask& task);

// Blocks until the task has ended or the seconds have passed; at once without a task or
// for a deferred one. True when the task has ended.
bool WaitForTaskEnd(const BackgroundTask& task, double seconds);

// The system's suspend and resume of a task thread; no effect without a handle. Suspending holds
// the task at its next hold point; each suspend needs its resume.
void SuspendTaskThread(const BackgroundTask& task);
void ResumeTaskThread(const BackgroundTask& task);
