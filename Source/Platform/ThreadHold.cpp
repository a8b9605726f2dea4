/*
 * Lets one thread pause another at points the paused thread chooses. Suspend and Resume change a
 * count under the mutex, and the task's own calls to HoldPoint block in Wait until that count is
 * 0.
 */
#include "Platform/ThreadHold.h"

namespace Platform
{
namespace
{
thread_local std::shared_ptr<ThreadHold> CurrentHold;
}

std::uint32_t ThreadHold::Suspend()
{
    std::lock_guard<std::mutex> lock(Mutex);
    // At the maximum the count stays put, as wrapping to 0 would release the task.
    return Count == 0xFFFFFFFFu ? Count : Count++;
}

std::uint32_t ThreadHold::Resume()
{
    std::uint32_t before;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        before = Count;
        if (Count > 0)
            --Count;
    }
    // Only the step from 1 to 0 frees waiters.
    if (before == 1)
        Released.notify_all();
    return before;
}

std::uint32_t ThreadHold::SuspendCount() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Count;
}

bool ThreadHold::Wait()
{
    std::unique_lock<std::mutex> lock(Mutex);
    if (Count == 0)
        return false;
    ++Waiting;
    // The test is repeated on waking, so a new Suspend in between keeps the thread waiting.
    Released.wait(lock, [this] { return Count == 0; });
    --Waiting;
    return true;
}

bool ThreadHold::IsHolding() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Waiting > 0;
}

std::shared_ptr<ThreadHold> CurrentThreadHold() { return CurrentHold; }
void SetCurrentThreadHold(std::shared_ptr<ThreadHold> hold) { CurrentHold = std::move(hold); }

void HoldPoint()
{
    if (CurrentHold)
        CurrentHold->Wait();
}

void HoldPoint(const std::shared_ptr<ThreadHold>& hold)
{
    if (hold)
        hold->Wait();
}
} // namespace Platform
