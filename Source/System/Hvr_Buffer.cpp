/*
 * Keeps a malloc-family block and its byte count together, with appends passing through Grow. A
 * null Data always goes with Size 0, but a block may also exist with Size 0, after Allocate(0) or
 * an empty append to an empty buffer. Allocation failures raise nothing here, so a caller notices
 * them only by looking at the size or data afterwards.
 */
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
    // Where size_t has 32 bits, the cast below would cut a request of 2^32 + 16 down to 16 bytes
    // while Size recorded the full length.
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
    Data = AllocateBlock(initialSize);
    if (Data == nullptr)
        return;
    Size = initialSize;
    if (zeroFill)
        std::memset(Data, 0, static_cast<std::size_t>(Size));
}

Hvr_Buffer::Hvr_Buffer(const Hvr_Buffer& other)
{
    if (other.Data == nullptr || other.Size == 0)
        return;
    Data = AllocateBlock(other.Size);
    if (Data == nullptr)
        return;
    Size = other.Size;
    std::memcpy(Data, other.Data, static_cast<std::size_t>(Size));
}

// The source is left with no block and size 0, so its destructor frees nothing and it can be
// filled again.
Hvr_Buffer::Hvr_Buffer(Hvr_Buffer&& other) noexcept
    : Name(std::move(other.Name)), Data(std::exchange(other.Data, nullptr)), Size(std::exchange(other.Size, 0))
{
}

Hvr_Buffer& Hvr_Buffer::operator=(Hvr_Buffer&& other) noexcept
{
    // Without this test a self-move would free the block and then keep the dangling pointer.
    if (this != &other)
    {
        std::free(Data);
        Name = std::move(other.Name);
        Data = std::exchange(other.Data, nullptr);
        Size = std::exchange(other.Size, 0);
    }
    return *this;
}

Hvr_Buffer::~Hvr_Buffer() { std::free(Data); }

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
        // A successful read of 0 bytes marks the end of the file. With full chunks, a file of
        // 150000 bytes arrives as 65536, 65536 and 18928 bytes, then 0.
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
    // Freeing first avoids holding both blocks at once; if the new allocation fails, the buffer
    // ends up empty and the old bytes are gone.
    Free();
    Data = AllocateBlock(newSize);
    Size = Data == nullptr ? 0 : newSize;
}

bool Hvr_Buffer::Grow(std::uint64_t addedLength)
{
    // Compared by subtraction because Size + addedLength could wrap round to a small number and
    // pass as a valid size.
    if (addedLength > std::numeric_limits<std::uint64_t>::max() - Size)
        return false;
    const std::uint64_t newSize = Size + addedLength;
    // Size is 0 here, so newSize equals addedLength. Adding 0 still creates a block.
    if (Data == nullptr)
    {
        Data = AllocateBlock(newSize);
        if (Data == nullptr)
            return false;
        Size = newSize;
        return true;
    }
    if (addedLength == 0)
        return true;
    if (newSize > std::numeric_limits<std::size_t>::max())
        return false;
    // On failure the old block stays as it was.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(Data, static_cast<std::size_t>(newSize)));
    if (grown == nullptr)
        return false;
    Data = grown;
    Size = newSize;
    return true;
}

void Hvr_Buffer::AppendBytes(const void* bytes, std::uint64_t length)
{
    // Refused before growing, otherwise the buffer would gain bytes that nothing fills.
    if (bytes == nullptr && length != 0)
        return;
    // Grow changes Size, so the offset where the new bytes start is saved first. The bytes must
    // not lie inside this buffer's own block, which Grow may move; AppendBuffer copies for that
    // reason.
    const std::uint64_t oldSize = Size;
    if (!Grow(length))
        return;
    if (length != 0)
        std::memcpy(Data + oldSize, bytes, static_cast<std::size_t>(length));
}

void Hvr_Buffer::AppendBuffer(const Hvr_Buffer& other)
{
    if (&other == this)
    {
        // The source block moves when this one grows: copy it first.
        const Hvr_Buffer copy(other);
        AppendBytes(copy.Data, copy.Size);
        return;
    }
    AppendBytes(other.Data, other.Size);
}

void Hvr_Buffer::AppendString(const std::string& text) { AppendBytes(text.data(), text.size()); }

void Hvr_Buffer::Assign(const Hvr_Buffer& other)
{
    if (&other == this || other.Data == nullptr || other.Size == 0)
        return;
    // Allocate before freeing, so a failed allocation loses nothing.
    std::uint8_t* block = AllocateBlock(other.Size);
    if (block == nullptr)
        return;
    std::memcpy(block, other.Data, static_cast<std::size_t>(other.Size));
    // Only the block is replaced; Name stays, unlike in a move, which takes the other's name as
    // well.
    std::free(Data);
    Data = block;
    Size = other.Size;
}

void Hvr_Buffer::Free()
{
    // Both fields are reset so that the destructor or a later Grow never meets the freed block.
    // The name is kept.
    std::free(Data);
    Data = nullptr;
    Size = 0;
}

void Hvr_Buffer::SetName(const std::wstring& newName)
{
    if (!newName.empty())
        Name = newName;
}

void Hvr_Buffer::Zero()
{
    if (Data != nullptr && Size != 0)
        std::memset(Data, 0, static_cast<std::size_t>(Size));
}
