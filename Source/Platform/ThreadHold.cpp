#include "Platform/ThreadHold.h"

namespace Platform
{
namespace
{
thread_local std::shared_ptr<ThreadHold> CurrentHold;
}

std::uint32_t ThreadHold::Suspend()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ == 0xFFFFFFFFu ? count_ : count_++;
}

std::uint32_t ThreadHold::Resume()
{
    std::uint32_t before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = count_;
        if (count_ > 0)
            --count_;
    }
    if (before == 1)
        released_.notify_all();
    return before;
}

std::uint32_t ThreadHold::SuspendCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool ThreadHold::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ == 0)
        return false;
    ++waiting_;
    released_.wait(lock, [this] { return count_ == 0; });
    --waiting_;
    return true;
}

bool ThreadHold::IsHolding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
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
