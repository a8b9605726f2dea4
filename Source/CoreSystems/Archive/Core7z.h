#pragma once
// The archive singleton over the 7-Zip library: extracts an archive into a
// folder (with progress, cancellation and a record of every item it wrote),
// lists an archive and compresses a folder. The library's own headers stay in
// the bridge's source files; this header carries none of them.

#include "System/PathSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCodecs;
class CExtractCallbackConsole;

// What the screens show of a running extraction, copied whole under the
// extraction callbacks' lock.
struct ExtractionProgress
{
    // False when no extraction runs: the other fields are then meaningless.
    bool Active = false;
    std::uint64_t Completed = 0;
    // All bits set until the library announces the total.
    std::uint64_t Total = ~std::uint64_t(0);
    // The archive path of the item being extracted ("\"-separated).
    std::wstring ItemName;
};

class Core7z
{
public:
    Core7z();
    ~Core7z();
    Core7z(const Core7z&) = delete;
    Core7z& operator=(const Core7z&) = delete;

    static std::shared_ptr<Core7z> GetInstance();

    // Loads the library's formats and codecs; false (silently) when none were found.
    bool Init();
    bool IsInitialized() const { return Initialized; }

    // Extracts every item of the archive (a ".001" first volume opens the whole
    // split set) into the target folder. The sets receive the archive-relative
    // paths ("\"-separated) of the items whose extraction began. False when
    // refused (busy: error text untouched; not initialised), when the archive
    // is missing, cannot be opened, holds an item whose name would leave the
    // target, when an item failed, or when cancelled (what was written is then
    // removed again). The error text is the library's message.
    bool ExtractFile(const std::wstring& archivePath, const std::wstring& targetFolder, const std::wstring& password,
                     PathSet& extractedFiles, PathSet& extractedFolders, std::wstring& errorText);

    // Raises the process-wide break flag (never lowered again) and the cancel
    // request: every archive operation of the process aborts at its next check.
    void Cancel();

    // Lists the archive: names appended to the two lists (not cleared first) and,
    // on success, the four totals set. A missing archive is logged and lists as
    // empty (true); an archive that cannot be opened or holds a name that would
    // leave its folder gives false.
    bool GetArchiveInfo(const std::wstring& archivePath, const std::wstring& password,
                        std::vector<std::wstring>& fileNames, std::vector<std::wstring>& folderNames,
                        std::uint64_t& folderCount, std::uint64_t& fileCount, std::uint64_t& packedSize,
                        std::uint64_t& unpackedSize);

    // Writes a new 7z archive of what the pattern names (callers pass a folder
    // followed by "\*": its content lands at the archive's root). With a password
    // the content and the headers are encrypted.
    bool CompressFolder(const std::wstring& sourcePattern, const std::wstring& archivePath,
                        const std::wstring& password);

    // Called by the extract callback for every item it prepares: an empty path
    // is ignored, a folder goes to the extracted folders, anything else to the
    // extracted files. Paths arrive as the library names them ("/"-separated).
    void AddExtractedPath(const std::wstring& itemPath, bool isFolder);

    // The running extraction's progress, or Active false.
    ExtractionProgress GetExtractionProgress() const;

    bool IsBusy() const { return Busy; }
    bool IsCancelRequested() const { return CancelRequested; }
    bool IsFinished() const { return Finished; }
    bool IsCleaningUp() const { return CleaningUp; }
    // The process-wide break flag.
    static bool IsBreakRaised();

private:
    // Finds the archive on disk: its path and full path for the library. False
    // (logged) when no file is there.
    bool ResolveArchivePaths(const std::wstring& archivePath, std::vector<std::wstring>& archivePaths,
                             std::vector<std::wstring>& fullArchivePaths);

    // The steps of ExtractFile, and what the library's run left behind.
    struct ExtractRun;
    // Refuses an extraction the bridge cannot run (error text set) and resets
    // the state of the last one.
    bool BeginExtraction(std::wstring& errorText);
    // Runs the library with the callback, which it publishes as the current
    // one; never throws.
    void RunExtraction(CExtractCallbackConsole& callback, const std::vector<std::wstring>& paths,
                       const std::vector<std::wstring>& fullPaths, const std::wstring& targetFolder,
                       const std::wstring& password, ExtractRun& run);
    // A copy of the recorded paths, taken under the callbacks' lock.
    void CopyExtractedPaths(PathSet& files, PathSet& folders) const;
    // Every recorded item and the target itself get the program's own modes.
    void ApplyExtractedModes(const std::wstring& targetFolder) const;
    // Removes what a cancelled extraction wrote, the target folder too when empty.
    void RemoveCancelledExtraction(const std::wstring& targetFolder);
    // The library's message, else a text that says why the extraction failed.
    std::wstring ExtractionErrorText(const ExtractRun& run, bool succeeded, const std::wstring& archivePath) const;

    std::atomic<bool> Initialized{false};
    std::atomic<bool> Busy{false};
    std::atomic<bool> CancelRequested{false};
    std::atomic<bool> Finished{false};
    std::atomic<bool> CleaningUp{false};
    // The running extraction's callback (an opaque CExtractCallbackConsole),
    // set and cleared under the callbacks' lock.
    void* CurrentExtractCallback = nullptr;
    CCodecs* Codecs = nullptr;
    PathSet ExtractedFiles;
    PathSet ExtractedFolders;
    // An item name that would leave the target was seen by the running extraction.
    std::atomic<bool> UnsafeItemSeen{false};
};
