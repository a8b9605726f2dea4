/*
 * Compares the text helpers, the URL splitter and encoder, the Base64 encoder and the ANSI
 * conversions with literal expected results. Where a test uses a local table, one loop feeds each
 * row to the function, so a further case needs just another row. Functions that write through
 * reference parameters get pre-filled arguments, which shows whether they overwrite, append or
 * leave a value alone. The tests share no state and may run in any order.
 */
#include "System/AnsiText.h"
#include "System/Base64.h"
#include "System/TextHelpers.h"
#include "System/UrlTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

TEST(TextHelpers, FindNoCase)
{
    EXPECT_EQ(FindNoCase(L"HTTPS://server/a", L"https://"), 0u);
    // The result is an offset into the searched text: two letters and a blank precede the match,
    // hence 3.
    EXPECT_EQ(FindNoCase(L"xx HtTp://", L"http://"), 3u);
    EXPECT_EQ(FindNoCase(L"abc", L""), 0u);
    EXPECT_EQ(FindNoCase(L"abc", L"abcd"), std::wstring::npos);
    // Only ASCII letters fold.
    EXPECT_EQ(FindNoCase(L"\u00C9t\u00E9", L"\u00E9T\u00C9"), std::wstring::npos);
}

TEST(TextHelpers, IntToString)
{
    struct Case
    {
        std::int32_t value;
        int radix;
        const char* text;
    };
    // A negative value keeps its sign in radix 10, but in the radix 16 and 8 rows its 32-bit
    // pattern is printed: -5 becomes 2^32 - 5, which is fffffffb. Radix 1 and 37 fall outside 2 to
    // 36 and give an empty text.
    const Case cases[] = {
        {-5, 10, "-5"},
        {-5, 16, "fffffffb"},
        {0, 10, "0"},
        {255, 2, "11111111"},
        {std::numeric_limits<std::int32_t>::min(), 10, "-2147483648"},
        {std::numeric_limits<std::int32_t>::max(), 36, "zik0zj"},
        {-1, 8, "37777777777"},
        {12, 1, ""},
        {12, 37, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        EXPECT_EQ(IntToString(c.value, c.radix), c.text);
        // The digits are ASCII, so widening them char by char gives the text the wide variant must
        // return.
        const std::string narrow = c.text;
        EXPECT_EQ(IntToWString(c.value, c.radix), std::wstring(narrow.begin(), narrow.end()));
    }
}

TEST(TextHelpers, ReplaceAllVariantsTerminate)
{
    struct NarrowCase
    {
        std::string text, search, replacement, expected;
    };
    // With ab to b, aab turns into ab and then b, so a match may begin before the replaced spot.
    // When the replacement holds the search text, that rescan must not happen, or a=b=c would grow
    // without end. The last row shrinks step by step: aaaa, aaa, aa, a.
    const NarrowCase narrow[] = {
        {"aab", "ab", "b", "b"},            // an occurrence formed by a replacement is replaced too
        {"a=b=c", "=", "\\=", "a\\=b\\=c"}, // replacement holds the search text
        {"xx", "x", "xx", "xxxx"},
        {"abc", "", "z", "abc"},            // empty search text
        {"abc", "d", "z", "abc"},
        {"", "a", "b", ""},
        {"aaaa", "aa", "a", "a"},
    };
    for (const NarrowCase& c : narrow)
    {
        SCOPED_TRACE(c.text + " / " + c.search + " / " + c.replacement);
        // The function edits its argument and also returns the result, so each row works on a copy
        // and both are compared.
        std::string text = c.text;
        EXPECT_EQ(ReplaceAllNarrow(text, c.search, c.replacement), c.expected);
        EXPECT_EQ(text, c.expected);
    }

    struct WideCase
    {
        std::wstring text, search, replacement, expected;
    };
    const WideCase wide[] = {
        {L"aAb", L"AB", L"b", L"b"},
        {L"HTTPS://x/https://", L"https://", L"", L"x/"},
        {L"One two ONE", L"one", L"[ONE]", L"[ONE] two [ONE]"}, // replacement holds the search text, any case
        {L"abc", L"", L"z", L"abc"},
        {L"Abc", L"x", L"y", L"Abc"},
    };
    for (const WideCase& c : wide)
    {
        std::wstring text = c.text;
        EXPECT_EQ(ReplaceAllNoCase(text, c.search, c.replacement), c.expected);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(TextHelpers, SplitInto)
{
    struct Case
    {
        std::wstring text, delimiter;
        bool keepEmpty;
        std::uint32_t count;
        std::vector<std::wstring> pieces;
    };
    // The returned count is the number of delimiters met, not of pieces stored: a;b;;c gives 3
    // whether or not the empty piece is kept. A text without the delimiter adds nothing, not even
    // itself.
    const Case cases[] = {
        {L"a;b;;c", L";", false, 3, {L"a", L"b", L"c"}},
        {L"a;b;;c", L";", true, 3, {L"a", L"b", L"", L"c"}},
        {L"abc", L";", true, 0, {}},
        {L"a;", L";", false, 1, {L"a"}},
        {L"a;", L";", true, 1, {L"a", L""}},
        {L"aaaa", L"aa", false, 2, {}},
        {L"aaaa", L"aa", true, 2, {L"", L"", L""}},
        {L"x\r\ny\r\n", L"\r\n", false, 2, {L"x", L"y"}},
        {L"", L";", true, 0, {}},
        {L"abc", L"", true, 0, {}},
    };
    for (const Case& c : cases)
    {
        // An entry already in the list must survive, because pieces are appended after it.
        std::vector<std::wstring> list = {L"existing"};
        EXPECT_EQ(SplitInto(c.text, c.delimiter, list, c.keepEmpty), c.count);
        std::vector<std::wstring> expected = {L"existing"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected);
    }
}

TEST(UrlTools, SplitServerUrl)
{
    struct Case
    {
        std::wstring url, host, path;
        std::int32_t port;
        bool secure;
    };
    // Without a usable port the default is 443 for https and 80 otherwise. Runs of slashes
    // collapse, a trailing slash is dropped, and a first path segment equal to the host is
    // removed, so h/h/x leaves x. A port that is not a number stays glued to the host: h:abc
    // becomes habc.
    const Case cases[] = {
        {L"https://server:8443/a/b", L"server", L"a/b", 8443, true},
        {L"http://server/x", L"server", L"x", 80, false},
        {L"server", L"server", L"", 80, false},
        {L"HTTPS://server//a///b", L"server", L"a/b", 443, true},
        {L"https://dl.orvane.test/Setup/Release/", L"dl.orvane.test", L"Setup/Release", 443, true},
        {L"https://h/h/x", L"h", L"x", 443, true},
        {L"Http://h:abc/x", L"habc", L"x", 80, false},
    };
    for (const Case& c : cases)
    {
        // The outputs start out wrong, and secure starts as the opposite of the expected value, so
        // a field left unwritten fails its comparison.
        std::wstring host = L"old", path = L"old";
        std::int32_t port = -1;
        bool secure = !c.secure;
        SplitServerUrl(c.url, host, path, port, secure);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(secure, c.secure);
    }

    std::wstring host, path;
    std::int32_t port = 0;
    bool secure = false;
    // The port does not fit an integer and the call throws, yet the path and the default port have
    // been written by then. A caller that catches this holds partly updated outputs.
    EXPECT_THROW(SplitServerUrl(L"https://server:99999999999/a", host, path, port, secure), std::out_of_range);
    EXPECT_EQ(path, L"a");
    EXPECT_EQ(port, 443);
}

TEST(UrlTools, UrlEncode)
{
    struct Case
    {
        std::wstring text;
        std::wstring encoded;
    };
    // Anything but ASCII letters and digits is escaped here, even - . _ and ~, as lower-case hex
    // of its UTF-8 bytes. A lone surrogate is encoded as three bytes instead of being replaced.
    const Case cases[] = {
        {L"AZaz09", L"AZaz09"},
        {L" ", L"%20"},
        {L"-._~!'()*/", L"%2d%2e%5f%7e%21%27%28%29%2a%2f"},
        {L"\u00E9", L"%c3%a9"},
        {L"\u20AC", L"%e2%82%ac"},
        {L"\U0001F600", L"%f0%9f%98%80"},
        {std::wstring(1, wchar_t(0xD83D)) + wchar_t(0xDE00), L"%f0%9f%98%80"}, // the same pair as two units
        {std::wstring(1, wchar_t(0xD800)), L"%ed%a0%80"},
        {std::wstring(1, L'\0'), L"%00"},
        {L"9.5", L"9%2e5"},
        {L"Orvane_24_0", L"Orvane%5f24%5f0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded);
}

TEST(Base64, Rfc4648Vectors)
{
    // The last pair reaches the digits + and /: bytes FB FF split into the six-bit values 62, 63
    // and 60, giving +/8 and one pad.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [input, encoded] : cases)
        EXPECT_EQ(Base64Encode(input.data(), static_cast<std::int32_t>(input.size())), encoded);
    // A negative length counts as no input.
    EXPECT_EQ(Base64Encode("abc", -1), "");
}

TEST(AnsiText, Windows1252RoundTripAndSubstitutes)
{
    EXPECT_EQ(WideToAnsi(L""), "");
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(WideToAnsi(L"caf\u00E9 \u20AC"), "caf\xE9 \x80");
    // Byte 0x81 has no printable character in this code page and maps to U+0081, which lets the
    // byte round trip below hold.
    EXPECT_EQ(AnsiToWide("caf\xE9 \x80\x9F\x81"), L"caf\u00E9 \u20AC\u0178\u0081");
    // One byte per character, whatever the character: texts are never cut.
    EXPECT_EQ(WideToAnsi(L"a\u4E2D\U0001F600b"), "a??b");
    // The system conversion ends at the first zero.
    EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");

    std::string every;
    // Zero is left out because the conversion ends there, so 255 bytes remain and each must become
    // exactly one wide character.
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    const std::wstring wide = AnsiToWide(every);
    ASSERT_EQ(wide.size(), 255u);
    EXPECT_EQ(WideToAnsi(wide), every);
}
