#pragma once
// Shell Link (.lnk) files, written in the binary layout Windows reads: the
// header, a LinkInfo block with the target's local path, the string data and a
// property store that carries the AppUserModel ID. Paths inside the link stay
// in their Windows form; only the link file's own path is mapped to the host.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
// Show commands a link can hold; anything else reads as normal.
inline constexpr std::int32_t ShowNormal = 1;
inline constexpr std::int32_t ShowMaximized = 3;
inline constexpr std::int32_t ShowMinimizedNoActivate = 7;

struct ShellLinkFields
{
    std::wstring TargetPath;       // "C:\...\Orvane.exe"; empty: the link has no target
    std::wstring Arguments;
    std::wstring Description;      // empty: not stored
    std::wstring WorkingFolder;    // empty: not stored
    std::wstring IconPath;         // empty: not stored
    std::int32_t IconIndex = 0;
    std::int32_t ShowCommand = ShowNormal;
    std::wstring AppUserModelId;   // empty: no property store

    // Facts about the target, as Windows records them when it can see the target.
    std::uint32_t TargetAttributes = 0;
    std::uint32_t TargetSize = 0;  // low 32 bits
    std::uint64_t TargetCreationTime = 0; // FILETIME values (100 ns since 1601)
    std::uint64_t TargetAccessTime = 0;
    std::uint64_t TargetWriteTime = 0;
};

// The AppUserModel ID property: format {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, id 5.
inline constexpr std::uint8_t AppUserModelFormatId[16] = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                          0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
inline constexpr std::uint32_t AppUserModelIdPropertyId = 5;

// The link file's bytes; empty when a text is too long for the format's 16-bit counts.
std::vector<std::uint8_t> SerializeShellLink(const ShellLinkFields& link);

// Fills the target facts from the file the target path names, when it exists.
void ReadTargetFacts(ShellLinkFields& link);

// Writes the link to a Windows path, replacing an existing link file in one step.
// False with the last error set when it cannot be written.
bool WriteShellLinkFile(const ShellLinkFields& link, const std::wstring& linkPath);
} // namespace Platform
