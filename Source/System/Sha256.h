#pragma once
// SHA-256 of FIPS 180-4 with a lower-case hexadecimal result. Taking the digest does
// not end the message: a later Update continues it.

#include <cstdint>
#include <string>

class Sha256
{
public:
    Sha256();

    void Init();
    void Update(const void* data, std::uint64_t length);
    void Final(std::uint8_t digest[32]);
    std::string HexDigest();
    std::string ComputeHex(const std::string& text);
    void Transform(const std::uint8_t block[64]);

private:
    std::uint64_t CompletedBytes = 0;
    std::uint64_t PendingBytes = 0;
    std::uint8_t Buffer[64] = {};
    std::uint32_t State[8] = {};
};
