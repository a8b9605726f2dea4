// The bridge to the archive library: listing, extraction with its progress
// and cancel, archive facts and compression.
//
// Sections: helpers | the bridge's state | listing and extraction |
// archive facts and compression
#include "CoreSystems/Archive/Core7z.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Installer/ArchiveItemPaths.h"
#include "Installer/ExtractCallbackConsole.h"
#include "Platform/ConsoleText.h"
#include "Platform/CreationModes.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/ThreadHold.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"

#include "Common/StringConvert.h"
#include "Windows/PropVariant.h"

#include <stdexcept>
#include "7zip/UI/Common/EnumDirItems.h"
#include "7zip/UI/Common/Extract.h"
#include "7zip/UI/Common/LoadCodecs.h"
#include "7zip/UI/Common/OpenArchive.h"
#include "7zip/UI/Common/Update.h"
#include "7zip/UI/Console/UpdateCallbackConsole.h"

namespace
{
// Every percentage line fits in 79 characters.
constexpr unsigned ConsoleWidth = 80;

UString ToUString(const std::wstring& text) { return UString(text.c_str()); }

// The library works on host paths; the program speaks Windows paths.
// ---- helpers ----

UString HostPathOf(const std::wstring& windowsPath)
{
    // An empty host path stays an empty UString, which CompressFolder tests for before it calls
    // the library.
    const std::string host = Platform::ToHostPath(windowsPath);
    return fs2us(FString(host.c_str()));
}

// Takes pointer and length, so a null character inside the text survives; ToUString above stops at
// the first one.
std::wstring FromUString(const UString& text) { return std::wstring(text.Ptr(), text.Len()); }

// A size property counts when the archive gives it as an unsigned integer.
bool ReadSize(IInArchive* archive, UInt32 index, PROPID id, bool& defined, UInt64& value)
{
    NWindows::NCOM::CPropVariant prop;
    if (archive->GetProperty(index, id, &prop) != S_OK)
        return false;
    // Assumed defined until VT_EMPTY says otherwise. An absent size is a success that leaves value
    // untouched, so callers start it at 0 and look at defined; only a failed query or an
    // unexpected type gives false.
    defined = true;
    switch (prop.vt)
    {
    case VT_UI1: value = prop.bVal; return true;
    case VT_UI2: value = prop.uiVal; return true;
    case VT_UI4: value = prop.ulVal; return true;
    case VT_UI8: value = prop.uhVal.QuadPart; return true;
    case VT_EMPTY:
        defined = false;
        return true;
    default: return false;
    }
}

// Alternate streams are summed apart from files and folders. GetArchiveInfo hands out only the
// first four fields, so stream sizes never reach its caller.
struct ListTotals
{
    UInt64 Folders = 0;
    UInt64 Files = 0;
    UInt64 Size = 0;
    UInt64 PackedSize = 0;
    UInt64 AltStreams = 0;
    UInt64 AltStreamsSize = 0;
    UInt64 AltStreamsPackedSize = 0;
};

// The listing step: each archive of the list opened and walked.
HRESULT ListArchive(CCodecs* codecs, const UStringVector& archivePaths, const std::wstring& password,
                    std::vector<std::wstring>& fileNames, std::vector<std::wstring>& folderNames, ListTotals& totals)
{
    // Both lists stay empty, so the library detects the format by itself; the name check after
    // opening is what limits the listing to 7z.
    const CObjectVector<COpenType> types;
    const CIntVector excludedFormats;
    CObjectVector<CProperty> props;
    FOR_VECTOR (a, archivePaths)
    {
        // Declared inside the loop, so each archive is closed before the next one opens.
        CArchiveLink arcLink;
        COpenCallbackConsole openCallback;
        openCallback.Init(&g_StdOut, &g_StdOut, nullptr);
        openCallback.Hold = Platform::CurrentThreadHold();
        openCallback.PasswordIsDefined = !password.empty();
        openCallback.Password = ToUString(password);

        COpenOptions options;
        options.props = &props;
        options.codecs = codecs;
        options.types = &types;
        options.excludedFormats = &excludedFormats;
        options.stdInMode = false;
        options.stream = nullptr;
        options.filePath = archivePaths[a];
        // RINOK leaves the function with any code other than S_OK. Names already appended by then
        // stay in the caller's lists.
        RINOK(arcLink.Open_Strict(options, &openCallback))

        const CArc& arc = arcLink.Arcs.Back();
        // Arcs runs from the outer layer to the inner one: a split set opens as the joined volumes
        // first and the 7z archive inside them last, hence Back(). The index is tested for a
        // negative value before the cast to unsigned would turn it into a huge one.
        if (arc.FormatIndex < 0 || !StringsAreEqualNoCase_Ascii(codecs->Formats[(unsigned)arc.FormatIndex].Name, "7z"))
            return S_FALSE;
        IInArchive* archive = arc.Archive;
        UInt32 count = 0;
        RINOK(archive->GetNumberOfItems(&count))
        ListTotals archiveTotals;
        for (UInt32 i = 0; i < count; ++i)
        {
            // Tested for each item, so a cancel ends the walk of a large archive early; the caller
            // sees E_ABORT as a failed listing.
            if (IsBreakFlagRaised())
                return E_ABORT;
            UString path;
            RINOK(arc.GetItem_Path2(i, path))
            if (arc.Ask_Aux)
            {
                // Auxiliary items reach neither the name lists nor the totals, and they are
                // skipped before their path is checked.
                bool isAux = false;
                RINOK(Archive_IsItem_Aux(archive, i, isAux))
                if (isAux)
                    continue;
            }
            bool isAltStream = false;
            if (arc.Ask_AltStream)
                RINOK(Archive_IsItem_AltStream(archive, i, isAltStream))
            bool isFolder = false;
            RINOK(Archive_IsItem_Dir(archive, i, isFolder))

            const std::wstring itemPath = FromUString(path);
            // One refused path fails the whole listing, not just its item, so a listing that
            // succeeds holds no refused path.
            if (!IsSafeItemPath(itemPath))
            {
                ErrorLog::ErrorNoCodeW(L"Archive item refused, its path leaves the target folder: " + itemPath, 0,
                                       __FILE__, __LINE__);
                return E_FAIL;
            }

            bool sizeDefined = false, packDefined = false;
            UInt64 size = 0, packSize = 0;
            if (!ReadSize(archive, i, kpidSize, sizeDefined, size) ||
                !ReadSize(archive, i, kpidPackSize, packDefined, packSize))
                return E_FAIL;

            (isFolder ? folderNames : fileNames).push_back(ToRecordedPath(itemPath));
            // The name is already in the list at this point, but the continue below keeps the
            // stream out of Files and Size. With 3 files and 1 stream, fileNames grows by 4 while
            // Files grows by 3.
            if (isAltStream)
            {
                archiveTotals.AltStreams++;
                archiveTotals.AltStreamsSize += sizeDefined ? size : 0;
                archiveTotals.AltStreamsPackedSize += packDefined ? packSize : 0;
                continue;
            }
            archiveTotals.Size += sizeDefined ? size : 0;
            // In a solid 7z block only the first file carries the packed size and the others leave
            // it empty. A block of three files packed to 900 bytes therefore adds 900 + 0 + 0.
            archiveTotals.PackedSize += packDefined ? packSize : 0;
            if (isFolder)
                archiveTotals.Folders++;
            else
                archiveTotals.Files++;
        }
        totals.Folders += archiveTotals.Folders;
        totals.Files += archiveTotals.Files;
        totals.Size += archiveTotals.Size;
        totals.PackedSize += archiveTotals.PackedSize;
        totals.AltStreams += archiveTotals.AltStreams;
        totals.AltStreamsSize += archiveTotals.AltStreamsSize;
        totals.AltStreamsPackedSize += archiveTotals.AltStreamsPackedSize;
    }
    return S_OK;
}

UStringVector ToUStringVector(const std::vector<std::wstring>& texts)
{
    UStringVector result;
    for (const auto& text : texts)
        result.Add(ToUString(text));
    return result;
}
} // namespace

