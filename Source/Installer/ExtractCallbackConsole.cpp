// The console callbacks of the archive library's open, extract and scan
// steps: progress, item results and the error texts they log and print.
//
// Sections: shared state | messages and printing | open callback |
// extract callback | scan callback
#include "Installer/ExtractCallbackConsole.h"

#include "Installer/ArchiveItemPaths.h"
#include "Platform/LastError.h"
#include "Platform/ThreadHold.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include "Common/IntToString.h"
#include "Windows/ErrorMsg.h"
#include "Windows/PropVariantConv.h"
#include "7zip/UI/Console/ConsoleClose.h"
#include "7zip/UI/Console/UserInputUtils.h"

#include <atomic>
#include <mutex>

// The break flag is the library's own console break counter, so that the
// library's update callback sees it too.
// ---- shared state ----

namespace NConsoleClose
{
// Zero means carry on, any other value means cancel. It stays a plain unsigned for the library, so
// the functions below reach it through atomic_ref.
unsigned g_BreakCounter = 0;
}

namespace
{
// Created before main runs and never destroyed: callbacks may still run on
// the library's threads while the process ends.
CriticalSection& MakeLock()
{
    // A local static is initialised once even when several threads arrive together, and Init has
    // run before the reference is handed out.
    static CriticalSection* section = [] {
        auto* created = new CriticalSection();
        created->Init();
        return created;
    }();
    return *section;
}
// Forces the creation during static initialisation; without this line the first caller of MakeLock
// would do it.
[[maybe_unused]] CriticalSection& EarlyLock = MakeLock();

// Guards ProgressObserver alone, so setting an observer does not have to wait for a callback that
// holds the callback lock.
std::mutex ObserverLock;
std::function<void(std::uint64_t)> ProgressObserver;

// Copies the observer under the lock and calls the copy outside it, so an observer may itself call
// SetExtractProgressObserver without a deadlock. A call already under way can still run the old
// observer after it was replaced.
void NotifyObserver(std::uint64_t completed)
{
    std::function<void(std::uint64_t)> observer;
    {
        std::lock_guard<std::mutex> guard(ObserverLock);
        observer = ProgressObserver;
    }
    if (observer)
        observer(completed);
}

// Holds the callback lock for a callback's whole body, after waiting for a held task.
class LockedCallback
{
public:
    explicit LockedCallback(const std::shared_ptr<Platform::ThreadHold>& hold)
    {
        // The wait comes before the lock: a held thread that already owned it would block the
        // other callbacks too.
        if (hold)
            Platform::HoldPoint(hold);
        ExtractCallbackLock().Enter();
    }
    ~LockedCallback() { ExtractCallbackLock().Leave(); }
    LockedCallback(const LockedCallback&) = delete;
    LockedCallback& operator=(const LockedCallback&) = delete;
};

// The system's text of a result code, without its line end.
UString ResultText(HRESULT result)
{
    UString text = NWindows::NError::MyFormatMessage(result);
    text.TrimRight();
    return text;
}
} // namespace

// Goes through MakeLock rather than EarlyLock, so it also works when another static initialiser
// calls it first.
CriticalSection& ExtractCallbackLock() { return MakeLock(); }

// Stores 1 instead of counting up, so repeated cancels leave the same value. Nothing is
// interrupted here; the work stops when a callback next returns BreakCheck.
void RaiseBreakFlag() { std::atomic_ref<unsigned>(NConsoleClose::g_BreakCounter).store(1); }

bool IsBreakFlagRaised() { return std::atomic_ref<unsigned>(NConsoleClose::g_BreakCounter).load() != 0; }

// An empty function switches the notifications off, since NotifyObserver tests the copy before
// calling it.
void SetExtractProgressObserver(std::function<void(std::uint64_t)> observer)
{
    std::lock_guard<std::mutex> guard(ObserverLock);
    ProgressObserver = std::move(observer);
}

// Callbacks return this as their result: E_ABORT tells the library to give up, S_OK to go on.
HRESULT BreakCheck() { return IsBreakFlagRaised() ? E_ABORT : S_OK; }

// ---- messages and printing ----

