#pragma once
// One open registry key, shared by pointer and closed when its last holder lets go.

#include "Platform/Registry.h"

#include <cstdint>
#include <memory>
#include <string>

using RegistryRootKey = Platform::RegistryRoot;
inline constexpr RegistryRootKey HkeyLocalMachine = Platform::RegistryRoot::LocalMachine;
inline constexpr RegistryRootKey HkeyCurrentUser = Platform::RegistryRoot::CurrentUser;
// KEY_ALL_ACCESS in the 64-bit view: what the program opens and creates its keys with.
inline constexpr std::uint32_t RegistryAllAccess64 = Platform::KeyAllAccess | Platform::KeyWow64_64Key;

class RegistryKey
{
public:
    // Creates the key or opens it when it exists; empty on failure (logged as an error).
    static std::shared_ptr<RegistryKey> Create(RegistryRootKey root, const std::wstring& subKey,
                                               std::uint32_t access);
    // Opens an existing key; empty on failure (logged as information: a missing key is normal).
    static std::shared_ptr<RegistryKey> Open(RegistryRootKey root, const std::wstring& subKey,
                                             std::uint32_t access);

    // True with the text when the value exists and is REG_SZ, whatever its length.
    bool ReadString(const std::wstring& name, std::wstring& value) const;
    // True with the number when the value exists and is REG_DWORD.
    bool ReadDWORD(const std::wstring& name, std::uint32_t& value) const;
    void WriteDWORD(const std::wstring& name, std::uint32_t value);
    // REG_SZ with the terminating zero: (length + 1) * 2 bytes.
    void WriteString(const std::wstring& name, const std::wstring& value);

    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

private:
    RegistryKey() = default;
    Platform::RegistryKeyHandle Key = nullptr;
};
