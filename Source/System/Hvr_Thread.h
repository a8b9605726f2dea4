#pragma once
// Base of the worker threads (the HTTP transfers). The body polls IsRunning between
// steps and returns once it reads false.
//
// Stop after its time-out abandons a body that is still running instead of ending
// it forcibly (which would leave locks and the heap broken). That is only safe when
// nothing frees what the body uses, so an object is abandoned only while it is
// owned by a std::shared_ptr: the thread then takes a reference and the object
// lives until its body returns. An object not owned that way (a member, a local)
// is never abandoned: Stop keeps waiting. Derived classes whose body uses their
// own members stop the thread in their own destructor, before those members go.

#include "Platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class Hvr_Thread : public std::enable_shared_from_this<Hvr_Thread>
{
public:
    Hvr_Thread() = default;
    Hvr_Thread(const Hvr_Thread&) = delete;
    Hvr_Thread& operator=(const Hvr_Thread&) = delete;

    // Closes the handle of an earlier run (waiting for its body if it still runs),
    // sets running and starts Run on a new thread. False when no thread could be made.
    virtual bool Start();
    virtual void Run() = 0;
    // Clears running and waits up to timeoutMs (Platform::InfiniteWait: no limit),
    // then closes the handle; see above for a body that outlives the time-out.
    virtual void Stop(std::uint32_t timeoutMs);
    virtual ~Hvr_Thread();

    bool IsRunning() const;
    // 0 when the body has ended or no handle is held, Platform::WaitTimeout otherwise.
    std::uint32_t Wait(std::uint32_t timeoutMs);
    // The system id of the worker while its body runs, else 0.
    std::uint32_t GetThreadId() const;

    // The worker's entry: runs the body, then clears running and the thread id.
    static std::uint32_t ThreadProc(Hvr_Thread* object);

private:
    // What the worker touches after its body: it outlives the object when abandoned.
    struct RunState
    {
        std::atomic<std::int32_t> running{0};
        std::atomic<std::uint32_t> threadId{0};
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        std::shared_ptr<Hvr_Thread> keepAlive;
    };

    std::shared_ptr<RunState> State;
    std::thread Handle;
};
