// Changes to files and folders with their logged errors: folders made and
// removed, files copied, renamed and removed, whole files written safely.
//
// Sections: helpers | folders and files | folder links | whole-file writes
#include "System/FileChanges.h"

#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileSystemError.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/SystemQueries.h"
#include "System/TextConversions.h"

#include <exception>
#include <filesystem>

namespace
{
// The message of an unexpected error: the error code's text, a blank and the error's own text.
// ---- helpers ----

void LogUnexpected(const std::exception& error, const char* file, int line)
{
    std::string message;
    if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        message = fsError->code().message() + " " + fsError->what();
    else
        message = std::string("unknown error ") + error.what();
    ErrorLog::ErrorNoCode(message, Platform::LastErrorNumber(), file, line);
}

std::wstring WithoutTrailingSeparators(const std::wstring& path)
{
    std::wstring result = path;
    while (result.size() > 1 && (result.back() == L'\\' || result.back() == L'/') &&
           !(result.size() == 3 && result[1] == L':'))
        result.pop_back();
    return result;
}

constexpr const char* TemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TemporaryTagLength = 8;

// A name beside the target for the bytes on their way in.
std::wstring TemporarySibling(const std::wstring& target)
{
    return target + L".tmp" + RandomWString(TemporaryTagLength, TemporaryAlphabet);
}

// Temporaries of this target left by killed writers.
void RemoveStaleTemporaries(const std::wstring& target)
{
    const std::wstring folder = GetContainingFolder(target);
    const std::wstring name = GetFileName(target);
    std::vector<Platform::FolderEntry> entries;
    if (name.empty() || !Platform::ListFolder(folder.empty() ? L"." : folder, &entries))
        return;
    for (const Platform::FolderEntry& entry : entries)
    {
        if (entry.Kind != Platform::PathKind::RegularFile || entry.IsLink || !IsTemporaryOf(entry.Name, name))
            continue;
        const std::wstring path = JoinPath(folder, entry.Name);
        if (IsUnownedTemporary(path))
            Platform::DeleteFile(path);
    }
}

// Writes a whole file through a temporary sibling that replaces it at the end;
// with flush the bytes reach the disk before the rename.
bool WriteWhole(const std::wstring& path, const void* data, std::size_t size, bool flush = false)
{
    RemoveStaleTemporaries(path);
    const std::wstring temporary = TemporarySibling(path);
    Platform::Handle file = Platform::OpenFile(temporary, Platform::FileAccessWrite, Platform::FileShareNone,
                                               Platform::FileDisposition::CreateNew);
    if (!file)
    {
        const auto error = Platform::LastErrorNumber();
        ErrorLog::ErrorNoCodeW(L"Unable to write file " + path, error, __FILE__, __LINE__);
        return false;
    }
    std::size_t written = 0;
    bool ok = Platform::WriteFile(file, data, size, &written) && written == size;
    if (ok && flush)
        ok = Platform::FlushFileBuffers(file);
    std::uint32_t error = ok ? 0 : Platform::GetLastError();
    Platform::CloseHandle(file);
    // A replaced file keeps its mode (the execute bit of a script, say).
    if (ok && !Platform::ReplaceFileWith(temporary, path, true))
    {
        ok = false;
        error = Platform::GetLastError();
    }
    if (!ok)
    {
        Platform::DeleteFile(temporary);
        ErrorLog::ErrorNoCodeW(L"Unable to write file " + path + L" (" + std::to_wstring(written) + L" of " +
                                   std::to_wstring(size) + L" bytes written)",
                               static_cast<std::int32_t>(error), __FILE__, __LINE__);
        Platform::SetLastError(error);
        return false;
    }
    return true;
}

// A whole-tree removal takes read-only files too (extracted files may carry
// the attribute); a file that still cannot go gets its attribute back.
bool RemoveTreeFile(const std::wstring& path, const Platform::PathStatus& status)
{
    if (Platform::DeleteFile(path))
        return true;
    if (!status.ReadOnly || status.IsLink || Platform::GetLastError() != Platform::ErrorNumber::AccessDenied)
        return false;
    if (!Platform::SetFileAttributes(path, 0))
        return false;
    if (Platform::DeleteFile(path))
        return true;
    const std::uint32_t error = Platform::GetLastError();
    Platform::SetFileAttributes(path, Platform::AttributeReadOnly);
    Platform::SetLastError(error);
    return false;
}

bool RemoveTree(const std::wstring& path)
{
    Platform::PathStatus status;
    if (!Platform::GetPathStatus(path, &status, false))
        return false;
    if (status.Kind == Platform::PathKind::Missing)
        return true;
    if (status.Kind != Platform::PathKind::Folder || status.IsLink)
        return RemoveTreeFile(path, status); // links go themselves, never what they point to
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(path, &entries))
        return false;
    bool ok = true;
    for (const auto& entry : entries)
        ok = RemoveTree(JoinPath(path, entry.Name)) && ok;
    return ok && Platform::RemoveFolder(path);
}