Core7z::Core7z() = default;

// ---- the bridge's state ----

Core7z::~Core7z()
{
    // Gives back the one reference Init took. The object deletes itself when its count reaches
    // zero, so a delete here would free it twice.
    if (Codecs)
        static_cast<IUnknown*>(Codecs)->Release();
    Codecs = nullptr;
}

std::shared_ptr<Core7z> Core7z::GetInstance()
{
    // The shared_ptr itself lives on the heap and is never deleted, so its reference keeps the
    // instance alive through the end of the process, even when every caller has dropped its copy.
    static auto* instance = new std::shared_ptr<Core7z>(std::make_shared<Core7z>());
    return *instance;
}

bool Core7z::IsBreakRaised() { return IsBreakFlagRaised(); }

bool Core7z::Init()
{
    // The OEM code page switch of the file functions has no counterpart here:
    // names cross as wide text and reach the disk as UTF-8.
    try
    {
        if (!Codecs)
        {
            Codecs = new CCodecs;
            // A new library object starts with a count of zero. Without this reference, the first
            // smart pointer inside the library to let go of it would delete it while Codecs still
            // points to it.
            static_cast<IUnknown*>(Codecs)->AddRef();
        }
        // A repeated Init keeps the object and loads again. After a failed first load Codecs is
        // set but Initialized stays false, which is why BeginExtraction tests the two separately.
        if (Codecs->Load() != S_OK || Codecs->Formats.Size() == 0)
            return false;
    }
    catch (...)
    {
        return false;
    }
    g_StdOut.IsTerminalMode = Platform::IsTerminalStream(1);
    g_StdErr.IsTerminalMode = Platform::IsTerminalStream(2);
    Initialized = true;
    return true;
}

