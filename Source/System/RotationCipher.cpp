/*
 * Moves each character found in a fixed alphabet a key-derived number of places along it, wrapping
 * at the end, and copies other characters unchanged. A table built at compile time maps a byte to
 * its position, or to -1. Deciphering runs the same loop with the complementary step.
 */
#include "System/RotationCipher.h"

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace
{
// Fixed for good: stored uninstall000.dat files can only be read back with this order.
constexpr char Alphabet[] = "icahCJYSjsZy-fxkzdo:/bGgrKuBRPQDMeNvV.nHXwFOpIqTWA_mtLUlE";
constexpr std::uint32_t AlphabetSize = sizeof(Alphabet) - 1;
static_assert(AlphabetSize == 57);

constexpr std::array<int, 256> MakePositions()
{
    std::array<int, 256> positions{};
    for (int& position : positions)
        position = -1;
    for (std::uint32_t i = 0; i < AlphabetSize; ++i)
        positions[static_cast<unsigned char>(Alphabet[i])] = static_cast<int>(i);
    return positions;
}

constexpr std::array<int, 256> Positions = MakePositions();

// Expects digits only, which the caller has checked. Testing the limit after each digit keeps the
// 64-bit value far from overflow.
std::uint32_t ParseKey(const std::string& key)
{
    std::uint64_t value = 0;
    for (char c : key)
    {
        value = value * 10 + std::uint64_t(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw std::out_of_range("RotateCipherText: key out of range");
    }
    return static_cast<std::uint32_t>(value);
}
} // namespace

bool RotateCipherText(const std::string& input, const std::string& key, bool decode, std::string& output)
{
    if (key.empty())
        return false;
    for (char c : key)
    {
        if (c < '0' || c > '9')
            return false;
    }

    const std::uint32_t shift = ParseKey(key) % AlphabetSize;
    // Key 60 gives shift 3 and a decoding step of 54, and 3 + 54 = 57 leads back to the start. The
    // outer remainder turns 57 into 0 when the shift is 0.
    const std::uint32_t step = decode ? (AlphabetSize - shift) % AlphabetSize : shift;

    output.reserve(output.size() + input.size());
    for (char c : input)
    {
        const int position = Positions[static_cast<unsigned char>(c)];
        if (position < 0)
            output.push_back(c);
        else
            output.push_back(Alphabet[(std::uint32_t(position) + step) % AlphabetSize]);
    }
    return true;
}
