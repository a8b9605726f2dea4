/*
 * Splits, joins and rewrites Windows paths and takes URLs apart. Nearly all of it works on the
 * text alone, so the paths need not exist; PathsEquivalent is the one that asks the system. The
 * splitting functions rest on two positions, the end of the root name and the start of the file
 * name, from which name, stem, extension and parent are cut.
 */
#include "System/PathTools.h"

#include "Platform/FileOperations.h"
#include "Platform/TextRules.h"

namespace
{
using Platform::IsSeparator;

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Length of the root name at the start of the path.
std::size_t RootNameLength(const std::wstring& p)
{
    if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == L':')
        return 2;
    // Device prefixes: \\?\ \\.\ \??\, with a drive behind them when there is one.
    if (p.size() >= 4 && IsSeparator(p[0]) && IsSeparator(p[3]) &&
        ((IsSeparator(p[1]) && (p[2] == L'?' || p[2] == L'.')) || (p[1] == L'?' && p[2] == L'?')))
    {
        // "\\?\C:\a" gives 6, so the root includes the drive; without a drive the result is 3,
        // which leaves the fourth character as the separator after the root. The \\server test
        // below would also match "\\?\" and stop at 3, so this one has to come first.
        if (p.size() >= 6 && IsDriveLetter(p[4]) && p[5] == L':')
            return 6;
        return 3;
    }
    // \\server
    if (p.size() >= 3 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]))
    {
        // "\\server\share" gives 8: the share name is not part of the root.
        std::size_t end = 2;
        while (end < p.size() && !IsSeparator(p[end]))
            ++end;
        return end;
    }
    return 0;
}

// Start of the file name: after the last separator that follows the root name.
std::size_t FileNameStart(const std::wstring& p)
{
    const std::size_t root = RootNameLength(p);
    std::size_t start = p.size();
    // Stopping at the root keeps "C:" and "\\server" from being taken for file names. "C:a.txt"
    // gives 2, and a path ending in a separator gives its full length, thus an empty name.
    while (start > root && !IsSeparator(p[start - 1]))
        --start;
    return start;
}

// Position of the extension's dot in the file name, or npos.
std::size_t ExtensionDot(const std::wstring& name)
{
    if (name == L"." || name == L"..")
        return std::wstring::npos;
    const std::size_t dot = name.rfind(L'.');
    // A leading dot starts a name, not an extension: ".config" has none, while "a.tar.gz" has
    // ".gz" and "a." has just the dot.
    if (dot == std::wstring::npos || dot == 0)
        return std::wstring::npos;
    return dot;
}
} // namespace

// A trailing "/" does not count here, and an empty path becomes a single backslash.
std::wstring EnsureTrailingBackslash(const std::wstring& path)
{
    if (!path.empty() && path.back() == L'\\')
        return path;
    return path + L"\\";
}

std::wstring EnsureTrailingSlash(const std::wstring& path)
{
    if (!path.empty() && path.back() == L'/')
        return path;
    return path + L"/";
}

// Takes off one backslash at most. "C:\" becomes "C:", which Windows reads as the current folder
// of that drive.
std::wstring RemoveTrailingBackslash(const std::wstring& path)
{
    if (!path.empty() && path.back() == L'\\')
        return path.substr(0, path.size() - 1);
    return path;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (!folder.empty() && IsSeparator(folder.back()))
        return folder + name;
    return folder + L"\\" + name;
}

// An empty relative path stands for the base itself, so the name is returned without the leading
// backslash that JoinPath would put before it.
std::wstring JoinRelative(const std::wstring& relative, const std::wstring& name)
{
    return relative.empty() ? name : relative + L"\\" + name;
}

std::wstring GetRootName(const std::wstring& path) { return path.substr(0, RootNameLength(path)); }

std::wstring GetFileName(const std::wstring& path) { return path.substr(FileNameStart(path)); }

std::wstring GetLeafName(const std::wstring& path) { return GetFileName(path); }