void Core7z::AddExtractedPath(const std::wstring& itemPath, bool isFolder)
{
    if (itemPath.empty())
        return;
    // The refusal does not stop the library from here. It sets UnsafeItemSeen, which makes
    // ExtractFile report failure even when the library itself returns S_OK.
    if (!IsSafeItemPath(itemPath))
    {
        // Never recorded: a later deletion would leave the target.
        UnsafeItemSeen = true;
        return;
    }
    (isFolder ? ExtractedFolders : ExtractedFiles).insert(ToRecordedPath(itemPath));
}

ExtractionProgress Core7z::GetExtractionProgress() const
{
    ExtractionProgress progress;
    // ExtractFile clears the pointer under this same lock before it releases the callback, so the
    // object cannot vanish while its fields are being read.
    ScopedCriticalSection lock(ExtractCallbackLock());
    // The void pointer must be cast back to exactly the type RunExtraction stored; storing a
    // pointer to one of the callback's base interfaces instead would make this cast wrong.
    if (const auto* callback = static_cast<const CExtractCallbackConsole*>(CurrentExtractCallback))
    {
        progress.Active = true;
        progress.Completed = callback->Completed();
        progress.Total = callback->Total();
        progress.ItemName = ToRecordedPath(FromUString(callback->ItemName()));
    }
    return progress;
}

void Core7z::Cancel()
{
    // Only flags are set here, so the call returns at once. The thread inside ExtractFile notices
    // them, and it also does the removal of what was written.
    RaiseBreakFlag();
    CancelRequested = true;
}

// ---- listing and extraction ----

