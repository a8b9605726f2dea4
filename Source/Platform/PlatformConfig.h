#pragma once
// The platform configuration: one optional INI file that gives this Linux build
// its Windows surroundings. It is named by the environment variable
// ORVANE_PLATFORM, else /etc/orvane/platform.ini when that exists; without it
// every setting keeps a default that works on a normal machine. The file is read
// once, on first use; tests point ORVANE_PLATFORM at their own file and call
// PlatformConfig::Reload().
//
// Section and key names are case-insensitive; ";" or "#" starts a comment line;
// values are trimmed. Keys:
//
//   [drives]
//   C = /host/folder        host folder of a drive letter (any letter A-Y).
//                           Default for C: $XDG_DATA_HOME/orvane/drive_c
//                           (~/.local/share/orvane/drive_c), /var/lib/orvane/drive_c
//                           for root. Z: is always "/" and cannot be changed.
//   [system]
//   administrator = 1|0     overrides "runs as administrator" (default: euid 0)
//   windows_version = 10.0.19045   major.minor.build the version query reports
//   elevation_helper = pkexec      program that re-runs us elevated ("runas");
//                                  its arguments follow the program and ours
//   time_scale = 1.0        factor for the long fixed waits and HTTP time-outs
//                           (tests only; > 0)
//   [http]
//   offline = 1|0           1: a host not in [hosts] fails as "name not resolved"
//                           without any DNS query (default 0)
//   ca_file = /path/ca.pem  extra CA certificates trusted besides the system's
//   [hosts]
//   host:443 = 127.0.0.1:PORT   connect-to map; the request keeps its host name
//   [pickers]
//   folder = C:\some\folder  answer of every folder pick (the folder browser and
//                            the file-open dialog in folder mode) instead of a dialog;
//   file = C:\some\file.txt  answer of the file-open dialog in file mode; an empty
//                            value means the user cancelled. Absent: a real dialog.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform
{
struct WindowsVersionSetting
{
    std::uint32_t Major = 10;
    std::uint32_t Minor = 0;
    std::uint32_t Build = 19045;
};

struct HostMapping
{
    std::string Host;        // lower-case host name of the request
    std::uint16_t Port = 0;  // port of the request
    std::string TargetHost;  // where to connect instead
    std::uint16_t TargetPort = 0;
};

class PlatformConfig
{
public:
    // Host folder of a drive letter ("A".."Z"); empty when the letter is not mapped.
    static std::string DriveRoot(wchar_t letter);
    // Every mapped drive: upper-case letter -> host folder (Z: included).
    static std::map<wchar_t, std::string> DriveMap();

    // Set when the file overrides the administrator test.
    static std::optional<bool> AdministratorOverride();
    static WindowsVersionSetting WindowsVersion();
    static std::string ElevationHelper();
    static double TimeScale();

    static bool Offline();
    static std::string ExtraCaFile();
    static std::vector<HostMapping> HostMap();
    // The mapping for host:port, when there is one (host compared case-insensitively).
    static std::optional<HostMapping> MapHost(const std::string& host, std::uint16_t port);

    // Test answers of the pickers: absent = show a real dialog, empty = cancelled.
    static std::optional<std::string> FolderPickerAnswer();
    static std::optional<std::string> FilePickerAnswer();

    // Raw value of any key (section and key case-insensitive).
    static std::optional<std::string> Value(const std::string& section, const std::string& key);
    // The file the configuration was read from; empty when none.
    static std::string SourceFile();

    // Test hook: read the configuration again (after ORVANE_PLATFORM changed).
    static void Reload();
};
} // namespace Platform
