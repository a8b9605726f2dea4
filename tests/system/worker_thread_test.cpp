/*
 * Drives real threads through starting, cooperative stopping, time-outs, abandonment and
 * restarting, then checks that the critical section is re-entrant, exclusive and inert while
 * uninitialised. Test bodies are steered by promises, polling and atomic flags, so the test
 * decides when a body may end. Ownership matters throughout: a late body may be abandoned when its
 * object is held by a shared pointer, and is waited for otherwise.
 */
#include "Platform/Thread.h"
#include "System/CriticalSection.h"
#include "System/Hvr_Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// A worker whose body is given by the test; it reports its own destruction.
class TestThread : public Hvr_Thread
{
public:
    // The flag is shared so that the test can read it after the object is gone. By default it is
    // empty and the destructor skips it.
    explicit TestThread(std::function<void(TestThread&)> work, std::shared_ptr<std::atomic<bool>> destroyedFlag = {})
        : body(std::move(work)), destroyed(std::move(destroyedFlag))
    {
    }
    ~TestThread() override
    {
        // Stopping has to happen here, while the body and the counter still exist and Run still
        // resolves to this class. In the base destructor the members would already be destroyed
        // under a running thread.
        Stop(Platform::InfiniteWait);
        if (destroyed)
            *destroyed = true;
    }
    void Run() override
    {
        // Counted before the body, so a blocked body has already been recorded.
        ++runs;
        body(*this);
    }

    std::atomic<int> runs{0};

private:
    std::function<void(TestThread&)> body;
    std::shared_ptr<std::atomic<bool>> destroyed;
};

// Returns once the running state is cleared. Stop depends on such cooperation to end a body within
// its limit.
void PollUntilStopped(TestThread& self)
{
    while (self.IsRunning())
        std::this_thread::sleep_for(1ms);
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s)
{
    // The steady clock does not jump when the system time is set. On time-out the result is false,
    // so a missing event fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadedHvrThread, NeverStartedObjectDoesNothing)
{
    TestThread thread([](TestThread&) {});
    EXPECT_FALSE(thread.IsRunning());
    // With nothing to wait on the result is 0, the same as for a finished body, so 0 does not
    // prove that one ran.
    EXPECT_EQ(thread.Wait(0), 0u);
    thread.Stop(Platform::InfiniteWait);
    EXPECT_EQ(thread.runs, 0);
}

TEST(ThreadedHvrThread, BodyThatReturnsIsClosedByStopAndCanRunAgain)
{
    TestThread thread([](TestThread&) {});
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Wait(Platform::InfiniteWait), 0u);
    EXPECT_FALSE(thread.IsRunning());
    // The id is back to zero as soon as the body has ended, even before Stop.
    EXPECT_EQ(thread.GetThreadId(), 0u);
    thread.Stop(Platform::InfiniteWait);
    // A second Stop finds nothing left to close and must do no harm.
    thread.Stop(Platform::InfiniteWait);
    EXPECT_EQ(thread.Wait(0), 0u);

    // Start again without a Stop: the old handle is closed first.
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Wait(Platform::InfiniteWait), 0u);
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Wait(Platform::InfiniteWait), 0u);
    EXPECT_EQ(thread.runs, 3);
}

TEST(ThreadedHvrThread, StopEndsACooperativeBodyAndWaitTimesOutWhileItRuns)
{
    // Declared before the thread object, so it is destroyed after it and the captured reference
    // stays valid while the body runs.
    std::atomic<std::uint32_t> seenId{0};
    TestThread thread([&](TestThread& self) {
        seenId = self.GetThreadId();
        PollUntilStopped(self);
    });
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    // A timed-out Wait does not ask the body to stop; it keeps polling until the Stop below.
    EXPECT_EQ(thread.Wait(20), Platform::WaitTimeout);
    thread.Stop(Platform::InfiniteWait);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_NE(seenId.load(), 0u);
    EXPECT_EQ(thread.runs, 1);
}

TEST(ThreadedHvrThread, DestroyingARunningObjectStopsAndWaitsForItsBody)
{
    auto bodyEnded = std::make_shared<std::atomic<bool>>(false);
    {
        TestThread thread([bodyEnded](TestThread& self) {
            PollUntilStopped(self);
            // The body goes on for 20 ms after seeing the stop, so a destructor that did not wait
            // would leave the flag false.
            std::this_thread::sleep_for(20ms);
            *bodyEnded = true;
        });
        ASSERT_TRUE(thread.Start());
    }
    EXPECT_TRUE(*bodyEnded);
}