bool Core7z::ResolveArchivePaths(const std::wstring& archivePath, std::vector<std::wstring>& archivePaths,
                                 std::vector<std::wstring>& fullArchivePaths)
{
    if (!FileExists(archivePath))
    {
        ErrorLog::ErrorNoCodeW(L"File not found: " + archivePath, static_cast<std::int32_t>(Platform::GetLastError()),
                               __FILE__, __LINE__);
        return false;
    }
    CExtractScanConsole scan;
    scan.Init(&g_StdOut, &g_StdErr, &g_StdOut);
    scan.SetWindowWidth(ConsoleWidth);
    scan.StartScanning();

    // The library takes its archives as the result of a scan, so the single path becomes the one
    // include rule of a censor, without descending into subfolders.
    NWildcard::CCensor censor;
    NWildcard::CCensorPathProps props;
    props.WildcardMatching = true;
    props.Recursive = false;
    censor.AddPreItem(true, HostPathOf(archivePath), props);
    censor.AddPathsToCensor(NWildcard::k_RelatPath);
    censor.ExtendExclude();

    UStringVector sorted, sortedFull;
    CDirItemsStat stat;
    const HRESULT result =
        EnumerateDirItemsAndSort(censor, NWildcard::k_RelatPath, UString(), sorted, sortedFull, stat, &scan);
    scan.CloseScanning();
    // The outputs are replaced even when the scan failed. Entry i of both lists names the same
    // archive, once as given and once as full path, and Extract relies on that pairing.
    archivePaths.clear();
    fullArchivePaths.clear();
    FOR_VECTOR (i, sorted)
        archivePaths.push_back(FromUString(sorted[i]));
    FOR_VECTOR (i, sortedFull)
        fullArchivePaths.push_back(FromUString(sortedFull[i]));
    return result == S_OK;
}

// What one run of the library's extraction left behind.
struct Core7z::ExtractRun
{
    // Starts as a failure, so only a completed call of the library can turn it into S_OK.
    // ItemsFailed is kept beside it because the library can return S_OK although single items
    // failed.
    HRESULT Result = E_FAIL;
    UString ErrorMessage;
    bool ItemsFailed = false;
    bool WrongPassword = false;
};

namespace
{
void SetUpExtractCallback(CExtractCallbackConsole& callback, const std::wstring& password, bool multiArchive)
{
    callback.Hold = Platform::CurrentThreadHold();
    callback.PasswordIsDefined = !password.empty();
    callback.Password = ToUString(password);
    callback.Init(&g_StdOut, &g_StdErr, &g_StdOut);
    callback.MultiArcMode = multiArchive;
    callback.LogLevel = 1;
    callback.PercentsNameLevel = 2;
}

// Throws when the target has no host folder.
void SetExtractOptions(CExtractOptions& options, const std::wstring& targetFolder)
{
    options.PathMode = NExtract::NPathMode::kFullPaths;
    // Together with YesToAll, existing files in the target are replaced without a question, which
    // an unattended run could not answer.
    options.OverwriteMode = NExtract::NOverwriteMode::kOverwrite;
    options.YesToAll = true;
    options.TestMode = false;
    options.StdInMode = false;
    options.StdOutMode = false;
    options.ElimDup.Val = false;
    options.ExcludeDirItems = false;
    options.ExcludeFileItems = false;
    options.PathMode_Force = false;
    options.OverwriteMode_Force = false;
    std::string outputDir = Platform::ToHostPath(targetFolder);
    // No host folder (an unmapped drive) must never become the root folder.
    if (outputDir.empty())
        throw std::invalid_argument("no folder for the target");
    // The library puts item names directly behind this prefix. Without the slash, "/srv/app" and
    // "data.bin" would become "/srv/appdata.bin" beside the target instead of "/srv/app/data.bin"
    // in it.
    if (outputDir.back() != '/')
        outputDir += '/';
    options.OutputDir = FString(outputDir.c_str());
}
} // namespace

