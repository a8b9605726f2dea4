#include "System/FilePickers.h"

#include "Platform/FilePicker.h"
#include "System/TextConversions.h"

std::wstring ShowFileOpenDialog(const std::wstring& startFolder, bool pickFile)
{
    if (pickFile)
        return Platform::PickPath(Platform::PickKind::File, std::wstring(), std::wstring());
    return Platform::PickPath(Platform::PickKind::Folder, startFolder, std::wstring());
}

std::wstring ShowFolderBrowser(const std::string& startFolder)
{
    // UTF-8, not the ANSI code page: the callers hand over UTF-8 paths.
    return Platform::PickPath(Platform::PickKind::Folder, ToWide(startFolder), std::wstring());
}