void LogItemMessage(const wchar_t* message)
{
    // A null message is logged as a bare "Error: ", because adding a null pointer to a
    // std::wstring is not allowed.
    ErrorLog::ErrorNoCodeW(std::wstring(L"Error: ") + (message ? message : L""),
                           static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
}

// --- Print helpers, shared with the library's update callback ---

void SetExtractErrorMessage(Int32 opRes, Int32 encrypted, AString& dest)
{
    // Indexed by the library's operation result, where 0 is success and has no text. The order has
    // to follow that enumeration.
    static const char* const texts[] = {nullptr,
                                        "Unsupported Method",
                                        "Data Error",
                                        "CRC Failed",
                                        "Unavailable data",
                                        "Unexpected end of data",
                                        "There are some data after the end of the payload data",
                                        "Is not archive",
                                        "Headers Error",
                                        "Wrong password"};
    dest.Empty();
    // The encrypted cases are tested first: their codes also lie between 1 and 9, so the table
    // branch would otherwise pick the text without the password hint.
    if (opRes == NArchive::NExtract::NOperationResult::kDataError && encrypted)
        dest = "Data Error in encrypted file. Wrong password?";
    else if (opRes == NArchive::NExtract::NOperationResult::kCRCError && encrypted)
        dest = "CRC Failed in encrypted file. Wrong password?";
    else if (opRes >= 1 && opRes <= 9)
        dest = texts[opRes];
    else
    {
        // Codes beyond the table show their number, so 10 becomes "Error #10".
        dest = "Error #";
        dest.Add_UInt32((UInt32)opRes);
    }
}

std::string ItemResultLine(int result, bool encrypted)
{
    AString text;
    SetExtractErrorMessage(result, encrypted ? 1 : 0, text);
    return std::string("ERROR: ") + text.Ptr();
}

void PrintErrorFlags(CStdOutStream& so, const char* title, UInt32 flags);
// Prints one line for each set bit, lowest first, and clears the bits it has named, which leaves
// the unnamed ones for a final hex line. Flags of 0x801 print "Is not archive" and then "0x800".
void PrintErrorFlags(CStdOutStream& so, const char* title, UInt32 flags)
{
    // The position in this list is the bit number, so a new entry may only go at the end.
    static const char* const names[] = {"Is not archive",
                                        "Headers Error",
                                        "Headers Error in encrypted archive. Wrong password?",
                                        "Unavailable start of archive",
                                        "Unconfirmed start of archive",
                                        "Unexpected end of archive",
                                        "There are data after the end of archive",
                                        "Unsupported method",
                                        "Unsupported feature",
                                        "Data Error",
                                        "CRC Error"};
    so << title << endl;
    const unsigned count = sizeof(names) / sizeof(names[0]);
    for (unsigned bit = 0; bit < count; ++bit)
        if (flags & ((UInt32)1 << bit))
        {
            so << names[bit] << endl;
            flags &= ~((UInt32)1 << bit);
        }
    if (flags != 0)
    {
        char hex[16];
        ConvertUInt32ToHex(flags, hex);
        so << "0x" << hex << endl;
    }
}

// Prints the path, then size and time where they are given. A null pointer, a size with all 64
// bits set or a time that cannot be converted drops its line.
static void PrintFileLines(CStdOutStream& so, const wchar_t* path, const FILETIME* time, const UInt64* size)
{
    so << "  Path:     ";
    so.NormalizePrint_wstr_Path(path);
    so << endl;
    if (size && *size != (UInt64)(Int64)-1)
        so << "  Size:     " << *size << endl;
    if (time)
    {
        char text[64];
        if (ConvertUtcFileTimeToString(*time, text, kTimestampPrintLevel_SEC))
            so << "  Modified: " << text << endl;
    }
}

void PrintSize_bytes_Smart(AString& s, UInt64 val);
// Appends the exact byte count and, unless it is zero, a rounded size in a larger unit: 1536 gives
// "1536 bytes (2 KiB)".
void PrintSize_bytes_Smart(AString& s, UInt64 val)
{
    s.Add_UInt64(val);
    s += " bytes";
    if (val == 0)
        return;
    unsigned shift;
    const char* unit;
    // Each unit serves until the next one would reach 10: 10485759 bytes read as 10240 KiB, while
    // 10485760 bytes read as 10 MiB.
    if (val < ((UInt64)10 << 20))
    {
        shift = 10;
        unit = "KiB";
    }
    else if (val < ((UInt64)10 << 30))
    {
        shift = 20;
        unit = "MiB";
    }
    else
    {
        shift = 30;
        unit = "GiB";
    }
    // Adding one less than the unit before the shift rounds up, so a single byte shows as 1 KiB
    // and not as 0.
    const UInt64 rounded = (val + ((UInt64)1 << shift) - 1) >> shift;
    s += " (";
    s.Add_UInt64(rounded);
    s.Add_Space();
    s += unit;
    s += ")";
}

// Only 1 takes the singular, so zero reads "0 files".
static void PrintNumberAndWord(AString& s, UInt64 value, const char* one, const char* many)
{
    s.Add_UInt64(value);
    s.Add_Space();
    s += (value == 1 ? one : many);
}

void Print_DirItemsStat(AString& s, const CDirItemsStat& st);
// Builds text such as "2 folders, 5 files, 1536 bytes (2 KiB)". Folders are left out when there
// are none, files are named even at zero, and alternate streams get a second line.
void Print_DirItemsStat(AString& s, const CDirItemsStat& st)
{
    if (st.NumDirs != 0)
    {
        PrintNumberAndWord(s, st.NumDirs, "folder", "folders");
        s += ", ";
    }
    PrintNumberAndWord(s, st.NumFiles, "file", "files");
    s += ", ";
    PrintSize_bytes_Smart(s, st.FilesSize);
    if (st.NumAltStreams != 0)
    {
        s.Add_LF();
        s.Add_UInt64(st.NumAltStreams);
        s += " alternate streams, ";
        PrintSize_bytes_Smart(s, st.AltStreamsSize);
    }
}

void Print_DirItemsStat2(AString& s, const CDirItemsStat2& st);
void Print_DirItemsStat2(AString& s, const CDirItemsStat2& st)
{
    Print_DirItemsStat(s, (const CDirItemsStat&)st);
    // True until the first count that is not zero. That count starts a new line and later ones
    // follow after a comma, as in "1 anti-folder, 3 anti-files"; with all counts zero no empty
    // line is added.
    bool needLine = true;
    auto addCount = [&](UInt64 value, const char* one, const char* many) {
        if (value == 0)
            return;
        if (needLine)
            s.Add_LF();
        else
            s += ", ";
        needLine = false;
        PrintNumberAndWord(s, value, one, many);
    };
    addCount(st.Anti_NumDirs, "anti-folder", "anti-folders");
    addCount(st.Anti_NumFiles, "anti-file", "anti-files");
    addCount(st.Anti_NumAltStreams, "anti-alternate-stream", "anti-alternate-streams");
}

void Print_ErrorFormatIndex_Warning(CStdOutStream* so, const CCodecs* codecs, const CArc& arc);
void Print_ErrorFormatIndex_Warning(CStdOutStream* so, const CCodecs* codecs, const CArc& arc)
{
    if (!so)
        return;
    const CArcErrorInfo& er = arc.ErrorInfo;
    *so << "WARNING:\n";
    so->NormalizePrint_UString_Path(arc.Path);
    // ErrorFormatIndex names the format that did not fit. When it equals the format that opened,
    // the type was right but the archive did not begin where expected; otherwise both formats are
    // named.
    if (arc.FormatIndex == er.ErrorFormatIndex)
        *so << endl << "The archive is open with offset";
    else
    {
        *so << endl << "Can not open the file as [" << codecs->GetFormatNamePtr(er.ErrorFormatIndex) << "] archive";
        *so << endl << "The file is open as [" << codecs->GetFormatNamePtr(arc.FormatIndex) << "] archive";
    }
    *so << endl << endl;
}

// The library's description of an opened archive: one block per level.
HRESULT Print_OpenArchive_Props(CStdOutStream& so, const CCodecs* codecs, const CArchiveLink& arcLink);
HRESULT Print_OpenArchive_Props(CStdOutStream& so, const CCodecs* codecs, const CArchiveLink& arcLink)
{
    // The levels run from the outermost archive inward, so a split set with an archive inside
    // prints two blocks.
    FOR_VECTOR (r, arcLink.Arcs)
    {
        const CArc& arc = arcLink.Arcs[r];
        so << "--\n";
        so << "Path = ";
        so.NormalizePrint_UString_Path(arc.Path);
        so << endl;
        so << "Type = " << codecs->GetFormatNamePtr(arc.FormatIndex) << endl;
        NWindows::NCOM::CPropVariant prop;
        // RINOK leaves the function with the code when the query fails. The size is printed only
        // when the archive supplies it as a 64-bit number.
        RINOK(arc.Archive->GetArchiveProperty(kpidPhySize, &prop))
        if (prop.vt == VT_UI8)
            so << "Physical Size = " << prop.uhVal.QuadPart << endl;
    }
    return S_OK;
}

// The library's description of an archive that could not be opened.
HRESULT Print_OpenArchive_Error(CStdOutStream& so, const CCodecs* codecs, const CArchiveLink& arcLink);
HRESULT Print_OpenArchive_Error(CStdOutStream& so, const CCodecs* codecs, const CArchiveLink& arcLink)
{
    // The order decides the text: a password that was asked for outranks a known format, and the
    // general line is left for when neither applies. The format index is tested before it is used,
    // since a negative one would reach outside Formats.
    if (arcLink.PasswordWasAsked)
        so << "Cannot open encrypted archive. Wrong password?";
    else if (arcLink.NonOpen_ErrorInfo.ErrorFormatIndex >= 0)
    {
        so.NormalizePrint_UString_Path(arcLink.NonOpen_ArcPath);
        so << endl << "Cannot open the file as ["
           << codecs->Formats[(unsigned)arcLink.NonOpen_ErrorInfo.ErrorFormatIndex].Name << "] archive";
    }
    else
        so << "Cannot open the file as archive";
    so << endl;
    // The flags go below the message whichever branch wrote it, so a password message can be
    // followed by the errors found in the headers.
    const UInt32 flags = arcLink.NonOpen_ErrorInfo.GetErrorFlags();
    if (flags != 0)
    {
        so << endl;
        PrintErrorFlags(so, "ERRORS:", flags);
    }
    return S_OK;
}

// --- COpenCallbackConsole ---

// ---- open callback ----

void COpenCallbackConsole::Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream)
{
    // The streams are borrowed: nothing here frees them, so they must outlive the callback.
    // OutStream and ErrorStream may be null, which is why each use tests them.
    OutStream = outStream;
    ErrorStream = errorStream;
    Percent._so = percentStream;
    // A redirected stream would collect every redraw of the line.
    Percent.DisablePrint = percentStream && !percentStream->IsTerminalMode;
}

