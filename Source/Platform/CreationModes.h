#pragma once
// The modes of what the archive library extracts. It creates folders and files
// with the process's umask and may apply modes stored in the archive; a root run
// under umask 000, or an archive carrying 0777, must not leave folders every user
// can write to (a link planted in one would redirect later writes).

#include <string>

namespace Platform
{
// While it lives, folders and files made without an explicit mode get 0755 and
// 0644 whatever the umask. One at a time: the umask belongs to the process.
class ScopedCreationModes
{
public:
    ScopedCreationModes();
    ~ScopedCreationModes();
    ScopedCreationModes(const ScopedCreationModes&) = delete;
    ScopedCreationModes& operator=(const ScopedCreationModes&) = delete;

private:
    unsigned Previous;
};

// Gives an extracted folder 0755 and a file 0644 (0755 when it carries an execute
// bit); links and other kinds are left alone. False when the path cannot be set.
bool SetExtractedMode(const std::wstring& path);
} // namespace Platform
