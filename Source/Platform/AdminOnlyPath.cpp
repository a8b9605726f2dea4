// Ownership and write bits of a path.
#include "Platform/AdminOnlyPath.h"

#include "Platform/PathTranslation.h"

#include <sys/stat.h>

namespace Platform
{
bool IsWritableByAdministratorsOnly(const std::wstring& path)
{
    const std::string host = ToHostPath(path);
    struct stat st{};
    if (host.empty() || ::stat(host.c_str(), &st) != 0)
        return false;
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace Platform
