#pragma once
// Whether only administrators can change a file or folder: what may be run
// elevated from it rests on that.

#include <string>

namespace Platform
{
// True when the path exists, belongs to root and gives neither its group nor
// others write access (links are judged by what they point to).
bool IsWritableByAdministratorsOnly(const std::wstring& path);
} // namespace Platform
