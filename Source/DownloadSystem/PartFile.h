#pragma once
// A part file being written by a transfer: created anew, held without sharing. Small
// writes gather in a buffer of about 1 MiB, so the disk sees large writes.

#include "DownloadSystem/ReusedBlock.h"
#include "Platform/Handle.h"

#include <cstdint>
#include <memory>
#include <string>

class PartFile
{
public:
    PartFile() = default;
    ~PartFile() { Close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Write access, no sharing, always created anew; false with the last error set.
    bool Create(const std::wstring& path);
    // Takes the bytes into the buffer, writing it out when full; false with the last
    // error set when a write to the file failed (the bytes are then lost).
    bool Write(const void* data, std::uint64_t size);
    // Writes out what the buffer holds and closes; false with the last error set when
    // that write failed. Nothing written before a false result is complete.
    bool Close();

    static constexpr std::size_t BufferSize = ReusedBlock::Size;

private:
    bool Flush();
    bool WriteThrough(const void* data, std::size_t size);

    Platform::Handle FileHandle = nullptr;
    std::unique_ptr<ReusedBlock> Buffer; // while the file is open
    std::size_t Pending = 0;             // bytes in the buffer
};
