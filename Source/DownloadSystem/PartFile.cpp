#include "DownloadSystem/PartFile.h"

#include "Platform/FileHandles.h"

bool PartFile::Create(const std::wstring& path)
{
    Close();
    handle = Platform::OpenFile(path, Platform::FileAccessWrite, Platform::FileShareNone,
                                Platform::FileDisposition::CreateAlways);
    return handle != nullptr;
}

bool PartFile::Write(const void* data, std::uint64_t size)
{
    if (!handle)
        return false;
    std::size_t written = 0;
    return Platform::WriteFile(handle, data, static_cast<std::size_t>(size), &written);
}

void PartFile::Close()
{
    if (handle)
        Platform::CloseHandle(handle);
    handle = nullptr;
}
