#include "System/Hvr_Buffer.h"

#include "Platform/FileHandles.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// A failed allocation gives no block: callers never write through a missing block.
std::uint8_t* AllocateBlock(std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max())
        return nullptr;
    // malloc(0) may hand out nothing; a zero-size block still needs an address.
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size)));
}
} // namespace

Hvr_Buffer::Hvr_Buffer(std::uint64_t initialSize, bool zeroFill)
{
    if (initialSize == 0)
        return;
    data = AllocateBlock(initialSize);
    if (data == nullptr)
        return;
    size = initialSize;
    if (zeroFill)
        std::memset(data, 0, static_cast<std::size_t>(size));
}

Hvr_Buffer::Hvr_Buffer(const Hvr_Buffer& other)
{
    if (other.data == nullptr || other.size == 0)
        return;
    data = AllocateBlock(other.size);
    if (data == nullptr)
        return;
    size = other.size;
    std::memcpy(data, other.data, static_cast<std::size_t>(size));
}

Hvr_Buffer::Hvr_Buffer(Hvr_Buffer&& other) noexcept
    : name(std::move(other.name)), data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0))
{
}

Hvr_Buffer& Hvr_Buffer::operator=(Hvr_Buffer&& other) noexcept
{
    if (this != &other)
    {
        std::free(data);
        name = std::move(other.name);
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

Hvr_Buffer::~Hvr_Buffer() { std::free(data); }

Hvr_Buffer Hvr_Buffer::CopyConstruct(const Hvr_Buffer& other) { return Hvr_Buffer(other); }

Hvr_Buffer Hvr_Buffer::ConstructFromFile(const std::wstring& path)
{
    Hvr_Buffer buffer;
    Platform::Handle file = Platform::OpenFile(path, Platform::FileAccessRead,
                                               Platform::FileShareRead | Platform::FileShareWrite,
                                               Platform::FileDisposition::OpenExisting);
    if (file == nullptr)
        return buffer;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool readFailed = false;
    for (;;)
    {
        std::size_t read = 0;
        if (!Platform::ReadFile(file, chunk, sizeof chunk, &read))
        {
            readFailed = true;
            break;
        }
        if (read == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    Platform::CloseHandle(file);
    // Part of a file must not pass for all of it: an unreadable file gives nothing.
    if (!readFailed && !bytes.empty())
        buffer.AppendBytes(bytes.data(), bytes.size());
    return buffer;
}

void Hvr_Buffer::Allocate(std::uint64_t newSize)
{
    Free();
    data = AllocateBlock(newSize);
    size = data == nullptr ? 0 : newSize;
}

bool Hvr_Buffer::Grow(std::uint64_t addedLength)
{
    if (addedLength > std::numeric_limits<std::uint64_t>::max() - size)
        return false;
    const std::uint64_t newSize = size + addedLength;
    if (data == nullptr)
    {
        data = AllocateBlock(newSize);
        if (data == nullptr)
            return false;
        size = newSize;
        return true;
    }
    if (addedLength == 0)
        return true;
    if (newSize > std::numeric_limits<std::size_t>::max())
        return false;
    // On failure the old block stays as it was.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(newSize)));
    if (grown == nullptr)
        return false;
    data = grown;
    size = newSize;
    return true;
}

void Hvr_Buffer::AppendBytes(const void* bytes, std::uint64_t length)
{
    if (bytes == nullptr && length != 0)
        return;
    const std::uint64_t oldSize = size;
    if (!Grow(length))
        return;
    if (length != 0)
        std::memcpy(data + oldSize, bytes, static_cast<std::size_t>(length));
}

void Hvr_Buffer::AppendBuffer(const Hvr_Buffer& other)
{
    if (&other == this)
    {
        // The source block moves when this one grows: copy it first.
        const Hvr_Buffer copy(other);
        AppendBytes(copy.data, copy.size);
        return;
    }
    AppendBytes(other.data, other.size);
}

void Hvr_Buffer::AppendString(const std::string& text) { AppendBytes(text.data(), text.size()); }

void Hvr_Buffer::Assign(const Hvr_Buffer& other)
{
    if (&other == this || other.data == nullptr || other.size == 0)
        return;
    // Allocate before freeing, so a failed allocation loses nothing.
    std::uint8_t* block = AllocateBlock(other.size);
    if (block == nullptr)
        return;
    std::memcpy(block, other.data, static_cast<std::size_t>(other.size));
    std::free(data);
    data = block;
    size = other.size;
}

void Hvr_Buffer::Free()
{
    std::free(data);
    data = nullptr;
    size = 0;
}

void Hvr_Buffer::SetName(const std::wstring& newName)
{
    if (!newName.empty())
        name = newName;
}

void Hvr_Buffer::Zero()
{
    if (data != nullptr && size != 0)
        std::memset(data, 0, static_cast<std::size_t>(size));
}
