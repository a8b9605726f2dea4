/*
 * Answers two questions about the system from settings rather than from the kernel. The Windows
 * version comes from the platform configuration, and the locale name is built from the environment
 * by cutting, checking and recasing a POSIX locale string. ParentLocaleName works on the resulting
 * dash-separated form, so it can be applied again and again until it returns an empty name.
 */
#include "Platform/SystemInfo.h"

#include "Platform/PlatformConfig.h"

#include <cstdlib>

namespace Platform
{
namespace
{
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Empty text fails, although no character in it does.
bool AllOf(const std::string& text, bool (*test)(char))
{
    for (char c : text)
        if (!test(c))
            return false;
    return !text.empty();
}
} // namespace

bool QueryWindowsVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build)
{
    if (auto raw = PlatformConfig::Value("system", "windows_version"))
    {
        std::string text = *raw;
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        // Compared in lower case, so "Unavailable" counts too; the three outputs stay untouched.
        if (text == "unavailable")
            return false;
    }
    const WindowsVersionSetting version = PlatformConfig::WindowsVersion();
    major = version.Major;
    minor = version.Minor;
    build = version.Build;
    return true;
}

std::wstring UserLocaleName()
{
    std::string setting;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value && *value)
        {
            setting = value;
            break;
        }
    }
    if (setting.empty() || setting == "C" || setting == "POSIX" || setting.rfind("C.", 0) == 0)
        return L"en-US";
    // language[_territory][.codeset][@modifier]
    if (auto at = setting.find('@'); at != std::string::npos)
        setting.resize(at);
    // With both cuts, "nl_NL.UTF-8@euro" becomes "nl_NL.UTF-8" and then "nl_NL".
    if (auto dot = setting.find('.'); dot != std::string::npos)
        setting.resize(dot);
    std::string language = setting, territory;
    if (auto underscore = setting.find('_'); underscore != std::string::npos)
    {
        language = setting.substr(0, underscore);
        territory = setting.substr(underscore + 1);
    }
    if (language.size() < 2 || language.size() > 3 || !AllOf(language, IsAsciiLetter))
        return {};
    // Two letters or three digits: "es_419" gives "es-419", while "es_41" gives an empty name.
    if (!territory.empty() && !(territory.size() == 2 && AllOf(territory, IsAsciiLetter)) &&
        !(territory.size() == 3 && AllOf(territory, IsAsciiDigit)))
        return {};
    std::string name;
    for (char c : language)
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!territory.empty())
    {
        name += '-';
        for (char c : territory)
            name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    // Widening byte by byte works because the checks above let only ASCII through.
    return std::wstring(name.begin(), name.end());
}

std::wstring ParentLocaleName(const std::wstring& localeName)
{
    auto dash = localeName.rfind(L'-');
    if (dash == std::wstring::npos || dash == 0)
        return {};
    return localeName.substr(0, dash);
}
} // namespace Platform
