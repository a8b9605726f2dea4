/*
 * Collects the parts of a shell link in one fields object and writes it to a file. CreateShortcut
 * fills the object from C strings, leaving defaults where optional values are absent, and passes
 * ownership to SaveShellLink. That function reports a COM-style result, which CreateShortcut does
 * not pass on.
 */
#include "System/ShellLinks.h"

#include "Platform/LastError.h"

#include <string>

namespace
{
// The system refuses AppUserModel IDs longer than this.
constexpr std::size_t MaxAppUserModelIdLength = 128;

std::wstring TextOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Puts the low 16 bits of a Windows error into an HRESULT: error 5 becomes 0x80070005. Zero gets
// its own failure code, because a failed write may leave no error set.
std::int32_t ResultFromWindowsError(std::uint32_t error)
{
    if (error == 0)
        return static_cast<std::int32_t>(0x80004005u); // unspecified failure
    return static_cast<std::int32_t>(0x80070000u | (error & 0xFFFFu));
}

// The property store of the link: set the AppUserModel ID and commit it.
bool SetAppUserModelId(Platform::ShellLinkFields& link, const std::wstring& id)
{
    if (id.size() > MaxAppUserModelIdLength)
        return false;
    link.AppUserModelId = id;
    return true;
}
} // namespace

std::int32_t SaveShellLink(ShellLinkObject link, const wchar_t* linkPath)
{
    if (!link || !linkPath || !*linkPath)
        return static_cast<std::int32_t>(0x80070057u); // invalid argument
    Platform::ReadTargetFacts(*link);
    // The last error is fetched directly after the failed write, before another call can replace
    // it.
    if (!Platform::WriteShellLinkFile(*link, linkPath))
        return ResultFromWindowsError(Platform::GetLastError());
    return ComOk;
}

void CreateShortcut(const wchar_t* targetPath, const wchar_t* arguments, const wchar_t* linkPath,
                    const wchar_t* description, std::int32_t showCommand, const wchar_t* workingFolder,
                    const wchar_t* iconPath, std::int32_t iconIndex, const wchar_t* appUserModelId)
{
    ShellLinkObject link = std::make_unique<Platform::ShellLinkFields>();
    link->TargetPath = TextOf(targetPath);
    link->Arguments = TextOf(arguments);
    if (description && *description)
        link->Description = description;
    // Zero or a negative value keeps the default show command.
    if (showCommand > 0)
        link->ShowCommand = showCommand;
    if (workingFolder && *workingFolder)
        link->WorkingFolder = workingFolder;
    // Path and index are set together or not at all; a negative index drops the path too.
    if (iconPath && *iconPath && iconIndex >= 0)
    {
        link->IconPath = iconPath;
        link->IconIndex = iconIndex;
    }
    if (appUserModelId && *appUserModelId && !SetAppUserModelId(*link, appUserModelId))
        return; // a failed property step leaves no link
    SaveShellLink(std::move(link), linkPath);
}
