/*
 * Buffers the writes to one file: Write gathers small pieces, Flush passes them on, and Close
 * flushes and releases both handle and buffer. Create must succeed first, or Write returns false.
 */
#include "DownloadSystem/PartFile.h"

#include "Platform/FileHandles.h"
#include "Platform/LastError.h"

#include <cstring>

bool PartFile::Create(const std::wstring& path)
{
    Close();
    FileHandle = Platform::OpenFile(path, Platform::FileAccessWrite, Platform::FileShareNone,
                                Platform::FileDisposition::CreateAlways);
    if (FileHandle)
        Buffer = std::make_unique<ReusedBlock>();
    return FileHandle != nullptr;
}

bool PartFile::WriteThrough(const void* data, std::size_t size)
{
    std::size_t written = 0;
    return Platform::WriteFile(FileHandle, data, size, &written);
}

bool PartFile::Flush()
{
    if (Pending == 0)
        return true;
    const bool ok = WriteThrough(Buffer->Data(), Pending);
    // Cleared even after a failed write, so Close does not write the same bytes again.
    Pending = 0;
    return ok;
}

bool PartFile::Write(const void* data, std::uint64_t size)
{
    if (!FileHandle)
        return false;
    const auto count = static_cast<std::size_t>(size);
    if (Pending + count > BufferSize && !Flush())
        return false;
    // Pending is 0 here, since a block this large forced the flush above unless the buffer was
    // already empty. Writing it directly therefore keeps the bytes in order.
    if (count >= BufferSize)
        return WriteThrough(data, count);
    std::memcpy(Buffer->Data() + Pending, data, count);
    Pending += count;
    return true;
}

bool PartFile::Close()
{
    if (!FileHandle)
        return true;
    const bool ok = Flush();
    const std::uint32_t error = Platform::GetLastError();
    Platform::CloseHandle(FileHandle);
    FileHandle = nullptr;
    if (!ok)
        Platform::SetLastError(error); // the failed write's reason, not the close's
    // The buffer goes with the file, not with the object that held it.
    Buffer.reset();
    return ok;
}
