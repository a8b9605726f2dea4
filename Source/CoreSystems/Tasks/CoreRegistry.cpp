#include "CoreSystems/Tasks/CoreRegistry.h"

#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/RegistryKey.h"

const wchar_t* const UninstallRootKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

namespace
{
RegistryRootKey RootOf(std::int32_t selector) { return selector == 1 ? HkeyLocalMachine : HkeyCurrentUser; }

using Platform::LastErrorNumber;

// The write calls report nothing, so each value is read back: a value that did
// not reach the store fails the whole entry.
void WriteText(RegistryKey& key, const wchar_t* name, const std::wstring& value, bool& allWritten)
{
    key.WriteString(name, value);
    std::wstring stored;
    if (!key.ReadString(name, stored) || stored != value)
        allWritten = false;
}

void WriteNumber(RegistryKey& key, const wchar_t* name, std::uint32_t value, bool& allWritten)
{
    key.WriteDWORD(name, value);
    std::uint32_t stored = 0;
    if (!key.ReadDWORD(name, stored) || stored != value)
        allWritten = false;
}
} // namespace

std::shared_ptr<CoreRegistry> CoreRegistry::GetInstance()
{
    static auto* instance = new std::shared_ptr<CoreRegistry>(std::make_shared<CoreRegistry>());
    return *instance;
}

bool CoreRegistry::ReadEntries(const std::wstring* keyName, RegEntries* entries)
{
    if (!keyName || !entries)
        return false;
    const std::shared_ptr<RegistryKey> key =
        RegistryKey::Open(HkeyLocalMachine, UninstallRootKey + *keyName, RegistryAllAccess64);
    if (!key)
        return false;
    key->ReadString(L"DisplayIcon", entries->DisplayIcon);
    key->ReadString(L"DisplayName", entries->DisplayName);
    key->ReadString(L"DisplayVersion", entries->DisplayVersion);
    key->ReadDWORD(L"EstimatedSize", entries->EstimatedSize);
    key->ReadString(L"HelpLink", entries->HelpLink);
    key->ReadString(L"InstallDate", entries->InstallDate);
    key->ReadString(L"UninstallString", entries->UninstallString);
    key->ReadDWORD(L"NoModify", entries->NoModify);
    key->ReadDWORD(L"NoRepair", entries->NoRepair);
    key->ReadDWORD(L"MajorVersion", entries->MajorVersion);
    key->ReadDWORD(L"MinorVersion", entries->MinorVersion);
    key->ReadString(L"Publisher", entries->Publisher);
    key->ReadString(L"InstallLocation", entries->InstallLocation);
    key->ReadString(L"URLInfoAbout", entries->URLInfoAbout);
    key->ReadString(L"URLUpdateInfo", entries->URLUpdateInfo);
    key->ReadDWORD(L"VersionMajor", entries->MajorVersion);
    key->ReadDWORD(L"VersionMinor", entries->MinorVersion);
    key->ReadString(L"QuietUninstallString", entries->QuietUninstallString);
    return true;
}

bool CoreRegistry::WriteEntries(std::int32_t root, const std::wstring* keyName, const RegEntries* entries)
{
    if (!entries || !keyName)
    {
        ErrorLog::Error("RegEntries is NULL!", LogCode::NoRegistryEntries, LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    const std::shared_ptr<RegistryKey> key =
        RegistryKey::Create(RootOf(root), UninstallRootKey + *keyName, RegistryAllAccess64);
    if (!key)
    {
        ErrorLog::Error("Failed to create key in registry!", LogCode::RegistryKeyNotCreated, LastErrorNumber(),
                        __FILE__, __LINE__);
        return false;
    }
    bool allWritten = true;
    WriteText(*key, L"DisplayIcon", entries->DisplayIcon, allWritten);
    WriteText(*key, L"DisplayName", entries->DisplayName, allWritten);
    WriteText(*key, L"DisplayVersion", entries->DisplayVersion, allWritten);
    WriteNumber(*key, L"EstimatedSize", entries->EstimatedSize, allWritten);
    WriteText(*key, L"HelpLink", L"", allWritten);
    WriteText(*key, L"InstallDate", entries->InstallDate, allWritten);
    WriteText(*key, L"UninstallString", entries->UninstallString, allWritten);
    WriteNumber(*key, L"NoModify", entries->NoModify, allWritten);
    WriteNumber(*key, L"NoRepair", entries->NoRepair, allWritten);
    WriteNumber(*key, L"MajorVersion", entries->MajorVersion, allWritten);
    WriteNumber(*key, L"MinorVersion", entries->MinorVersion, allWritten);
    WriteText(*key, L"Publisher", entries->Publisher, allWritten);
    WriteText(*key, L"InstallLocation", entries->InstallLocation, allWritten);
    WriteText(*key, L"URLInfoAbout", entries->URLInfoAbout, allWritten);
    WriteText(*key, L"URLUpdateInfo", entries->URLUpdateInfo, allWritten);
    WriteNumber(*key, L"VersionMajor", entries->MajorVersion, allWritten);
    WriteNumber(*key, L"VersionMinor", entries->MinorVersion, allWritten);
    WriteText(*key, L"QuietUninstallString", entries->QuietUninstallString, allWritten);
    if (!allWritten)
        ErrorLog::Error("Failed to write every value of the registry entry!", LogCode::RegistryValuesNotWritten,
                        LastErrorNumber(), __FILE__, __LINE__);
    return allWritten;
}

void CoreRegistry::DeleteEntries(std::int32_t root, const std::wstring* keyName)
{
    if (!keyName)
        return;
    try
    {
        const std::uint32_t status = Platform::RegistryDeleteTree(RootOf(root), UninstallRootKey + *keyName);
        if (status != 0)
        {
            Platform::SetLastError(status);
            ErrorLog::Error("Unable to delete Orvane from Registry.", LogCode::None, static_cast<std::int32_t>(status),
                            __FILE__, __LINE__);
        }
    }
    catch (const std::exception& e)
    {
        ErrorLog::Error(std::string("Unable to delete Orvane from Registry. ") + e.what(), LogCode::None,
                        LastErrorNumber(), __FILE__, __LINE__);
    }
}
