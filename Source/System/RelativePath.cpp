#include "System/RelativePath.h"

bool IsContainedRelativePath(const std::wstring& path)
{
    if (path.empty())
        return true;
    if (path[0] == L'\\' || path[0] == L'/')
        return false;
    if (path.size() >= 2 && path[1] == L':')
        return false;
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (path.compare(start, end - start, L"..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}
