#include "System/Crc32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes at a time into four 128-bit lanes, then one
// lane, then a Barrett reduction to 32 bits: several times the tables' speed. The
// constants are powers of x modulo the polynomial, bit-reflected as the folds need them.
constexpr std::uint64_t FoldBy4[2] = {0x154442bd4u, 0x1c6e41596u}; // across 512 bits
constexpr std::uint64_t FoldBy1[2] = {0x1751997d0u, 0x0ccaa009eu}; // across 128 bits
constexpr std::uint64_t Fold64[2] = {0x163cd6124u, 0};             // 64 bits to 32
constexpr std::uint64_t Barrett[2] = {0x1db710641u, 0x1f7011641u}; // P and its reciprocal

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The CRC register over length bytes, length at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldedCrc(const unsigned char* bytes, std::uint64_t length,
                                                                 std::uint32_t crc)
{
    auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i lanes[4] = {_mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc))), load(bytes + 16),
                        load(bytes + 32), load(bytes + 48)};
    bytes += 64;
    length -= 64;
    const __m128i by4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FoldBy4));
    for (; length >= 64; bytes += 64, length -= 64)
        for (int i = 0; i < 4; ++i)
            lanes[i] = Fold(lanes[i], by4, load(bytes + 16 * i));

    const __m128i by1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FoldBy1));
    __m128i x = lanes[0];
    for (int i = 1; i < 4; ++i)
        x = Fold(x, by1, lanes[i]);
    for (; length >= 16; bytes += 16, length -= 16)
        x = Fold(x, by1, load(bytes));

    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, by1, 0x10));
    const __m128i by64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Fold64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), by64, 0x00), _mm_srli_si128(x, 4));
    const __m128i barrett = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Barrett));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

const bool HasCarrylessMultiply = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
} // namespace

std::uint32_t ComputeCrc32(const void* data, std::uint64_t length, std::uint32_t previousCrc)
{
    if (length == 0 || data == nullptr)
        return previousCrc;

    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = ~previousCrc;
#if defined(__x86_64__)
    if (length >= 64 && HasCarrylessMultiply)
    {
        const std::uint64_t folded = length & ~std::uint64_t(15);
        crc = FoldedCrc(bytes, folded, crc);
        bytes += folded;
        length -= folded;
    }
#endif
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
        Table[i] = ReverseBits(word, 32);
    }
}

std::uint32_t CRC::Compute(const void* data, std::uint32_t length) const
{
    if (length == 0 || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ Table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}
