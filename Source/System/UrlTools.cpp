/*
 * Breaks a server URL into host, path, port and security flag, and percent-encodes text as UTF-8.
 * Splitting edits one working copy in order: the scheme goes first, then doubled slashes, then the
 * pieces are cut, and the port is taken off the host last. Encoding goes through a table of
 * ready-made escapes, filled once at static initialisation and only read afterwards.
 */
#include "System/UrlTools.h"

#include "System/TextHelpers.h"

#include <array>
#include <vector>

namespace
{
std::array<std::array<wchar_t, 4>, 256> MakeEscapes()
{
    static const wchar_t HexDigits[] = L"0123456789abcdef";
    std::array<std::array<wchar_t, 4>, 256> escapes{};
    // The high half of the byte picks the first digit and the low half the second, so 0x2F gives
    // "%2f".
    for (int i = 0; i < 256; ++i)
        escapes[i] = {L'%', HexDigits[i >> 4], HexDigits[i & 15], L'\0'};
    return escapes;
}

const std::array<std::array<wchar_t, 4>, 256> Escapes = MakeEscapes();

void AppendEscaped(std::wstring& out, unsigned byte)
{
    // The length of 3 leaves the terminator out of the text.
    out.append(Escapes[byte & 0xFF].data(), 3);
}

// Removes every occurrence, left to right.
void EraseAll(std::wstring& text, const std::wstring& part)
{
    // An empty part is found at every position and erasing it changes nothing, so the loop below
    // would not end.
    if (part.empty())
        return;
    for (std::size_t position = text.find(part); position != std::wstring::npos; position = text.find(part, position))
        text.erase(position, part.size());
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}
} // namespace

void SplitServerUrl(std::wstring url, std::wstring& host, std::wstring& path, std::int32_t& port, bool& secure)
{
    secure = false;
    port = 80;
    if (FindNoCase(url, L"https://") != std::wstring::npos)
    {
        secure = true;
        port = 443;
        ReplaceAllNoCase(url, L"https://", L"");
    }
    else
    {
        ReplaceAllNoCase(url, L"http://", L"");
    }

    // Runs after the scheme is gone, whose own "//" would otherwise be collapsed. Each search
    // starts over, so "a///b" becomes "a//b" and then "a/b".
    for (std::size_t position = url.find(L"//"); position != std::wstring::npos; position = url.find(L"//"))
        url.replace(position, 2, L"/");

    std::vector<std::wstring> pieces;
    SplitInto(url, L"/", pieces, false);
    if (pieces.empty() && url.find(L'/') == std::wstring::npos)
        pieces.push_back(url);

    if (!pieces.empty())
    {
        host = pieces[0];
        path.clear();
        for (std::size_t i = 1; i < pieces.size(); ++i)
        {
            if (i > 1)
                path += L'/';
            path += pieces[i];
        }
        // The host still carries its port here, so a repeated "host:8443/" in the path matches as
        // a whole.
        EraseAll(path, host + L"/");
    }

    std::vector<std::wstring> portPieces;
    SplitInto(url, L":", portPieces, false);
    if (!portPieces.empty())
    {
        // For "example.com:8443/a" the last piece is "8443/a"; its leading digits give port 8443,
        // and ":8443" is cut from the host.
        const std::wstring& last = portPieces.back();
        std::size_t digits = 0;
        while (digits < last.size() && IsDigit(last[digits]))
            ++digits;
        const std::wstring portText = last.substr(0, digits);
        EraseAll(host, L":" + portText);
        // std::stoi throws on empty text; without digits the scheme's default port stays.
        if (!portText.empty())
            port = std::stoi(portText);
    }
}

std::wstring UrlEncode(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t unit = static_cast<std::uint32_t>(text[i]);
        if ((unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z') || (unit >= L'0' && unit <= L'9'))
        {
            out += static_cast<wchar_t>(unit);
            continue;
        }
        if (unit == L' ')
        {
            out += L"%20";
            continue;
        }
        if (unit < 0x80)
        {
            AppendEscaped(out, unit);
            continue;
        }
        if (unit < 0x800)
        {
            // U+00E9 gives 0xC3 and 0xA9, written "%c3%a9".
            AppendEscaped(out, 0xC0 | (unit >> 6));
            AppendEscaped(out, 0x80 | (unit & 0x3F));
            continue;
        }
        // A pair of surrogates held as two units encodes like the code point it stands for.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size())
        {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // 0xD83D and 0xDE00 combine to 0x1F600; the low unit is then skipped. An unpaired
                // surrogate keeps its value and takes the three-byte form.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (unit > 0x10FFFF)
            unit = 0xFFFD;
        if (unit >= 0x10000)
        {
            AppendEscaped(out, 0xF0 | (unit >> 18));
            AppendEscaped(out, 0x80 | ((unit >> 12) & 0x3F));
            AppendEscaped(out, 0x80 | ((unit >> 6) & 0x3F));
            AppendEscaped(out, 0x80 | (unit & 0x3F));
            continue;
        }
        AppendEscaped(out, 0xE0 | (unit >> 12));
        AppendEscaped(out, 0x80 | ((unit >> 6) & 0x3F));
        AppendEscaped(out, 0x80 | (unit & 0x3F));
    }
    return out;
}