void CollectFolders(const std::wstring& folder, std::vector<std::wstring>& into)
{
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(folder, &entries))
    {
        if (Platform::GetLastError() == Platform::ErrorNumber::AccessDenied)
            return; // folders we may not enter are skipped
        ThrowFileSystemError("recursive_directory_iterator::recursive_directory_iterator", folder);
    }
    for (const auto& entry : entries)
    {
        if (entry.Kind != Platform::PathKind::Folder || entry.IsLink)
            continue;
        const std::wstring path = JoinPath(folder, entry.Name);
        into.push_back(path);
        CollectFolders(path, into);
    }
}
} // namespace

bool IsTemporaryOf(const std::wstring& entry, const std::wstring& name)
{
    const std::wstring prefix = name + L".tmp";
    if (entry.size() != prefix.size() + TemporaryTagLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string alphabet = TemporaryAlphabet;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (entry[i] > 0x7F || alphabet.find(static_cast<char>(entry[i])) == std::string::npos)
            return false;
    return true;
}

bool IsUnownedTemporary(const std::wstring& path)
{
    Platform::Handle held = Platform::OpenFile(path, Platform::FileAccessWrite, Platform::FileShareNone,
                                               Platform::FileDisposition::OpenExisting);
    if (!held)
        return false; // in use, or not ours to touch
    Platform::CloseHandle(held);
    return true;
}

// ---- folders and files ----

bool CreateDirectories(const std::wstring& folder)
{
    const std::wstring target = WithoutTrailingSeparators(folder);
    if (DirectoryExists(target))
        return false;
    std::vector<std::wstring> missing;
    std::wstring current = target;
    for (;;)
    {
        Platform::PathStatus status;
        if (!Platform::GetPathStatus(current, &status))
            ThrowFileSystemError("create_directories", folder);
        if (status.Kind == Platform::PathKind::Folder)
            break;
        if (status.Kind != Platform::PathKind::Missing)
        {
            Platform::SetLastError(Platform::ErrorNumber::AlreadyExists);
            ThrowFileSystemError("create_directories", folder);
        }
        missing.push_back(current);
        const std::wstring parent = GetParentPath(current);
        if (parent.empty() || parent == current)
            break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        if (Platform::CreateFolder(*it))
            continue;
        if (Platform::GetLastError() == Platform::ErrorNumber::AlreadyExists && DirectoryExists(*it))
            continue; // made meanwhile by someone else
        ThrowFileSystemError("create_directories", folder);
    }
    return true;
}

bool CreateEmptyFile(const std::wstring& path)
{
    Platform::Handle file = Platform::OpenFile(path, Platform::FileAccessWrite,
                                               Platform::FileShareRead | Platform::FileShareWrite,
                                               Platform::FileDisposition::CreateAlways);
    if (!file)
        return false;
    Platform::CloseHandle(file);
    return true;
}

bool CopyFileTo(const std::wstring& source, const std::wstring& target, bool overwrite)
{
    // The source is checked first: a missing source must not cost the target.
    if (!FileExists(source))
        return false;
    try
    {
        // The bytes go to a temporary sibling first, so the target's name never holds
        // a partial copy: the old file stays until the copy is complete, and a missing
        // target appears only whole.
        const bool exists = FileExists(target);
        if (exists && !overwrite)
        {
            Platform::SetLastError(Platform::ErrorNumber::FileExists);
            return false;
        }
        RemoveStaleTemporaries(target);
        const std::wstring temporary = TemporarySibling(target);
        if (!Platform::CopyFile(source, temporary, true))
            return false;
        const bool placed = exists ? Platform::ReplaceFileWith(temporary, target)
                                   : Platform::MoveFileNoReplace(temporary, target);
        if (!placed)
        {
            const std::uint32_t error = Platform::GetLastError();
            Platform::DeleteFile(temporary);
            Platform::SetLastError(error);
        }
        return placed;
    }
    catch (const std::exception& error)
    {
        LogUnexpected(error, __FILE__, __LINE__);
    }
    return false;
}

bool RenameFile(const std::wstring& from, const std::wstring& to)
{
    try
    {
        if (!FileExists(from) || FileExists(to))
            return false;
        return Platform::MoveFileNoReplace(from, to);
    }
    catch (...)
    {
        return false;
    }
}

bool RemoveFile(const std::wstring& path)
{
    try
    {
        if (!FileExists(path))
            return false;
        return Platform::DeleteFile(path);
    }
    catch (const std::exception& error)
    {
        LogUnexpected(error, __FILE__, __LINE__);
        return false;
    }
}

bool RemoveFolder(const std::wstring& path, bool recursive)
{
    try
    {
        bool ok = true;
        if (recursive)
            ok = RemoveTree(path);
        else
        {
            Platform::PathStatus status;
            if (!Platform::GetPathStatus(path, &status, false))
                return false;
            if (status.Kind == Platform::PathKind::Folder && !status.IsLink)
                ok = Platform::RemoveFolder(path);
            else if (status.Kind != Platform::PathKind::Missing)
                ok = Platform::DeleteFile(path);
        }
        return ok && !DirectoryExists(path);
    }
    catch (...)
    {
        return false;
    }
}

void RemoveEmptyFolders(const std::wstring& folder)
{
    if (!DirectoryExists(folder))
        return;
    std::vector<std::wstring> folders;
    CollectFolders(folder, folders);
    bool removedAny = true;
    while (!folders.empty() && removedAny)
    {
        removedAny = false;
        for (auto it = folders.begin(); it != folders.end();)
        {
            if (RemoveFolder(*it, false))
            {
                it = folders.erase(it);
                removedAny = true;
            }
            else
                ++it;
        }
    }
    RemoveFolder(folder, false);
}

void ClearReadOnlyAttribute(const std::wstring& path)
{
    const std::uint32_t attributes = Platform::GetFileAttributes(path);
    if (attributes == Platform::InvalidAttributes)
        return;
    Platform::SetFileAttributes(path, attributes & ~Platform::AttributeReadOnly);
}

// ---- folder links ----

namespace
{
// The first folder on the way to the file that is a link, below the drive's
// top-level folders (which an administrator may have moved elsewhere); empty
// when there is none. The program's own folders lie deeper, and a link planted
// in one of them would carry a write elsewhere.
std::wstring FolderLinkOnTheWay(const std::wstring& path)
{
    const std::size_t rootEnd = path.find_first_of(L"\\/");
    if (rootEnd == std::wstring::npos)
        return {};
    std::size_t cut = path.find_first_of(L"\\/", rootEnd + 1); // the end of the top-level folder
    while (cut != std::wstring::npos && (cut = path.find_first_of(L"\\/", cut + 1)) != std::wstring::npos)
    {
        const std::wstring folder = path.substr(0, cut);
        Platform::PathStatus status;
        if (!Platform::GetPathStatus(folder, &status, false) || status.Kind == Platform::PathKind::Missing)
            break;
        if (status.IsLink)
            return folder;
    }
    return {};
}
} // namespace

// ---- whole-file writes ----

bool WriteFileBytes(const std::wstring& path, const std::uint8_t* bytes, std::size_t count)
{
    if (!bytes || count == 0)
        return true;
    const std::wstring link = FolderLinkOnTheWay(path);
    if (!link.empty())
    {
        ErrorLog::ErrorNoCodeW(L"Unable to write file " + path + L": the folder " + link + L" is a link",
                               static_cast<std::int32_t>(Platform::ErrorNumber::AccessDenied), __FILE__, __LINE__);
        Platform::SetLastError(Platform::ErrorNumber::AccessDenied);
        return false;
    }
    const std::wstring parent = GetParentPath(path);
    if (!parent.empty() && !DirectoryExists(parent))
        CreateDirectories(parent);
    return WriteWhole(path, bytes, count);
}

bool WriteTextFile(const std::wstring& path, const std::string& text)
{
    if (text.empty())
        return true;
    return WriteWhole(path, text.data(), text.size());
}

bool WriteTextFileFlushed(const std::wstring& path, const std::string& text)
{
    return WriteWhole(path, text.data(), text.size(), true);
}

Platform::Handle OpenFileReadWrite(const std::wstring& path)
{
    Platform::Handle file =
        Platform::OpenFile(path, Platform::FileAccessRead | Platform::FileAccessWrite, Platform::FileShareNone,
                           Platform::FileDisposition::OpenExisting);
    if (!file)
    {
        const std::uint32_t error = Platform::GetLastError();
        ErrorLog::ErrorNoCodeW(GetSystemErrorText(error) + L" - File: " + path, static_cast<std::int32_t>(error),
                               __FILE__, __LINE__);
        return nullptr;
    }
    return file;
}

std::vector<std::uint8_t> ReadAllFromHandle(Platform::Handle file)
{
    std::vector<std::uint8_t> bytes;
    if (!file || file == Platform::InvalidHandleValue())
        return bytes;
    std::int64_t size = 0;
    // From the first byte: after a rewrite the handle sits at the end of the file.
    if (!Platform::GetFileSize(file, &size) || !Platform::SetFilePointer(file, 0, Platform::SeekOrigin::Begin))
        return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (!Platform::ReadFile(file, bytes.data(), bytes.size(), &got) || got != bytes.size())
        bytes.clear();
    return bytes;
}

bool ReplaceFileContents(Platform::Handle file, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return false;
    if (!Platform::SetFilePointer(file, 0, Platform::SeekOrigin::Begin) || !Platform::SetEndOfFile(file))
        return false;
    std::size_t written = 0;
    return Platform::WriteFile(file, bytes.data(), bytes.size(), &written) && written == bytes.size();
}
