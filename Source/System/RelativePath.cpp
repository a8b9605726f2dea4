/*
 * Judges paths by their text alone, without asking the file system. Both tests walk the components
 * with a predicate that refuses some of them, and the stricter one builds on the other.
 */
#include "System/RelativePath.h"

#include <string_view>

namespace
{
// Whether any component of the path ("\" and "/" both separate) is one that refused() names.
template <typename Refused>
bool AnyComponent(const std::wstring& path, Refused refused)
{
    std::size_t start = 0;
    // The <= lets a trailing separator yield one last empty component: "a/" has size 2, and the
    // second pass starts at 2 and sees "".
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (refused(std::wstring_view(path).substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

bool IsContainedRelativePath(const std::wstring& path)
{
    if (path.empty())
        return true;
    if (path[0] == L'\\' || path[0] == L'/')
        return false;
    if (path.size() >= 2 && path[1] == L':')
        return false;
    return !AnyComponent(path, [](std::wstring_view component) { return component == L".."; });
}

bool IsPlainRelativePath(const std::wstring& path)
{
    if (path.empty() || !IsContainedRelativePath(path))
        return false;
    return !AnyComponent(path, [](std::wstring_view component) { return component.empty() || component == L"."; });
}
