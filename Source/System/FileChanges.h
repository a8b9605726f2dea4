#pragma once
// Changing files and folders, writing whole files, and the exclusive
// read-write handle with which the update installer holds and rewrites files.

#include "Platform/Handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// False when the folder already exists; creates it with its parents otherwise.
// Raises a file-system error ("create_directories") when that fails.
bool CreateDirectories(const std::wstring& folder);
// Creates the file or cuts it to length 0; true when it could be opened.
bool CreateEmptyFile(const std::wstring& path);
// Copies a regular file. With overwrite an existing target is replaced only
// once the copy is complete: a failed copy keeps the old target. True when the
// target holds the whole copy.
bool CopyFileTo(const std::wstring& source, const std::wstring& target, bool overwrite);
// Never replaces an existing regular file; may move across folders and volumes.
bool RenameFile(const std::wstring& from, const std::wstring& to);
bool RemoveFile(const std::wstring& path);
// True when afterwards the path is not an existing folder; false on any error.
// Recursive removal takes everything below, read-only files included; links
// go themselves, never what they point to.
bool RemoveFolder(const std::wstring& path, bool recursive);
// Removes the empty folders below the folder, then the folder itself when empty.
void RemoveEmptyFolders(const std::wstring& folder);
void ClearReadOnlyAttribute(const std::wstring& path);

// Writes the bytes as the whole file (creating its folder when missing). The
// file is replaced only when every byte was written: false, logged, and the old
// file kept when the write fails (a full disk). Nothing to write is success.
bool WriteFileBytes(const std::wstring& path, const std::uint8_t* bytes, std::size_t count);
// The same for a text; the folder must exist.
bool WriteTextFile(const std::wstring& path, const std::string& text);
// The same, flushed to the disk before it replaces the old file; an empty text
// makes an empty file.
bool WriteTextFileFlushed(const std::wstring& path, const std::string& text);

// Whole-file writes and copies put their bytes in a temporary beside the
// target, "<name>.tmp" and eight letters or digits, renamed over it at the end.
// True when entry is such a temporary of name (both file names only).
bool IsTemporaryOf(const std::wstring& entry, const std::wstring& name);
// True when no live writer holds the temporary: a writer holds it without
// sharing, so one that opens without sharing has no owner left.
bool IsUnownedTemporary(const std::wstring& path);

// Opened for reading and writing with no sharing; null (logged) on failure.
Platform::Handle OpenFileReadWrite(const std::wstring& path);
// The file's whole content, read from its first byte; empty unless exactly
// the file's size was read.
std::vector<std::uint8_t> ReadAllFromHandle(Platform::Handle file);
// Cuts the file at its start and writes the bytes; false for no bytes.
bool ReplaceFileContents(Platform::Handle file, const std::vector<std::uint8_t>& bytes);