TEST(ThreadedHvrThread, BodyPastTheTimeOutIsAbandonedAndKeepsItsObjectAlive)
{
    // The body ignores the running flag and writes to its object long after Stop.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto bodyEnded = std::make_shared<std::atomic<bool>>(false);
    // Holding the object by shared pointer is what permits abandonment. The body captures its
    // future and flag by value, since it may outlast the locals of this test.
    auto owner = std::make_shared<TestThread>(
        [released, bodyEnded](TestThread& self) {
            released.wait();
            self.runs += 100; // the object must still exist here
            *bodyEnded = true;
        },
        destroyed);
    ASSERT_TRUE(owner->Start());

    const auto before = std::chrono::steady_clock::now();
    // The body is still blocked when the 50 ms run out, so Stop gives up on it. The 5 s bound
    // below is loose to allow for a slow machine.
    owner->Stop(50);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(owner->IsRunning());
    EXPECT_EQ(owner->Wait(0), 0u); // the handle is closed

    // Drops the test's own reference; the object must survive until the abandoned body has
    // returned.
    owner.reset();
    EXPECT_FALSE(*destroyed) << "the abandoned body still uses its object";
    release->set_value();
    // The object is released at some moment after the body ends, so the flag is polled instead of
    // read once.
    EXPECT_TRUE(WaitFor([&] { return destroyed->load(); }));
    EXPECT_TRUE(*bodyEnded);
}

TEST(ThreadedHvrThread, ObjectNotHeldBySharedPointerIsWaitedForInsteadOfAbandoned)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> bodyEnded{false};
    TestThread thread([&](TestThread&) {
        released.wait();
        bodyEnded = true;
    });
    ASSERT_TRUE(thread.Start());
    // The release must come from another thread because Stop blocks this one. At 150 ms it lies
    // well past the 20 ms limit, which shows that Stop waits beyond it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(150ms);
        release.set_value();
    });
    thread.Stop(20);
    // Abandoning would let the caller free what the body still uses.
    EXPECT_TRUE(bodyEnded);
    releaser.join();
}

TEST(ThreadedHvrThread, StartAfterAbandoningWaitsForTheOldBody)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto owner = std::make_shared<TestThread>([released](TestThread&) { released.wait(); }, destroyed);
    ASSERT_TRUE(owner->Start());
    owner->Stop(10);
    // One body per object at a time.
    std::thread releaser([release] {
        std::this_thread::sleep_for(50ms);
        release->set_value();
    });
    // Blocks until the releaser lets the old body finish. The shared future stays ready from then
    // on, so the second body returns at once and the count reaches 2.
    ASSERT_TRUE(owner->Start());
    EXPECT_EQ(owner->Wait(Platform::InfiniteWait), 0u);
    EXPECT_EQ(owner->runs, 2);
    releaser.join();
    owner.reset();
    // No polling is needed: both bodies are over, so the reset destroys the object immediately.
    EXPECT_TRUE(*destroyed);
}

// In a child whose user may start no more threads: Start fails and leaves
// nothing running and no handle to wait on.
[[noreturn]] void StartWithoutThreads()
{
    // The process limit does not bind root, so root rights are given up first. The group goes
    // before the user, because after the user change the right to switch groups is gone. Exit
    // codes 2 and 3 tell a failed setup from a failed check.
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        std::_Exit(2);
    rlimit none{};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        std::_Exit(3);
    TestThread thread([](TestThread&) {});
    const bool started = thread.Start();
    const bool ok = !started && !thread.IsRunning() && thread.Wait(Platform::InfiniteWait) == 0 && thread.runs == 0;
    thread.Stop(Platform::InfiniteWait);
    // Leaves without running static destructors or exit handlers in the child.
    std::_Exit(ok ? 0 : 1);
}

TEST(HvrThreadStartDeathTest, NoThreadLeavesTheObjectStoppedWithoutHandle)
{
    // This style runs the test binary afresh for the child instead of continuing in a plain fork,
    // which matters when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

TEST(CriticalSection, UninitialisedStorageIsIgnored)
{
    static CriticalSection neverInitialised; // zero-filled static storage
    neverInitialised.Enter();
    // Nothing is held, so another thread gets through at once.
    std::future<void> other = std::async(std::launch::async, [] {
        neverInitialised.Enter();
        neverInitialised.Leave();
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    neverInitialised.Leave();
    neverInitialised.Leave();
    // The unmatched leaves did no harm: once initialised it locks as it should.
    neverInitialised.Init();
    neverInitialised.Enter();
    std::atomic<bool> through{false};
    std::thread blocked([&] {
        neverInitialised.Enter();
        through = true;
        neverInitialised.Leave();
    });
    // Gives the other thread time to reach Enter. If it is slower, the check below still passes,
    // so the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(through);
    neverInitialised.Leave();
    blocked.join();
    EXPECT_TRUE(through);
    neverInitialised.Delete();
}

TEST(ThreadedCriticalSection, ReentrantOnOneThreadExclusiveAcrossThreads)
{
    CriticalSection section;
    section.Init();
    section.Enter();
    section.Enter();
    std::atomic<bool> otherEntered{false};
    std::thread other([&] {
        section.Enter();
        otherEntered = true;
        section.Leave();
    });
    // Two Enter calls need two Leave calls; after this one the section is still held.
    section.Leave();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(otherEntered) << "one Leave must not release a section entered twice";
    section.Leave();
    other.join();
    EXPECT_TRUE(otherEntered);

    // A plain long on purpose: without exclusion, increments could be lost and the total fall
    // short of 4 * 10000. The nested guards also exercise re-entry under contention.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
            {
                ScopedCriticalSection outer(section);
                ScopedCriticalSection inner(section);
                ++counter;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter, 40000);
    section.Delete();
    section.Enter(); // deleted: ignored like never-initialised storage
}
} // namespace
