#pragma once
// Suspend and resume of a task thread, done cooperatively: Linux cannot stop another thread
// safely, and a thread stopped anywhere may hold a lock (allocator, log) the UI then waits for.
// A held task stops at its next hold point, where it owns no such lock, and waits there until it
// is resumed.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Platform
{
class ThreadHold
{
public:
    // Like the system's suspend count: each Suspend needs its Resume. Both return the count
    // before the call.
    std::uint32_t Suspend();
    std::uint32_t Resume();
    std::uint32_t SuspendCount() const;
    // Waits while the count is above 0. True when it had to wait.
    bool Wait();
    // True while a thread waits in Wait.
    bool IsHolding() const;

private:
    mutable std::mutex Mutex;
    std::condition_variable Released;
    std::uint32_t Count = 0;
    std::uint32_t Waiting = 0;
};

// The hold of the calling thread; a thread started as a task gets one, others have none.
std::shared_ptr<ThreadHold> CurrentThreadHold();
void SetCurrentThreadHold(std::shared_ptr<ThreadHold> hold);

// A safe point of the calling thread's task: waits while its task is held. Threads of other
// libraries that work for a task pass the task's hold explicitly.
void HoldPoint();
void HoldPoint(const std::shared_ptr<ThreadHold>& hold);
} // namespace Platform