void COpenCallbackConsole::ClosePercents()
{
    // Ends the redrawn line so that the text that follows starts cleanly; the argument true also
    // flushes the stream.
    if (NeedPercents())
        Percent.ClosePrint(true);
}

void COpenCallbackConsole::HoldPoint() const
{
    if (Hold)
        Platform::HoldPoint(Hold);
}

HRESULT COpenCallbackConsole::Open_CheckBreak() { return BreakCheck(); }

HRESULT COpenCallbackConsole::Open_SetTotal(const UInt64* files, const UInt64* bytes)
{
    // Progress counts files when their number is known and bytes otherwise. TotalFilesDefined
    // records the choice, so that Open_SetCompleted uses the same unit. In multi-archive mode the
    // figures of a single archive leave the line alone.
    if (!MultiArcMode && NeedPercents())
    {
        if (files)
        {
            TotalFilesDefined = true;
            Percent.Total = *files;
        }
        else
            TotalFilesDefined = false;
        if (bytes)
            TotalBytes = *bytes;
        // Takes the remembered value, so a call that brings neither number keeps the last byte
        // total.
        if (!files)
            Percent.Total = TotalBytes;
    }
    return BreakCheck();
}

HRESULT COpenCallbackConsole::Open_SetCompleted(const UInt64* files, const UInt64* bytes)
{
    if (!MultiArcMode && NeedPercents())
    {
        if (files)
        {
            Percent.Files = *files;
            // Completed has to be in the unit of Total; a file count set against a total in bytes
            // would give a meaningless percentage.
            if (TotalFilesDefined)
                Percent.Completed = *files;
        }
        if (bytes && !TotalFilesDefined)
            Percent.Completed = *bytes;
        Percent.Print();
    }
    return BreakCheck();
}

