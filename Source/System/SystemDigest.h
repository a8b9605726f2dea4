#pragma once
// Digests computed by the operating system's crypto service.

#include "System/Hvr_Buffer.h"

#include <cstdint>

enum HashAlgorithm : int
{
    HashAlgorithmSha1 = 0,
    HashAlgorithmMd5 = 1,
    HashAlgorithmSha256 = 2,
};

// The raw digest bytes (20, 16 or 32); an empty buffer for another selector or any failure.
Hvr_Buffer ComputeHash(const void* data, std::uint32_t length, int algorithm);
