/*
 * Lists folders and reads files through the Platform layer, for callers that want names, contents
 * or a checksum. The listings share one folder reader that throws when a folder cannot be listed;
 * the recursive ones go through a common walk that hands each entry to a callback. The readers do
 * not throw for a file that cannot be opened or read: they return empty content, or log the error,
 * and the checksum also returns false. Each function opens and closes its own handle, and nothing
 * is kept between calls.
 */
#include "DownloadSystem/FileSystem.h"
#include "DownloadSystem/ReusedBlock.h"

#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "System/AnsiText.h"
#include "System/Crc32.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileSystemError.h"
#include "System/Hvr_Buffer.h"
#include "System/PathTools.h"

#include <functional>

namespace
{
std::vector<Platform::FolderEntry> Entries(const std::wstring& folder)
{
    // The whole listing is taken before any entry is visited, so no folder is held open while the
    // walk goes deeper.
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(folder, &entries))
        ThrowFileSystemError("directory_iterator::directory_iterator", folder);
    return entries;
}

// Depth first: a sub-folder's contents right after the sub-folder's own entry;
// links to folders are reported but not entered.
void Walk(const std::wstring& folder, bool recursive,
          const std::function<void(const std::wstring&, const Platform::FolderEntry&)>& visit)
{
    for (const auto& entry : Entries(folder))
    {
        const std::wstring path = JoinPath(folder, entry.Name);
        visit(path, entry);
        // A link pointing back to a parent folder would otherwise make the recursion endless.
        if (recursive && entry.Kind == Platform::PathKind::Folder && !entry.IsLink)
            Walk(path, true, visit);
    }
}

// A missing file, one that cannot be opened, a read error and an empty file all give the same
// empty result, and none is logged here.
template <typename Bytes> Bytes ReadAll(const std::wstring& path)
{
    Bytes content;
    if (!FileExists(path))
        return content;
    // Sharing for writing lets this read a file that another handle still has open for writing,
    // such as a growing log.
    Platform::Handle file =
        Platform::OpenFile(path, Platform::FileAccessRead, Platform::FileShareRead | Platform::FileShareWrite,
                           Platform::FileDisposition::OpenExisting);
    if (!file)
        return content;
    char chunk[65536];
    for (;;)
    {
        std::size_t got = 0;
        if (!Platform::ReadFile(file, chunk, sizeof chunk, &got))
        {
            content.clear(); // a read error gives no partial content
            break;
        }
        // Reading until a read returns nothing avoids asking for the size first, so a file that
        // grows meanwhile is still read to its end.
        if (got == 0)
            break;
        content.insert(content.end(), chunk, chunk + got);
    }
    Platform::CloseHandle(file);
    return content;
}
} // namespace

std::vector<std::wstring> ListFilesRecursive(const std::wstring& folder, const std::vector<std::string>& extensions)
{
    std::vector<std::wstring> files;
    if (!DirectoryExists(folder))
        return files;
    // Converted once before the walk rather than for each file.
    std::vector<std::wstring> wanted;
    for (const auto& extension : extensions)
        wanted.push_back(AnsiToWide(extension));
    Walk(folder, true, [&](const std::wstring& path, const Platform::FolderEntry& entry) {
        if (entry.Kind != Platform::PathKind::RegularFile)
            return;
        if (wanted.empty())
        {
            files.push_back(path);
            return;
        }
        // The comparison is exact, including case, so the wanted extensions must be written in the
        // form GetFileExtension returns.
        const std::wstring extension = GetFileExtension(entry.Name);
        for (const auto& w : wanted)
            if (extension == w)
            {
                // Returning at the first match keeps a file from being listed twice when an
                // extension is given twice.
                files.push_back(path);
                return;
            }
    });
    return files;
}

std::vector<std::wstring> ListFileNames(const std::wstring& folder, bool withExtension)
{
    std::vector<std::wstring> names;
    if (!DirectoryExists(folder))
        return names;
    for (const auto& entry : Entries(folder))
    {
        // Only folders are left out, while ListFilesRecursive takes nothing but regular files.
        if (entry.Kind == Platform::PathKind::Folder)
            continue;
        names.push_back(withExtension ? entry.Name : GetFileStem(entry.Name));
    }
    return names;
}