std::wstring GetFileExtension(const std::wstring& path)
{
    const std::wstring name = GetFileName(path);
    const std::size_t dot = ExtensionDot(name);
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring GetFileStem(const std::wstring& path)
{
    const std::wstring name = GetFileName(path);
    const std::size_t dot = ExtensionDot(name);
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring GetExtensionWithoutDot(const std::wstring& path)
{
    std::wstring extension = GetFileExtension(path);
    if (const std::size_t dot = extension.find(L'.'); dot != std::wstring::npos)
        extension.erase(dot, 1);
    return extension;
}

std::wstring GetParentPath(const std::wstring& path)
{
    const std::size_t root = RootNameLength(path);
    // The separator directly after the root belongs to the root folder and must survive: the
    // parent of "C:\a" is "C:\", not "C:".
    const std::size_t rootDirEnd = (root < path.size() && IsSeparator(path[root])) ? root + 1 : root;
    std::size_t end = FileNameStart(path);
    // Nothing is left above the root, so "C:\" is its own parent and a loop climbing upwards must
    // stop when the path no longer changes. A bare "a.txt" gives an empty path.
    if (end <= rootDirEnd)
        return path.substr(0, end < rootDirEnd ? end : rootDirEnd);
    // Drops the whole run of separators before the name, so both "C:\a\b" and "C:\a\\b" give
    // "C:\a".
    while (end > rootDirEnd && IsSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

// Decides by the text whether the path names a file: a dot after the last separator means yes.
// "C:\a\b.txt" gives "C:\a", "C:\a\b" comes back unchanged, and a folder such as "C:\v1.2" is
// treated as a file and gives "C:\".
std::wstring GetContainingFolder(const std::wstring& path)
{
    if (path.empty())
        return {};
    const std::size_t dot = path.rfind(L'.');
    const std::size_t separator = path.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator))
        return GetParentPath(path);
    return path;
}

std::wstring NormalizePath(const std::wstring& path, PathChange changes)
{
    // The changes are bit flags and can be combined. The three steps touch different characters,
    // so their order does not affect the result, and the length stays the same.
    const auto has = [changes](PathChange c) {
        return (static_cast<unsigned>(changes) & static_cast<unsigned>(c)) != 0;
    };
    const bool slashes = has(PathChange::ForwardSlashes);
    const bool underscores = has(PathChange::Underscores);
    const bool lowercase = has(PathChange::Lowercase);
    std::wstring result = path;
    if (slashes)
        for (auto& c : result)
            if (c == L'\\')
                c = L'/';
    if (underscores)
        for (auto& c : result)
            if (c == L' ')
                c = L'_';
    if (lowercase)
        for (auto& c : result)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
    return result;
}

// Compares what the system reports for the two paths, not their spelling. False also covers a
// failed query, so it does not prove that the paths name different files.
bool PathsEquivalent(const std::wstring& first, const std::wstring& second)
{
    try
    {
        Platform::FileIdentity a, b;
        if (!Platform::GetFileIdentity(first, &a) || !Platform::GetFileIdentity(second, &b))
            return false;
        return a == b;
    }
    catch (...)
    {
        return false;
    }
}

UrlParts ParseUri(const std::wstring& url)
{
    UrlParts parts;
    if (url.empty())
        return parts;
    const std::size_t npos = std::wstring::npos;
    const std::size_t queryStart = url.find(L'?') == npos ? url.size() : url.find(L'?');

    std::size_t hostStart = 0;
    const std::size_t colon = url.find(L':');
    // At least one character has to follow "://" for the protocol to be recognized.
    if (colon != npos && url.size() - colon > 3 && url.compare(colon, 3, L"://") == 0)
    {
        parts.Protocol = url.substr(0, colon);
        hostStart = colon + 3;
    }

    std::size_t pathStart = url.find(L'/', hostStart);
    // A "/" that only occurs in the query is no path.
    const bool hasPath = pathStart != npos && pathStart <= queryStart;
    if (!hasPath)
        pathStart = npos;
    const std::size_t hostLimit = hasPath ? pathStart : queryStart;

    std::size_t hostEnd = hostLimit;
    // Searching from the host on skips the protocol's colon, and the limit keeps a colon in the
    // path or query from being taken for a port.
    const std::size_t portColon = url.find(L':', hostStart);
    if (portColon != npos && portColon < hostLimit)
    {
        hostEnd = portColon;
        parts.Port = url.substr(portColon + 1, hostLimit - portColon - 1);
    }
    parts.Host = url.substr(hostStart, hostEnd - hostStart);
    if (hasPath)
        parts.Path = url.substr(pathStart, queryStart - pathStart);
    if (queryStart < url.size())
        parts.Query = url.substr(queryStart);
    return parts;
}
