/*
 * Turns each three bytes into four characters of six bits each, then pads a last group of one or
 * two bytes with '='.
 */
#include "System/Base64.h"

#include "System/Globals.h"

std::string Base64Encode(const void* data, std::int32_t length)
{
    if (length <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t size = static_cast<std::size_t>(length);
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((size + 2) / 3 * 4);

    std::size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text.push_back(Base64Alphabet[(group >> 18) & 63]);
        text.push_back(Base64Alphabet[(group >> 12) & 63]);
        text.push_back(Base64Alphabet[(group >> 6) & 63]);
        text.push_back(Base64Alphabet[group & 63]);
    }
    const std::size_t rest = size - i;
    if (rest > 0)
    {
        // The absent bytes count as zero bits: a single 0x4D gives indices 19 and 16, then two
        // '='.
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        text.push_back(Base64Alphabet[(group >> 18) & 63]);
        text.push_back(Base64Alphabet[(group >> 12) & 63]);
        text.push_back(rest == 2 ? Base64Alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}