bool Core7z::BeginExtraction(std::wstring& errorText)
{
    if (!Initialized)
    {
        errorText =
            L"Core7z::ExtractFile() -> failed to run the installer, because the core is not proper initialized!";
        return false;
    }
    if (!Codecs)
    {
        errorText = L"Core7z::ExtractFile() -> failed to run the installer, because codecs are not loaded!";
        return false;
    }
    // The resets come after both refusals, so a refused start leaves the record of the last
    // extraction as it was.
    Finished = false;
    {
        ScopedCriticalSection lock(ExtractCallbackLock());
        ExtractedFiles.clear();
        ExtractedFolders.clear();
    }
    // A cancel that landed before this start must not be lost: the flag stays up.
    CancelRequested = IsBreakFlagRaised();
    CleaningUp = false;
    UnsafeItemSeen = false;
    return true;
}

void Core7z::RunExtraction(CExtractCallbackConsole& callbackObject, const std::vector<std::wstring>& paths,
                           const std::vector<std::wstring>& fullPaths, const std::wstring& targetFolder,
                           const std::wstring& password, ExtractRun& run)
{
    CExtractCallbackConsole* callback = &callbackObject;
    try
    {
        SetUpExtractCallback(*callback, password, paths.size() > 1);
        // The callback reports items while Extract runs, so the sink has to be in place before
        // that call. It captures this, and the callback must not report through it once the bridge
        // is gone.
        callback->ExtractedPathSink = [this](const std::wstring& itemPath, bool isFolder)
        { AddExtractedPath(itemPath, isFolder); };
        callback->SetWindowWidth(ConsoleWidth);
        {
            // Published before the library starts, so progress can be read from the first item on.
            // The pointer stays set when something below throws; ExtractFile clears it on both
            // paths.
            ScopedCriticalSection lock(ExtractCallbackLock());
            CurrentExtractCallback = callback;
        }

        CExtractOptions options;
        SetExtractOptions(options, targetFolder);

        NWildcard::CCensor censor;
        // Selects every item of the archive. AddPathsToCensor turns the rule into the censor's
        // first pair, whose Head is what Extract receives below.
        censor.AddPreItem_Wildcard();
        censor.AddPathsToCensor(NWildcard::k_AbsPath);

        COpenCallbackConsole openCallback;
        openCallback.Init(&g_StdOut, &g_StdOut, nullptr);
        // The same password serves both callbacks: an archive with encrypted headers needs it
        // already for opening, before any item is decoded.
        openCallback.Hold = callback->Hold;
        openCallback.PasswordIsDefined = callback->PasswordIsDefined;
        openCallback.Password = callback->Password;

        const CObjectVector<COpenType> types;
        const CIntVector excludedFormats;
        UStringVector archivePaths = ToUStringVector(paths);
        UStringVector archivePathsFull = ToUStringVector(fullPaths);
        CDecompressStat stat;
        // Has to exist before Extract creates anything, and lives to the end of the try block.
        const Platform::ScopedCreationModes modes;
        run.Result = Extract(Codecs, types, excludedFormats, archivePaths, archivePathsFull, censor.Pairs.Front().Head,
                             options, &openCallback, callback, callback, nullptr, run.ErrorMessage, stat);
        callback->ClosePercents();
        run.ItemsFailed = callback->FileErrorsTotal() != 0 || callback->ArchiveErrors() != 0;
        run.WrongPassword = callback->WrongPassword();
    }
    catch (...)
    {
        // Nothing may escape from here, since ExtractFile still has to clear the published
        // callback and lower Busy. A message the library already gave is kept.
        run.Result = E_FAIL;
        if (run.ErrorMessage.IsEmpty())
            run.ErrorMessage = "The archive could not be extracted";
    }
}

void Core7z::CopyExtractedPaths(PathSet& files, PathSet& folders) const
{
    // Callers work on copies so that the slow disk work after an extraction does not hold the lock
    // that progress queries also need.
    ScopedCriticalSection lock(ExtractCallbackLock());
    files = ExtractedFiles;
    folders = ExtractedFolders;
}

