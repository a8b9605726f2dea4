#include "Platform/LastError.h"

namespace Platform
{
namespace
{
thread_local std::uint32_t LastErrorValue = 0;
}

std::uint32_t GetLastError() { return LastErrorValue; }
void SetLastError(std::uint32_t error) { LastErrorValue = error; }
} // namespace Platform
