/*
 * Expands the key into the P-array and S-boxes once, then encrypts whole 8-byte blocks with them.
 * The constructor fills both tables before it runs EncryptBlock, because the cipher itself
 * produces their final contents. Encrypt applies the chaining mode around EncryptBlock and changes
 * no member, so one call does not influence the next.
 */
#include "System/Blowfish.h"

#include "System/BlowfishInitialTables.h"

#include <cstring>
#include <stdexcept>

namespace
{
std::uint32_t LoadBigEndian(const std::uint8_t* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

void StoreBigEndian(std::uint32_t word, std::uint8_t* bytes)
{
    bytes[0] = std::uint8_t(word >> 24);
    bytes[1] = std::uint8_t(word >> 16);
    bytes[2] = std::uint8_t(word >> 8);
    bytes[3] = std::uint8_t(word);
}

constexpr std::size_t MaxKeyLength = 56;
} // namespace

Blowfish::Blowfish(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t chainBlock[8])
{
    // Chain words are little-endian while data blocks are big-endian: bytes 01 00 00 00 give 1
    // here but 0x01000000 in Encrypt. The ciphertext depends on this difference.
    InitialChain[0] = LoadLittleEndian(chainBlock);
    InitialChain[1] = LoadLittleEndian(chainBlock + 4);
    CurrentChain[0] = InitialChain[0];
    CurrentChain[1] = InitialChain[1];

    if (keyLength == 0 || key == nullptr)
        throw std::invalid_argument("Incorrect key length");
    if (keyLength > MaxKeyLength)
        keyLength = MaxKeyLength;

    std::memcpy(P, BlowfishInitialP, sizeof(P));
    std::memcpy(S, BlowfishInitialS, sizeof(S));

    // The key repeats cyclically over all 18 words: a 3-byte key A B C gives A B C A, then B C A
    // B.
    std::size_t position = 0;
    for (std::uint32_t& word : P)
    {
        std::uint32_t keyWord = 0;
        for (int i = 0; i < 4; ++i)
        {
            keyWord = (keyWord << 8) | key[position];
            position = (position + 1) % keyLength;
        }
        word ^= keyWord;
    }

    // One running pair passes through all 521 encryptions (9 for P, 512 for the boxes), each using
    // the entries already replaced, so this order must stay.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < 18; i += 2)
    {
        EncryptBlock(left, right);
        P[i] = left;
        P[i + 1] = right;
    }
    for (auto& box : S)
    {
        for (std::size_t i = 0; i < 256; i += 2)
        {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

std::uint32_t Blowfish::Round(std::uint32_t x) const
{
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

void Blowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < 16; ++i)
    {
        l ^= P[i];
        r ^= Round(l);
        std::uint32_t swapped = l;
        l = r;
        r = swapped;
    }
    // Undoes the swap of the sixteenth round before the last two P words are mixed in.
    std::uint32_t swapped = l;
    l = r;
    r = swapped;
    r ^= P[16];
    l ^= P[17];
    left = l;
    right = r;
}

void Blowfish::Encrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length, int mode) const
{
    if (length == 0 || length % 8 != 0)
        throw std::invalid_argument("Incorrect buffer length");

    std::uint32_t chain[2] = {CurrentChain[0], CurrentChain[1]};
    for (std::size_t offset = 0; offset < length; offset += 8)
    {
        // Both words are read before either is written, so input and output may be the same
        // buffer.
        std::uint32_t left = LoadBigEndian(input + offset);
        std::uint32_t right = LoadBigEndian(input + offset + 4);
        if (mode == BlowfishModeCbc)
        {
            left ^= chain[0];
            right ^= chain[1];
            EncryptBlock(left, right);
            chain[0] = left;
            chain[1] = right;
        }
        else if (mode == BlowfishModeCfb)
        {
            // CFB encrypts the chain instead of the data and XORs the result in; the ciphertext
            // becomes the next chain.
            std::uint32_t keyLeft = chain[0];
            std::uint32_t keyRight = chain[1];
            EncryptBlock(keyLeft, keyRight);
            left ^= keyLeft;
            right ^= keyRight;
            chain[0] = left;
            chain[1] = right;
        }
        else
        {
            // Every mode value other than CBC and CFB ends up here and acts as ECB.
            EncryptBlock(left, right);
        }
        StoreBigEndian(left, output + offset);
        StoreBigEndian(right, output + offset + 4);
    }
}
