#pragma once
// The file-open dialog and the folder browser of the installer and the compare tool.

#include "Platform/FilePicker.h"

#include <cstdint>
#include <string>

// pickFile: an existing file (the start folder is not used); otherwise an
// existing folder, opened in the start folder when that is given and exists.
// The chosen path, or an empty text when the user cancels or anything fails.
std::wstring ShowFileOpenDialog(const std::wstring& startFolder, bool pickFile);

// The folder browser with an empty title and the start folder (UTF-8)
// preselected. The chosen folder, or an empty text.
std::wstring ShowFolderBrowser(const std::string& startFolder);

// The folder browser's callback: once the dialog has been set up it selects
// the start folder that `data` points to (a zero-terminated wide path, may be
// null). Returns 0 for every message.
int FolderBrowseCallback(Platform::FolderBrowserDialog* window, unsigned message, std::intptr_t parameter,
                         std::intptr_t data);
