/*
 * Answers questions about running processes through the platform layer. The two name queries share
 * one scan of the process list and so agree on what matches, while the id queries go straight to
 * the platform. Nothing is cached, so an answer is a snapshot.
 */
#include "System/ProcessQueries.h"

#include "Platform/PathTranslation.h"
#include "Platform/Processes.h"
#include "System/TextConversions.h"

#include <vector>

namespace
{
// Paths compare as the file system does here: exactly, with "\" and "/" the same separator.
std::string AsPath(const std::wstring& name)
{
    std::string path = ToNarrow(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// MAX_PATH, counted in UTF-16 units as the system counts them.
bool FitsMaxPath(const std::wstring& path)
{
    std::size_t units = 0;
    for (wchar_t c : path)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    // The terminating zero takes one of the 260 units, so 259 pass and 260 do not.
    return units < 260;
}

std::int64_t FindFirst(const std::wstring& name)
{
    std::vector<Platform::ProcessEntry> processes;
    if (!Platform::ListProcesses(processes))
        return -1;
    const std::string wanted = AsPath(name);
    // The first match wins, so the lowest id is found only because the list arrives in ascending
    // order.
    for (const auto& process : processes)
        if (process.ExeName == wanted)
            return process.Id;
    return 0;
}
} // namespace

std::int64_t FindProcessId(const std::wstring& name) { return FindFirst(name); }

// Both 0 (no match) and -1 (unreadable list) come out as false.
bool IsProcessRunning(const std::wstring& name) { return FindFirst(name) > 0; }

std::wstring GetProcessPath(std::uint32_t processId)
{
    const std::string host = Platform::ProcessExecutable(processId);
    if (host.empty())
        return {};
    std::wstring path = Platform::ToWindowsPath(host);
    return FitsMaxPath(path) ? path : std::wstring();
}

bool IsProcessAlive(std::uint32_t processId) { return Platform::IsProcessAlive(processId); }
