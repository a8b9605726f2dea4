#pragma once
// The registry: HKEY_LOCAL_MACHINE (64-bit view) and HKEY_CURRENT_USER kept as files below the
// "C:" root. Values are raw bytes with a type, as the system hands them out, so byte sizes are the
// ones Windows reports (REG_SZ holds UTF-16LE with its terminator: "" is 2 bytes).
// Every function returns a Windows status: 0 success, 2 missing key or value, 5 access denied,
// 6 bad handle, 87 bad argument, 112 disk full, 234 data larger than the buffer,
// 1009 store file corrupt, 1018 key deleted while open.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
enum class RegistryRoot
{
    LocalMachine,
    CurrentUser,
};

inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegDword = 4;

// Access bits the layer looks at; any other bit passes through unchecked.
inline constexpr std::uint32_t KeyQueryValue = 0x0001;
inline constexpr std::uint32_t KeySetValue = 0x0002;
inline constexpr std::uint32_t KeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t KeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t KeyRead = 0x20019;
inline constexpr std::uint32_t KeyAllAccess = 0xF003F;

inline constexpr std::uint32_t RegistryStatusCorrupt = 1009;
inline constexpr std::uint32_t RegistryStatusKeyDeleted = 1018;
inline constexpr std::uint32_t RegistryStatusMoreData = 234;

struct RegistryKeyState;
using RegistryKeyHandle = RegistryKeyState*;

// Creates the key (and missing parents) or opens it when it exists. `created` tells which.
std::uint32_t RegistryCreateKey(RegistryRoot root, const std::wstring& subKey, std::uint32_t access,
                                RegistryKeyHandle& key, bool* created = nullptr);
std::uint32_t RegistryOpenKey(RegistryRoot root, const std::wstring& subKey, std::uint32_t access,
                              RegistryKeyHandle& key);
std::uint32_t RegistryCloseKey(RegistryKeyHandle key);

// Like the system's value query: with `data` null only type and size are given; with a buffer of
// `size` bytes that is too small the status is 234 and `size` becomes the needed size.
std::uint32_t RegistryQueryValue(RegistryKeyHandle key, const std::wstring& name, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* size);
std::uint32_t RegistrySetValue(RegistryKeyHandle key, const std::wstring& name, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t size);
std::uint32_t RegistryDeleteValue(RegistryKeyHandle key, const std::wstring& name);

// Deletes the key with its values and every key below it; 2 when it does not exist.
std::uint32_t RegistryDeleteTree(RegistryRoot root, const std::wstring& subKey);

// REG_SZ wire form: UTF-16LE code units followed by one zero unit.
std::vector<std::uint8_t> EncodeRegistryString(const std::wstring& text);
// Up to `units` UTF-16 code units of `data`, stopping at the first zero unit.
std::wstring DecodeRegistryString(const std::uint8_t* data, std::size_t units);

// Keys open in this process (closed exactly once by RegistryCloseKey).
std::size_t OpenRegistryKeyCount();

// Host file that holds a root's keys.
std::string RegistryStoreFile(RegistryRoot root);
} // namespace Platform
