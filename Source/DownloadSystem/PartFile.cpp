#include "DownloadSystem/PartFile.h"

#include "Platform/FileHandles.h"
#include "Platform/LastError.h"

#include <cstring>

bool PartFile::Create(const std::wstring& path)
{
    Close();
    handle = Platform::OpenFile(path, Platform::FileAccessWrite, Platform::FileShareNone,
                                Platform::FileDisposition::CreateAlways);
    if (handle)
        buffer = std::make_unique<ReusedBlock>();
    return handle != nullptr;
}

bool PartFile::WriteThrough(const void* data, std::size_t size)
{
    std::size_t written = 0;
    return Platform::WriteFile(handle, data, size, &written);
}

bool PartFile::Flush()
{
    if (pending == 0)
        return true;
    const bool ok = WriteThrough(buffer->Data(), pending);
    pending = 0;
    return ok;
}

bool PartFile::Write(const void* data, std::uint64_t size)
{
    if (!handle)
        return false;
    const auto count = static_cast<std::size_t>(size);
    if (pending + count > BufferSize && !Flush())
        return false;
    if (count >= BufferSize)
        return WriteThrough(data, count);
    std::memcpy(buffer->Data() + pending, data, count);
    pending += count;
    return true;
}

bool PartFile::Close()
{
    if (!handle)
        return true;
    const bool ok = Flush();
    const std::uint32_t error = Platform::GetLastError();
    Platform::CloseHandle(handle);
    handle = nullptr;
    if (!ok)
        Platform::SetLastError(error); // the failed write's reason, not the close's
    // The buffer goes with the file, not with the object that held it.
    buffer.reset();
    return ok;
}