HRESULT COpenCallbackConsole::Open_Finished()
{
    ClosePercents();
    return S_OK;
}

HRESULT COpenCallbackConsole::Open_CryptoGetTextPassword(BSTR* password)
{
    *password = nullptr;
    // The result was cleared above, so a cancel or a failed prompt leaves the caller with a null
    // pointer instead of an unset one.
    RINOK(BreakCheck())
    if (!PasswordIsDefined)
    {
        // Closes the progress line so that the prompt does not land in it. The answer is kept in
        // Password, so later calls do not ask again.
        ClosePercents();
        // Reads one line from standard input; at its end the prompt fails at once.
        RINOK(GetPassword_HRESULT(OutStream, Password))
        PasswordIsDefined = true;
    }
    // Every call allocates a new string, which the caller has to free, as COM requires.
    return StringToBstr(Password, password);
}

// --- CExtractCallbackConsole ---

CExtractCallbackConsole::CExtractCallbackConsole() = default;

// ---- extract callback ----

void CExtractCallbackConsole::Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream)
{
    COpenCallbackConsole::Init(outStream, errorStream, percentStream);
    // The counts of an earlier run go back to zero. A password is left alone, so SetPassword may
    // come before or after Init.
    ErrorsInCurrent = false;
    FileErrorsInCurrent = 0;
    FileErrorCount = 0;
    ArchiveErrorCount = 0;
    PasswordRefused = false;
}

