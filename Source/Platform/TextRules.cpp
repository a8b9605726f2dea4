/*
 * Implements the shared trimming and letter-case rules by fixed code ranges, so the results do not
 * depend on the C locale. The string forms apply a rule to each character and keep the length.
 */
#include "Platform/TextRules.h"

namespace Platform
{
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

std::wstring LowerAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
    return text;
}

std::string TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

wchar_t FoldCase(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c + 32);
    if (c < 0x80)
        return c;
    // 0xD7 is the multiplication sign, which has no small form.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<wchar_t>(c + 32);
    if (c >= 0x100 && c <= 0x17E && c != 0x178 && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149)
    {
        // Capitals and small letters alternate here, with the capital on even codes except in
        // these two runs: 0x100 becomes 0x101, but 0x139 becomes 0x13A.
        const bool oddIsUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddIsUpper)
            return (c % 2 == 1) ? static_cast<wchar_t>(c + 1) : c;
        return (c % 2 == 0) ? static_cast<wchar_t>(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<wchar_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<wchar_t>(c + 32);
    // These small letters lie 80 further on: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<wchar_t>(c + 80);
    return c;
}

std::wstring FoldCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = FoldCase(c);
    return text;
}
} // namespace Platform
