#pragma once
// CRC-32 of ISO 3309 / ITU-T V.42 (reflected 0xEDB88320, preset and final complement).

#include <cstdint>

// Continues from previousCrc (0 to start): chaining calls over consecutive pieces gives
// the CRC of the whole. Carry-less multiplication where the processor has it (x86-64
// PCLMUL), slicing-by-16 otherwise and for the last few bytes; both give the same result.
std::uint32_t ComputeCrc32(const void* data, std::uint64_t length, std::uint32_t previousCrc);

// Byte-at-a-time CRC-32 with its own table, for bodies already in memory.
class CRC
{
public:
    CRC();
    virtual ~CRC() = default;

    // Always starts afresh; an empty buffer gives 0.
    std::uint32_t Compute(const void* data, std::uint32_t length) const;

private:
    void GenerateTable();

    std::uint32_t Table[256];
};
