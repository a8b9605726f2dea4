#include "Platform/LocalTime.h"

#include <time.h>

namespace Platform
{
std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r: the plain form shares one buffer between threads.
    localtime_r(&now, &local);
    return local;
}
} // namespace Platform
