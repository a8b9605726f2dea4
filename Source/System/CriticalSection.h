#pragma once
// A re-entrant lock used in place (static storage or a member). Storage that was
// never initialised is recognised by its first word being zero: entering or
// leaving it does nothing.

#include <atomic>
#include <cstdint>
#include <mutex>

class CriticalSection
{
public:
    constexpr CriticalSection() noexcept {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { Delete(); }

    void Init();
    void Delete();
    // Re-entrant on one thread; leave as often as entered.
    void Enter();
    void Leave();

private:
    std::recursive_mutex& Lock() { return *reinterpret_cast<std::recursive_mutex*>(Storage); }

    std::atomic<std::uint32_t> Initialised{0};
    alignas(std::recursive_mutex) unsigned char Storage[sizeof(std::recursive_mutex)];
};

// Holds a section for one scope, also when an exception leaves it.
class ScopedCriticalSection
{
public:
    explicit ScopedCriticalSection(CriticalSection& section) : Held(section) { Held.Enter(); }
    ~ScopedCriticalSection() { Held.Leave(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection& Held;
};
