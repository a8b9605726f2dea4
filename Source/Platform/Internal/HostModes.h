#pragma once
// The modes of what the program creates, whatever the process's umask: a root run
// with umask 000 must not leave folders every user can write to (a link planted in
// one would redirect later writes), nor a tight umask hide files others must read.

#include <string>
#include <sys/types.h>

namespace Platform
{
inline constexpr mode_t FolderMode = 0755;
inline constexpr mode_t FileMode = 0644;
inline constexpr mode_t PrivateFolderMode = 0700;

// mkdir with exactly this mode; false with errno set (EEXIST included).
bool MakeHostFolder(const std::string& host, mode_t mode = FolderMode);
// Creates every missing folder of the host path, the last one with lastMode;
// false with errno set (ENOTDIR where a non-folder stands in the way).
bool MakeHostFolders(const std::string& host, mode_t lastMode = FolderMode);
// Gives a file this open just created exactly this mode.
void SetCreatedFileMode(int fd, mode_t mode = FileMode);
} // namespace Platform
