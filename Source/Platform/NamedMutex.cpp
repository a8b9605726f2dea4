/*
 * Claims a name by taking an exclusive flock on a file named after the SHA-256 of the mutex name.
 * CreateNamedMutex gets a private folder from LockFolder, digests the name, opens the file and
 * tries the lock without waiting. The open descriptor is the claim itself, so only the failure
 * paths close it.
 */
#include "Platform/NamedMutex.h"
#include "Platform/Internal/HostModes.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Two lowercase hex digits a byte, 64 characters for SHA-256, so a name with slashes or of great
// length still gives a valid file name. Empty when the digest fails.
std::string HexDigest(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
    {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0750 fails as well: 0750
// & 077 leaves 050.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat info{};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

std::string LockFolder(const std::wstring& fallbackFolder)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsPrivateFolder(runtime))
        return runtime;
    const std::string temp = ToHostPath(fallbackFolder);
    if (temp.empty())
        return {};
    std::string folder = temp;
    if (folder.back() != '/')
        folder += '/';
    folder += "OrvaneMutexes";
    if (!MakeHostFolder(folder, PrivateFolderMode) && errno != EEXIST)
        return {};
    // Another user's folder or a link planted in its place would let them hold our names.
    if (!IsPrivateFolder(folder))
    {
        errno = EACCES;
        return {};
    }
    return folder;
}
} // namespace

NamedMutexResult CreateNamedMutex(const std::wstring& name, const std::wstring& fallbackFolder)
{
    const std::string folder = LockFolder(fallbackFolder);
    const std::string digest = HexDigest(WideToUtf8(name));
    if (folder.empty() || digest.empty())
    {
        SetLastError(ErrorNumber::AccessDenied);
        return NamedMutexResult::Failed;
    }
    const std::string path = folder + "/orvane-mutex-" + digest + ".lock";
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the name after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        SetLastError(errno == ENOENT ? ErrorNumber::PathNotFound : ErrorNumber::AccessDenied);
        return NamedMutexResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // close may change errno, so the reason is saved first.
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
        {
            SetLastError(ErrorNumber::AlreadyExists);
            return NamedMutexResult::AlreadyExists;
        }
        SetLastError(ErrorNumber::AccessDenied);
        return NamedMutexResult::Failed;
    }
    // Kept open on purpose: the name stays claimed until the process ends.
    SetLastError(ErrorNumber::Success);
    return NamedMutexResult::Created;
}
} // namespace Platform
