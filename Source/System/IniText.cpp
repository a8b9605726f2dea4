/*
 * Trims, lower-cases and replaces text byte by byte, independent of the locale.
 */
#include "System/IniText.h"

namespace
{
constexpr const char* IniBlanks = " \t\n\r\f\v";
}

void IniTrim(std::string& text)
{
    const std::size_t last = text.find_last_not_of(IniBlanks);
    if (last == std::string::npos)
    {
        text.clear();
        return;
    }
    // The tail goes first; a non-blank character is known to exist here, so the search for the
    // first one cannot fail.
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(IniBlanks));
}

void IniToLower(std::string& text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void IniReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty text is found at every position, so the loop would never end.
    if (search.empty())
        return;
    for (std::size_t position = text.find(search); position != std::string::npos;
         position = text.find(search, position))
    {
        text.replace(position, search.size(), replacement);
        // Stepping over the inserted text matters when "=" becomes "\=", which contains the search
        // text again.
        position += replacement.size();
    }
}

std::string IniNormalizedName(std::string name)
{
    IniTrim(name);
    IniToLower(name);
    return name;
}
