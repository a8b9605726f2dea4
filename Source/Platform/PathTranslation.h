#pragma once
// Windows paths <-> host paths through the drive map of the platform
// configuration. "\" and "/" are both separators. Each component is looked up
// case-insensitively, as on Windows: an exact match first, else a case-folded
// match in its folder; components that do not exist keep the case given.
// "." and ".." are resolved by text and never climb above the drive's root.
// A path that starts with a separator ("/home/u/x") is read as a Z: path, and
// Z: is the host's "/"; a relative path is taken from the working folder.

#include <string>

struct stat;

namespace Platform
{
// The host path for a Windows path; empty (last error 3) for a drive that is not
// mapped, a network path or an empty text.
std::string ToHostPath(const std::wstring& windowsPath);

// What the translation learnt of the path's last name on the way, so an opener
// need not ask again: Found with its status (not following a link), Missing
// when its folder exists and holds no name that matches, Unknown otherwise.
enum class HostPathFinding
{
    Unknown,
    Found,
    Missing,
};
std::string ToHostPath(const std::wstring& windowsPath, HostPathFinding& finding, struct stat& status);
// The Windows form of a host path: under the drive whose host folder holds it
// (the longest one), else under Z:.
std::wstring ToWindowsPath(const std::string& hostPath);
// Case-insensitive comparison of two names as the file system compares them.
bool NamesEqualIgnoringCase(const std::wstring& a, const std::wstring& b);
// The name with each character folded as that comparison folds it: two names
// have one folded form exactly when they are equal ignoring case.
std::wstring FoldedName(const std::wstring& name);
} // namespace Platform
