// Detached background tasks: status polling and the cooperative hold of suspend/resume.

#include "System/BackgroundTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace
{
template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A body that counts through hold points until told to stop.
struct Counter
{
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
};

BackgroundTask StartCounting(const std::shared_ptr<Counter>& counter)
{
    return RunDetachedTask([counter] {
        while (!counter->stop)
        {
            BackgroundTask::HoldPoint();
            ++counter->count;
            std::this_thread::sleep_for(1ms);
        }
        counter->ended = true;
        return true;
    });
}

bool Stalls(const Counter& counter)
{
    const int before = counter.count;
    std::this_thread::sleep_for(50ms);
    return counter.count == before;
}
} // namespace

TEST(ThreadedBackgroundTask, StatusIsMinusOneZeroOrOne)
{
    BackgroundTask none;
    EXPECT_EQ(TaskStatus(none), -1);

    std::atomic<bool> release{false};
    BackgroundTask task = RunDetachedTask([&release] {
        while (!release)
            std::this_thread::sleep_for(1ms);
        return false;
    });
    EXPECT_EQ(TaskStatus(task), 1);
    release = true;
    EXPECT_TRUE(Eventually([&] { return TaskStatus(task) == 0; }));

    // A throwing body has ended too; polling does not rethrow what it left.
    BackgroundTask throwing = RunDetachedTask([]() -> bool { throw std::runtime_error("body failed"); });
    EXPECT_TRUE(Eventually([&] { return TaskStatus(throwing) == 0; }));
    EXPECT_EQ(TaskStatus(throwing), 0);
    // The exception waits in the future for whoever asks for the result.
    std::string thrown;
    try
    {
        const std::shared_future<bool> result = throwing.Result.share();
        (void)result.get();
    }
    catch (const std::runtime_error& e)
    {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, "body failed");

    BackgroundTask moved = std::move(task);
    EXPECT_EQ(TaskStatus(task), -1);
    EXPECT_EQ(TaskStatus(moved), 0);
}

TEST(ThreadedBackgroundTask, ReplacingTheRecordNeitherStopsNorWaitsForTheBody)
{
    auto counter = std::make_shared<Counter>();
    BackgroundTask task = StartCounting(counter);
    const auto start = std::chrono::steady_clock::now();
    task = RunDetachedTask([] { return true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const int seen = counter->count;
    EXPECT_TRUE(Eventually([&] { return counter->count > seen + 5; }));
    counter->stop = true;
    EXPECT_TRUE(Eventually([&] { return counter->ended.load(); }));
}

TEST(ThreadedBackgroundTask, SuspendHoldsTheTaskAtItsNextHoldPointUntilResumed)
{
    auto counter = std::make_shared<Counter>();
    BackgroundTask task = StartCounting(counter);
    ASSERT_TRUE(Eventually([&] { return counter->count > 0; }));

    SuspendTaskThread(task);
    ASSERT_TRUE(Eventually([&] { return task.ThreadHandle->IsHolding(); }));
    EXPECT_TRUE(Stalls(*counter));
    EXPECT_EQ(TaskStatus(task), 1);

    // Suspends nest like the system's suspend count.
    SuspendTaskThread(task);
    ResumeTaskThread(task);
    EXPECT_TRUE(Stalls(*counter));
    ResumeTaskThread(task);
    const int seen = counter->count;
    EXPECT_TRUE(Eventually([&] { return counter->count > seen + 5; }));
    EXPECT_FALSE(task.ThreadHandle->IsHolding());

    // A surplus resume does not pre-release a later suspend.
    ResumeTaskThread(task);
    SuspendTaskThread(task);
    EXPECT_TRUE(Eventually([&] { return task.ThreadHandle->IsHolding(); }));
    ResumeTaskThread(task);

    counter->stop = true;
    EXPECT_TRUE(Eventually([&] { return TaskStatus(task) == 0; }));
    // Holding an ended task changes nothing.
    SuspendTaskThread(task);
    EXPECT_EQ(TaskStatus(task), 0);
    ResumeTaskThread(task);
}

TEST(ThreadedBackgroundTask, HelperThreadsOfATaskHoldThroughItsHandle)
{
    std::atomic<int> helperCount{0};
    std::atomic<bool> stop{false};
    BackgroundTask task = RunDetachedTask([&] {
        // A library thread working for the task has no hold of its own; it is given the task's.
        std::thread helper([&, hold = Platform::CurrentThreadHold()] {
            while (!stop)
            {
                Platform::HoldPoint(hold);
                ++helperCount;
                std::this_thread::sleep_for(1ms);
            }
        });
        helper.join();
        return true;
    });
    ASSERT_TRUE(Eventually([&] { return helperCount > 0; }));
    SuspendTaskThread(task);
    ASSERT_TRUE(Eventually([&] { return task.ThreadHandle->IsHolding(); }));
    const int before = helperCount;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(helperCount, before);
    ResumeTaskThread(task);
    stop = true;
    EXPECT_TRUE(Eventually([&] { return TaskStatus(task) == 0; }));

    // Outside a task a hold point is a no-op, and suspending an empty record does nothing.
    BackgroundTask::HoldPoint();
    BackgroundTask none;
    SuspendTaskThread(none);
    ResumeTaskThread(none);
}
