#include "Platform/PathTranslation.h"

#include "Platform/FolderListingCache.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "Platform/TextRules.h"
#include "Platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

namespace Platform
{
namespace
{
std::vector<std::wstring> SplitComponents(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::wstring piece;
    auto flush = [&] {
        if (piece.empty() || piece == L".")
        {
        }
        else if (piece == L"..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else
            parts.push_back(piece);
        piece.clear();
    };
    for (wchar_t c : text)
    {
        if (IsSeparator(c))
            flush();
        else
            piece.push_back(c);
    }
    flush();
    return parts;
}

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    if (!::getcwd(buffer.data(), buffer.size()))
        return "/";
    return buffer.data();
}

std::string JoinHost(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string FoldedKeyOfWide(const std::wstring& name) { return WideToUtf8(FoldCase(name)); }

// Two names have one key exactly when they are equal ignoring case.
std::string FoldedKey(const std::string& name)
{
    if (!IsAscii(name))
        return FoldedKeyOfWide(Utf8ToWide(name));
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The name in folder that equals wanted ignoring case; empty when none does.
// folderStatus, when known, is the folder's own status, just taken.
std::string FindFolded(const std::string& folder, const std::wstring& wanted, const struct stat* folderStatus)
{
    std::string cached;
    if (LookUpCachedFoldedName(folder.empty() ? "/" : folder, folderStatus, FoldedKeyOfWide(wanted), FoldedKey,
                               cached))
        return cached;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()), ::closedir);
    if (!dir)
        return {};
    // Folding keeps ASCII within ASCII and never maps other characters into it,
    // so an ASCII entry matches only an ASCII name of its length: those are
    // compared as bytes, and only the others are widened.
    const std::string wantedBytes = WideToUtf8(wanted);
    const bool wantedAscii =
        std::all_of(wantedBytes.begin(), wantedBytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    while (const dirent* entry = ::readdir(dir.get()))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const bool ascii =
            std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
        {
            if (wantedAscii && name.size() == wantedBytes.size() &&
                std::equal(name.begin(), name.end(), wantedBytes.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return name;
            continue;
        }
        if (NamesEqualIgnoringCase(Utf8ToWide(name), wanted))
            return name;
    }
    return {};
}
// The host folder a Windows path starts from and the rest of it to walk; false
// with the last error set for a path that has no host form.
bool SplitRoot(const std::wstring& windowsPath, std::string& root, std::wstring& rest)
{
    std::wstring path = windowsPath;
    if (path.empty())
    {
        SetLastError(ErrorNumber::PathNotFound);
        return false;
    }
    // "\\?\C:\..." is the long form of "C:\...".
    if (path.size() >= 6 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'?' && IsSeparator(path[3]) &&
        path[5] == L':')
        path = path.substr(4);

    if (path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
    {
        root = PlatformConfig::DriveRoot(path[0]);
        rest = path.substr(2);
        if (root.empty())
        {
            SetLastError(ErrorNumber::PathNotFound);
            return false;
        }
    }
    else if (IsSeparator(path[0]))
    {
        if (path.size() >= 2 && IsSeparator(path[1]))
        {
            SetLastError(ErrorNumber::PathNotFound); // network and device paths have no host form
            return false;
        }
        root = "/";
        rest = path;
    }
    else
    {
        // A relative path: the working folder, then the rest by text.
        const std::wstring absolute = Utf8ToWide(CurrentFolder()) + L"/" + path;
        root = "/";
        rest = absolute;
    }
    return true;
}

// The longest run of leading names that exists exactly as given.
struct ExactPrefix
{
    std::size_t Count = 0;
    int MissingError = 0; // why the exact name after the run is missing
    struct stat Status{}; // of the run's last name
};

// prefixes[k] is the root joined with the first k names. Most paths exist with
// the case they are given in, and a missing one mostly lacks only its last names
// (a file about to be made), so the run is found from the end: one status query
// for most paths.
ExactPrefix FindExactPrefix(const std::vector<std::string>& prefixes)
{
    ExactPrefix exact;
    for (exact.Count = prefixes.size() - 1;; --exact.Count)
    {
        if (exact.Count == 0 || ::lstat(prefixes[exact.Count].c_str(), &exact.Status) == 0)
            break;
        exact.MissingError = errno;
    }
    return exact;
}

// Walks the names after the exact run: each by its exact name where that exists,
// else by the one that equals it ignoring case; below a missing name the rest is
// joined as given.
std::string ResolveRest(const std::vector<std::wstring>& components, const std::vector<std::string>& prefixes,
                        const ExactPrefix& exact, HostPathFinding& finding, struct stat& status)
{
    std::string host = prefixes[exact.Count];
    bool resolving = true;
    for (std::size_t index = exact.Count; index < components.size(); ++index)
    {
        const std::wstring& component = components[index];
        const std::string name = WideToUtf8(component);
        if (resolving)
        {
            const std::string exactName = JoinHost(host, name);
            // The scan for the exact run has just found the first of these missing.
            int missingError = exact.MissingError;
            struct stat st{};
            if (index != exact.Count)
            {
                if (::lstat(exactName.c_str(), &st) == 0)
                {
                    host = exactName;
                    if (index + 1 == components.size())
                    {
                        finding = HostPathFinding::Found;
                        status = st;
                    }
                    continue;
                }
                missingError = errno;
            }
            const struct stat* hostStatus = index == exact.Count && exact.Count > 0 ? &exact.Status : nullptr;
            const std::string folded =
                (missingError == ENOENT) ? FindFolded(host, component, hostStatus) : std::string();
            if (!folded.empty())
            {
                host = JoinHost(host, folded);
                continue;
            }
            // The last name, missing from a folder that exists and was searched.
            if (missingError == ENOENT && index + 1 == components.size())
                finding = HostPathFinding::Missing;
            resolving = false; // nothing below a missing name can exist
        }
        host = JoinHost(host, name);
    }
    return host;
}
} // namespace

bool NamesEqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

std::wstring FoldedName(const std::wstring& name) { return FoldCase(name); }

std::string ToHostPath(const std::wstring& windowsPath)
{
    HostPathFinding finding = HostPathFinding::Unknown;
    struct stat status{};
    return ToHostPath(windowsPath, finding, status);
}

std::string ToHostPath(const std::wstring& windowsPath, HostPathFinding& finding, struct stat& status)
{
    finding = HostPathFinding::Unknown;
    std::string root;
    std::wstring rest;
    if (!SplitRoot(windowsPath, root, rest))
        return {};

    const std::vector<std::wstring> components = SplitComponents(rest);
    std::vector<std::string> prefixes{root};
    for (const std::wstring& component : components)
        prefixes.push_back(JoinHost(prefixes.back(), WideToUtf8(component)));
    const ExactPrefix exact = FindExactPrefix(prefixes);
    if (exact.Count == components.size())
    {
        if (exact.Count > 0)
        {
            finding = HostPathFinding::Found;
            status = exact.Status;
        }
        return prefixes.back();
    }
    return ResolveRest(components, prefixes, exact, finding, status);
}

std::wstring ToWindowsPath(const std::string& hostPath)
{
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/')
        absolute = JoinHost(CurrentFolder(), absolute);
    const std::vector<std::wstring> parts = SplitComponents(Utf8ToWide(absolute));
    std::string normal = "/";
    for (std::size_t i = 0; i < parts.size(); ++i)
        normal += (i ? "/" : "") + WideToUtf8(parts[i]);

    wchar_t bestLetter = L'Z';
    std::string bestRoot = "/";
    for (const auto& [letter, root] : PlatformConfig::DriveMap())
    {
        if (letter == L'Z' || root.size() <= bestRoot.size())
            continue;
        if (normal == root || (normal.compare(0, root.size(), root) == 0 && normal.size() > root.size() &&
                               normal[root.size()] == '/'))
        {
            bestLetter = letter;
            bestRoot = root;
        }
    }
    std::wstring rest = Utf8ToWide(bestRoot == "/" ? normal.substr(1) : normal.substr(bestRoot.size()));
    if (!rest.empty() && rest[0] == L'/')
        rest.erase(0, 1);
    for (auto& c : rest)
        if (c == L'/')
            c = L'\\';
    return std::wstring(1, bestLetter) + L":\\" + rest;
}
} // namespace Platform
