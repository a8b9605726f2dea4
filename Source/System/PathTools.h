#pragma once
// Taking wide paths apart, trailing separators, names derived from paths, the
// identity test of two paths and URL parts. "\" and "/" both separate.

#include <string>

struct UrlParts
{
    std::wstring Port;
    std::wstring Host;
    std::wstring Protocol;
    std::wstring Path;
    std::wstring Query;
};

std::wstring EnsureTrailingBackslash(const std::wstring& path);
std::wstring EnsureTrailingSlash(const std::wstring& path);
std::wstring RemoveTrailingBackslash(const std::wstring& path);

// The folder and the name with one separator between them ("\name" for no folder).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// A path relative to a root, one element deeper: the name alone at the root.
std::wstring JoinRelative(const std::wstring& relative, const std::wstring& name);

std::wstring GetRootName(const std::wstring& path);
std::wstring GetFileName(const std::wstring& path);
std::wstring GetLeafName(const std::wstring& path);
std::wstring GetFileStem(const std::wstring& path);
std::wstring GetFileExtension(const std::wstring& path);
std::wstring GetExtensionWithoutDot(const std::wstring& path);
// The path without its file name and the separators in front of it; the root
// directory stays (C:\x.txt gives C:\).
std::wstring GetParentPath(const std::wstring& path);
// The parent when the last element holds a ".", else the path itself.
std::wstring GetContainingFolder(const std::wstring& path);
// What NormalizePath changes in a path; combine with |.
enum class PathChange : unsigned
{
    None = 0,
    ForwardSlashes = 1, // "\" becomes "/"
    Underscores = 2,    // " " becomes "_"
    Lowercase = 4,      // ASCII capitals only
};
constexpr PathChange operator|(PathChange a, PathChange b)
{
    return static_cast<PathChange>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
std::wstring NormalizePath(const std::wstring& path, PathChange changes);

// True when both paths name the same existing object; false otherwise, never throws.
bool PathsEquivalent(const std::wstring& first, const std::wstring& second);

UrlParts ParseUri(const std::wstring& url);
