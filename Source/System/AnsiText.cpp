/*
 * Hands both directions of the ANSI conversion to the platform layer, answering empty text itself
 * without a call.
 */
#include "System/AnsiText.h"

#include "Platform/AnsiCodePage.h"

std::string WideToAnsi(const std::wstring& text)
{
    if (text.empty())
        return {};
    return Platform::WideToAnsiCodePage(text, text.size());
}

std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return {};
    return Platform::AnsiCodePageToWide(text, text.size());
}
