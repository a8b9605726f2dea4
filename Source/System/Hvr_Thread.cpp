#include "System/Hvr_Thread.h"

#include "Platform/Thread.h"

#include <chrono>
#include <system_error>

bool Hvr_Thread::Start()
{
    if (Handle.joinable())
    {
        // One body per object at a time.
        std::shared_ptr<RunState> previous = State;
        std::unique_lock<std::mutex> lock(previous->mutex);
        previous->ended.wait(lock, [&] { return previous->finished; });
        lock.unlock();
        if (Handle.get_id() == std::this_thread::get_id())
            Handle.detach();
        else
            Handle.join();
    }
    else if (State)
    {
        // An abandoned body may still use this object.
        std::shared_ptr<RunState> previous = State;
        std::unique_lock<std::mutex> lock(previous->mutex);
        previous->ended.wait(lock, [&] { return previous->finished; });
    }

    auto state = std::make_shared<RunState>();
    state->running = 1;
    State = state;
    try
    {
        Handle = std::thread([this, state] { ThreadProc(this); });
    }
    catch (const std::system_error&)
    {
        state->running = 0;
        state->finished = true;
        return false;
    }
    return true;
}

std::uint32_t Hvr_Thread::ThreadProc(Hvr_Thread* object)
{
    // Taken before the body: once finished is set, the object may be gone.
    const std::shared_ptr<RunState> state = object->State;
    state->threadId = Platform::CurrentThreadId();
    object->Run();
    state->running = 0;
    state->threadId = 0;
    std::shared_ptr<Hvr_Thread> keptAlive;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        keptAlive = std::move(state->keepAlive);
    }
    state->ended.notify_all();
    // Releasing the last reference of an abandoned object destroys it here.
    keptAlive.reset();
    return 0;
}

void Hvr_Thread::Stop(std::uint32_t timeoutMs)
{
    if (!Handle.joinable())
        return;
    const std::shared_ptr<RunState> state = State;
    state->running = 0;
    if (Handle.get_id() == std::this_thread::get_id())
    {
        // The last reference went on the worker itself: it cannot wait for itself.
        Handle.detach();
        return;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto hasEnded = [&] { return state->finished; };
    bool ended = true;
    if (timeoutMs == Platform::InfiniteWait)
        state->ended.wait(lock, hasEnded);
    else
        ended = state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasEnded);
    if (!ended)
    {
        std::shared_ptr<Hvr_Thread> self = weak_from_this().lock();
        if (self)
        {
            // Abandoned: detached under the lock, so the worker sees both at its end.
            Handle.detach();
            state->keepAlive = std::move(self);
            return;
        }
        // Nothing would keep the object alive for the body: keep waiting.
        state->ended.wait(lock, hasEnded);
    }
    lock.unlock();
    Handle.join();
}

Hvr_Thread::~Hvr_Thread()
{
    Stop(Platform::InfiniteWait);
}

bool Hvr_Thread::IsRunning() const
{
    const RunState* state = State.get();
    return state != nullptr && state->running.load() != 0;
}

std::uint32_t Hvr_Thread::Wait(std::uint32_t timeoutMs)
{
    if (!Handle.joinable())
        return 0;
    const std::shared_ptr<RunState> state = State;
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto hasEnded = [&] { return state->finished; };
    if (timeoutMs == Platform::InfiniteWait)
    {
        state->ended.wait(lock, hasEnded);
        return 0;
    }
    return state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasEnded) ? 0 : Platform::WaitTimeout;
}

std::uint32_t Hvr_Thread::GetThreadId() const
{
    const RunState* state = State.get();
    return state == nullptr ? 0 : state->threadId.load();
}
