#pragma once
// File and folder pickers. A test answer from the platform configuration
// ([pickers] "folder" for every folder pick, "file" for every file pick; an
// empty value means cancelled) wins; otherwise, with a display (DISPLAY or
// WAYLAND_DISPLAY), zenity shows the dialog. Without either the pick is
// cancelled.

#include <cstdint>
#include <string>

namespace Platform
{
enum class PickKind
{
    File,   // an existing file
    Folder, // an existing folder
};

// The chosen path in its Windows form; empty when cancelled or when no dialog
// can be shown. The start folder (Windows form) is preselected when it exists;
// an empty title leaves the dialog's own.
std::wstring PickPath(PickKind kind, const std::wstring& startFolder, const std::wstring& title);

// The classic folder browser while it opens. Its callback hears when the
// dialog has been set up and may then select the folder it opens in.
struct FolderBrowserDialog
{
    void SelectFolder(const std::wstring& folder) { Selection = folder; }
    std::wstring Selection; // Windows form; empty: the dialog's own start
};
inline constexpr unsigned FolderBrowserInitialized = 1;
using FolderBrowserCallback = int (*)(FolderBrowserDialog* dialog, unsigned message, std::intptr_t parameter,
                                      std::intptr_t data);

// Tells the callback (when given) that the dialog is set up, with `data`, then
// lets the user pick a folder as PickPath does, starting at the selection.
std::wstring BrowseForFolder(const std::wstring& title, FolderBrowserCallback callback, std::intptr_t data);
} // namespace Platform
