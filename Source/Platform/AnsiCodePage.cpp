/*
 * Converts text between wide characters and Windows-1252 bytes. Both directions share one 32-entry
 * table for the bytes 0x80 to 0x9F, read by index one way and searched the other; the remaining
 * values are the same on both sides. Each conversion stops at its size limit or at the first zero,
 * and the limit leaves no room for a terminator.
 */
#include "Platform/AnsiCodePage.h"

#include <cstdint>

namespace Platform
{
namespace
{
// Bytes 0x80 to 0x9F; the five unassigned ones map to the C1 control of the same value.
constexpr char32_t HighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t ByteToCodePoint(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return HighControlRange[byte - 0x80];
    return byte;
}

bool CodePointToByte(char32_t codePoint, unsigned char& byte)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
    {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    // What is left can only match a table entry: 0x20AC stands at index 0 and gives byte 0x80,
    // while code point 0x80 itself is in no entry and fails.
    for (unsigned i = 0; i < 32; ++i)
    {
        if (HighControlRange[i] == codePoint)
        {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}
} // namespace

std::string WideToAnsiCodePage(const std::wstring& text, std::size_t maxBytes)
{
    std::string out;
    for (wchar_t c : text)
    {
        if (out.size() >= maxBytes)
            break;
        unsigned char byte = 0;
        if (!CodePointToByte(static_cast<char32_t>(static_cast<std::uint32_t>(c)), byte))
            byte = static_cast<unsigned char>(DefaultAnsiCharacter);
        // A zero character ends the text and is not written itself.
        if (byte == 0)
            break;
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::wstring AnsiCodePageToWide(const std::string& text, std::size_t maxCharacters)
{
    std::wstring out;
    for (char c : text)
    {
        if (out.size() >= maxCharacters || c == '\0')
            break;
        out.push_back(static_cast<wchar_t>(ByteToCodePoint(static_cast<unsigned char>(c))));
    }
    return out;
}
} // namespace Platform