void Core7z::ApplyExtractedModes(const std::wstring& targetFolder) const
{
    // Modes stored in the archive are not taken over.
    PathSet files, folders;
    // Runs after failed and cancelled extractions too, as ExtractFile calls it without looking at
    // the result; on a cancel the recorded items are removed afterwards.
    CopyExtractedPaths(files, folders);
    const std::wstring root = RemoveTrailingBackslash(targetFolder);
    Platform::SetExtractedMode(root);
    for (const PathSet* recorded : {&folders, &files})
        for (const std::wstring& relative : *recorded)
            Platform::SetExtractedMode(root + L"\\" + relative);
}

void Core7z::RemoveCancelledExtraction(const std::wstring& targetFolder)
{
    CleaningUp = true;
    PathSet files, folders;
    CopyExtractedPaths(files, folders);
    CoreSystem::GetInstance()->DeleteInstalledFiles(RemoveTrailingBackslash(targetFolder), files, folders, nullptr);
    // The step before may already have removed the target, so it is looked up again. The false
    // keeps a folder that still has content.
    if (DirectoryExists(targetFolder))
        RemoveFolder(targetFolder, false);
    CleaningUp = false;
}

std::wstring Core7z::ExtractionErrorText(const ExtractRun& run, bool succeeded, const std::wstring& archivePath) const
{
    // A wrong password outranks the library's message, and that message outranks the texts below.
    // With no message, S_OK plus a failed item ends at "completely", while E_ABORT gives the
    // cancelled text. On success the library's message passes through unchanged.
    std::wstring errorText = FromUString(run.ErrorMessage);
    if (!succeeded && run.WrongPassword)
        errorText = L"Cannot open encrypted archive, the password is wrong: " + archivePath;
    else if (!succeeded && errorText.empty())
    {
        if (run.Result == E_ABORT)
            errorText = L"The extraction was cancelled.";
        else if (UnsafeItemSeen || run.Result == E_FAIL)
            errorText = L"The archive could not be extracted: " + archivePath;
        else
            errorText = L"The archive could not be extracted completely: " + archivePath;
    }
    return errorText;
}

bool Core7z::ExtractFile(const std::wstring& archivePath, const std::wstring& targetFolder,
                         const std::wstring& password, PathSet& extractedFiles, PathSet& extractedFolders,
                         std::wstring& errorText)
{
    // The exchange tests and claims in one step: of two callers at the same moment one reads false
    // and goes on, the other reads true and leaves. Every exit below must lower the flag again, or
    // no later extraction could start.
    if (Busy.exchange(true))
        return false;
    std::vector<std::wstring> paths, fullPaths;
    if (!BeginExtraction(errorText) || !ResolveArchivePaths(archivePath, paths, fullPaths))
    {
        Busy = false;
        return false;
    }

    ExtractRun run;
    CExtractCallbackConsole* callback = new CExtractCallbackConsole;
    // Holds a reference for the whole call, so the library's own releases cannot delete the
    // callback while its counters are still read and its pointer is still published.
    CMyComPtr<IFolderArchiveExtractCallback> callbackHolder = callback;
    RunExtraction(*callback, paths, fullPaths, targetFolder, password, run);
    ApplyExtractedModes(targetFolder);
    if (CancelRequested)
        RemoveCancelledExtraction(targetFolder);

    {
        // The pointer goes to null before the release below. After a cancel the returned sets
        // still name the recorded items, although their files were removed.
        ScopedCriticalSection lock(ExtractCallbackLock());
        CurrentExtractCallback = nullptr;
        extractedFiles = ExtractedFiles;
        extractedFolders = ExtractedFolders;
    }
    callbackHolder.Release();
    Busy = false;
    Finished = true;

    // All three are needed: the library's code covers the run as a whole, the other two cover
    // single items that failed or were refused.
    const bool succeeded = run.Result == S_OK && !run.ItemsFailed && !UnsafeItemSeen;
    errorText = ExtractionErrorText(run, succeeded, archivePath);
    return succeeded;
}

// ---- archive facts and compression ----

