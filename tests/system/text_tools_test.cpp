/*
 * Pins the UTF-8 conversions, the string utilities and the progress bar text to known results,
 * with many of the rows covering malformed, empty or out-of-range input. Tables hold input and
 * expected output side by side, and the loops add the input or a row name to the failure message.
 * Random and clock-based results cannot be predicted, so those tests check length, alphabet and
 * layout, or compare with the C library's own date.
 */
#include "System/Console.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// Serves both conversion directions: one test passes narrow and expects wide, the other does the
// reverse. The name tells which row failed.
struct WideCase
{
    const char* name;
    std::string narrow;
    std::wstring wide;
};

TEST(TextConversions, ToWideDecodesAndReplacesMalformedSequences)
{
    // The number of U+FFFD marks shows where decoding resumes. A lead byte that cannot go with the
    // next byte costs one mark and the next byte is looked at afresh, so ED A0 80 gives three. A
    // valid but cut-off start such as E2 82 counts as one unit and gives one mark.
    const std::vector<WideCase> cases = {
        {"empty", "", L""},
        {"ascii with embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E9\u20AC\U0001F600"},
        {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
        {"invalid lead byte", "\xFF", L"\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "ab\xE2\x82", L"ab\uFFFD"},
        {"truncated before ascii", "\xE2\x82z", L"\uFFFDz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToWide(c.narrow), c.wide) << c.name;
}

TEST(TextConversions, ToNarrowEncodesAndReplacesUnpairedSurrogates)
{
    // EF BF BD is U+FFFD in UTF-8; it replaces each unpaired surrogate and any value past
    // 0x10FFFF. Two units forming a pair are joined first, so D83D DE00 yields one four-byte
    // sequence and not two marks.
    const std::vector<WideCase> cases = {
        {"empty", "", L""},
        {"bmp and supplementary", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E9\u20AC\U0001F600"},
        {"pair held in two units is joined", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"lone high surrogate", "a\xEF\xBF\xBD", std::wstring{L'a', wchar_t(0xD800)}},
        {"lone low surrogate", "\xEF\xBF\xBDz", std::wstring{wchar_t(0xDC00), L'z'}},
        {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}},
        {"beyond unicode", "\xEF\xBF\xBD", std::wstring{wchar_t(0x110000)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToNarrow(c.wide), c.narrow) << c.name;
}

TEST(TextConversions, EveryCodePointRoundTrips)
{
    std::wstring all;
    // Needs a wchar_t wider than 16 bits, or the loop could not reach its end. Surrogates are
    // skipped because they would come back as U+FFFD.
    for (wchar_t cp = 1; cp <= 0x10FFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            all += cp;
    EXPECT_EQ(ToWide(ToNarrow(all)), all);
}

TEST(StringTools, ParseUnsigned)
{
    // Values above 32 bits stop at 4294967295, and -1 ends there too. Parsing keeps what it has at
    // the first foreign character, so 12abc gives 12. The 0x prefix counts only at the very start:
    // with a leading blank the text is read as decimal, stops at the x and gives 0.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"", 0},           {"0x1f", 31},         {"0X1F", 31},        {"0x", 0},          {"12abc", 12},
        {"abc", 0},        {"4294967295", 4294967295u},               {"4294967296", 4294967295u},
        {"99999999999999999999", 4294967295u},   {"-1", 4294967295u}, {"  42", 42},       {"+7", 7},
        {"0xFFFFFFFF", 4294967295u},             {"0x100000000", 4294967295u},            {"0x1g", 1},
        // After the prefix the base-16 conversion reads its own optional prefix, sign and blanks.
        {"0x0x1f", 31},    {"0x0xg", 0},         {"0x-1", 4294967295u},                   {"0x 1f", 31},
        {" 0x1f", 0},      {"-0x1", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseUnsigned(text), expected) << '"' << text << '"';
}

TEST(StringTools, SplitKeepsTrailingRemainderAndDropsInnerEmptyPieces)
{
    using List = std::vector<std::string>;
    // Empty pieces in front of a delimiter are dropped, but the remainder after the last one is
    // kept even when empty. If nothing was collected before that remainder, the whole text comes
    // back as one piece: .a stays .a, while .1.2.3.4 splits into four.
    const std::vector<std::pair<std::string, List>> cases = {
        {"a.b", {"a", "b"}},
        {"a..b", {"a", "b"}},
        {"a.b.", {"a", "b", ""}},
        {".a", {".a"}},
        {"abc", {"abc"}},
        {"...", {"..."}},
        {"1.2.3.4.", {"1", "2", "3", "4", ""}},
        {".1.2.3.4", {"1", "2", "3", "4"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitNarrow(text, "."), expected) << text;

    EXPECT_EQ(SplitNarrow("a\r\nb\r\n", "\r\n"), (List{"a", "b", ""}));
    // An empty delimiter leaves the text whole.
    EXPECT_EQ(SplitNarrow("a.b", ""), (List{"a.b"}));
    EXPECT_EQ(SplitWide(L"x;;y", L";"), (std::vector<std::wstring>{L"x", L"y"}));
}

TEST(StringTools, ReplaceAllTruncateAtAndEraseFirst)
{
    // Inserted text is not scanned again, so each of the two letters is doubled once and the loop
    // ends.
    EXPECT_EQ(ReplaceAll(L"aa", L"a", L"aa"), L"aaaa");
    EXPECT_EQ(ReplaceAll(L"a\\b\\c", L"\\", L"/"), L"a/b/c");
    EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(ReplaceAll(L"abab", L"ab", L""), L"");

    // The third argument cuts in front of the delimiter when true; when false one character of it
    // stays, so a--b gives a- and not a--. The fourth picks the last occurrence when true and the
    // first when false.
    EXPECT_EQ(TruncateAt(L"name_2024_x", L"_", true, true), L"name_2024");
    EXPECT_EQ(TruncateAt(L"name_2024_x", L"_", false, true), L"name_2024_");
    EXPECT_EQ(TruncateAt(L"name_2024_x", L"_", true, false), L"name");
    EXPECT_EQ(TruncateAt(L"a--b", L"--", false, false), L"a-");
    EXPECT_EQ(TruncateAt(L"abc", L"_", true, true), L"abc");

    EXPECT_EQ(EraseFirst(L"a-b-c", L"-"), L"ab-c");
    EXPECT_EQ(EraseFirstNarrow("abc", ""), "abc");
    EXPECT_EQ(EraseFirstNarrow("abc", "x"), "abc");
}

TEST(StringTools, ContainsAndDigitTests)
{
    // The two variants disagree on an empty search text: the narrow one finds it in a non-empty
    // text, the wide one does not. Swapping one for the other changes results.
    EXPECT_FALSE(ContainsNarrow("", ""));
    EXPECT_TRUE(ContainsNarrow("a", ""));
    EXPECT_TRUE(ContainsNarrow("_Download", "Down"));
    EXPECT_FALSE(Contains(L"abc", L""));
    EXPECT_FALSE(Contains(L"", L"a"));
    EXPECT_TRUE(Contains(L"update000.exe", L"update000"));

    // An empty text passes as all digits, so a caller that needs a number must test for emptiness
    // itself.
    EXPECT_TRUE(IsAllDigitsNarrow(""));
    EXPECT_TRUE(IsAllDigitsNarrow("0123456789"));
    EXPECT_FALSE(IsAllDigitsNarrow("12a"));
    EXPECT_FALSE(IsAllDigits(L"\u0661")); // Arabic-Indic one: not an ASCII digit
}

TEST(StringTools, CaseMappingIsAsciiOnly)
{
    EXPECT_EQ(ToLowerNarrow("AbZ\xC3\x89"), "abz\xC3\x89");
    EXPECT_EQ(ToLower(L"ABC\u00C9"), L"abc\u00C9");
    EXPECT_EQ(ToUpper(L"abz\u00E9"), L"ABZ\u00E9");
    // The characters [ and { directly follow Z and z in ASCII, so a range check one too wide would
    // alter them.
    EXPECT_EQ(ToUpperNarrow("a[z{"), "A[Z{");
}

TEST(StringTools, FormatBytes)
{
    // The unit is chosen from the exact count before rounding: 1048575 is still below one MB, so
    // it prints as 1024.00 kB. GB is the largest unit, so 5 << 40 prints as 5120.00 GB.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 kB"},
        {1048575, "1024.00 kB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5ull << 40, "5120.00 GB"},
        {18446744073709551615ull, "17179869184.00 GB"},
    };
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(FormatBytes(count), expected) << count;
}

TEST(StringTools, SmoothStepClampsToTheEdges)
{
    EXPECT_FLOAT_EQ(SmoothStep(0.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SmoothStep(0.0f, 1.0f, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ(SmoothStep(0.0f, 1.0f, 7.0f), 1.0f);
    // The position is (2.5 - 2) / (4 - 2) = 0.25, and 0.25^2 * (3 - 2 * 0.25) = 0.15625.
    EXPECT_FLOAT_EQ(SmoothStep(2.0f, 4.0f, 2.5f), 0.15625f);
}

TEST(StringTools, RandomStringDrawsFromTheAlphabet)
{
    const std::string alphabet = "abc";
    const std::string text = RandomString(64, alphabet);
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos);
    EXPECT_EQ(RandomString(0, alphabet), "");
    EXPECT_EQ(RandomString(5, ""), "");
    // With one letter in the alphabet the result is fixed. The byte must widen to 0xE9; sign
    // extension of a negative char would give another value.
    const std::wstring wide = RandomWString(5, "\xE9");
    EXPECT_EQ(wide, std::wstring(5, wchar_t(0xE9)));
}

TEST(StringTools, DateAndTimeTextsHaveFixedWidths)
{
    const std::string time = TimeOfDayText();
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    const std::string date = GetDateStamp();
    ASSERT_EQ(date.size(), 8u);
    EXPECT_TRUE(IsAllDigitsNarrow(date));

    // Year, month and day as the C library writes them; read around the call so
    // that a midnight in between still matches one side.
    const auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d", &local);
        return std::string(text);
    };
    const std::string before = today();
    const std::string stamp = GetDateStamp();
    const std::string after = today();
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
}

TEST(StringTools, DuplicateCStringStopsAtTheFirstZero)
{
    char* copy = DuplicateCString(std::string("ab\0cd", 5));
    EXPECT_STREQ(copy, "ab");
    // The caller owns the copy, and it must be released with the array form of delete.
    delete[] copy;
}

TEST(Console, ProgressBarText)
{
    const auto bar = [](int filled) { return "[" + std::string(filled, '=') + std::string(50 - filled, ' ') + "]"; };
    // Percent is halved by integer division, so 3 fills one cell and 99 fills 49; the bar is full
    // from 100 on. Values outside 0 to 100 give the empty or the full bar, and the width stays at
    // 50 cells plus two brackets.
    const std::vector<std::pair<int, int>> cases = {{0, 0},   {1, 0},    {3, 1},   {50, 25},
                                                    {99, 49}, {100, 50}, {-7, 0},  {150, 50}};
    for (const auto& [percent, filled] : cases)
    {
        EXPECT_EQ(ProgressBarText(percent), bar(filled)) << percent;
        EXPECT_EQ(ProgressBarText(percent).size(), 52u);
    }
}
} // namespace
