/*
 * Checks two CRC-32 entry points against fixed values, a slow reference and zlib: ComputeCrc32,
 * which takes the previous CRC as its last argument, and CRC::Compute, which takes none. Small
 * buffers walk through lengths and start offsets, and large ones add lengths around the 64- and
 * 16-byte steps. ComputeCrc32 is also fed one buffer in pieces, passing each result on as the next
 * seed, and must end at the one-call value.
 */
#include "System/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> CountingBytes(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Plain bit-by-bit reference, independent of both table forms.
std::uint32_t BitwiseCrc32(const std::uint8_t* data, std::size_t n)
{
    // The register starts as all ones and is inverted at the end, so n = 0 gives ~0xFFFFFFFF = 0,
    // the value EmptyBuffer expects of the tested functions.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}
} // namespace

TEST(Crc32, CheckValueThroughBothForms)
{
    const std::string text = "123456789";
    CRC crc;
    EXPECT_EQ(ComputeCrc32(text.data(), text.size(), 0), 0xCBF43926u);
    EXPECT_EQ(crc.Compute(text.data(), static_cast<std::uint32_t>(text.size())), 0xCBF43926u);
    // The CRC list prints the same 32 bits as a signed number.
    EXPECT_EQ(static_cast<std::int32_t>(0xCBF43926u), -873187034);
}

TEST(Crc32, EmptyBuffer)
{
    CRC crc;
    EXPECT_EQ(crc.Compute("", 0), 0u);
    EXPECT_EQ(ComputeCrc32("", 0, 0), 0u);
    // With no bytes to read the seed comes back unchanged, so an empty piece in a chain does not
    // alter the result.
    EXPECT_EQ(ComputeCrc32(nullptr, 0, 0x12345678u), 0x12345678u);
}

TEST(Crc32, BlockAndTailBoundaries)
{
    struct Case
    {
        std::size_t length;
        std::uint32_t expected;
    };
    // 63 stays one byte short of a 64-byte block, 64 fills it, 65 leaves a tail of one, and 130 is
    // two blocks plus two bytes.
    const Case cases[] = {{63, 0xDBDEA683u}, {64, 0x100ECE8Cu}, {65, 0x40C06FD8u}, {130, 0x6BAEAA49u}};
    CRC crc;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const auto bytes = CountingBytes(c.length);
        EXPECT_EQ(ComputeCrc32(bytes.data(), bytes.size(), 0), c.expected);
        EXPECT_EQ(crc.Compute(bytes.data(), static_cast<std::uint32_t>(bytes.size())), c.expected);
    }
}

TEST(Crc32, EveryLengthAndAlignmentAgreesWithBitwiseReference)
{
    // The 16 spare bytes leave room for the largest offset: 15 + 300 = 315 of 316.
    std::vector<std::uint8_t> bytes(300 + 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // One object serves all lengths, so a result carried over from an earlier call would show as a
    // mismatch.
    CRC crc;
    for (std::size_t offset = 0; offset < 16; offset += 5)
    {
        for (std::size_t n = 0; n <= 300; ++n)
        {
            const std::uint32_t expected = BitwiseCrc32(bytes.data() + offset, n);
            ASSERT_EQ(ComputeCrc32(bytes.data() + offset, n, 0), expected) << "length " << n << " offset " << offset;
            ASSERT_EQ(crc.Compute(bytes.data() + offset, static_cast<std::uint32_t>(n)), expected) << n;
        }
    }
}

TEST(Crc32, ChainedPiecesEqualOneCall)
{
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 255);
    EXPECT_EQ(ComputeCrc32(bytes.data(), bytes.size(), 0), 0xD5E50A16u);

    std::uint32_t chained = 0;
    chained = ComputeCrc32(bytes.data(), 4096, chained);
    chained = ComputeCrc32(bytes.data() + 4096, 4096, chained);
    chained = ComputeCrc32(bytes.data() + 8192, 1808, chained);
    EXPECT_EQ(chained, 0xD5E50A16u);

    // Pieces that cut the 64-byte blocks anywhere chain just as well.
    chained = 0;
    // start moves by the old step before step changes: 1, 4, 13, 40, 24, 73 and so on, never above
    // 97. std::min cuts the last piece to the bytes that are left.
    for (std::size_t start = 0, step = 1; start < bytes.size(); start += step, step = step * 3 % 97 + 1)
        chained = ComputeCrc32(bytes.data() + start, std::min(step, bytes.size() - start), chained);
    EXPECT_EQ(chained, 0xD5E50A16u);
}

// Large buffers go through the folding path: every length class (whole 64-byte groups,
// a 16-byte remainder, a few tail bytes) and a start off the 16-byte alignment must give
// zlib's result, in one call and in pieces.
TEST(Crc32, LargeBuffersAgreeWithZlib)
{
    std::vector<std::uint8_t> bytes((1u << 20) + 64);
    std::mt19937 random(5);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    const std::size_t lengths[] = {64, 79, 80, 127, 128, 4096, 65536 + 48, (1u << 20) + 7};
    for (const std::size_t offset : {std::size_t(0), std::size_t(3)})
        for (const std::size_t length : lengths)
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset);
            const std::uint8_t* start = bytes.data() + offset;
            const auto expected = static_cast<std::uint32_t>(crc32_z(0, start, length));
            EXPECT_EQ(ComputeCrc32(start, length, 0), expected);
            // For length 64 the cut is 22 and leaves 42, so both pieces are shorter than a block;
            // for 4096 it is 1366, which is no multiple of 16.
            const std::size_t cut = length / 3 + 1;
            EXPECT_EQ(ComputeCrc32(start + cut, length - cut, ComputeCrc32(start, cut, 0)), expected);
        }
    // A continued CRC seeds the fold, not only the tables.
    const std::uint32_t seed = 0xDEADBEEFu;
    EXPECT_EQ(ComputeCrc32(bytes.data(), 4096, seed), static_cast<std::uint32_t>(crc32_z(seed, bytes.data(), 4096)));
}
