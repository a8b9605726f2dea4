#pragma once
// Reads, writes and deletes the product's Uninstall registry entry by key name.
// Holds no state.

#include "CoreSystems/Tasks/RegEntries.h"

#include <memory>
#include <string>

class CoreRegistry
{
public:
    static std::shared_ptr<CoreRegistry> GetInstance();

    // True when the key below HKEY_LOCAL_MACHINE could be opened; values that are
    // missing or of another type leave their fields as they were.
    bool ReadEntries(const std::wstring* keyName, RegEntries* entries);
    // Root selector 1 is HKEY_LOCAL_MACHINE, anything else HKEY_CURRENT_USER. True
    // when the key could be created or opened and every value was written.
    bool WriteEntries(std::int32_t root, const std::wstring* keyName, const RegEntries* entries);
    void DeleteEntries(std::int32_t root, const std::wstring* keyName);
};

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\"
extern const wchar_t* const UninstallRootKey;
