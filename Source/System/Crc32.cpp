#include "System/Crc32.h"

#include <array>
#include <cstddef>

namespace
{
using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr SliceTables MakeSliceTables()
{
    SliceTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < 16; ++k)
    {
        for (std::size_t i = 0; i < 256; ++i)
        {
            std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

// Built by the compiler, so the tables live in read-only data.
constexpr SliceTables Tables = MakeSliceTables();

inline std::uint32_t LoadLittleEndian(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

inline std::uint32_t Slice16(std::uint32_t crc, const unsigned char* group)
{
    const std::uint32_t first = LoadLittleEndian(group) ^ crc;
    const std::uint32_t second = LoadLittleEndian(group + 4);
    const std::uint32_t third = LoadLittleEndian(group + 8);
    const std::uint32_t fourth = LoadLittleEndian(group + 12);
    return Tables[15][first & 0xFF] ^ Tables[14][(first >> 8) & 0xFF] ^ Tables[13][(first >> 16) & 0xFF] ^
           Tables[12][first >> 24] ^ Tables[11][second & 0xFF] ^ Tables[10][(second >> 8) & 0xFF] ^
           Tables[9][(second >> 16) & 0xFF] ^ Tables[8][second >> 24] ^ Tables[7][third & 0xFF] ^
           Tables[6][(third >> 8) & 0xFF] ^ Tables[5][(third >> 16) & 0xFF] ^ Tables[4][third >> 24] ^
           Tables[3][fourth & 0xFF] ^ Tables[2][(fourth >> 8) & 0xFF] ^ Tables[1][(fourth >> 16) & 0xFF] ^
           Tables[0][fourth >> 24];
}
} // namespace

std::uint32_t ComputeCrc32(const void* data, std::uint64_t length, std::uint32_t previousCrc)
{
    if (length == 0 || data == nullptr)
        return previousCrc;

    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = ~previousCrc;
    while (length >= 64)
    {
        crc = Slice16(crc, bytes);
        crc = Slice16(crc, bytes + 16);
        crc = Slice16(crc, bytes + 32);
        crc = Slice16(crc, bytes + 48);
        bytes += 64;
        length -= 64;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ Tables[0][(crc ^ *bytes++) & 0xFF];
    return ~crc;
}

CRC::CRC()
{
    GenerateTable();
}

namespace
{
std::uint32_t ReverseBits(std::uint32_t value, int width)
{
    std::uint32_t reversed = 0;
    for (int i = 0; i < width; ++i)
    {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}
} // namespace

void CRC::GenerateTable()
{
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t word = ReverseBits(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
            word = (word & 0x80000000u) ? (word << 1) ^ 0x04C11DB7u : word << 1;
        table[i] = ReverseBits(word, 32);
    }
}

std::uint32_t CRC::Compute(const void* data, std::uint32_t length) const
{
    if (length == 0 || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}
