#pragma once
// Reading the file system: folder listings and whole files into memory.

#include <cstdint>
#include <string>
#include <vector>

class Hvr_Buffer;

// Full paths of the regular files below the folder, at every depth, whose
// extension (with its dot, compared exactly) is one of the list; every regular
// file for an empty list; nothing when the folder is not an existing folder.
std::vector<std::wstring> ListFilesRecursive(const std::wstring& folder, const std::vector<std::string>& extensions);
// Names of the entries directly in the folder that are not folders (stems without withExtension).
std::vector<std::wstring> ListFileNames(const std::wstring& folder, bool withExtension);
// Full paths of the sub-folders (at every depth with recursive), "\" turned into "/".
std::vector<std::wstring> ListFolders(const std::wstring& folder, bool recursive);

// CRC-32 of the file's bytes on disk, read in blocks through one reused buffer, so a
// part of any size costs one block of memory. bytesRead gets the bytes read; false
// (logged) when the file cannot be opened or a read fails.
bool ComputeFileCrc32(const std::wstring& path, std::uint32_t& crc, std::uint64_t& bytesRead);
// Empties the buffer, then reads the file whole into it; logs what fails.
void ReadWholeFile(const std::wstring& path, Hvr_Buffer& buffer);
// The whole content of an existing regular file; empty when it is missing or cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path);
std::string ReadFileText(const std::wstring& path);
