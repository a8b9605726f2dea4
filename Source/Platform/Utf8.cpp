/*
 * Converts between UTF-8 and wide strings without ever failing: input that is not valid becomes
 * U+FFFD and the conversion goes on. Utf8ToWide checks each sequence byte by byte and stores one
 * wide character per code point. WideToUtf8 also accepts surrogate pairs, joins them and hands the
 * code point to AppendUtf8.
 */
#include "Platform/Utf8.h"

#include <cstdint>

namespace Platform
{
namespace
{
constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Expects a valid code point, as WideToUtf8 ensures. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::wstring Utf8ToWide(const std::string& narrow)
{
    std::wstring out;
    out.reserve(narrow.size());
    const std::size_t n = narrow.size();
    std::size_t i = 0;
    while (i < n)
    {
        const auto lead = static_cast<unsigned char>(narrow[i]);
        if (lead < 0x80)
        {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte, which rules
        // out overlong forms, encoded surrogates and values above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
        else if (lead == 0xE0) { length = 3; cp = lead & 0x0F; low = 0xA0; }
        else if (lead >= 0xE1 && lead <= 0xEC) { length = 3; cp = lead & 0x0F; }
        else if (lead == 0xED) { length = 3; cp = lead & 0x0F; high = 0x9F; }
        else if (lead >= 0xEE && lead <= 0xEF) { length = 3; cp = lead & 0x0F; }
        else if (lead == 0xF0) { length = 4; cp = lead & 0x07; low = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3) { length = 4; cp = lead & 0x07; }
        else if (lead == 0xF4) { length = 4; cp = lead & 0x07; high = 0x8F; }
        else
        {
            // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each gives its own
            // replacement.
            out += static_cast<wchar_t>(Replacement);
            ++i;
            continue;
        }
        std::size_t used = 1;
        bool complete = true;
        for (; used < length; ++used)
        {
            if (i + used >= n)
            {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(narrow[i + used]);
            const bool inRange = used == 1 ? (byte >= low && byte <= high) : IsContinuation(byte);
            if (!inRange)
            {
                complete = false;
                break;
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (byte & 0x3F);
        }
        // A truncated sequence counts once, and the byte that broke it starts afresh.
        out += static_cast<wchar_t>(complete ? cp : Replacement);
        // Skips only the bytes accepted: for E2 82 41, used is 2, so one replacement is followed
        // by "A". It is at least 1, so the loop always advances.
        i += used;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    const std::size_t n = wide.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        auto cp = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i]));
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n)
        {
            const auto next = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF)
            {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i skips
                // the second half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                ++i;
                AppendUtf8(out, cp);
                continue;
            }
        }
        // A surrogate that gets here has no partner, and UTF-8 may not encode it.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = Replacement;
        AppendUtf8(out, cp);
    }
    return out;
}
} // namespace Platform