bool Core7z::GetArchiveInfo(const std::wstring& archivePath, const std::wstring& password,
                            std::vector<std::wstring>& fileNames, std::vector<std::wstring>& folderNames,
                            std::uint64_t& folderCount, std::uint64_t& fileCount, std::uint64_t& packedSize,
                            std::uint64_t& unpackedSize)
{
    if (!Codecs)
        return false;
    std::vector<std::wstring> paths, fullPaths;
    // A missing archive lists as empty; an aborted scan is no listing at all.
    if (!ResolveArchivePaths(archivePath, paths, fullPaths) && IsBreakFlagRaised())
        return false;
    ListTotals totals;
    HRESULT result = E_FAIL;
    try
    {
        result = ListArchive(Codecs, ToUStringVector(paths), password, fileNames, folderNames, totals);
    }
    catch (...)
    {
        result = E_FAIL;
    }
    // Compared with S_OK exactly, because S_FALSE, the answer for an archive that is not 7z,
    // counts as a success code in COM. The four totals are written only past this point; a missing
    // archive gives an empty path list and so four zeros.
    if (result != S_OK)
        return false;
    folderCount = totals.Folders;
    fileCount = totals.Files;
    packedSize = totals.PackedSize;
    unpackedSize = totals.Size;
    return true;
}

bool Core7z::CompressFolder(const std::wstring& sourcePattern, const std::wstring& archivePath,
                            const std::wstring& password)
{
    if (!Codecs)
        return false;
    try
    {
        COpenCallbackConsole openCallback;
        openCallback.Init(&g_StdErr, &g_StdOut, &g_StdOut);
        openCallback.Hold = Platform::CurrentThreadHold();
        openCallback.PasswordIsDefined = !password.empty();
        openCallback.Password = ToUString(password);

        CUpdateCallbackConsole callback;
        callback.LogLevel = 1;
        callback.PercentsNameLevel = 2;
        callback.SetWindowWidth(ConsoleWidth);
        if (!password.empty())
        {
            callback.PasswordIsDefined = true;
            callback.AskPassword = true;
            callback.Password = ToUString(password);
        }
        callback.StdOutMode = false;
        // The last argument switches the percentage line off when standard output is not a
        // terminal, which keeps progress text out of a redirected log. Init of the bridge sets
        // that mode.
        callback.Init(&g_StdErr, &g_StdOut, &g_StdOut, !g_StdOut.IsTerminalMode);

        const UString archiveHostPath = HostPathOf(archivePath);
        const UString sourceHostPattern = HostPathOf(sourcePattern);
        if (archiveHostPath.IsEmpty() || sourceHostPattern.IsEmpty())
            return false;
        CUpdateOptions options;
        options.SetActionCommand_Add();
        if (!password.empty())
        {
            // The headers too, so that not even the names show without the password.
            CProperty property;
            property.Name = "he";
            property.Value = "on";
            options.MethodMode.Properties.Add(property);
        }

        NWildcard::CCensor censor;
        NWildcard::CCensorPathProps props;
        props.WildcardMatching = true;
        props.Recursive = false;
        censor.AddPreItem(true, sourceHostPattern, props);
        censor.AddPathsToCensor(NWildcard::k_RelatPath);
        censor.ExtendExclude();
        // Must be the same mode as the one given to AddPathsToCensor above.
        options.PathMode = NWildcard::k_RelatPath;

        CObjectVector<COpenType> types;
        if (!ParseOpenTypes(*Codecs, UString(), types))
            return false;
        // The order matters: SetArcPath derives the archive's extension from the format that
        // InitFormatIndex has just chosen.
        if (!options.InitFormatIndex(Codecs, types, archiveHostPath) || !options.SetArcPath(Codecs, archiveHostPath))
            return false;

        CUpdateErrorInfo errorInfo;
        const HRESULT result =
            UpdateArchive(Codecs, types, archiveHostPath, censor, options, errorInfo, &openCallback, &callback, true);
        callback.ClosePercents2();
        return result == S_OK;
    }
    catch (...)
    {
        return false;
    }
}
