#pragma once
// Processes: start a program with an argument array (never through a shell), wait for it with a
// time-out, read its exit code, and list the running processes by executable name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
inline constexpr std::uint32_t StillActive = 259;
inline constexpr std::uint32_t WaitObject0 = 0;
inline constexpr std::uint32_t WaitTimeout = 258;
inline constexpr std::uint32_t WaitFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t Infinite = 0xFFFFFFFF;

struct StartOptions
{
    // No window: the child reads nothing from our terminal (standard input is /dev/null).
    bool Hidden = false;
    // Host folder to start in; empty keeps ours.
    std::string WorkingFolder;
};

struct ChildProcessState;

// A started child. The last copy let go of a child that still runs leaves it running; its exit is
// collected in the background so that it never lingers as a zombie.
class ChildProcess
{
public:
    ChildProcess() = default;
    explicit ChildProcess(std::shared_ptr<ChildProcessState> state) : State(std::move(state)) {}

    bool Valid() const { return State != nullptr; }
    std::uint32_t Id() const;
    // WaitObject0 once it has ended, WaitTimeout when it still runs after timeoutMs (it goes on
    // running), WaitFailed for an empty handle.
    std::uint32_t Wait(std::uint32_t timeoutMs) const;
    // StillActive while it runs; otherwise its exit status (128 + signal number when killed).
    bool ExitCode(std::uint32_t& code) const;

private:
    std::shared_ptr<ChildProcessState> State;
};

// argv[0] is a host path, or a bare name searched in PATH. Status 0, else 2 (not found),
// 5 (not executable) or another Windows number; the last error is set as well.
std::uint32_t StartProcess(const std::vector<std::string>& argv, const StartOptions& options, ChildProcess& child);

struct ProcessEntry
{
    std::uint32_t Id = 0;
    std::string ExeName; // basename of the executable's path (not the 15-character comm)
};

// Every process whose executable can be read, in ascending id order. False when the process list
// itself cannot be read.
bool ListProcesses(std::vector<ProcessEntry>& processes);
// Host path of a process's executable; empty when it cannot be read (ended, zombie, not ours).
std::string ProcessExecutable(std::uint32_t processId);
// True while a process with this id exists and has not ended (a zombie has ended). Id 0 never is.
bool IsProcessAlive(std::uint32_t processId);
std::uint32_t CurrentProcessId();

// Windows command-line rules: an argument with blanks, tabs or quotes is quoted, with backslashes
// before quotes doubled, so SplitCommandLine gives back exactly the same arguments.
std::wstring QuoteArgument(const std::wstring& argument);
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
} // namespace Platform
