#pragma once
// The identity of a file-system object: the volume and the file's number on it.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Platform
{
struct FileIdentity
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash
{
    std::size_t operator()(const FileIdentity& id) const noexcept
    {
        return std::hash<std::uint64_t>()(id.Device * 0x9E3779B97F4A7C15ull ^ id.Inode);
    }
};
} // namespace Platform