STDMETHODIMP CExtractCallbackConsole::QueryInterface(REFGUID iid, void** outObject) throw()
{
    *outObject = nullptr;
    // The class has several interface bases, so IUnknown is reached through one fixed base. COM
    // identifies an object by that pointer, which must be the same for every query.
    if (iid == IID_IUnknown)
        *outObject = static_cast<IUnknown*>(static_cast<IFolderArchiveExtractCallback*>(this));
    else if (iid == IID_IFolderArchiveExtractCallback)
        *outObject = static_cast<IFolderArchiveExtractCallback*>(this);
    else if (iid == IID_IFolderArchiveExtractCallback2)
        *outObject = static_cast<IFolderArchiveExtractCallback2*>(this);
    else if (iid == IID_ICryptoGetTextPassword)
        *outObject = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    // Only a successful query adds a reference; an unknown interface has already returned with the
    // pointer null.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CExtractCallbackConsole::AddRef() throw() { return ++RefCount; }

// Deletes the object at zero, so it must live on the heap and no member may be touched afterwards;
// the return value therefore comes from a local copy.
STDMETHODIMP_(ULONG) CExtractCallbackConsole::Release() throw()
{
    const ULONG count = --RefCount;
    if (count == 0)
        delete this;
    return count;
}

void CExtractCallbackConsole::ClosePercentsForOutput()
{
    // Needed only when normal output and progress share a stream; on separate streams the progress
    // line can stay open.
    if (NeedPercents() && OutStream == Percent._so)
        Percent.ClosePrint(false);
}

void CExtractCallbackConsole::ClosePercentsAndFlush()
{
    // Used ahead of error text: it closes the line whichever stream carries it, then flushes
    // normal output so that earlier messages appear before the error.
    if (NeedPercents())
        Percent.ClosePrint(true);
    if (OutStream)
        OutStream->Flush();
}

Z7_COM7F_IMF(CExtractCallbackConsole::SetTotal(UInt64 total))
{
    // Percent is shared with the other callbacks, which may run on other library threads, so even
    // this assignment needs the lock.
    LockedCallback lock(Hold);
    if (NeedPercents())
    {
        Percent.Total = total;
        Percent.Print();
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::SetCompleted(const UInt64* completed))
{
    UInt64 done = 0;
    {
        LockedCallback lock(Hold);
        if (NeedPercents())
        {
            // A null pointer brings no new figure, and the line is redrawn with the last one.
            if (completed)
                Percent.Completed = *completed;
            Percent.Print();
        }
        done = Percent.Completed;
    }
    // Called after the callback lock is released, so a slow observer does not hold up other
    // callbacks and one that takes that lock cannot deadlock. The figure was read under the lock.
    NotifyObserver(done);
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::AskOverwrite(const wchar_t* existName, const FILETIME* existTime,
                                                     const UInt64* existSize, const wchar_t* newName,
                                                     const FILETIME* newTime, const UInt64* newSize, Int32* answer))
{
    // The lock is held until the user has answered, so other callbacks wait and cannot print into
    // the question.
    LockedCallback lock(Hold);
    RINOK(BreakCheck())
    if (NeedPercents())
        Percent.ClosePrint(true);
    if (OutStream)
    {
        *OutStream << endl << "Would you like to replace the existing file:\n";
        PrintFileLines(*OutStream, existName, existTime, existSize);
        *OutStream << "with the file from archive:\n";
        PrintFileLines(*OutStream, newName, newTime, newSize);
    }
    const NUserAnswerMode::EEnum reply = ScanUserYesNoAllQuit(OutStream);
    // Quit and the end of input both abort, so a run without console input never overwrites by
    // default. Only a real answer is written to the result; an unexpected one fails.
    switch (reply)
    {
    case NUserAnswerMode::kQuit:
    case NUserAnswerMode::kEof:
        return E_ABORT;
    case NUserAnswerMode::kYes: *answer = NOverwriteAnswer::kYes; break;
    case NUserAnswerMode::kNo: *answer = NOverwriteAnswer::kNo; break;
    case NUserAnswerMode::kYesAll: *answer = NOverwriteAnswer::kYesToAll; break;
    case NUserAnswerMode::kNoAll: *answer = NOverwriteAnswer::kNoToAll; break;
    case NUserAnswerMode::kAutoRenameAll: *answer = NOverwriteAnswer::kAutoRename; break;
    default: return E_FAIL;
    }
    if (OutStream)
        *OutStream << endl;
    // A cancel raised while the question was open overrides the answer.
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::PrepareOperation(const wchar_t* name, Int32 isFolder, Int32 askExtractMode,
                                                         const UInt64* position))
{
    LockedCallback lock(Hold);
    // Kept for SetOperationResult, which receives no name and appends this one to its error line.
    CurrentName = name;
    // Recorded before the break check: an item prepared as the cancel lands is deleted too.
    if (ExtractedPathSink)
        ExtractedPathSink(name ? name : L"", isFolder != 0);

    const char* letter;
    // Extracted and tested items are listed from log level 1, skipped ones and unknown modes from
    // level 2.
    unsigned requiredLevel = 1;
    switch (askExtractMode)
    {
    case NArchive::NExtract::NAskMode::kExtract: letter = "-"; break;
    case NArchive::NExtract::NAskMode::kTest: letter = "T"; break;
    case NArchive::NExtract::NAskMode::kSkip:
        letter = ".";
        requiredLevel = 2;
        break;
    default:
        letter = "???";
        requiredLevel = 2;
        break;
    }

    bool itemLinePrinted = false;
    if (LogLevel >= requiredLevel && OutStream)
    {
        ClosePercentsForOutput();
        *OutStream << letter;
        if (name)
        {
            *OutStream << ' ';
            OutStream->NormalizePrint_wstr_Path(name);
        }
        if (position)
            *OutStream << " <" << *position << ">";
        *OutStream << endl;
        itemLinePrinted = true;
    }
    if (NeedPercents() && PercentsNameLevel >= 1)
    {
        // Both parts are cleared first, so the name of the item before cannot linger in the line.
        Percent.Command.Empty();
        Percent.FileName.Empty();
        // A name that was just printed on its own line is repeated in the progress line only above
        // name level 1.
        if (PercentsNameLevel > 1 || !itemLinePrinted)
        {
            Percent.Command = letter;
            if (name)
                Percent.FileName = name;
        }
        Percent.Print();
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::MessageError(const wchar_t* message))
{
    LockedCallback lock(Hold);
    // After a cancel the message is neither counted nor logged, so failures that follow from it do
    // not add to the totals.
    RINOK(BreakCheck())
    ++FileErrorsInCurrent;
    ++FileErrorCount;
    ClosePercentsAndFlush();
    if (ErrorStream)
    {
        *ErrorStream << "ERROR: " << message << endl;
        ErrorStream->Flush();
    }
    // Logged outside the stream test, so the message is recorded even when there is nowhere to
    // print it.
    LogItemMessage(message);
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::SetOperationResult(Int32 opRes, Int32 encrypted))
{
    LockedCallback lock(Hold);
    if (opRes == NArchive::NExtract::NOperationResult::kOK)
    {
        if (NeedPercents())
        {
            Percent.Command.Empty();
            Percent.FileName.Empty();
            // Only successful items move the file count of the progress line.
            Percent.Files++;
        }
    }
    else
    {
        // Two counts are kept: the first covers the current archive and is reset by BeforeOpen,
        // the second covers the whole run and is reset by Init. Both rise even when there is no
        // error stream.
        ++FileErrorsInCurrent;
        ++FileErrorCount;
        if (ErrorStream)
        {
            ClosePercentsAndFlush();
            AString text;
            SetExtractErrorMessage(opRes, encrypted, text);
            *ErrorStream << "ERROR: " << text;
            if (!CurrentName.IsEmpty())
            {
                *ErrorStream << " : ";
                ErrorStream->NormalizePrint_UString_Path(CurrentName);
            }
            *ErrorStream << endl;
            ErrorStream->Flush();
        }
    }
    // Returns the break check and not the item's failure, so one bad item does not stop the rest;
    // ExtractResult reports the number at the end.
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::ReportExtractResult(Int32 opRes, Int32 encrypted, const wchar_t* name))
{
    if (opRes != NArchive::NExtract::NOperationResult::kOK)
    {
        {
            // The inner braces release the lock before SetOperationResult takes it itself. The
            // name is set first because that method prints CurrentName.
            LockedCallback lock(Hold);
            CurrentName = name;
        }
        return SetOperationResult(opRes, encrypted);
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::CryptoGetTextPassword(BSTR* password))
{
    LockedCallback lock(Hold);
    // No exception may cross the library's COM interface, so whatever is thrown while the string
    // is read or copied comes back as an out-of-memory result.
    try
    {
        return Open_CryptoGetTextPassword(password);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CExtractCallbackConsole::BeforeOpen(const wchar_t* name, bool testMode)
{
    RINOK(BreakCheck())
    ErrorsInCurrent = false;
    // Starts the state of one archive afresh, while FileErrorCount and ArchiveErrorCount run on
    // across archives. ExtractResult later judges the archive by these two fields, so this has to
    // run before each open.
    FileErrorsInCurrent = 0;
    ClosePercentsForOutput();
    if (OutStream)
    {
        *OutStream << endl << (testMode ? "Testing archive: " : "Extracting archive: ");
        OutStream->NormalizePrint_wstr_Path(name);
        *OutStream << endl;
    }
    if (NeedPercents())
        Percent.Command = "Open";
    return S_OK;
}

void CExtractCallbackConsole::ClosePercentsAfterOpen()
{
    if (NeedPercents())
    {
        Percent.ClosePrint(true);
        // The open step counted files of its own; extraction has to start from zero.
        Percent.Files = 0;
        Percent.Command.Empty();
        Percent.FileName.Empty();
    }
    if (OutStream)
        OutStream->Flush();
}

void CExtractCallbackConsole::PrintArcErrors(const CArc& arc, unsigned level)
{
    const CArcErrorInfo& er = arc.ErrorInfo;
    const UInt32 errorFlags = er.GetErrorFlags();
    // Flags and message are separate sources, and either one is enough to print the block.
    if (!ErrorStream || (errorFlags == 0 && er.ErrorMessage.IsEmpty()))
        return;
    *ErrorStream << endl;
    // Level 0 is the archive BeforeOpen already named; an inner level needs its own path to tell
    // it apart.
    if (level != 0)
    {
        ErrorStream->NormalizePrint_UString_Path(arc.Path);
        *ErrorStream << endl;
    }
    if (errorFlags != 0)
    {
        PrintErrorFlags(*ErrorStream, "ERRORS:", errorFlags);
        // Read by ExtractResult, which then counts the archive as failed even if every item came
        // out without an error.
        ErrorsInCurrent = true;
    }
    if (!er.ErrorMessage.IsEmpty())
    {
        *ErrorStream << "ERRORS:" << endl;
        ErrorStream->NormalizePrint_UString(er.ErrorMessage);
        *ErrorStream << endl;
        ErrorsInCurrent = true;
    }
    *ErrorStream << endl;
    ErrorStream->Flush();
}

void CExtractCallbackConsole::PrintArcWarnings(const CArc& arc, unsigned level)
{
    const CArcErrorInfo& er = arc.ErrorInfo;
    const UInt32 warningFlags = er.GetWarningFlags();
    // Warnings go to normal output and leave ErrorsInCurrent alone, so an archive with nothing but
    // warnings still ends with "Everything is Ok".
    if (!OutStream || (warningFlags == 0 && er.WarningMessage.IsEmpty()))
        return;
    *OutStream << endl;
    if (level != 0)
    {
        OutStream->NormalizePrint_UString_Path(arc.Path);
        *OutStream << endl;
    }
    if (warningFlags != 0)
        PrintErrorFlags(*OutStream, "WARNINGS:", warningFlags);
    if (!er.WarningMessage.IsEmpty())
    {
        *OutStream << "WARNINGS:" << endl;
        OutStream->NormalizePrint_UString(er.WarningMessage);
        *OutStream << endl;
    }
    *OutStream << endl;
}

HRESULT CExtractCallbackConsole::CheckOpenedArchive(const CCodecs* codecs, const CArchiveLink& arcLink,
                                                    const wchar_t* name)
{
    if (OutStream)
    {
        RINOK(Print_OpenArchive_Props(*OutStream, codecs, arcLink))
        *OutStream << endl;
    }
    // The program's archives are 7z archives (a ".001" is a split 7z set);
    // anything else that a ".001" may join into is refused.
    const CArc& opened = arcLink.Arcs.Back();
    // The innermost level decides, since an outer level may be the split set alone. The index is
    // tested before it selects an entry of Formats, and the name is compared without regard to
    // case. Reading the last level needs at least one, which is why OpenResult comes here only
    // after a successful open.
    if (opened.FormatIndex < 0 || !StringsAreEqualNoCase_Ascii(codecs->Formats[(unsigned)opened.FormatIndex].Name, "7z"))
    {
        ++ArchiveErrorCount;
        // A split set whose encrypted headers did not open shows as the bare set.
        PasswordRefused = arcLink.PasswordWasAsked;
        if (ErrorStream)
        {
            *ErrorStream << "ERROR: ";
            ErrorStream->NormalizePrint_wstr_Path(name);
            *ErrorStream << endl
                 << (PasswordRefused ? "Cannot open encrypted archive. Wrong password?"
                                    : "Cannot open the file as [7z] archive")
                 << endl;
            ErrorStream->Flush();
        }
        // Unlike ReportOpenFailure, a refusal is returned as a failure, and OpenResult passes it
        // on.
        return E_FAIL;
    }
    return CheckItemPaths(opened);
}

// Goes through every item of the innermost level and stops at the first path that IsSafeItemPath
// rejects, which counts as one archive error however many more would follow. A failure to read the
// count or a path is returned unchanged, and an archive without items passes.
HRESULT CExtractCallbackConsole::CheckItemPaths(const CArc& innermost)
{
    // Item names would reach the records and later deletions raw: one
    // that leaves the target refuses the whole archive before anything is written.
    UInt32 count = 0;
    RINOK(innermost.Archive->GetNumberOfItems(&count))
    for (UInt32 i = 0; i < count; ++i)
    {
        UString path;
        RINOK(innermost.GetItem_Path(i, path))
        const std::wstring itemPath(path.Ptr());
        if (IsSafeItemPath(itemPath))
            continue;
        ++ArchiveErrorCount;
        if (ErrorStream)
        {
            *ErrorStream << "ERROR: " << "Unsafe item path" << " : ";
            ErrorStream->NormalizePrint_UString_Path(path);
            *ErrorStream << endl;
            ErrorStream->Flush();
        }
        ErrorLog::ErrorNoCodeW(L"Archive item refused, its path leaves the target folder: " + itemPath, 0, __FILE__,
                               __LINE__);
        return E_FAIL;
    }
    return S_OK;
}

// Counts and prints an archive that did not open, then returns S_OK, so this failure alone does
// not end the run. The caller learns of it from ArchiveErrorCount and PasswordRefused, which are
// set before the stream test and so hold even when nothing is printed.
HRESULT CExtractCallbackConsole::ReportOpenFailure(const CCodecs* codecs, const CArchiveLink& arcLink,
                                                   const wchar_t* name, HRESULT result)
{
    ++ArchiveErrorCount;
    PasswordRefused = arcLink.PasswordWasAsked;
    if (OutStream)
        OutStream->Flush();
    if (!ErrorStream)
        return S_OK;
    *ErrorStream << "ERROR: ";
    ErrorStream->NormalizePrint_wstr_Path(name);
    *ErrorStream << endl;
    RINOK(Print_OpenArchive_Error(*ErrorStream, codecs, arcLink))
    if (result != S_FALSE)
    {
        // S_FALSE is the library's plain answer that the file is no such archive and needs no
        // further text. Any other code gets a line: a fixed one for lack of memory, the system's
        // text for the rest.
        if (result == E_OUTOFMEMORY)
            *ErrorStream << "Can't allocate required memory";
        else
            *ErrorStream << ResultText(result);
        *ErrorStream << endl;
    }
    ErrorStream->Flush();
    return S_OK;
}

HRESULT CExtractCallbackConsole::OpenResult(const CCodecs* codecs, const CArchiveLink& arcLink, const wchar_t* name,
                                            HRESULT result)
{
    // The progress line is closed first, because everything below prints.
    ClosePercentsAfterOpen();
    // Runs before the result is examined, since levels that did open can carry messages even when
    // the whole did not.
    FOR_VECTOR (level, arcLink.Arcs)
    {
        const CArc& arc = arcLink.Arcs[level];
        PrintArcErrors(arc, level);
        PrintArcWarnings(arc, level);
        if (arc.ErrorInfo.ErrorFormatIndex >= 0)
            Print_ErrorFormatIndex_Warning(OutStream, codecs, arc);
    }
    // Only a successful open goes on to the format and path checks; any other result is reported
    // as a failure to open.
    const HRESULT outcome =
        result == S_OK ? CheckOpenedArchive(codecs, arcLink, name) : ReportOpenFailure(codecs, arcLink, name, result);
    RINOK(outcome)
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::ThereAreNoFiles()
{
    ClosePercentsForOutput();
    if (OutStream)
        *OutStream << endl << "No files to process" << endl;
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::ExtractResult(HRESULT result)
{
    // Taken here because worker callbacks use the same progress line and error counts.
    LockedCallback lock(Hold);
    if (NeedPercents())
    {
        Percent.ClosePrint(true);
        Percent.Command.Empty();
        Percent.FileName.Empty();
    }
    if (OutStream)
        OutStream->Flush();

    if (result == S_OK)
    {
        if (OutStream)
        {
            // Errors of items and errors in the archive's own structure are tracked apart, and
            // both must be absent.
            if (FileErrorsInCurrent == 0 && !ErrorsInCurrent)
                *OutStream << "Everything is Ok" << endl;
            else
            {
                *OutStream << endl;
                if (FileErrorsInCurrent != 0)
                    *OutStream << "Sub items Errors: " << FileErrorsInCurrent << endl;
            }
        }
        // Item errors alone do not raise this count; they are already in FileErrorCount.
        if (ErrorsInCurrent)
            ++ArchiveErrorCount;
        return BreakCheck();
    }
    // A cancel and a full disk are passed on uncounted, since the next archive would meet the same
    // obstacle. 112 is the Windows code for a full disk and ENOSPC its errno counterpart, so both
    // forms are recognised.
    if (result == E_ABORT || result == HRESULT_FROM_WIN32(112) || result == HRESULT_FROM_WIN32(ENOSPC))
        return result;
    // Other failures are counted and printed, but the return value is the break check, so they do
    // not end the run by themselves.
    ++ArchiveErrorCount;
    if (ErrorStream)
    {
        *ErrorStream << endl << "ERROR: ";
        if (result == E_OUTOFMEMORY)
            *ErrorStream << "Can't allocate required memory!";
        else
            *ErrorStream << ResultText(result);
        *ErrorStream << endl;
        ErrorStream->Flush();
    }
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::SetPassword(const UString& password)
{
    // Open_CryptoGetTextPassword tests this flag and skips the prompt once it is set.
    PasswordIsDefined = true;
    Password = password;
    return S_OK;
}

// --- CExtractScanConsole ---

// ---- scan callback ----

void CExtractScanConsole::Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream)
{
    // Borrowed as in the open callback: the scan object frees none of the streams, so they must
    // outlive it.
    OutStream = outStream;
    ErrorStream = errorStream;
    Percent._so = percentStream;
    // A redirected stream would collect every redraw of the line.
    Percent.DisablePrint = percentStream && !percentStream->IsTerminalMode;
}

void CExtractScanConsole::StartScanning()
{
    // Sets the label that the redraws in ScanProgress show; CloseScanning ends the line after the
    // last of them.
    if (NeedPercents())
        Percent.Command = "Scan";
}

void CExtractScanConsole::CloseScanning()
{
    if (NeedPercents())
        Percent.ClosePrint(true);
}

HRESULT CExtractScanConsole::ScanProgress(const CDirItemsStat& st, const FString& path, bool /* isDir */)
{
    if (NeedPercents())
    {
        // Folders and files count together, so 3 folders and 40 files show as 43.
        Percent.Files = st.NumDirs + st.NumFiles;
        Percent.Completed = st.GetTotalBytes();
        Percent.FileName = fs2us(path);
        Percent.Print();
    }
    return BreakCheck();
}

HRESULT CExtractScanConsole::ScanError(const FString& path, DWORD systemError)
{
    // The library hands errno values over; the program speaks Windows numbers.
    const std::uint32_t windowsError = Platform::WindowsErrorFromErrno(static_cast<int>(systemError));
    // The progress line is closed and normal output flushed before the error is written, so the
    // messages keep their order across streams.
    if (NeedPercents())
        Percent.ClosePrint(true);
    if (OutStream)
        OutStream->Flush();
    if (ErrorStream)
    {
        UString text(Platform::GetSystemErrorText(windowsError).c_str());
        text.TrimRight();
        *ErrorStream << endl << "ERROR: " << text << endl;
        ErrorStream->NormalizePrint_UString_Path(fs2us(path));
        *ErrorStream << endl << endl;
        ErrorStream->Flush();
    }
    // Returns the translated number and not the errno value, in the form the callers of these
    // callbacks test: 2, file not found, becomes 0x80070002.
    return HRESULT_FROM_WIN32(windowsError);
}
