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

// Inlined by force: at -O2 the compiler keeps it a call, which halves the speed.
[[gnu::always_inline]] inline std::uint32_t Slice16(std::uint32_t crc, const unsigned char* group)
{
    // Only the first word depends on the register. The other twelve bytes index their
    // tables straight from memory, which needs no shifts and spills no registers.
    const std::uint32_t first = LoadLittleEndian(group) ^ crc;
    return (Tables[15][first & 0xFF] ^ Tables[14][(first >> 8) & 0xFF] ^ Tables[13][(first >> 16) & 0xFF] ^
            Tables[12][first >> 24]) ^
           ((Tables[11][group[4]] ^ Tables[10][group[5]]) ^ (Tables[9][group[6]] ^ Tables[8][group[7]])) ^
           ((Tables[7][group[8]] ^ Tables[6][group[9]]) ^ (Tables[5][group[10]] ^ Tables[4][group[11]])) ^
           ((Tables[3][group[12]] ^ Tables[2][group[13]]) ^ (Tables[1][group[14]] ^ Tables[0][group[15]]));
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
