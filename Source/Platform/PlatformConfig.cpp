/*
 * Loads an ini file into a read-only snapshot and answers typed questions from it. Load picks the
 * file, ParseIni turns it into sections, and Snapshot hands out the shared result that Lookup and
 * the section walks read. Readers hold their own shared_ptr, so Reload can swap in new data while
 * others still use the old. Settings that are absent or do not parse fall back to a default, an
 * empty result or a skipped entry.
 */
#include "Platform/PlatformConfig.h"

#include "Platform/TextRules.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace Platform
{
namespace
{
using Sections = std::map<std::string, std::map<std::string, std::string>>;

struct ConfigData
{
    std::string source;
    Sections sections;
};

// Section names and keys are stored in lower case, values as written, and a repeated key keeps its
// last value. "[Drives]" followed by "D: = /mnt/d" gives sections["drives"]["d:"] = "/mnt/d". Only
// the first "=" splits a line, so a value may contain more of them. Keys above the first header
// land in the section with the empty name.
Sections ParseIni(std::istream& in)
{
    Sections sections;
    std::string current;
    std::string line;
    while (std::getline(in, line))
    {
        line = TrimBlanks(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[')
        {
            const auto close = line.find(']');
            // A header without "]" takes the rest of the line as its name.
            current = LowerAscii(TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            sections[current];
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue; // a line without "=" carries nothing
        sections[current][LowerAscii(TrimBlanks(line.substr(0, eq)))] = TrimBlanks(line.substr(eq + 1));
    }
    return sections;
}

// A non-empty ORVANE_PLATFORM replaces the system file altogether: if it cannot be opened, /etc is
// not tried and the data stays empty. The source is set only once a file has been opened.
std::shared_ptr<const ConfigData> Load()
{
    auto data = std::make_shared<ConfigData>();
    std::string path;
    if (const char* env = std::getenv("ORVANE_PLATFORM"); env && *env)
        path = env;
    else
    {
        struct stat st{};
        if (::stat("/etc/orvane/platform.ini", &st) == 0)
            path = "/etc/orvane/platform.ini";
    }
    if (!path.empty())
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
        {
            data->source = path;
            data->sections = ParseIni(in);
        }
    }
    return data;
}

// Guards the Current pointer only; the data behind it is const and is read without the lock.
std::mutex ConfigMutex;
std::shared_ptr<const ConfigData> Current;

// The first caller loads while holding the lock, so threads arriving together wait for one load
// instead of each reading the file.
std::shared_ptr<const ConfigData> Snapshot()
{
    std::lock_guard lock(ConfigMutex);
    if (!Current)
        Current = Load();
    return Current;
}

// Both names are lowered to match what ParseIni stored. A key that is present with no value gives
// an empty string, not nullopt.
std::optional<std::string> Lookup(const std::string& section, const std::string& key)
{
    const auto data = Snapshot();
    const auto s = data->sections.find(LowerAscii(section));
    if (s == data->sections.end())
        return std::nullopt;
    const auto k = s->second.find(LowerAscii(key));
    if (k == s->second.end())
        return std::nullopt;
    return k->second;
}

// An unknown word counts as no setting, so each caller applies its own default.
std::optional<bool> ParseBool(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    const auto v = LowerAscii(*value);
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    return std::nullopt;
}

bool ParsePort(const std::string& text, std::uint16_t& port)
{
    // The length limit also keeps stoul from overflowing; "65536" passes here and is refused by
    // the range test below.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    const unsigned long v = std::stoul(text);
    if (v == 0 || v > 65535)
        return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

// "host:port", "[v6]:port"
bool SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port)
{
    // The last colon separates the port, so "[a::b]:80" gives host "a::b" and port 80.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return ParsePort(text.substr(colon + 1), port);
}

// Environment values count only when absolute, because the result serves as a host root for drive
// C.
std::string DefaultDriveC()
{
    if (::geteuid() == 0)
        return "/var/lib/orvane/drive_c";
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/orvane/drive_c";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        home = h;
    else
    {
        // Path lookups run on many threads: only the re-entrant form is safe here.
        passwd entry{};
        passwd* found = nullptr;
        // The strings of entry point into this buffer, so pw_dir is copied to home before the
        // block ends.
        char buffer[4096];
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        home = "/tmp";
    return home + "/.local/share/orvane/drive_c";
}

// ToWindowsPath expects a "/" right after the root, so "/mnt/d/" has to become "/mnt/d" to match
// "/mnt/d/x". A lone "/" stays.
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::map<wchar_t, std::string> PlatformConfig::DriveMap()
{
    std::map<wchar_t, std::string> map;
    // Set first so that a configured C can replace it; Z is set last and cannot be configured.
    map[L'C'] = DefaultDriveC();
    const auto data = Snapshot();
    if (const auto s = data->sections.find("drives"); s != data->sections.end())
    {
        for (const auto& [key, value] : s->second)
        {
            std::string letter = key;
            if (letter.size() == 2 && letter[1] == ':')
                letter.pop_back();
            if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])) || value.empty() ||
                value[0] != '/')
                continue;
            const wchar_t upper = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(letter[0])));
            if (upper == L'Z')
                continue;
            map[upper] = StripTrailingSlashes(value);
        }
    }
    map[L'Z'] = "/";
    return map;
}

