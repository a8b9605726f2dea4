#pragma once
// The system's message digests (SHA-1, MD5, SHA-256).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform
{
enum class DigestKind
{
    Sha1,
    Md5,
    Sha256,
};

// Fills digest with the raw digest bytes; false (digest empty) when the system cannot.
bool ComputeDigest(DigestKind kind, const void* data, std::size_t length, std::vector<std::uint8_t>& digest);
} // namespace Platform
