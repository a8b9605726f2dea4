#pragma once
// Thread facts the program needs from the system.

#include <cstdint>

namespace Platform
{
// Wait without a time limit.
inline constexpr std::uint32_t InfiniteWait = 0xFFFFFFFFu;
// A wait that ended by its time-out.
inline constexpr std::uint32_t WaitTimeout = 258;

// The system's id of the calling thread.
std::uint32_t CurrentThreadId();
} // namespace Platform
