#pragma once
// File and folder pickers. A test answer from the platform configuration
// ([pickers] "folder" for every folder pick, "file" for every file pick; an
// empty value means cancelled) wins; otherwise, with a display (DISPLAY or
// WAYLAND_DISPLAY), zenity shows the dialog. Without either the pick is
// cancelled.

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
} // namespace Platform
