/*
 * Shortens digests in log text: one template, for wide and narrow strings, copies the text and
 * replaces each match with its first four characters and three dots.
 */
#include "DownloadSystem/LogRedaction.h"

namespace
{
template <typename Char> bool IsDigestChar(Char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

template <typename Text> Text Shorten(const Text& text)
{
    constexpr std::size_t digestLength = 24; // 22 Base64 characters and "=="
    constexpr std::size_t kept = 4;
    Text result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        // A digest ends in "==" right before the "," of the expiry.
        if (i + digestLength < text.size() && text[i + digestLength] == ',' && text[i + 22] == '=' &&
            text[i + 23] == '=')
        {
            // All 22 characters before the "==" must fit the alphabet; otherwise one character is
            // copied and the test repeats from the next.
            bool digest = true;
            for (std::size_t k = 0; k < 22 && digest; ++k)
                digest = IsDigestChar(text[i + k]);
            if (digest)
            {
                result.append(text, i, kept);
                result.push_back('.');
                result.push_back('.');
                result.push_back('.');
                // Lands on the comma, so the expiry stays readable: "AbCd...,1700".
                i += digestLength;
                continue;
            }
        }
        result.push_back(text[i]);
        ++i;
    }
    return result;
}
} // namespace

std::wstring ShortenSignedPaths(const std::wstring& text) { return Shorten(text); }
std::string ShortenSignedPaths(const std::string& text) { return Shorten(text); }
