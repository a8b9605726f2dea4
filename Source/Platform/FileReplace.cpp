#include "Platform/FileReplace.h"

#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"

namespace Platform
{
namespace
{

// Closes the handle when the scope ends, keeping the last error of the real failure.
class ScopedFile
{
public:
    explicit ScopedFile(Handle handle) : Held(handle) {}
    ~ScopedFile() { Close(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    Handle Get() const { return Held; }
    bool Close()
    {
        if (Held == nullptr)
            return true;
        const std::uint32_t error = GetLastError();
        const bool closed = CloseHandle(Held);
        Held = nullptr;
        if (closed)
            SetLastError(error);
        return closed;
    }

private:
    Handle Held;
};

void RemoveQuietly(const std::wstring& path)
{
    const std::uint32_t error = GetLastError();
    DeleteFile(path);
    SetLastError(error);
}
} // namespace

bool PathHasStatus(const std::wstring& path)
{
    PathStatus status;
    return GetPathStatus(path, &status) && status.Kind != PathKind::Missing;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    PathStatus status;
    if (GetPathStatus(path, &status) && status.Kind == PathKind::Folder)
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }
    ScopedFile file(OpenFile(path, FileAccessRead, FileShareRead | FileShareWrite | FileShareDelete,
                             FileDisposition::OpenExisting));
    if (file.Get() == nullptr)
        return false;
    char chunk[65536];
    for (;;)
    {
        std::size_t got = 0;
        if (!ReadFile(file.Get(), chunk, sizeof(chunk), &got))
        {
            bytes.clear();
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(chunk, got);
    }
}

bool WriteFileReplacing(const std::wstring& path, const std::string& bytes)
{
    PathStatus status;
    if (GetPathStatus(path, &status) && status.Kind != PathKind::Missing &&
        (status.Kind == PathKind::Folder || status.ReadOnly))
    {
        SetLastError(ErrorNumber::AccessDenied);
        return false;
    }

    const std::wstring temporary = path + L".tmp";
    {
        ScopedFile file(OpenFile(temporary, FileAccessWrite, FileShareNone, FileDisposition::CreateAlways));
        if (file.Get() == nullptr)
            return false;
        std::size_t written = 0;
        // The flush makes a full disk show here rather than after the rename.
        if (!WriteFile(file.Get(), bytes.data(), bytes.size(), &written) || written != bytes.size() ||
            !FlushFileBuffers(file.Get()) || !file.Close())
        {
            file.Close();
            RemoveQuietly(temporary);
            return false;
        }
    }
    if (!ReplaceFileWith(temporary, path, true))
    {
        RemoveQuietly(temporary);
        return false;
    }
    return true;
}
} // namespace Platform
