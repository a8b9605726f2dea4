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
unsigned g_BreakCounter = 0;
}

namespace
{
// Created before main runs and never destroyed: callbacks may still run on
// the library's threads while the process ends.
CriticalSection& MakeLock()
{
    static CriticalSection* section = [] {
        auto* created = new CriticalSection();
        created->Init();
        return created;
    }();
    return *section;
}
[[maybe_unused]] CriticalSection& EarlyLock = MakeLock();

std::mutex ObserverLock;
std::function<void(std::uint64_t)> ProgressObserver;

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

CriticalSection& ExtractCallbackLock() { return MakeLock(); }

void RaiseBreakFlag() { std::atomic_ref<unsigned>(NConsoleClose::g_BreakCounter).store(1); }

bool IsBreakFlagRaised() { return std::atomic_ref<unsigned>(NConsoleClose::g_BreakCounter).load() != 0; }

void SetExtractProgressObserver(std::function<void(std::uint64_t)> observer)
{
    std::lock_guard<std::mutex> guard(ObserverLock);
    ProgressObserver = std::move(observer);
}

HRESULT BreakCheck() { return IsBreakFlagRaised() ? E_ABORT : S_OK; }

// ---- messages and printing ----

void LogItemMessage(const wchar_t* message)
{
    ErrorLog::ErrorNoCodeW(std::wstring(L"Error: ") + (message ? message : L""),
                           static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
}

// --- Print helpers, shared with the library's update callback ---

void SetExtractErrorMessage(Int32 opRes, Int32 encrypted, AString& dest)
{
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
    if (opRes == NArchive::NExtract::NOperationResult::kDataError && encrypted)
        dest = "Data Error in encrypted file. Wrong password?";
    else if (opRes == NArchive::NExtract::NOperationResult::kCRCError && encrypted)
        dest = "CRC Failed in encrypted file. Wrong password?";
    else if (opRes >= 1 && opRes <= 9)
        dest = texts[opRes];
    else
    {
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
void PrintErrorFlags(CStdOutStream& so, const char* title, UInt32 flags)
{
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
void PrintSize_bytes_Smart(AString& s, UInt64 val)
{
    s.Add_UInt64(val);
    s += " bytes";
    if (val == 0)
        return;
    unsigned shift;
    const char* unit;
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
    const UInt64 rounded = (val + ((UInt64)1 << shift) - 1) >> shift;
    s += " (";
    s.Add_UInt64(rounded);
    s.Add_Space();
    s += unit;
    s += ")";
}

static void PrintNumberAndWord(AString& s, UInt64 value, const char* one, const char* many)
{
    s.Add_UInt64(value);
    s.Add_Space();
    s += (value == 1 ? one : many);
}

void Print_DirItemsStat(AString& s, const CDirItemsStat& st);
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
    FOR_VECTOR (r, arcLink.Arcs)
    {
        const CArc& arc = arcLink.Arcs[r];
        so << "--\n";
        so << "Path = ";
        so.NormalizePrint_UString_Path(arc.Path);
        so << endl;
        so << "Type = " << codecs->GetFormatNamePtr(arc.FormatIndex) << endl;
        NWindows::NCOM::CPropVariant prop;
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
    _so = outStream;
    _se = errorStream;
    _percent._so = percentStream;
    // A redirected stream would collect every redraw of the line.
    _percent.DisablePrint = percentStream && !percentStream->IsTerminalMode;
}

void COpenCallbackConsole::ClosePercents()
{
    if (NeedPercents())
        _percent.ClosePrint(true);
}

void COpenCallbackConsole::HoldPoint() const
{
    if (Hold)
        Platform::HoldPoint(Hold);
}

HRESULT COpenCallbackConsole::Open_CheckBreak() { return BreakCheck(); }

HRESULT COpenCallbackConsole::Open_SetTotal(const UInt64* files, const UInt64* bytes)
{
    if (!MultiArcMode && NeedPercents())
    {
        if (files)
        {
            _totalFilesDefined = true;
            _percent.Total = *files;
        }
        else
            _totalFilesDefined = false;
        if (bytes)
            _totalBytes = *bytes;
        if (!files)
            _percent.Total = _totalBytes;
    }
    return BreakCheck();
}

HRESULT COpenCallbackConsole::Open_SetCompleted(const UInt64* files, const UInt64* bytes)
{
    if (!MultiArcMode && NeedPercents())
    {
        if (files)
        {
            _percent.Files = *files;
            if (_totalFilesDefined)
                _percent.Completed = *files;
        }
        if (bytes && !_totalFilesDefined)
            _percent.Completed = *bytes;
        _percent.Print();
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
    RINOK(BreakCheck())
    if (!PasswordIsDefined)
    {
        ClosePercents();
        // Reads one line from standard input; at its end the prompt fails at once.
        RINOK(GetPassword_HRESULT(_so, Password))
        PasswordIsDefined = true;
    }
    return StringToBstr(Password, password);
}

// --- CExtractCallbackConsole ---

CExtractCallbackConsole::CExtractCallbackConsole() = default;

// ---- extract callback ----

void CExtractCallbackConsole::Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream)
{
    COpenCallbackConsole::Init(outStream, errorStream, percentStream);
    _errorsInCurrent = false;
    _fileErrorsInCurrent = 0;
    _fileErrorsTotal = 0;
    _archiveErrors = 0;
    _wrongPassword = false;
}

STDMETHODIMP CExtractCallbackConsole::QueryInterface(REFGUID iid, void** outObject) throw()
{
    *outObject = nullptr;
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
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CExtractCallbackConsole::AddRef() throw() { return ++_refCount; }

STDMETHODIMP_(ULONG) CExtractCallbackConsole::Release() throw()
{
    const ULONG count = --_refCount;
    if (count == 0)
        delete this;
    return count;
}

void CExtractCallbackConsole::ClosePercentsForOutput()
{
    if (NeedPercents() && _so == _percent._so)
        _percent.ClosePrint(false);
}

void CExtractCallbackConsole::ClosePercentsAndFlush()
{
    if (NeedPercents())
        _percent.ClosePrint(true);
    if (_so)
        _so->Flush();
}

Z7_COM7F_IMF(CExtractCallbackConsole::SetTotal(UInt64 total))
{
    LockedCallback lock(Hold);
    if (NeedPercents())
    {
        _percent.Total = total;
        _percent.Print();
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
            if (completed)
                _percent.Completed = *completed;
            _percent.Print();
        }
        done = _percent.Completed;
    }
    NotifyObserver(done);
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::AskOverwrite(const wchar_t* existName, const FILETIME* existTime,
                                                     const UInt64* existSize, const wchar_t* newName,
                                                     const FILETIME* newTime, const UInt64* newSize, Int32* answer))
{
    LockedCallback lock(Hold);
    RINOK(BreakCheck())
    if (NeedPercents())
        _percent.ClosePrint(true);
    if (_so)
    {
        *_so << endl << "Would you like to replace the existing file:\n";
        PrintFileLines(*_so, existName, existTime, existSize);
        *_so << "with the file from archive:\n";
        PrintFileLines(*_so, newName, newTime, newSize);
    }
    const NUserAnswerMode::EEnum reply = ScanUserYesNoAllQuit(_so);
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
    if (_so)
        *_so << endl;
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::PrepareOperation(const wchar_t* name, Int32 isFolder, Int32 askExtractMode,
                                                         const UInt64* position))
{
    LockedCallback lock(Hold);
    _currentName = name;
    // Recorded before the break check: an item prepared as the cancel lands is deleted too.
    if (ExtractedPathSink)
        ExtractedPathSink(name ? name : L"", isFolder != 0);

    const char* letter;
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
    if (LogLevel >= requiredLevel && _so)
    {
        ClosePercentsForOutput();
        *_so << letter;
        if (name)
        {
            *_so << ' ';
            _so->NormalizePrint_wstr_Path(name);
        }
        if (position)
            *_so << " <" << *position << ">";
        *_so << endl;
        itemLinePrinted = true;
    }
    if (NeedPercents() && PercentsNameLevel >= 1)
    {
        _percent.Command.Empty();
        _percent.FileName.Empty();
        if (PercentsNameLevel > 1 || !itemLinePrinted)
        {
            _percent.Command = letter;
            if (name)
                _percent.FileName = name;
        }
        _percent.Print();
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::MessageError(const wchar_t* message))
{
    LockedCallback lock(Hold);
    RINOK(BreakCheck())
    ++_fileErrorsInCurrent;
    ++_fileErrorsTotal;
    ClosePercentsAndFlush();
    if (_se)
    {
        *_se << "ERROR: " << message << endl;
        _se->Flush();
    }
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
            _percent.Command.Empty();
            _percent.FileName.Empty();
            _percent.Files++;
        }
    }
    else
    {
        ++_fileErrorsInCurrent;
        ++_fileErrorsTotal;
        if (_se)
        {
            ClosePercentsAndFlush();
            AString text;
            SetExtractErrorMessage(opRes, encrypted, text);
            *_se << "ERROR: " << text;
            if (!_currentName.IsEmpty())
            {
                *_se << " : ";
                _se->NormalizePrint_UString_Path(_currentName);
            }
            *_se << endl;
            _se->Flush();
        }
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::ReportExtractResult(Int32 opRes, Int32 encrypted, const wchar_t* name))
{
    if (opRes != NArchive::NExtract::NOperationResult::kOK)
    {
        {
            LockedCallback lock(Hold);
            _currentName = name;
        }
        return SetOperationResult(opRes, encrypted);
    }
    return BreakCheck();
}

Z7_COM7F_IMF(CExtractCallbackConsole::CryptoGetTextPassword(BSTR* password))
{
    LockedCallback lock(Hold);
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
    _errorsInCurrent = false;
    _fileErrorsInCurrent = 0;
    ClosePercentsForOutput();
    if (_so)
    {
        *_so << endl << (testMode ? "Testing archive: " : "Extracting archive: ");
        _so->NormalizePrint_wstr_Path(name);
        *_so << endl;
    }
    if (NeedPercents())
        _percent.Command = "Open";
    return S_OK;
}

void CExtractCallbackConsole::ClosePercentsAfterOpen()
{
    if (NeedPercents())
    {
        _percent.ClosePrint(true);
        _percent.Files = 0;
        _percent.Command.Empty();
        _percent.FileName.Empty();
    }
    if (_so)
        _so->Flush();
}

void CExtractCallbackConsole::PrintArcErrors(const CArc& arc, unsigned level)
{
    const CArcErrorInfo& er = arc.ErrorInfo;
    const UInt32 errorFlags = er.GetErrorFlags();
    if (!_se || (errorFlags == 0 && er.ErrorMessage.IsEmpty()))
        return;
    *_se << endl;
    if (level != 0)
    {
        _se->NormalizePrint_UString_Path(arc.Path);
        *_se << endl;
    }
    if (errorFlags != 0)
    {
        PrintErrorFlags(*_se, "ERRORS:", errorFlags);
        _errorsInCurrent = true;
    }
    if (!er.ErrorMessage.IsEmpty())
    {
        *_se << "ERRORS:" << endl;
        _se->NormalizePrint_UString(er.ErrorMessage);
        *_se << endl;
        _errorsInCurrent = true;
    }
    *_se << endl;
    _se->Flush();
}

void CExtractCallbackConsole::PrintArcWarnings(const CArc& arc, unsigned level)
{
    const CArcErrorInfo& er = arc.ErrorInfo;
    const UInt32 warningFlags = er.GetWarningFlags();
    if (!_so || (warningFlags == 0 && er.WarningMessage.IsEmpty()))
        return;
    *_so << endl;
    if (level != 0)
    {
        _so->NormalizePrint_UString_Path(arc.Path);
        *_so << endl;
    }
    if (warningFlags != 0)
        PrintErrorFlags(*_so, "WARNINGS:", warningFlags);
    if (!er.WarningMessage.IsEmpty())
    {
        *_so << "WARNINGS:" << endl;
        _so->NormalizePrint_UString(er.WarningMessage);
        *_so << endl;
    }
    *_so << endl;
}

HRESULT CExtractCallbackConsole::CheckOpenedArchive(const CCodecs* codecs, const CArchiveLink& arcLink,
                                                    const wchar_t* name)
{
    if (_so)
    {
        RINOK(Print_OpenArchive_Props(*_so, codecs, arcLink))
        *_so << endl;
    }
    // The program's archives are 7z archives (a ".001" is a split 7z set);
    // anything else that a ".001" may join into is refused.
    const CArc& opened = arcLink.Arcs.Back();
    if (opened.FormatIndex < 0 || !StringsAreEqualNoCase_Ascii(codecs->Formats[(unsigned)opened.FormatIndex].Name, "7z"))
    {
        ++_archiveErrors;
        // A split set whose encrypted headers did not open shows as the bare set.
        _wrongPassword = arcLink.PasswordWasAsked;
        if (_se)
        {
            *_se << "ERROR: ";
            _se->NormalizePrint_wstr_Path(name);
            *_se << endl
                 << (_wrongPassword ? "Cannot open encrypted archive. Wrong password?"
                                    : "Cannot open the file as [7z] archive")
                 << endl;
            _se->Flush();
        }
        return E_FAIL;
    }
    return CheckItemPaths(opened);
}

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
        ++_archiveErrors;
        if (_se)
        {
            *_se << "ERROR: " << "Unsafe item path" << " : ";
            _se->NormalizePrint_UString_Path(path);
            *_se << endl;
            _se->Flush();
        }
        ErrorLog::ErrorNoCodeW(L"Archive item refused, its path leaves the target folder: " + itemPath, 0, __FILE__,
                               __LINE__);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CExtractCallbackConsole::ReportOpenFailure(const CCodecs* codecs, const CArchiveLink& arcLink,
                                                   const wchar_t* name, HRESULT result)
{
    ++_archiveErrors;
    _wrongPassword = arcLink.PasswordWasAsked;
    if (_so)
        _so->Flush();
    if (!_se)
        return S_OK;
    *_se << "ERROR: ";
    _se->NormalizePrint_wstr_Path(name);
    *_se << endl;
    RINOK(Print_OpenArchive_Error(*_se, codecs, arcLink))
    if (result != S_FALSE)
    {
        if (result == E_OUTOFMEMORY)
            *_se << "Can't allocate required memory";
        else
            *_se << ResultText(result);
        *_se << endl;
    }
    _se->Flush();
    return S_OK;
}

HRESULT CExtractCallbackConsole::OpenResult(const CCodecs* codecs, const CArchiveLink& arcLink, const wchar_t* name,
                                            HRESULT result)
{
    ClosePercentsAfterOpen();
    FOR_VECTOR (level, arcLink.Arcs)
    {
        const CArc& arc = arcLink.Arcs[level];
        PrintArcErrors(arc, level);
        PrintArcWarnings(arc, level);
        if (arc.ErrorInfo.ErrorFormatIndex >= 0)
            Print_ErrorFormatIndex_Warning(_so, codecs, arc);
    }
    const HRESULT outcome =
        result == S_OK ? CheckOpenedArchive(codecs, arcLink, name) : ReportOpenFailure(codecs, arcLink, name, result);
    RINOK(outcome)
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::ThereAreNoFiles()
{
    ClosePercentsForOutput();
    if (_so)
        *_so << endl << "No files to process" << endl;
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::ExtractResult(HRESULT result)
{
    LockedCallback lock(Hold);
    if (NeedPercents())
    {
        _percent.ClosePrint(true);
        _percent.Command.Empty();
        _percent.FileName.Empty();
    }
    if (_so)
        _so->Flush();

    if (result == S_OK)
    {
        if (_so)
        {
            if (_fileErrorsInCurrent == 0 && !_errorsInCurrent)
                *_so << "Everything is Ok" << endl;
            else
            {
                *_so << endl;
                if (_fileErrorsInCurrent != 0)
                    *_so << "Sub items Errors: " << _fileErrorsInCurrent << endl;
            }
        }
        if (_errorsInCurrent)
            ++_archiveErrors;
        return BreakCheck();
    }
    if (result == E_ABORT || result == HRESULT_FROM_WIN32(112) || result == HRESULT_FROM_WIN32(ENOSPC))
        return result;
    ++_archiveErrors;
    if (_se)
    {
        *_se << endl << "ERROR: ";
        if (result == E_OUTOFMEMORY)
            *_se << "Can't allocate required memory!";
        else
            *_se << ResultText(result);
        *_se << endl;
        _se->Flush();
    }
    return BreakCheck();
}

HRESULT CExtractCallbackConsole::SetPassword(const UString& password)
{
    PasswordIsDefined = true;
    Password = password;
    return S_OK;
}

// --- CExtractScanConsole ---

// ---- scan callback ----

void CExtractScanConsole::Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream)
{
    _so = outStream;
    _se = errorStream;
    _percent._so = percentStream;
    // A redirected stream would collect every redraw of the line.
    _percent.DisablePrint = percentStream && !percentStream->IsTerminalMode;
}

void CExtractScanConsole::StartScanning()
{
    if (NeedPercents())
        _percent.Command = "Scan";
}

void CExtractScanConsole::CloseScanning()
{
    if (NeedPercents())
        _percent.ClosePrint(true);
}

HRESULT CExtractScanConsole::ScanProgress(const CDirItemsStat& st, const FString& path, bool /* isDir */)
{
    if (NeedPercents())
    {
        _percent.Files = st.NumDirs + st.NumFiles;
        _percent.Completed = st.GetTotalBytes();
        _percent.FileName = fs2us(path);
        _percent.Print();
    }
    return BreakCheck();
}

HRESULT CExtractScanConsole::ScanError(const FString& path, DWORD systemError)
{
    // The library hands errno values over; the program speaks Windows numbers.
    const std::uint32_t windowsError = Platform::WindowsErrorFromErrno(static_cast<int>(systemError));
    if (NeedPercents())
        _percent.ClosePrint(true);
    if (_so)
        _so->Flush();
    if (_se)
    {
        UString text(Platform::GetSystemErrorText(windowsError).c_str());
        text.TrimRight();
        *_se << endl << "ERROR: " << text << endl;
        _se->NormalizePrint_UString_Path(fs2us(path));
        *_se << endl << endl;
        _se->Flush();
    }
    return HRESULT_FROM_WIN32(windowsError);
}
