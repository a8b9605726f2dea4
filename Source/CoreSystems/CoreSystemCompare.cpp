// The update compare tool's build compare and its window-less run.
#include "CoreSystems/CoreSystem.h"

#include "DownloadSystem/FileSystem.h"
#include "DownloadSystem/FileUpload.h"
#include "Platform/FileOperations.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileSystemError.h"
#include "System/FileVersions.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

#include <chrono>
#include <set>
#include <thread>

namespace
{
using NameSet = std::set<std::wstring, Utf16Less>;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The part of a listed folder below the build folder, "\"-separated, no separator at either end.
std::wstring RelativeFolder(const std::wstring& listed, const std::wstring& buildFolder)
{
    // The prefix is cut only where the listed path starts with it; another path is kept whole
    // apart from its outer separators. With the prefix D:/Build, a listed D:/Build/bin/x64 leaves
    // /bin/x64 and ends as bin\x64. Both builds must give the same text for the same folder, or
    // the compare would take it for two.
    const std::wstring prefix = NormalizePath(buildFolder, true, false, false);
    std::wstring rest = listed.compare(0, prefix.size(), prefix) == 0 ? listed.substr(prefix.size()) : listed;
    std::size_t start = 0;
    while (start < rest.size() && IsSeparator(rest[start]))
        ++start;
    std::size_t end = rest.size();
    while (end > start && IsSeparator(rest[end - 1]))
        --end;
    rest = rest.substr(start, end - start);
    for (wchar_t& c : rest)
        if (c == L'/')
            c = L'\\';
    return rest;
}

// One status query per file: kind, 64-bit length and time together.
Platform::PathStatus FileStatus(const std::wstring& path)
{
    Platform::PathStatus status;
    if (!Platform::GetPathStatus(path, &status))
        ThrowFileSystemError("status", path);
    return status;
}

// Reads the product from the executable's own product name, so renaming the build folder does not
// change it. CompareThread takes NONE as no product found.
ProductType BuildProduct(const std::wstring& executable)
{
    return ParseProductTag(ToNarrow(GetFileProductName(executable)));
}

// Adds one entry for each file listed in a folder that only one build has. Only files raise the
// count; the caller adds the folder's own entry without counting it. An empty relative folder gets
// no separator, so its files are listed as "a.dll" and not "\a.dll".
void AppendFiles(std::vector<CompareEntry>& entries, std::int32_t& count, CompareStatus status,
                 const std::wstring& folder, const std::wstring& relative)
{
    for (const std::wstring& name : ListFileNames(folder, true))
    {
        entries.push_back({status, 0, relative.empty() ? name : relative + L"\\" + name});
        ++count;
    }
}

// Blocks the calling thread, asking once a millisecond. It must not be called from the task
// itself, which would then wait for its own end.
void WaitForTask(CoreSystem& system)
{
    while (system.IsTaskRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

// Starts CompareThread in the background and returns at once, false when a task is already running
// or cannot be started. The results go straight into the caller's variables, so these must outlive
// the task and should be read only after it has ended.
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
    // The lambda captures by value, and capturing a reference that way would copy the object
    // behind it. Pointers make the task write to the caller's variables, while the two folder
    // texts above are real copies that may outlive the arguments.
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
    // Kept for CreateUpdatePackageThread, which must not empty this build folder when it clears
    // its output folder. It changes only when a compare has really started.
    LastCompareCurrentBuild = current;
    return true;
}

// Checks both builds first, then walks the union of their folders and compares file by file.
// Results are gathered in locals and handed over at the end, so a run that fails leaves the
// caller's entries, counts, version and product as they were; only progress moves during the run.
// Each failed check logs its reason and returns false.
bool CoreSystem::CompareThread(CoreSystem* system, std::wstring currentBuildFolder, std::wstring updateBuildFolder,
                               std::atomic<float>* progress, std::string* versionText, ProductType* product,
                               std::vector<CompareEntry>* entries, std::int32_t* addedCount,
                               std::int32_t* modifiedCount, std::int32_t* deletedCount)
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
    const VersionNumber updateVersion = GetFileVersion(updateExe);
    // Both products are tested for NONE before they are compared with each other: two executables
    // without a product would be equal and pass the mismatch test.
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
    progress->store(0.0f, std::memory_order_relaxed);

    // The set joins the folders of both builds, so one present in both is handled once. The empty
    // name stands for the build folder itself; without it, files lying directly in the build
    // folder would not be compared.
    NameSet folders{std::wstring()};
    for (const std::wstring& listed : ListFolders(currentBuildFolder, true))
        folders.insert(RelativeFolder(listed, currentBuildFolder));
    for (const std::wstring& listed : ListFolders(updateBuildFolder, true))
        folders.insert(RelativeFolder(listed, updateBuildFolder));
    // The trailing backslash lets a relative path be appended directly, and with the empty name it
    // still gives the build folder.
    const std::wstring current = EnsureTrailingBackslash(currentBuildFolder);
    const std::wstring update = EnsureTrailingBackslash(updateBuildFolder);

    std::vector<CompareEntry> found;
    std::int32_t added = 0;
    std::int32_t modified = 0;
    std::int32_t deleted = 0;
    std::size_t handled = 0;
    for (const std::wstring& relative : folders)
    {
        BackgroundTask::HoldPoint();
        const bool inCurrent = DirectoryExists(current + relative);
        const bool inUpdate = DirectoryExists(update + relative);
        if (inCurrent && !inUpdate)
        {
            // The 1 marks a folder entry. The package step skips such entries, so the files below
            // must have entries of their own.
            found.push_back({COMPARE_DELETED, 1, relative});
            AppendFiles(found, deleted, COMPARE_DELETED, current + relative, relative);
        }
        else if (inUpdate && !inCurrent)
        {
            found.push_back({COMPARE_ADDED, 1, relative});
            AppendFiles(found, added, COMPARE_ADDED, update + relative, relative);
        }
        else
        {
            // Names from both sides in one set: a file present in both builds is compared once,
            // and one present in a single build is still visited.
            NameSet names;
            for (const std::wstring& name : ListFileNames(current + relative, true))
                names.insert(name);
            for (const std::wstring& name : ListFileNames(update + relative, true))
                names.insert(name);
            for (const std::wstring& name : names)
            {
                const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
                // The name may come from either side, so one of the two paths may not exist.
                // Presence is judged by the kind, and a name that is a regular file on neither
                // side gets no entry.
                const Platform::PathStatus old = FileStatus(current + path);
                const Platform::PathStatus now = FileStatus(update + path);
                const bool oldIsFile = old.Kind == Platform::PathKind::RegularFile;
                const bool nowIsFile = now.Kind == Platform::PathKind::RegularFile;
                if (oldIsFile && !nowIsFile)
                {
                    found.push_back({COMPARE_DELETED, 0, path});
                    ++deleted;
                }
                else if (nowIsFile && !oldIsFile)
                {
                    found.push_back({COMPARE_ADDED, 0, path});
                    ++added;
                }
                else if (oldIsFile && nowIsFile)
                {
                    // Equal time and length mean unchanged. Lengths are whole 64-bit
                    // values: files 4 GiB apart are not taken for equal.
                    if (old.ModifiedSeconds == now.ModifiedSeconds && old.Size == now.Size)
                        continue;
                    // Different lengths differ in content without reading either file.
                    if (old.Size == now.Size && ReadFileBytes(current + path) == ReadFileBytes(update + path))
                        continue;
                    // Reached when the lengths differ, or when the times and the bytes both
                    // differ. Two files of 1000 bytes with different times but equal bytes were
                    // read whole above and left out, so a mere rebuild or copy does not enlarge
                    // the package.
                    found.push_back({COMPARE_MODIFIED, 0, path});
                    ++modified;
                }
            }
        }
        // Counts folders, not files, so one large folder holds the value still for a while: with 4
        // folders it moves in steps of 0.25. The set holds at least the empty name, so the
        // division is never by zero.
        ++handled;
        progress->store(static_cast<float>(handled) / static_cast<float>(folders.size()), std::memory_order_relaxed);
    }

    const std::string version = std::to_string(updateVersion.Major) + "." + std::to_string(updateVersion.Minor) +
                                "." + std::to_string(updateVersion.Build);
    // All results change together under the lock, after the last file has been read.
    std::lock_guard<std::mutex> guard(system->CompareResultLock);
    *versionText = version;
    *entries = std::move(found);
    *addedCount = added;
    *modifiedCount = modified;
    *deletedCount = deleted;
    *product = updateProduct;
    return true;
}

// Runs the compare and then the package step on the calling thread's time, without a window. True
// means that the three folders were given and the steps were gone through; whether each succeeded
// is told by the log.
bool CoreSystem::RunCompareTool()
{
    if (CompareCurrentBuildFolder.empty() || CompareUpdateBuildFolder.empty() || CompareOutputFolder.empty())
    {
        ErrorLog::Info("Path empty for compare!", __FILE__, __LINE__);
        return false;
    }
    // The tasks write to and read from these locals by pointer, so this method must not return
    // while one of them runs. That is why a wait follows each successful start.
    std::vector<CompareEntry> entries;
    ProductType product = NONE;
    std::string versionText;
    std::int32_t added = 0;
    std::int32_t modified = 0;
    std::int32_t deleted = 0;
    std::atomic<float> progress{0.0f};
    std::atomic<float> packageProgress{0.0f};

    // A start is refused while another task runs, so an earlier one has to end first.
    WaitForTask(*this);
    if (StartCompare(CompareCurrentBuildFolder, CompareUpdateBuildFolder, progress, versionText, product, entries,
                     added, modified, deleted))
        WaitForTask(*this);
    WaitForTask(*this);
    // Needs the version, product and entries of the finished compare. After a failed compare the
    // entries are empty and the product is NONE, and the package task then ends before it touches
    // the output folder.
    if (StartCreateUpdatePackage(CompareUpdateBuildFolder, CompareOutputFolder, versionText, product, entries,
                                 packageProgress))
        WaitForTask(*this);
    ErrorLog::Info("Compare done!", __FILE__, __LINE__);
    return true;
}
