// Whether an interrupted update left its journal or backup copies beside the installed product.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Tasks/UpdateJournal.h"

#include "Platform/FileOperations.h"
#include "System/FileQueries.h"

namespace
{
bool HoldsBackupFile(const std::wstring& folder, int depthLeft)
{
    std::vector<Platform::FolderEntry> entries;
    if (depthLeft <= 0 || !Platform::ListFolder(folder, &entries))
        return false;
    const std::wstring extension = L".backup";
    for (const Platform::FolderEntry& entry : entries)
    {
        const std::wstring path = folder + L"\\" + entry.Name;
        if (entry.Kind == Platform::PathKind::RegularFile && entry.Name.size() > extension.size() &&
            entry.Name.compare(entry.Name.size() - extension.size(), extension.size(), extension) == 0)
            return true;
        // Linked folders are not walked: a loop would never end.
        if (entry.Kind == Platform::PathKind::Folder && !entry.IsLink && HoldsBackupFile(path, depthLeft - 1))
            return true;
    }
    return false;
}
} // namespace

bool CoreSystem::HasBackupFiles()
{
    const std::wstring folder = GetModuleDir();
    if (!FileExists(folder + L"\\Orvane.exe"))
        return false;
    return FileExists(UpdateJournalPath(folder)) || HoldsBackupFile(folder, 64);
}
