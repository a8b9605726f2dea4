// The update compare tool's build compare and its window-less run.
#include "CoreSystems/Core/CoreSystem.h"

#include "DownloadSystem/FileSystem.h"
#include "Platform/FileOperations.h"
#include "Platform/PathTranslation.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileSystemError.h"
#include "System/FileVersions.h"
#include "System/PathSet.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <utility>

namespace
{
using NameSet = PathSet;

// The non-folder entries directly in one folder of a build, with their status.
struct FolderFiles
{
    std::vector<Platform::FolderEntry> Entries; // listing order
    std::unordered_map<std::wstring, std::size_t> ByName;
};

// One build, listed once: every folder's files with length and time, so the
// compare needs no status query per file. Names that the listing does not hold
// exactly (another case in the other build) go through the path lookups, which
// find them as the file system's own rules do.
class BuildListing
{
public:
    explicit BuildListing(const std::wstring& buildFolder) : Root(EnsureTrailingBackslash(buildFolder)) {}

    // Lists the build; every folder's relative path goes into the set.
    void Walk(NameSet& folders) { List(std::wstring(), &folders); }

    bool HasFolder(const std::wstring& relative)
    {
        return Folders.count(relative) != 0 || DirectoryExists(Root + relative);
    }

    const FolderFiles& FilesOf(const std::wstring& relative)
    {
        const auto found = Folders.find(relative);
        if (found != Folders.end())
            return found->second;
        if (!DirectoryExists(Root + relative))
            return Folders[relative];
        return List(relative, nullptr);
    }

    // Kind, length and time of a file of the folder.
    Platform::PathStatus Status(const std::wstring& relative, const std::wstring& name)
    {
        const FolderFiles& files = FilesOf(relative);
        const auto found = files.ByName.find(name);
        Platform::PathStatus status;
        if (found != files.ByName.end())
        {
            const Platform::FolderEntry& entry = files.Entries[found->second];
            status.Kind = entry.Kind;
            status.Size = entry.Size;
            status.ModifiedSeconds = entry.ModifiedSeconds;
            return status;
        }
        const std::wstring path = Root + JoinRelative(relative, name);
        if (!Platform::GetPathStatus(path, &status))
            ThrowFileSystemError("status", path);
        return status;
    }

    const std::wstring Root;

private:
    // Sub-folders are walked when a set is given; links to folders are listed
    // but not entered, so their sub-folders are not members.
    FolderFiles& List(const std::wstring& relative, NameSet* folders)
    {
        std::vector<Platform::FolderEntry> entries;
        if (!Platform::ListFolder(Root + relative, &entries, true))
            ThrowFileSystemError("directory_iterator::directory_iterator", Root + relative);
        FolderFiles& files = Folders[relative];
        std::vector<std::pair<std::wstring, bool>> subfolders;
        for (Platform::FolderEntry& entry : entries)
        {
            if (entry.Kind == Platform::PathKind::Folder)
            {
                subfolders.emplace_back(JoinRelative(relative, entry.Name), entry.IsLink);
                continue;
            }
            files.ByName.emplace(entry.Name, files.Entries.size());
            files.Entries.push_back(std::move(entry));
        }
        if (folders)
            for (const auto& [child, isLink] : subfolders)
            {
                folders->insert(child);
                List(child, isLink ? nullptr : folders);
            }
        return files;
    }

