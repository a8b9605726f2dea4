// The update compare tool's package baking: the changed files of the update
// build and installationData.json in an output folder.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Compare/InstallationData.h"
#include "DownloadSystem/FileSystem.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/FileSystemError.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <filesystem>
#include <unordered_set>

namespace
{
std::wstring Trimmed(const std::wstring& path)
{
    std::wstring result = path;
    while (result.size() > 1 && (result.back() == L'\\' || result.back() == L'/'))
        result.pop_back();
    return result;
}

// The path and each folder above it, nearest first.
std::vector<std::wstring> SelfAndParents(const std::wstring& path)
{
    std::vector<std::wstring> chain;
    std::wstring current = Trimmed(path);
    while (!current.empty())
    {
        chain.push_back(current);
        const std::wstring parent = Trimmed(GetParentPath(current));
        if (parent == current)
            break;
        current = parent;
    }
    return chain;
}

bool IsRoot(const std::wstring& path)
{
    const std::wstring trimmed = Trimmed(path);
    return trimmed.empty() || Trimmed(GetParentPath(trimmed)) == trimmed;
}

// The output folder is emptied whole: it must not be a drive root, a build
// folder, a folder holding one, or a folder inside one.
bool IsSafeOutputFolder(const std::wstring& output, const std::vector<std::wstring>& buildFolders)
{
    if (IsRoot(output))
        return false;
    for (const std::wstring& build : buildFolders)
    {
        if (build.empty())
            continue;
        for (const std::wstring& above : SelfAndParents(output))
            if (PathsEquivalent(above, build))
                return false;
        for (const std::wstring& above : SelfAndParents(build))
            if (PathsEquivalent(above, output))
                return false;
    }
    return true;
}

// Whether every entry below the folder is one a package writes: the manifest
// at the root, the files it adds or modifies, and the folders above them.
// Links and other kinds are never written by a package.
bool HoldsOnlyPackageEntries(const std::wstring& folder, const std::wstring& relative, const PathSet& files,
                             const PathSet& folders)
{
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(relative.empty() ? folder : folder + L"\\" + relative, &entries))
        return false;
    for (const Platform::FolderEntry& entry : entries)
    {
        const std::wstring path = relative.empty() ? entry.Name : relative + L"\\" + entry.Name;
        if (entry.IsLink)
            return false;
        if (entry.Kind == Platform::PathKind::Folder)
        {
            if (!folders.count(path) || !HoldsOnlyPackageEntries(folder, path, files, folders))
                return false;
        }
        else if (entry.Kind != Platform::PathKind::RegularFile ||
                 !(files.count(path) || (relative.empty() && entry.Name == InstallationDataFileName)))
            return false;
    }
    return true;
}

// The output folder is emptied before baking only when it is empty or holds a
// previous package and nothing else: a mistyped folder may hold the user's files.
bool MayEmptyOutputFolder(const std::wstring& output)
{
    if (!DirectoryExists(output) || IsFolderEmpty(output))
        return true;
    const std::wstring manifestPath = EnsureTrailingBackslash(output) + InstallationDataFileName;
    if (!FileExists(manifestPath))
        return false;
    InstallationData previous;
    std::string reason;
    if (!ParseInstallationData(ReadFileText(manifestPath), previous, reason))
        return false;
    PathSet files;
    PathSet folders;
    for (const std::vector<std::string>* list : {&previous.Added, &previous.Modified})
        for (const std::string& item : *list)
        {
            const std::wstring path = ToWide(item);
            files.insert(path);
            for (std::size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1))
                folders.insert(path.substr(0, cut));
        }
    return HoldsOnlyPackageEntries(RemoveTrailingBackslash(output), std::wstring(), files, folders);
}

// What one bake wrote into the output folder, taken away again when the bake
// fails: a partial package without its manifest would be refused as output next time.
struct BakeRecord
{
    std::unordered_set<std::wstring> Known; // folders made or found, the output folder first
    std::vector<std::wstring> MadeFolders;  // in the order they were made
    std::vector<std::wstring> Files;

    void Undo() const
    {
        for (const std::wstring& file : Files)
            Platform::DeleteFile(file);
        for (auto folder = MadeFolders.rbegin(); folder != MadeFolders.rend(); ++folder)
            Platform::RemoveFolder(*folder);
    }
};

// Makes the folder and its missing parents below the output folder; each
// folder is made once (a name lookup in a growing folder costs a listing).
void MakeFolder(const std::wstring& folder, BakeRecord& record)
{
    if (record.Known.count(folder))
        return;
    MakeFolder(GetParentPath(folder), record);
    if (Platform::CreateFolder(folder))
        record.MadeFolders.push_back(folder);
    else if (!DirectoryExists(folder))
        ThrowFileSystemError("create_directories", folder);
    record.Known.insert(folder);
}
} // namespace

