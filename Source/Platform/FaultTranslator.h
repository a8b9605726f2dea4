#pragma once
// Per-thread translation of processor faults into C++ exceptions. A thread that
// installs a translator gets it called, on itself, with the Windows exception code
// (0xC0000005 access violation, 0xC0000094 integer divide, 0xC000001D illegal
// instruction) and the faulting instruction's address; the translator throws, and
// the exception unwinds from the faulting instruction (the build uses
// -fnon-call-exceptions). Threads without one keep the default action: the
// process dies.

#include <cstdint>

namespace Platform
{
using FaultTranslator = void (*)(std::uint32_t exceptionCode, std::uint64_t address);

// Installs the translator for the calling thread (null removes it); returns the previous one.
FaultTranslator SetFaultTranslator(FaultTranslator translator);
} // namespace Platform
