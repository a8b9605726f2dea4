#pragma once
// Local calendar time of the process's time zone, safe to call from any thread.

#include <ctime>

namespace Platform
{
// The current local time broken down as the C library does it.
std::tm LocalTimeNow();
} // namespace Platform
