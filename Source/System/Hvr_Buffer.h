#pragma once
// An owned block of raw bytes with a name: download and upload bodies, assets,
// CRC lists and files read whole. Copies are deep.

#include <cstdint>
#include <string>

class Hvr_Buffer
{
public:
    // No block when size is 0; otherwise size bytes, all zero when zeroFill is set.
    explicit Hvr_Buffer(std::uint64_t size = 0, bool zeroFill = false);
    // Same bytes, empty name.
    Hvr_Buffer(const Hvr_Buffer& other);
    Hvr_Buffer(Hvr_Buffer&& other) noexcept;
    Hvr_Buffer& operator=(Hvr_Buffer&& other) noexcept;
    // Copying into an existing buffer goes through Assign, whose rules differ from a copy.
    Hvr_Buffer& operator=(const Hvr_Buffer&) = delete;
    ~Hvr_Buffer();

    static Hvr_Buffer CopyConstruct(const Hvr_Buffer& other);
    // The whole file; empty (no block) when it cannot be read or is empty.
    static Hvr_Buffer ConstructFromFile(const std::wstring& path);

    // Frees the old block, then holds size bytes of unspecified content.
    void Allocate(std::uint64_t size);
    void AppendBuffer(const Hvr_Buffer& other);
    void AppendString(const std::string& text);
    void AppendBytes(const void* bytes, std::uint64_t length);
    // Copies the other's bytes when it holds any; otherwise leaves this buffer as it is.
    void Assign(const Hvr_Buffer& other);

    std::uint8_t* GetData() { return Data; }
    const std::uint8_t* GetData() const { return Data; }
    std::uint64_t GetSize() const { return Size; }
    void Free();
    // An empty name is ignored.
    void SetName(const std::wstring& newName);
    const std::wstring& GetName() const { return Name; }
    void Zero();

private:
    bool Grow(std::uint64_t addedLength);

    std::wstring Name;
    std::uint8_t* Data = nullptr;
    std::uint64_t Size = 0;
};