std::vector<std::wstring> ListFolders(const std::wstring& folder, bool recursive)
{
    std::vector<std::wstring> folders;
    // There is no existence check as in the two listings above, so a missing folder throws here
    // instead of giving an empty list.
    Walk(folder, recursive, [&](const std::wstring& path, const Platform::FolderEntry& entry) {
        if (entry.Kind == Platform::PathKind::Folder)
            folders.push_back(NormalizePath(path, PathChange::ForwardSlashes));
    });
    return folders;
}

bool ComputeFileCrc32(const std::wstring& path, std::uint32_t& crc, std::uint64_t& bytesRead)
{
    // Both results are set before the open, so they hold 0 if it fails. An empty file gives 0 too,
    // but returns true.
    crc = 0;
    bytesRead = 0;
    Platform::Handle file = Platform::OpenFile(path, Platform::FileAccessRead, Platform::FileShareRead,
                                               Platform::FileDisposition::OpenExisting);
    if (!file)
    {
        ErrorLog::ErrorNoCode("Couldn't read file " + WideToAnsi(path),
                              Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    ReusedBlock block;
    bool ok = true;
    for (;;)
    {
        std::size_t got = 0;
        if (!Platform::ReadFile(file, block.Data(), ReusedBlock::Size, &got))
        {
            ErrorLog::ErrorNoCode("Unable to read from file" + WideToAnsi(path),
                                  Platform::LastErrorNumber(), __FILE__, __LINE__);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The checksum so far is passed back in, so the blocks together give the same value as one
        // pass over the whole file.
        crc = ComputeCrc32(block.Data(), got, crc);
        bytesRead += got;
    }
    Platform::CloseHandle(file);
    // After a read error crc and bytesRead describe only the blocks before it, so they count only
    // when this is true.
    return ok;
}

void ReadWholeFile(const std::wstring& path, Hvr_Buffer& buffer)
{
    // Emptied before the open, so a file that cannot be opened does not leave the previous
    // contents behind.
    buffer.Free();
    Platform::Handle file = Platform::OpenFile(path, Platform::FileAccessRead, Platform::FileShareRead,
                                               Platform::FileDisposition::OpenExisting);
    if (!file)
    {
        ErrorLog::ErrorNoCode("Couldn't read file " + WideToAnsi(path),
                              Platform::LastErrorNumber(), __FILE__, __LINE__);
        return;
    }
    std::int64_t size = 0;
    Platform::GetFileSize(file, &size);
    const auto size32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) & 0xFFFFFFFFu);
    // An empty file needs no allocation, and the buffer stays empty.
    if (size32 == 0)
    {
        Platform::CloseHandle(file);
        return;
    }
    buffer.Allocate(size32);
    buffer.Zero();
    std::size_t got = 0;
    if (!Platform::ReadFile(file, buffer.GetData(), size32, &got))
    {
        ErrorLog::ErrorNoCode("Unable to read from file" + WideToAnsi(path),
                              Platform::LastErrorNumber(), __FILE__, __LINE__);
    }
    else if (got < size32)
    {
        // The file shrank after it was sized: keep what it holds now, not stale bytes.
        Hvr_Buffer current;
        // If 1000 bytes were sized but only 600 arrived, the buffer is replaced by one of exactly
        // 600.
        current.AppendBytes(buffer.GetData(), got);
        // The name is set aside and put back because the whole buffer object is replaced.
        const std::wstring name = buffer.GetName();
        buffer = std::move(current);
        buffer.SetName(name);
    }
    Platform::CloseHandle(file);
}

std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path) { return ReadAll<std::vector<std::uint8_t>>(path); }

// The bytes are returned as they are in the file, with no conversion of encoding or line ends.
std::string ReadFileText(const std::wstring& path) { return ReadAll<std::string>(path); }
