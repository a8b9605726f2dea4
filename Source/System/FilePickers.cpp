/*
 * Forwards to the platform's path picker and folder browser, converting the browser's UTF-8 start
 * folder and preselecting it through a callback.
 */
#include "System/FilePickers.h"

#include "Platform/FilePicker.h"
#include "System/TextConversions.h"

std::wstring ShowFileOpenDialog(const std::wstring& startFolder, bool pickFile)
{
    if (pickFile)
        return Platform::PickPath(Platform::PickKind::File, std::wstring(), std::wstring());
    return Platform::PickPath(Platform::PickKind::Folder, startFolder, std::wstring());
}

int FolderBrowseCallback(Platform::FolderBrowserDialog* window, unsigned message, std::intptr_t /*parameter*/,
                         std::intptr_t data)
{
    if (window && message == Platform::FolderBrowserInitialized && data)
        window->SelectFolder(reinterpret_cast<const wchar_t*>(data));
    return 0;
}

std::wstring ShowFolderBrowser(const std::string& startFolder)
{
    // UTF-8, not the ANSI code page: the callers hand over UTF-8 paths.
    const std::wstring start = ToWide(startFolder);
    // The callback receives this address as a bare integer, so start must stay a named local that
    // lives until the dialog returns.
    return Platform::BrowseForFolder(std::wstring(), FolderBrowseCallback,
                                     reinterpret_cast<std::intptr_t>(start.c_str()));
}