// The entry rules must stay equal to those of DriveMap, or the two directions of path translation
// would disagree. The loop does not stop at a match: "d" sorts before "d:", so with both present
// "d:" wins. Empty means the letter is not mapped.
std::string PlatformConfig::DriveRoot(wchar_t letter)
{
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter == L'Z')
        return "/";
    // Every path translation asks: the one letter is looked up as DriveMap
    // would map it (the last valid entry wins), without building the map.
    std::optional<std::string> root;
    const auto data = Snapshot();
    if (const auto s = data->sections.find("drives"); s != data->sections.end())
    {
        for (const auto& [key, value] : s->second)
        {
            std::string name = key;
            if (name.size() == 2 && name[1] == ':')
                name.pop_back();
            if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0])) || value.empty() ||
                value[0] != '/')
                continue;
            if (static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(name[0]))) == letter)
                root = StripTrailingSlashes(value);
        }
    }
    if (root)
        return *root;
    return letter == L'C' ? DefaultDriveC() : std::string();
}

std::optional<bool> PlatformConfig::AdministratorOverride() { return ParseBool(Lookup("system", "administrator")); }

// All or nothing: "10.0.19045" sets all three fields, while "10.0" leaves the default untouched,
// since the parts are gathered apart from version.
WindowsVersionSetting PlatformConfig::WindowsVersion()
{
    WindowsVersionSetting version;
    const auto value = Lookup("system", "windows_version");
    if (!value)
        return version;
    std::uint32_t parts[3] = {};
    std::istringstream in(*value);
    std::string piece;
    int count = 0;
    while (std::getline(in, piece, '.'))
    {
        // The count test stops a fourth piece from being written past parts, and nine digits fit
        // in 32 bits.
        if (count == 3 || piece.empty() || piece.size() > 9 || !std::all_of(piece.begin(), piece.end(), ::isdigit))
            return version; // malformed: keep the default
        parts[count++] = static_cast<std::uint32_t>(std::stoul(piece));
    }
    if (count != 3)
        return version;
    version.Major = parts[0];
    version.Minor = parts[1];
    version.Build = parts[2];
    return version;
}

std::string PlatformConfig::ElevationHelper()
{
    const auto value = Lookup("system", "elevation_helper");
    return value && !value->empty() ? *value : std::string("pkexec");
}

double PlatformConfig::TimeScale()
{
    const auto value = Lookup("system", "time_scale");
    if (!value || value->empty())
        return 1.0;
    try
    {
        std::size_t used = 0;
        // stod stops at the first character it cannot use, so comparing used with the length
        // refuses "2x". Text without a number throws and ends at 1.0 as well; NaN and infinity
        // fail the range test.
        const double scale = std::stod(*value, &used);
        if (used == value->size() && scale > 0.0 && scale < 1e6)
            return scale;
    }
    catch (...)
    {
    }
    return 1.0;
}

bool PlatformConfig::Offline() { return ParseBool(Lookup("http", "offline")).value_or(false); }

std::string PlatformConfig::ExtraCaFile() { return Lookup("http", "ca_file").value_or(std::string()); }

// Reads entries such as "a.test:80 = b.test:8080"; one without a valid port on both sides is
// skipped.
std::vector<HostMapping> PlatformConfig::HostMap()
{
    std::vector<HostMapping> result;
    const auto data = Snapshot();
    const auto s = data->sections.find("hosts");
    if (s == data->sections.end())
        return result;
    for (const auto& [key, value] : s->second)
    {
        HostMapping m;
        if (!SplitHostPort(key, m.Host, m.Port) || !SplitHostPort(value, m.TargetHost, m.TargetPort))
            continue;
        m.Host = LowerAscii(m.Host);
        result.push_back(m);
    }
    return result;
}

std::optional<HostMapping> PlatformConfig::MapHost(const std::string& host, std::uint16_t port)
{
    const auto wanted = LowerAscii(host);
    for (const auto& m : HostMap())
        if (m.Host == wanted && m.Port == port)
            return m;
    return std::nullopt;
}

std::optional<std::string> PlatformConfig::FolderPickerAnswer() { return Lookup("pickers", "folder"); }
std::optional<std::string> PlatformConfig::FilePickerAnswer() { return Lookup("pickers", "file"); }

std::optional<std::string> PlatformConfig::Value(const std::string& section, const std::string& key)
{
    return Lookup(section, key);
}

std::string PlatformConfig::SourceFile() { return Snapshot()->source; }

void PlatformConfig::Reload()
{
    // Loaded before the lock is taken, so readers do not wait for the disk. An old snapshot lives
    // until its last reader lets go.
    auto fresh = Load();
    std::lock_guard lock(ConfigMutex);
    Current = std::move(fresh);
}
} // namespace Platform
