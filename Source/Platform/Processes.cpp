// Child processes and the process list over Linux facilities: start, wait and
// exit code, the running processes and their programs, Windows command lines.
//
// Sections: child state | helpers | children | the process list | command lines
#include "Platform/Processes.h"

#include "Platform/LastError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// Handed to both spawn calls in StartProcess, so a child inherits our environment.
extern char** environ;

namespace Platform
{
// ---- child state ----

struct ChildProcessState
{
    pid_t pid = 0;
    // -1 when no descriptor could be opened; Wait then sleeps in short steps instead of polling
    // it.
    int pidfd = -1;
    // Set once waitpid has collected the exit. The kernel may then reuse the number, so pid must
    // not be waited on again; Poll and the destructor both test this first.
    bool ended = false;
    int status = 0;

    ~ChildProcessState()
    {
        if (!ended)
        {
            // Nobody waits for it any more: collect its exit off-thread, never blocking the owner.
            pid_t orphan = pid;
            // Starting a thread can throw, and an exception leaving a destructor would end the
            // program.
            try
            {
                // The pid is captured by value because this object is gone before the detached
                // thread finishes.
                std::thread([orphan] {
                    int ignored = 0;
                    while (::waitpid(orphan, &ignored, 0) < 0 && errno == EINTR)
                    {
                    }
                }).detach();
            }
            catch (...)
            {
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }

    // Collects the exit when it has happened; true once the child has ended.
    bool Poll(bool block)
    {
        if (ended)
            return true;
        int st = 0;
        pid_t got;
        do
            got = ::waitpid(pid, &st, block ? 0 : WNOHANG);
        while (got < 0 && errno == EINTR);
        // Both 0 (still running) and -1 (error) leave ended false. A blocking call can therefore
        // return false too, which Wait reports as WaitFailed.
        if (got == pid)
        {
            ended = true;
            status = st;
        }
        return ended;
    }
};

namespace
{
// ---- helpers ----

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Monotonic time, so setting the system clock neither shortens nor stretches a wait.
std::int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads until end of file instead of asking for the size, which /proc reports as 0. False means
// the file could not be opened; a later read error just ends the text early.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    text.clear();
    for (;;)
    {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// The state letter of /proc/<pid>/stat: after the ")" that ends the (free-form) command name.
char ProcessState(std::uint32_t processId)
{
    std::string stat;
    if (!ReadSmallFile("/proc/" + std::to_string(processId) + "/stat", stat))
        return 0;
    // The name may itself contain ")", so the last one counts: in "42 (a) b) S 1" it is at index 8
    // and the state letter S at 10.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    return stat[close + 2];
}
} // namespace

std::uint32_t ChildProcess::Id() const { return State ? static_cast<std::uint32_t>(State->pid) : 0; }

// ---- children ----

std::uint32_t ChildProcess::Wait(std::uint32_t timeoutMs) const
{
    if (!State)
        return WaitFailed;
    // Checked before any waiting, so a time-out of 0 is a plain query and an exit already
    // collected is reported at once.
    if (State->Poll(false))
        return WaitObject0;
    if (timeoutMs == Infinite)
        return State->Poll(true) ? WaitObject0 : WaitFailed;
    // Fixed once, so rounds cut short by a signal do not extend the total wait.
    const std::int64_t deadline = NowMs() + timeoutMs;
    for (;;)
    {
        std::int64_t left = deadline - NowMs();
        if (left < 0)
            left = 0;
        if (State->pidfd >= 0)
        {
            pollfd p{State->pidfd, POLLIN, 0};
            // A pidfd becomes readable when its process ends. poll takes an int, so one round is
            // capped at 1 << 30 ms (about 12 days); longer time-outs go round the loop again.
            int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
            if (ready < 0 && errno != EINTR)
                return WaitFailed;
        }
        else
        {
            // Naps of 10 ms, or just the rest when less is left: 4 ms becomes 4,000,000 ns.
            timespec nap{0, 10 * 1000 * 1000};
            if (left < 10)
                nap.tv_nsec = left * 1000 * 1000;
            ::nanosleep(&nap, nullptr);
        }
        // Tested before the deadline, so a child that ends in the last round counts as ended, not
        // timed out.
        if (State->Poll(false))
            return WaitObject0;
        if (NowMs() >= deadline)
            return WaitTimeout;
    }
}

bool ChildProcess::ExitCode(std::uint32_t& code) const
{
    if (!State)
        return false;
    // Collects the exit itself, so callers need not call Wait first. Exit statuses stop at 255 and
    // signals add their number to 128 (SIGKILL, 9, gives 137), so no ended child is mistaken for
    // StillActive, 259.
    if (!State->Poll(false))
    {
        code = StillActive;
        return true;
    }
    if (WIFEXITED(State->status))
        code = static_cast<std::uint32_t>(WEXITSTATUS(State->status));
    else if (WIFSIGNALED(State->status))
        code = 128u + static_cast<std::uint32_t>(WTERMSIG(State->status));
    else
        code = 1;
    return true;
}

std::uint32_t StartProcess(const std::vector<std::string>& argv, const StartOptions& options, ChildProcess& child)
{
    // Emptied first, so every failure below leaves the caller without a valid handle.
    child = ChildProcess();
    if (argv.empty() || argv[0].empty())
    {
        SetLastError(ErrorNumber::InvalidParameter);
        return 87;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the spawn call; the cast only satisfies
    // its signature. The list must end with a null pointer.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // File actions run in the child in the order added, before the program is loaded. A relative
    // argv[0] containing "/" is therefore looked up from WorkingFolder, not from our folder.
    if (options.Hidden)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.WorkingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());
    // Inherit nothing but the three standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and an empty mask, whatever ours are.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Signals we ignore would stay ignored across exec, and so would our blocked mask. Both
    // attributes take effect only through the flags set below.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const bool search = argv[0].find('/') == std::string::npos;
    // The spawn calls return the error number instead of setting errno, so the clean-up in between
    // cannot overwrite it.
    int error = search ? ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ)
                       : ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return SetLastErrorFromErrno(error);

    auto state = std::make_shared<ChildProcessState>();
    state->pid = pid;
    state->pidfd = OpenPidFd(pid);
    child = ChildProcess(std::move(state));
    SetLastError(ErrorNumber::Success);
    return 0;
}

// ---- the process list ----

bool ListProcesses(std::vector<ProcessEntry>& processes)
{
    processes.clear();
    DIR* proc = ::opendir("/proc");
    if (!proc)
    {
        SetLastErrorFromErrno(errno);
        return false;
    }
    while (dirent* entry = ::readdir(proc))
    {
        char* end = nullptr;
        unsigned long id = std::strtoul(entry->d_name, &end, 10);
        // strtoul also accepts leading blanks and signs, hence the test of the first character.
        // Names such as "self" or "12ab" fail the digit or end test.
        if (!end || *end != '\0' || id == 0 || entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string exe = ProcessExecutable(static_cast<std::uint32_t>(id));
        if (exe.empty())
            continue; // ended meanwhile, a zombie, a kernel thread or another user's
        // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
        auto slash = exe.rfind('/');
        processes.push_back({static_cast<std::uint32_t>(id), exe.substr(slash + 1)});
    }
    ::closedir(proc);
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Id < b.Id; });
    return true;
}

std::string ProcessExecutable(std::uint32_t processId)
{
    if (processId == 0)
        return {};
    std::string link = "/proc/" + std::to_string(processId) + "/exe";
    char buffer[4096];
    ssize_t got = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // incomplete and is refused.
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(got));
    // A running program whose file was replaced or deleted keeps its name.
    static const std::string Deleted = " (deleted)";
    // "/usr/bin/foo (deleted)" becomes "/usr/bin/foo". The size test comes first because the
    // subtraction would wrap on a shorter path.
    if (path.size() > Deleted.size() && path.compare(path.size() - Deleted.size(), Deleted.size(), Deleted) == 0)
        path.resize(path.size() - Deleted.size());
    return path;
}

bool IsProcessAlive(std::uint32_t processId)
{
    // kill gives 0 and negative numbers a process-group meaning, and larger ids would turn
    // negative in the cast.
    if (processId == 0 || processId > 0x7FFFFFFF)
        return false;
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone
    // else.
    if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM)
        return false;
    // kill also succeeds for a zombie, so the state letter decides; it is 0 when the process
    // vanished in between.
    char state = ProcessState(processId);
    return state != 0 && state != 'Z' && state != 'X';
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

// ---- command lines ----

std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they need doubling. An
    // empty argument comes out as "" so that it is not lost.
    std::size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two for itself, one to escape the quote.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments)
{
    std::wstring out;
    for (const auto& a : arguments)
    {
        if (!out.empty())
            out += L' ';
        out += QuoteArgument(a);
    }
    return out;
}