bool CoreSystem::StartCreateUpdatePackage(const std::wstring& updateBuildFolder, const std::wstring& outputFolder,
                                          const std::string& versionText, const ProductType& product,
                                          const std::vector<CompareEntry>& entries, std::atomic<float>& progress)
{
    if (IsTaskRunning())
        return false;
    CoreSystem* self = this;
    const std::wstring update = updateBuildFolder;
    const std::wstring output = outputFolder;
    const std::string* versionIn = &versionText;
    const ProductType* productIn = &product;
    const std::vector<CompareEntry>* entriesIn = &entries;
    std::atomic<float>* progressOut = &progress;
    return StartTask(
        [=] { return CreateUpdatePackageThread(self, update, output, versionIn, productIn, entriesIn, progressOut); },
        "Update package");
}

bool CoreSystem::CreateUpdatePackageThread(CoreSystem* system, std::wstring updateBuildFolder,
                                           std::wstring outputFolder, const std::string* versionText,
                                           const ProductType* product, const std::vector<CompareEntry>* entries,
                                           std::atomic<float>* progress)
{
    if (entries->empty())
    {
        ErrorLog::Info("The builds do not differ, no update package was made.", __FILE__, __LINE__);
        return false;
    }
    if (*product == VIEWER || *product == NONE)
        return false;
    // Checked before the output folder is touched.
    if (SplitNarrow(*versionText, ".").empty())
    {
        ErrorLog::ErrorNoCode("Unable to determine Orvane version!", 0, __FILE__, __LINE__);
        return false;
    }
    if (!IsSafeOutputFolder(outputFolder, {updateBuildFolder, system->LastCompareCurrentBuild}))
    {
        ErrorLog::ErrorNoCodeW(L"The output folder must not be a drive root, a build folder or lie inside or "
                               L"around one: " + outputFolder,
                               0, __FILE__, __LINE__);
        return false;
    }
    if (!MayEmptyOutputFolder(outputFolder))
    {
        ErrorLog::ErrorNoCodeW(L"The output folder holds files that are not an update package; choose an empty "
                               L"folder or a previous package's folder. Nothing was deleted: " + outputFolder,
                               0, __FILE__, __LINE__);
        return false;
    }
    progress->store(0.0f, std::memory_order_relaxed);
    InstallationData manifest;
    BakeRecord record;
    try
    {
        if (!IsFolderEmpty(outputFolder))
            RemoveFolder(outputFolder, true);
        CreateDirectories(outputFolder);
        const std::wstring output = EnsureTrailingBackslash(outputFolder);
        record.Known.insert(RemoveTrailingBackslash(output));
        const std::wstring update = EnsureTrailingBackslash(updateBuildFolder);
        std::size_t handled = 0;
        for (const CompareEntry& entry : *entries)
        {
            ++handled;
            if (entry.IsFolder != 1)
            {
                if (entry.Status == COMPARE_DELETED)
                    manifest.Deleted.push_back(ToNarrow(entry.RelativePath));
                else
                {
                    const std::wstring source = update + entry.RelativePath;
                    const std::wstring target = output + entry.RelativePath;
                    MakeFolder(GetParentPath(target), record);
                    // A package without one of its listed files would lose that
                    // file at installation: stop here, with no manifest written.
                    // The copy never overwrites and leaves no partial target.
                    if (!Platform::CopyFile(source, target, true))
                    {
                        ErrorLog::ErrorNoCodeW(L"Unable to copy a file into the update package: " + source,
                                               static_cast<std::int32_t>(Platform::GetLastError()), __FILE__,
                                               __LINE__);
                        record.Undo();
                        return false;
                    }
                    record.Files.push_back(target);
                    (entry.Status == COMPARE_ADDED ? manifest.Added : manifest.Modified)
                        .push_back(ToNarrow(entry.RelativePath));
                }
            }
            progress->store(static_cast<float>(handled) / static_cast<float>(entries->size()),
                            std::memory_order_relaxed);
        }
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        ErrorLog::ErrorNoCode(std::string("Unable to fill the update package folder: ") + e.what(),
                              e.code().value(), __FILE__, __LINE__);
        record.Undo();
        return false;
    }
    manifest.Version = *versionText;
    manifest.Product = InstallationProductWord(*product);
    if (!WriteTextFile(EnsureTrailingBackslash(outputFolder) + InstallationDataFileName,
                       InstallationDataText(manifest)))
    {
        record.Undo();
        return false;
    }
    return true;
}
