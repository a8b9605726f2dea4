#pragma once
// A part file being written by a transfer: created anew, held without sharing.

#include "Platform/Handle.h"

#include <cstdint>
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
    bool Write(const void* data, std::uint64_t size);
    void Close();

private:
    Platform::Handle handle = nullptr;
};