// Reverses JoinCommandLine. The first argument gets no special treatment: the same backslash and
// quote rules apply to it.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> out;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    for (;;)
    {
        while (i < n && (commandLine[i] == L' ' || commandLine[i] == L'\t'))
            ++i;
        if (i >= n)
            break;
        std::wstring arg;
        bool quoted = false;
        while (i < n)
        {
            wchar_t c = commandLine[i];
            if (!quoted && (c == L' ' || c == L'\t'))
                break;
            if (c == L'\\')
            {
                std::size_t count = 0;
                while (i < n && commandLine[i] == L'\\')
                {
                    ++count;
                    ++i;
                }
                if (i < n && commandLine[i] == L'"')
                {
                    // Each pair before a quote yields one backslash. An odd one left over makes
                    // the quote literal and consumes it; after an even count the quote stays for
                    // the next round, where it opens or closes quoting.
                    arg.append(count / 2, L'\\');
                    if (count % 2)
                    {
                        arg += L'"';
                        ++i;
                    }
                }
                else
                    arg.append(count, L'\\');
                continue;
            }
            if (c == L'"')
            {
                if (quoted && i + 1 < n && commandLine[i + 1] == L'"')
                {
                    arg += L'"'; // "" inside quotes is a literal quote
                    i += 2;
                    continue;
                }
                // Quoting can switch in mid-argument: a" "b gives one argument, a b. A quote left
                // open runs to the end of the text.
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Reached for "" as well, which gives an empty argument.
        out.push_back(std::move(arg));
    }
    return out;
}
} // namespace Platform
