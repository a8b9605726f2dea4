#pragma once
// A 1 MiB block for file reads and writes, handed from one part to the next. A fresh
// block costs 256 page faults and the zeroing of each page, and the allocator gives a
// freed one back to the system, so every part of a download would pay that again.

#include <cstddef>
#include <cstdint>

class ReusedBlock
{
public:
    static constexpr std::size_t Size = 1024 * 1024;

    // Takes a kept block, or allocates one; its contents are left over from earlier use.
    ReusedBlock();
    // Keeps the block for the next user (a few at most; more are freed).
    ~ReusedBlock();
    ReusedBlock(const ReusedBlock&) = delete;
    ReusedBlock& operator=(const ReusedBlock&) = delete;

    std::uint8_t* Data() { return Block; }

private:
    std::uint8_t* Block;
};