    std::unordered_map<std::wstring, FolderFiles> Folders;
};

// Names that differ only in case are one file or folder where the package is
// installed: each goes in once, spelt as the first build added spells it.
class FoldedNameSet
{
public:
    void Add(const std::wstring& name)
    {
        if (Keys.insert(Platform::FoldedName(name)).second)
            Names.insert(name);
    }
    NameSet Names;

private:
    std::unordered_set<std::wstring> Keys;
};

ProductType BuildProduct(const std::wstring& executable)
{
    return ParseProductTag(ToNarrow(GetFileProductName(executable)));
}

void AppendFiles(std::vector<CompareEntry>& entries, std::int32_t& count, CompareStatus status,
                 const FolderFiles& files, const std::wstring& relative)
{
    for (const Platform::FolderEntry& file : files.Entries)
    {
        entries.push_back({status, 0, JoinRelative(relative, file.Name)});
        ++count;
    }
}

// Blocks on the task itself, not in a loop of short sleeps.
void WaitForTask(CoreSystem& system)
{
    while (system.IsTaskRunning())
        system.AwaitTask(1.0);
}

// Both builds hold an Orvane.exe of the same product line; sets the update's
// product and version. False (logged) otherwise.
bool CheckBuilds(const std::wstring& currentBuildFolder, const std::wstring& updateBuildFolder,
                 ProductType& product, VersionNumber& updateVersion)
{
    if (!DirectoryExists(currentBuildFolder) || !DirectoryExists(updateBuildFolder))
    {
        ErrorLog::ErrorNoCode("One of the selected folders doesn't exist!", 0, __FILE__, __LINE__);
        return false;
    }
    const std::wstring currentExe = EnsureTrailingBackslash(currentBuildFolder) + L"Orvane.exe";
    const std::wstring updateExe = EnsureTrailingBackslash(updateBuildFolder) + L"Orvane.exe";
    if (!FileExists(currentExe))
    {
        ErrorLog::ErrorNoCode("Orvane.exe not found in current build folder!", 0, __FILE__, __LINE__);
        return false;
    }
    if (!FileExists(updateExe))
    {
        ErrorLog::ErrorNoCode("Orvane.exe not found in update build folder!", 0, __FILE__, __LINE__);
        return false;
    }
    const ProductType currentProduct = BuildProduct(currentExe);
    const ProductType updateProduct = BuildProduct(updateExe);
    GetFileVersion(currentExe);
    updateVersion = GetFileVersion(updateExe);
    if (currentProduct == NONE)
    {
        ErrorLog::ErrorNoCode("No product found in current build Orvane.exe!", 0, __FILE__, __LINE__);
        return false;
    }
    if (updateProduct == NONE)
    {
        ErrorLog::ErrorNoCode("No product found in update build Orvane.exe!", 0, __FILE__, __LINE__);
        return false;
    }
    if (currentProduct != updateProduct)
    {
        ErrorLog::ErrorNoCode("Mismatch, can't mix different products!", 0, __FILE__, __LINE__);
        return false;
    }
    product = updateProduct;
    return true;
}

// Every folder of either build, the root first. The update's spelling first:
// a file renamed only in case is baked under its new name.
NameSet FoldersOfBoth(BuildListing& current, BuildListing& update)
{
    NameSet currentFolders;
    NameSet updateFolders;
    current.Walk(currentFolders);
    update.Walk(updateFolders);
    FoldedNameSet folderNames;
    folderNames.Add(std::wstring());
    for (const NameSet* walked : {&updateFolders, &currentFolders})
        for (const std::wstring& relative : *walked)
            folderNames.Add(relative);
    return std::move(folderNames.Names);
}

// What the compare found, in the order it found it.
struct CompareTally
{
    std::vector<CompareEntry> Found;
    std::int32_t Added = 0;
    std::int32_t Modified = 0;
    std::int32_t Deleted = 0;
};

// The files of a folder both builds have, name by name.
void CompareSharedFolder(BuildListing& current, BuildListing& update, const std::wstring& relative,
                         CompareTally& tally)
{
    FoldedNameSet names;
    for (const Platform::FolderEntry& file : update.FilesOf(relative).Entries)
        names.Add(file.Name);
    for (const Platform::FolderEntry& file : current.FilesOf(relative).Entries)
        names.Add(file.Name);
    for (const std::wstring& name : names.Names)
    {
        const std::wstring path = JoinRelative(relative, name);
        const Platform::PathStatus old = current.Status(relative, name);
        const Platform::PathStatus now = update.Status(relative, name);
        const bool oldIsFile = old.Kind == Platform::PathKind::RegularFile;
        const bool nowIsFile = now.Kind == Platform::PathKind::RegularFile;
        if (oldIsFile && !nowIsFile)
        {
            tally.Found.push_back({COMPARE_DELETED, 0, path});
            ++tally.Deleted;
        }
        else if (nowIsFile && !oldIsFile)
        {
            tally.Found.push_back({COMPARE_ADDED, 0, path});
            ++tally.Added;
        }
        else if (oldIsFile && nowIsFile)
        {
            // Equal time and length mean unchanged. Lengths are whole 64-bit
            // values: files 4 GiB apart are not taken for equal.
            if (old.ModifiedSeconds == now.ModifiedSeconds && old.Size == now.Size)
                continue;
            // Different lengths differ in content without reading either file.
            if (old.Size == now.Size && ReadFileBytes(current.Root + path) == ReadFileBytes(update.Root + path))
                continue;
            tally.Found.push_back({COMPARE_MODIFIED, 0, path});
            ++tally.Modified;
        }
    }
}

// A folder only one build has goes whole; one both have is compared file by file.
void CompareFolder(BuildListing& current, BuildListing& update, const std::wstring& relative, CompareTally& tally)
{
    const bool inCurrent = current.HasFolder(relative);
    const bool inUpdate = update.HasFolder(relative);
    if (inCurrent && !inUpdate)
    {
        tally.Found.push_back({COMPARE_DELETED, 1, relative});
        AppendFiles(tally.Found, tally.Deleted, COMPARE_DELETED, current.FilesOf(relative), relative);
    }
    else if (inUpdate && !inCurrent)
    {
        tally.Found.push_back({COMPARE_ADDED, 1, relative});
        AppendFiles(tally.Found, tally.Added, COMPARE_ADDED, update.FilesOf(relative), relative);
    }
    else
        CompareSharedFolder(current, update, relative, tally);
}
} // namespace

