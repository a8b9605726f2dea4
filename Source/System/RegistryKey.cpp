/*
 * Wraps one platform registry handle: the two factories obtain it, the read and write methods use
 * it and the destructor closes it. An object leaves a factory only after a status of 0, so the
 * other methods use the handle without checking it. Reads report failure through their result,
 * writes only through a console message.
 */
#include "System/RegistryKey.h"

#include "System/Console.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <vector>

namespace
{
// A value may change between the size query and the read; a few tries settle it.
constexpr int ReadAttempts = 4;
} // namespace

std::shared_ptr<RegistryKey> RegistryKey::Create(RegistryRootKey root, const std::wstring& subKey, std::uint32_t access)
{
    Platform::RegistryKeyHandle handle = nullptr;
    const std::uint32_t status = Platform::RegistryCreateKey(root, subKey, access, handle);
    if (status != 0)
    {
        ErrorLog::ErrorNoCodeW(L"Failed to create registry key: " + subKey, static_cast<std::int32_t>(status),
                               __FILE__, __LINE__);
        return {};
    }
    // The private constructor is out of reach for std::make_shared, hence the plain new.
    std::shared_ptr<RegistryKey> key(new RegistryKey());
    key->Key = handle;
    return key;
}

std::shared_ptr<RegistryKey> RegistryKey::Open(RegistryRootKey root, const std::wstring& subKey, std::uint32_t access)
{
    std::shared_ptr<RegistryKey> key(new RegistryKey());
    const std::uint32_t status = Platform::RegistryOpenKey(root, subKey, access, key->Key);
    if (status != 0)
    {
        ErrorLog::InfoW(L"Failed to open registry key: " + subKey, __FILE__, __LINE__);
        // A missing key is normal, but an unreadable store is not, so this status gets an error
        // record on top of the information one.
        if (status == Platform::RegistryStatusCorrupt)
            ErrorLog::WinErrorW(L"The registry store cannot be read: " + ToWide(Platform::RegistryStoreFile(root)),
                                status, __FILE__, __LINE__);
        // Dropping the last holder runs the destructor, which closes the handle if the failed call
        // left one.
        key.reset();
        return {};
    }
    return key;
}

bool RegistryKey::ReadString(const std::wstring& name, std::wstring& value) const
{
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t status = Platform::RegistryQueryValue(Key, name, &type, nullptr, &size);
    std::vector<std::uint8_t> data;
    // The buffer is sized from the previous query. When the value has grown meanwhile, the query
    // answers RegistryStatusMoreData and the next pass relies on the size it reported. If the last
    // attempt still ends that way, the non-zero status falls into the failure branch below.
    for (int attempt = 0; status == 0 && attempt < ReadAttempts; ++attempt)
    {
        data.assign(size, 0);
        status = Platform::RegistryQueryValue(Key, name, &type, data.data(), &size);
        if (status != Platform::RegistryStatusMoreData)
            break;
    }
    if (status != 0)
    {
        Console::PrintError("RegistryKey::ReadString -> NOT FOUND!");
        return false;
    }
    // The type comes from the latest query, so it is tested after the loop; value is still
    // untouched here.
    if (type != Platform::RegSz)
    {
        Console::PrintError("RegistryKey::ReadString -> ERROR_INVALID_DATA");
        return false;
    }
    // The size counts bytes and a stored character unit takes two, so 10 bytes are passed on as 5
    // units.
    value = Platform::DecodeRegistryString(data.data(), size / 2);
    return true;
}

bool RegistryKey::ReadDWORD(const std::wstring& name, std::uint32_t& value) const
{
    std::uint8_t data[256] = {};
    std::uint32_t type = 0;
    std::uint32_t size = sizeof data;
    if (Platform::RegistryQueryValue(Key, name, &type, data, &size) != 0 || type != Platform::RegDword || size < 4)
        return false;
    // The lowest byte is stored first, whatever the machine's own order: 01 02 00 00 gives 513.
    value = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
            (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return true;
}

void RegistryKey::WriteDWORD(const std::wstring& name, std::uint32_t value)
{
    // Mirrors the byte order of ReadDWORD: 513 is stored as 01 02 00 00.
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    const std::uint32_t status = Platform::RegistrySetValue(Key, name, Platform::RegDword, data, sizeof data);
    if (status != 0)
        Console::PrintError("RegistryKey::WriteDWORD -> failed to write DWORD %u", status);
}

void RegistryKey::WriteString(const std::wstring& name, const std::wstring& value)
{
    const std::vector<std::uint8_t> data = Platform::EncodeRegistryString(value);
    const std::uint32_t status = Platform::RegistrySetValue(Key, name, Platform::RegSz, data.data(),
                                                            static_cast<std::uint32_t>(data.size()));
    if (status != 0)
        Console::PrintError("RegistryKey::WriteString -> failed to write string %u", status);
}

RegistryKey::~RegistryKey()
{
    if (Key)
        Platform::RegistryCloseKey(Key);
}
