#pragma once
// Encrypt-only Blowfish (64-bit blocks, 16 rounds) with ECB, CBC and CFB-64.

#include <cstddef>
#include <cstdint>

enum BlowfishMode : int
{
    BlowfishModeEcb = 0,
    BlowfishModeCbc = 1,
    BlowfishModeCfb = 2,
};

class Blowfish
{
public:
    // chainBlock: 8 bytes, read as two little-endian words. Throws std::invalid_argument
    // ("Incorrect key length") for an empty key; keys beyond 56 bytes are cut.
    Blowfish(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t chainBlock[8]);

    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // length must be a non-zero multiple of 8, else std::invalid_argument
    // ("Incorrect buffer length"). Every call starts from the construction chain block.
    void Encrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length, int mode) const;

private:
    std::uint32_t Round(std::uint32_t x) const;

    std::uint32_t InitialChain[2];
    std::uint32_t CurrentChain[2];
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};
