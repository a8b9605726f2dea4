#pragma once
// Which parts of the product version a version text holds ("24", "24.0",
// "24.0.3" and so on; parts not asked for are left out with their dot), and
// what a display name holds besides it.

enum class VersionParts : unsigned
{
    None = 0,
    Major = 1,
    Minor = 2,
    Patch = 4,
    Build = 8,
    MajorMinor = Major | Minor,
    MajorMinorPatch = Major | Minor | Patch,
    All = Major | Minor | Patch | Build,
};

constexpr VersionParts operator|(VersionParts a, VersionParts b)
{
    return static_cast<VersionParts>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// True when parts holds every part of wanted.
constexpr bool Has(VersionParts parts, VersionParts wanted)
{
    return (static_cast<unsigned>(parts) & static_cast<unsigned>(wanted)) == static_cast<unsigned>(wanted);
}

// The major part, and the minor and patch parts where asked for.
constexpr VersionParts MajorWith(bool minor, bool patch)
{
    return VersionParts::Major | (minor ? VersionParts::Minor : VersionParts::None) |
           (patch ? VersionParts::Patch : VersionParts::None);
}

// What a display name holds besides "Orvane" and the major version, named at
// the call: GetDisplayName({.WithProductWord = student, .WithCustomBuildName = true}).
struct DisplayNameParts
{
    bool WithMinor = false;
    bool WithPatch = false;
    bool WithProductWord = false;
    bool WithCustomBuildName = false;
};
