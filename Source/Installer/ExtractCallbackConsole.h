#pragma once
// The program's callbacks for the archive library: extraction, opening an
// archive and resolving archive paths on disk. They print to the console
// streams Core7z gives them, answer the library's questions and abort once the
// break flag is up. Includes the library's headers: only the archive bridge
// includes this file.

#include "Installer/ExtractCallbackShared.h"

#include "Common/MyCom.h"
#include "Common/StdOutStream.h"
#include "7zip/IPassword.h"
#include "7zip/Archive/IArchive.h"
#include "7zip/UI/Common/ArchiveExtractCallback.h"
#include "7zip/UI/Common/ArchiveOpenCallback.h"
#include "7zip/UI/Common/IFileExtractCallback.h"
#include "7zip/UI/Common/DirItem.h"
#include "7zip/UI/Console/PercentPrinter.h"

#include <functional>
#include <memory>

namespace Platform
{
class ThreadHold;
}

// E_ABORT once the break flag is up, else S_OK.
HRESULT BreakCheck();

class COpenCallbackConsole : public IOpenCallbackUI
{
public:
    COpenCallbackConsole() = default;
    virtual ~COpenCallbackConsole() {}

    Z7_IFACE_IMP(IOpenCallbackUI)

    // The streams may be null; a null percentage stream means no percentage line.
    void Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream);
    void ClosePercents();

    // The task whose hold the callbacks honour (the caller's, when it is a task).
    std::shared_ptr<Platform::ThreadHold> Hold;

protected:
    // The percentage state is kept whenever there is a percentage stream (the
    // screens read it); it is printed only to a terminal.
    bool NeedPercents() const { return Percent._so != nullptr; }
    // Waits while the owning task is held: before any lock is taken.
    void HoldPoint() const;

    CPercentPrinter Percent{200};
    CStdOutStream* OutStream = nullptr;
    CStdOutStream* ErrorStream = nullptr;
    bool TotalFilesDefined = false;
    UInt64 TotalBytes = 0;

public:
    bool MultiArcMode = false;
    bool PasswordIsDefined = false;
    UString Password;
};

class CExtractCallbackConsole final : public IFolderArchiveExtractCallback,
                                      public IExtractCallbackUI,
                                      public IFolderArchiveExtractCallback2,
                                      public ICryptoGetTextPassword,
                                      public COpenCallbackConsole
{
public:
    CExtractCallbackConsole();

    // IUnknown, answered for the three COM interfaces alike.
    STDMETHOD(QueryInterface)(REFGUID iid, void** outObject) throw() override;
    STDMETHOD_(ULONG, AddRef)() throw() override;
    STDMETHOD_(ULONG, Release)() throw() override;

    Z7_IFACE_COM7_IMP(IProgress)
    Z7_IFACE_COM7_IMP(IFolderArchiveExtractCallback)
    Z7_IFACE_IMP(IExtractCallbackUI)
    Z7_IFACE_COM7_IMP(IFolderArchiveExtractCallback2)
    Z7_IFACE_COM7_IMP(ICryptoGetTextPassword)

public:
    void Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream);
    void SetWindowWidth(unsigned width) { Percent.MaxLen = width - 1; }

    // For the screens, under the callback lock.
    UInt64 Completed() const { return Percent.Completed; }
    UInt64 Total() const { return Percent.Total; }
    const UString& ItemName() const { return Percent.FileName; }

    // Item errors counted over the whole extraction (all archives).
    UInt64 FileErrorsTotal() const { return FileErrorCount; }
    // Archives that could not be opened or reported errors.
    UInt64 ArchiveErrors() const { return ArchiveErrorCount; }
    // An archive asked for the password and could not be opened with the one given.
    bool WrongPassword() const { return PasswordRefused; }

    unsigned PercentsNameLevel = 1;
    unsigned LogLevel = 0;
    // Told each item as it is prepared (its archive path, whether a folder).
    std::function<void(const std::wstring&, bool)> ExtractedPathSink;

private:
    void ClosePercentsForOutput();
    void ClosePercentsAndFlush();

    // The steps of OpenResult, in its order.
    void ClosePercentsAfterOpen();
    void PrintArcErrors(const CArc& arc, unsigned level);
    void PrintArcWarnings(const CArc& arc, unsigned level);
    // Props printed, then refused unless a 7z archive whose item paths all stay inside the target.
    HRESULT CheckOpenedArchive(const CCodecs* codecs, const CArchiveLink& arcLink, const wchar_t* name);
    HRESULT CheckItemPaths(const CArc& innermost);
    HRESULT ReportOpenFailure(const CCodecs* codecs, const CArchiveLink& arcLink, const wchar_t* name,
                              HRESULT result);

    std::atomic<ULONG> RefCount{0};
    AString TempA;
    UString TempU;
    UString CurrentName;
    bool ErrorsInCurrent = false;
    UInt64 FileErrorsInCurrent = 0;
    UInt64 FileErrorCount = 0;
    UInt64 ArchiveErrorCount = 0;
    bool PasswordRefused = false;
};

class CExtractScanConsole final : public IDirItemsCallback
{
public:
    Z7_IFACE_IMP(IDirItemsCallback)

    void Init(CStdOutStream* outStream, CStdOutStream* errorStream, CStdOutStream* percentStream);
    void SetWindowWidth(unsigned width) { Percent.MaxLen = width - 1; }
    void StartScanning();
    void CloseScanning();

private:
    bool NeedPercents() const { return Percent._so != nullptr; }

    CStdOutStream* OutStream = nullptr;
    CStdOutStream* ErrorStream = nullptr;
    CPercentPrinter Percent{200};
};

// The text of a failed item result, without "ERROR: ".
void SetExtractErrorMessage(Int32 opRes, Int32 encrypted, AString& dest);
// The "Error: " record of an item message.
void LogItemMessage(const wchar_t* message);
