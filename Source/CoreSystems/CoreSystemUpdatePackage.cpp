// The update compare tool's package baking: the changed files of the update
// build and installationData.json in an output folder.
#include "CoreSystems/CoreSystem.h"

#include "CoreSystems/InstallationData.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <filesystem>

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
    // D:\Out\Pkg gives D:\Out\Pkg first, then D:\Out, and so on upwards. The walk ends at an empty
    // path or at one that is its own parent; without the second test it would not end there.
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

// A root is a path whose parent is itself. An empty path counts as one too, so an output folder
// that was not given is refused.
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
        // An empty build folder means that none is known, as before the first compare, and there
        // is nothing to protect.
        if (build.empty())
            continue;
        // Looks upwards from both ends. With the build in D:\Work\Build, the first loop refuses
        // D:\Work\Build and D:\Work\Build\Out, the second refuses D:\Work, and D:\Out passes both.
        for (const std::wstring& above : SelfAndParents(output))
            if (PathsEquivalent(above, build))
                return false;
        for (const std::wstring& above : SelfAndParents(build))
            if (PathsEquivalent(above, output))
                return false;
    }
    return true;
}

// Judges a copy by kind and length, not by content, which catches a missing or cut-off target
// without reading it. A failed status query counts as not copied.
bool CopiedWhole(const std::wstring& source, const std::wstring& target)
{
    Platform::PathStatus from, to;
    return Platform::GetPathStatus(source, &from) && Platform::GetPathStatus(target, &to) &&
           from.Kind == Platform::PathKind::RegularFile && to.Kind == Platform::PathKind::RegularFile &&
           from.Size == to.Size;
}
} // namespace

// Starts the package task, or returns false when one is already running. The folder texts are
// copied, but version, product, entries and progress are passed on as pointers: the caller must
// keep them alive and unchanged until the task ends.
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

// Empties the output folder, copies added and modified files into it under their relative paths
// and writes the manifest last. A failure on the way returns false before the manifest is written,
// so a half-filled folder has no installationData.json.
bool CoreSystem::CreateUpdatePackageThread(CoreSystem* system, std::wstring updateBuildFolder,
                                           std::wstring outputFolder, const std::string* versionText,
                                           const ProductType* product, const std::vector<CompareEntry>* entries,
                                           std::atomic<float>* progress)
{
    // Nothing to pack, or a product that gets no package. This ends without a log entry and before
    // the output folder is touched; a failed compare arrives here with NONE.
    if (entries->empty() || *product == VIEWER || *product == NONE)
        return false;
    // Must stay ahead of the removal below, which deletes everything in the output folder. Both
    // builds are checked: the update build passed in and the current build remembered by
    // StartCompare.
    if (!IsSafeOutputFolder(outputFolder, {updateBuildFolder, system->LastCompareCurrentBuild}))
    {
        ErrorLog::ErrorNoCodeW(L"The output folder must not be a drive root, a build folder or lie inside or "
                               L"around one: " + outputFolder,
                               0, __FILE__, __LINE__);
        return false;
    }
    progress->store(0.0f, std::memory_order_relaxed);
    InstallationData manifest;
    try
    {
        // Files of an earlier package must not mix with the new ones. The folder is created again
        // afterwards because the removal may take it away too.
        if (!IsFolderEmpty(outputFolder))
            RemoveFolder(outputFolder, true);
        CreateDirectories(outputFolder);
        const std::wstring output = EnsureTrailingBackslash(outputFolder);
        const std::wstring update = EnsureTrailingBackslash(updateBuildFolder);
        std::size_t handled = 0;
        for (const CompareEntry& entry : *entries)
        {
            ++handled;
            // Folder entries only move the progress on. The folders needed are created for the
            // files in them, so a folder without files adds nothing to the package.
            if (entry.IsFolder != 1)
            {
                // A deleted file has nothing to copy; only its path goes into the manifest.
                if (entry.Status == COMPARE_DELETED)
                    manifest.Deleted.push_back(ToNarrow(entry.RelativePath));
                else
                {
                    const std::wstring source = update + entry.RelativePath;
                    const std::wstring target = output + entry.RelativePath;
                    // The target's folder may not exist yet: bin\x64\a.dll needs bin\x64 below the
                    // output folder before the copy.
                    CreateDirectories(GetParentPath(target));
                    CopyFileTo(source, target, false);
                    // A package without one of its listed files would lose that
                    // file at installation: stop here, with no manifest written.
                    if (!CopiedWhole(source, target))
                    {
                        ErrorLog::ErrorNoCodeW(L"Unable to copy a file into the update package: " + source,
                                               static_cast<std::int32_t>(Platform::GetLastError()), __FILE__,
                                               __LINE__);
                        return false;
                    }
                    (entry.Status == COMPARE_ADDED ? manifest.Added : manifest.Modified)
                        .push_back(ToNarrow(entry.RelativePath));
                }
            }
            // Counts entries, deleted ones and folders included: the third of 10 gives 0.3. The
            // list was checked for being empty at the start, so the division is never by zero.
            progress->store(static_cast<float>(handled) / static_cast<float>(entries->size()),
                            std::memory_order_relaxed);
        }
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        // The file helpers report some failures by throwing; here they become a log entry with the
        // system's error code and a false result.
        ErrorLog::ErrorNoCode(std::string("Unable to fill the update package folder: ") + e.what(),
                              e.code().value(), __FILE__, __LINE__);
        return false;
    }
    // The version comes from the compare. Without one no manifest is written, though the files
    // have been copied by now.
    if (SplitNarrow(*versionText, ".").empty())
    {
        ErrorLog::ErrorNoCode("Unable to determine Orvane version!", 0, __FILE__, __LINE__);
        return false;
    }
    manifest.Version = *versionText;
    manifest.Product = InstallationProductWord(*product);
    // The result of the whole task is whether this last write succeeded.
    return WriteTextFile(EnsureTrailingBackslash(outputFolder) + InstallationDataFileName,
                         InstallationDataText(manifest));
}
