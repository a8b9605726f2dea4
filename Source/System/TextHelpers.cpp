/*
 * Folds ASCII case, replaces and splits text and writes integers. The case-insensitive functions
 * search folded copies; folding maps one character to one, so a position found there is valid in
 * the original. Both replace functions pick between a single pass and a repeated search from the
 * start, depending on whether the replacement holds the search text.
 */
#include "System/TextHelpers.h"

namespace
{
// The first position must already point at an occurrence, because the loop replaces there before
// it searches again.
template <typename Text>
Text& ReplaceEachOnce(Text& text, const Text& search, const Text& replacement, std::size_t first)
{
    for (std::size_t position = first; position != Text::npos; position = text.find(search, position))
    {
        text.replace(position, search.size(), replacement);
        position += replacement.size();
    }
    return text;
}

std::wstring Folded(std::wstring text)
{
    ToLowerInPlace(text);
    return text;
}

template <typename Char>
std::basic_string<Char> IntToText(std::int32_t value, int radix)
{
    if (radix < 2 || radix > 36)
        return {};
    const bool negative = radix == 10 && value < 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    // Negating in unsigned arithmetic also handles -2147483648, whose positive value does not fit
    // a signed 32-bit integer.
    if (negative)
        magnitude = 0u - magnitude;
    std::basic_string<Char> digits;
    // The body runs once even for 0, which gives "0". Digits come lowest first and go in at the
    // front: 255 in radix 16 yields f, then f.
    do
    {
        const std::uint32_t digit = magnitude % static_cast<std::uint32_t>(radix);
        digits.insert(digits.begin(), static_cast<Char>(digit < 10 ? '0' + digit : 'a' + (digit - 10)));
        magnitude /= static_cast<std::uint32_t>(radix);
    } while (magnitude != 0);
    if (negative)
        digits.insert(digits.begin(), static_cast<Char>('-'));
    return digits;
}
} // namespace

void ToLowerInPlace(std::wstring& text)
{
    for (wchar_t& c : text)
    {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
}

std::size_t FindNoCase(std::wstring text, std::wstring search)
{
    // Both texts are the function's own copies, so the caller's strings keep their case.
    ToLowerInPlace(text);
    ToLowerInPlace(search);
    return text.find(search, 0);
}

std::string IntToString(std::int32_t value, int radix)
{
    return IntToText<char>(value, radix);
}

std::wstring IntToWString(std::int32_t value, int radix)
{
    return IntToText<wchar_t>(value, radix);
}

std::string& ReplaceAllNarrow(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return text;
    std::size_t position = text.find(search);
    if (position == std::string::npos)
        return text;
    // Searching from the start again would find the inserted search text for ever.
    if (replacement.find(search) != std::string::npos)
        return ReplaceEachOnce(text, search, replacement, position);
    // Restarting catches matches formed by a replacement: removing "ab" from "aabb" leaves "ab",
    // which is then removed as well.
    for (; position != std::string::npos; position = text.find(search))
        text.replace(position, search.size(), replacement);
    return text;
}

std::wstring& ReplaceAllNoCase(std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    if (search.empty())
        return text;
    const std::wstring foldedSearch = Folded(search);
    std::size_t position = Folded(text).find(foldedSearch);
    if (position == std::wstring::npos)
        return text;
    if (Folded(replacement).find(foldedSearch) != std::wstring::npos)
    {
        // Same guard as above, on folded texts so that the case of the original is kept.
        std::wstring folded = Folded(text);
        // Built from pieces of the unfolded text while the folded copy stays unchanged, so its
        // positions remain valid. Replacing "x" by "xy" in "aXbx" gives "axybxy".
        std::wstring result;
        std::size_t start = 0;
        for (; position != std::wstring::npos; position = folded.find(foldedSearch, start))
        {
            result.append(text, start, position - start);
            result.append(replacement);
            start = position + search.size();
        }
        result.append(text, start, std::wstring::npos);
        text = std::move(result);
        return text;
    }
    while (position != std::wstring::npos)
    {
        text.replace(position, search.size(), replacement);
        // The text has just changed, so it is folded anew; an older copy would give wrong
        // positions.
        position = Folded(text).find(foldedSearch);
    }
    return text;
}

std::uint32_t SplitInto(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& list,
                        bool keepEmpty)
{
    if (text.empty() || delimiter.empty())
        return 0;
    std::vector<std::size_t> occurrences;
    // Continuing after the whole delimiter keeps matches from overlapping: "aa" is found in "aaaa"
    // at 0 and 2.
    for (std::size_t position = text.find(delimiter); position != std::wstring::npos;
         position = text.find(delimiter, position + delimiter.size()))
        occurrences.push_back(position);
    if (occurrences.empty())
        return 0;

    std::size_t start = 0;
    // Captures start by reference, so each call sees the position the loop below has moved it to.
    auto appendPiece = [&](std::size_t end) {
        if (keepEmpty || end > start)
            list.push_back(text.substr(start, end - start));
    };
    for (std::size_t position : occurrences)
    {
        appendPiece(position);
        start = position + delimiter.size();
    }
    appendPiece(text.size());
    // Counts delimiters, not pieces: "a;;b" returns 2, with two pieces appended, or three with
    // keepEmpty.
    return static_cast<std::uint32_t>(occurrences.size());
}
