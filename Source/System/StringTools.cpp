/*
 * Text utilities without shared state. Case mapping, digit tests, erasing and splitting are
 * written once as templates, and the narrow and wide functions are thin wrappers around them.
 * ParseUnsigned upper-cases its input before the digit conversion, which knows capital letters
 * only. RandomWString widens what RandomString draws, and the two date and time texts format the
 * platform layer's local time.
 */
#include "System/StringTools.h"

#include "Platform/LocalTime.h"
#include "Platform/TextRules.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

namespace
{
template <typename Char>
Char LowerAscii(Char c)
{
    // Only the 26 ASCII letters change, so bytes of multi-byte UTF-8 characters pass through
    // untouched and the length stays the same.
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
Char UpperAscii(Char c)
{
    return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <typename Text>
Text LowerAsciiText(Text text)
{
    for (auto& c : text)
        c = LowerAscii(c);
    return text;
}

template <typename Text>
Text UpperAsciiText(Text text)
{
    for (auto& c : text)
        c = UpperAscii(c);
    return text;
}

template <typename Text>
bool AllDigits(const Text& text)
{
    // An empty text runs no iteration and counts as all digits; callers that need a number must
    // test for emptiness themselves.
    for (auto c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

template <typename Text>
Text EraseFirstOf(const Text& text, const Text& part)
{
    if (part.empty())
        return text;
    const auto pos = text.find(part);
    if (pos == Text::npos)
        return text;
    Text result = text;
    // Only the first occurrence goes: erasing "X" from "aXbX" gives "abX".
    result.erase(pos, part.size());
    return result;
}

template <typename Text>
std::vector<Text> Split(const Text& text, const Text& delimiter)
{
    std::vector<Text> pieces;
    if (text.empty())
        return pieces;
    // An empty delimiter never advances: the text stays whole.
    if (delimiter.empty())
        return {text};
    std::size_t p = 0;
    for (;;)
    {
        const auto found = text.find(delimiter, p);
        if (found == Text::npos)
            break;
        // Nothing lies between two adjacent delimiters, so "a,,b" gives "a" and "b".
        if (found > p)
            pieces.push_back(text.substr(p, found - p));
        p = found + delimiter.size();
    }
    // Also reached when the delimiters found had nothing before them: ",a" comes back as ",a",
    // comma included.
    if (pieces.empty())
        return {text};
    // The remainder is added without a length test, so "a," gives "a" and an empty piece.
    pieces.push_back(text.substr(p));
    return pieces;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than both bases in use, so the digit loop stops here. Lower-case letters land here
    // too, which is why the text must be upper-cased first.
    return 99;
}

// The C library's unsigned conversion on a 32-bit unsigned long.
std::uint32_t ConvertUnsigned(const std::string& upper, std::size_t start, int base)
{
    std::size_t i = start;
    while (i < upper.size() && Platform::IsCSpace(upper[i]))
        ++i;
    bool negative = false;
    if (i < upper.size() && (upper[i] == '+' || upper[i] == '-'))
    {
        negative = upper[i] == '-';
        ++i;
    }
    // Base 16 takes its own optional prefix too, as the C library's conversion does.
    if (base == 16 && i + 2 < upper.size() && upper.compare(i, 2, "0X") == 0 && DigitValue(upper[i + 2]) < 16)
        i += 2;
    // 64 bits wide so that one more step from the 32-bit maximum, times 16 plus 15, cannot wrap
    // before the range test below sees it.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < upper.size(); ++i)
    {
        const int digit = DigitValue(upper[i]);
        // The first character that is no digit ends the number: "12PX" gives 12, and a text
        // without leading digits gives 0.
        if (digit >= base)
            break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull)
        {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    // Tested before the sign, so "-4294967296" gives 4294967295 just as the positive number does.
    if (overflow)
        return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    // Negation wraps modulo 2^32: "-1" gives 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}
} // namespace

std::uint32_t ParseUnsigned(const std::string& text)
{
    if (text.empty())
        return 0;
    const std::string upper = ToUpperNarrow(text);
    // "0x1F" is converted from position 2 as 1 * 16 + 15 = 31. A bare "0x" fails the length test
    // and is read as decimal, giving 0.
    if (upper.size() > 2 && upper.compare(0, 2, "0X") == 0)
        return ConvertUnsigned(upper, 2, 16);
    return ConvertUnsigned(upper, 0, 10);
}

char* DuplicateCString(const std::string& text)
{
    // The trailing parentheses zero the whole array, so bytes after an embedded zero, where strcpy
    // stops, are still defined.
    auto* copy = new char[text.size() + 1]();
    std::strcpy(copy, text.c_str());
    return copy;
}

std::string ToLowerNarrow(const std::string& text) { return LowerAsciiText(text); }

std::wstring ToLower(const std::wstring& text) { return LowerAsciiText(text); }

std::string ToUpperNarrow(const std::string& text) { return UpperAsciiText(text); }

std::wstring ToUpper(const std::wstring& text) { return UpperAsciiText(text); }

bool IsAllDigitsNarrow(const std::string& text) { return AllDigits(text); }
bool IsAllDigits(const std::wstring& text) { return AllDigits(text); }

bool ContainsNarrow(const std::string& text, const std::string& part)
{
    return !text.empty() && text.find(part) != std::string::npos;
}

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return !text.empty() && !part.empty() && text.find(part) != std::wstring::npos;
}

std::string EraseFirstNarrow(const std::string& text, const std::string& part) { return EraseFirstOf(text, part); }
std::wstring EraseFirst(const std::wstring& text, const std::wstring& part) { return EraseFirstOf(text, part); }

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    std::wstring result = text;
    // An empty search text matches at every position, so the loop below would never end.
    if (search.empty())
        return result;
    std::size_t pos = 0;
    while ((pos = result.find(search, pos)) != std::wstring::npos)
    {
        result.replace(pos, search.size(), replacement);
        // Steps over the inserted text: replacing "a" by "aa" in "aba" gives "aabaa" and stops.
        pos += replacement.size();
    }
    return result;
}

std::wstring TruncateAt(const std::wstring& text, const std::wstring& marker, bool dropMarker, bool fromEnd)
{
    const auto pos = fromEnd ? text.rfind(marker) : text.find(marker);
    if (pos == std::wstring::npos)
        return text;
    // With marker "::", "a::b" becomes "a" when the marker is dropped and "a:" otherwise, since
    // one character is kept whatever the marker's length.
    return text.substr(0, dropMarker ? pos : pos + 1);
}

std::vector<std::string> SplitNarrow(const std::string& text, const std::string& delimiter)
{
    return Split(text, delimiter);
}

std::vector<std::wstring> SplitWide(const std::wstring& text, const std::wstring& delimiter)
{
    return Split(text, delimiter);
}

float SmoothStep(float edge0, float edge1, float x)
{
    float d = (x - edge0) / (edge1 - edge0);
    if (d > 1.0f)
        d = 1.0f;
    if (d < 0.0f)
        d = 0.0f;
    // The cubic is flat at both ends: d = 0.25 gives 0.0625 * 2.5 = 0.15625, and d = 0.5 gives
    // 0.5.
    return d * d * (3.0f - 2.0f * d);
}

std::string FormatBytes(std::uint64_t byteCount)
{
    // Ample room: the largest 64-bit count prints as "17179869184.00 GB".
    char text[64];
    if (byteCount < 1024ull)
        std::snprintf(text, sizeof text, "%" PRIu64 " B", byteCount);
    else if (byteCount < 1048576ull)
        std::snprintf(text, sizeof text, "%.2f kB", static_cast<double>(byteCount) / 1024.0);
    else if (byteCount < 1073741824ull)
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(byteCount) / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(byteCount) / 1073741824.0);
    return text;
}

std::string RandomString(std::uint32_t length, const std::string& alphabet)
{
    std::string result;
    if (alphabet.empty())
        return result;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // Only the low 32 bits of the clock reading form the seed, and the same seed and alphabet give
    // the same text.
    std::mt19937 generator(static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanoseconds)));
    result.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i)
        result += alphabet[generator() % alphabet.size()];
    return result;
}

std::wstring RandomWString(std::uint32_t length, const std::string& alphabet)
{
    const std::string narrow = RandomString(length, alphabet);
    std::wstring result;
    result.reserve(narrow.size());
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9.
    for (char c : narrow)
        result += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return result;
}

std::string TimeOfDayText()
{
    const std::tm now = Platform::LocalTimeNow();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

std::string GetDateStamp()
{
    const std::tm now = Platform::LocalTimeNow();
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 126, 11 and 20 print as "20261220".
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    return text;
}