bool CoreSystem::StartCompare(const std::wstring& currentBuildFolder, const std::wstring& updateBuildFolder,
                              std::atomic<float>& progress, std::string& versionText, ProductType& product,
                              std::vector<CompareEntry>& entries, std::int32_t& addedCount,
                              std::int32_t& modifiedCount, std::int32_t& deletedCount)
{
    if (IsTaskRunning())
        return false;
    CoreSystem* self = this;
    const std::wstring current = currentBuildFolder;
    const std::wstring update = updateBuildFolder;
    auto* progressOut = &progress;
    auto* versionOut = &versionText;
    auto* productOut = &product;
    auto* entriesOut = &entries;
    auto* addedOut = &addedCount;
    auto* modifiedOut = &modifiedCount;
    auto* deletedOut = &deletedCount;
    if (!StartTask(
            [=] {
                return CompareThread(self, current, update, progressOut, versionOut, productOut, entriesOut,
                                     addedOut, modifiedOut, deletedOut);
            },
            "Build compare"))
        return false;
    LastCompareCurrentBuild = current;
    return true;
}

bool CoreSystem::CompareThread(CoreSystem* system, std::wstring currentBuildFolder, std::wstring updateBuildFolder,
                               std::atomic<float>* progress, std::string* versionText, ProductType* product,
                               std::vector<CompareEntry>* entries, std::int32_t* addedCount,
                               std::int32_t* modifiedCount, std::int32_t* deletedCount)
{
    ProductType updateProduct = NONE;
    VersionNumber updateVersion{};
    if (!CheckBuilds(currentBuildFolder, updateBuildFolder, updateProduct, updateVersion))
        return false;
    progress->store(0.0f, std::memory_order_relaxed);

    BuildListing current(currentBuildFolder);
    BuildListing update(updateBuildFolder);
    const NameSet folders = FoldersOfBoth(current, update);
    CompareTally tally;
    std::size_t handled = 0;
    for (const std::wstring& relative : folders)
    {
        BackgroundTask::HoldPoint();
        CompareFolder(current, update, relative, tally);
        ++handled;
        progress->store(static_cast<float>(handled) / static_cast<float>(folders.size()), std::memory_order_relaxed);
    }

    const std::string version = std::to_string(updateVersion.Major) + "." + std::to_string(updateVersion.Minor) +
                                "." + std::to_string(updateVersion.Build);
    std::lock_guard<std::mutex> guard(system->CompareResultLock);
    *versionText = version;
    *entries = std::move(tally.Found);
    *addedCount = tally.Added;
    *modifiedCount = tally.Modified;
    *deletedCount = tally.Deleted;
    *product = updateProduct;
    return true;
}

bool CoreSystem::RunCompareTool()
{
    if (CompareCurrentBuildFolder.empty() || CompareUpdateBuildFolder.empty() || CompareOutputFolder.empty())
    {
        ErrorLog::Info("Path empty for compare!", __FILE__, __LINE__);
        return false;
    }
    std::vector<CompareEntry> entries;
    ProductType product = NONE;
    std::string versionText;
    std::int32_t added = 0;
    std::int32_t modified = 0;
    std::int32_t deleted = 0;
    std::atomic<float> progress{0.0f};
    std::atomic<float> packageProgress{0.0f};

    // Decided by how the two tasks ended, as the installations are.
    WaitForTask(*this);
    bool succeeded = StartCompare(CompareCurrentBuildFolder, CompareUpdateBuildFolder, progress, versionText,
                                  product, entries, added, modified, deleted);
    if (succeeded)
    {
        WaitForTask(*this);
        succeeded = LastTaskSucceeded;
    }
    if (succeeded)
    {
        succeeded = StartCreateUpdatePackage(CompareUpdateBuildFolder, CompareOutputFolder, versionText, product,
                                             entries, packageProgress);
        if (succeeded)
        {
            WaitForTask(*this);
            succeeded = LastTaskSucceeded;
        }
    }
    ErrorLog::Info(succeeded ? "Compare done!" : "Compare failed, no update package was made.", __FILE__, __LINE__);
    return succeeded;
}
