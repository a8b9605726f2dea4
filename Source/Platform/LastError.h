#pragma once
// Thread-local last error, in Windows error numbers.

#include <cstdint>

namespace Platform
{
std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);
} // namespace Platform
