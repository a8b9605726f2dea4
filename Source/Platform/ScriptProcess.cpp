/*
 * Writes a shell script to a new file, starts /bin/sh on it and waits a limited time for it to
 * end. The writer returns an object that owns a read descriptor, and the runner hands that
 * descriptor to the shell instead of the path. A run builds the environment lines, spawns the
 * shell, then waits on a pidfd or, without one, by polling. A child that outlasts the wait is left
 * to a detached thread for reaping. Failures are reported through the last error, mostly converted
 * from errno.
 */
#include "Platform/ScriptProcess.h"
#include "Platform/Internal/HostModes.h"
#include "Platform/Internal/UniqueFd.h"

#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Platform
{
namespace
{
std::uint32_t WindowsErrorOf(int error)
{
    // Several errno values share one result: EROFS and EPERM both become AccessDenied, and an
    // unlisted one such as EIO becomes GenFailure.
    switch (error)
    {
    case ENOENT: return ErrorNumber::FileNotFound;
    case ENOTDIR: return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return ErrorNumber::AccessDenied;
    case ETXTBSY:
    case EBUSY: return ErrorNumber::SharingViolation;
    case ENOSPC: return ErrorNumber::DiskFull;
    case EEXIST: return ErrorNumber::AlreadyExists;
    default: return ErrorNumber::GenFailure;
    }
}

double TimeScale() { return PlatformConfig::TimeScale(); }
} // namespace

// Ownership moves with the number: the source drops to -1 so that its destructor does not close
// the descriptor a second time.
WrittenScript::WrittenScript(WrittenScript&& other) noexcept : Descriptor(other.Descriptor) { other.Descriptor = -1; }

WrittenScript& WrittenScript::operator=(WrittenScript&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other)
    {
        if (Descriptor >= 0)
            close(Descriptor);
        Descriptor = other.Descriptor;
        other.Descriptor = -1;
    }
    return *this;
}

WrittenScript::~WrittenScript()
{
    if (Descriptor >= 0)
        close(Descriptor);
}

WrittenScript WriteScriptFile(const std::string& hostPath, const std::string& bytes)
{
    WrittenScript script;
    struct stat existing{};
    // lstat sees a symbolic link itself, so the link is removed and not its target. A directory is
    // left in place, and O_EXCL below then fails with EEXIST, reported as AlreadyExists.
    if (lstat(hostPath.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode))
        unlink(hostPath.c_str());
    const int writer = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (writer < 0)
    {
        SetLastError(WindowsErrorOf(errno));
        return script;
    }
    SetCreatedFileMode(writer, 0755);
    std::size_t done = 0;
    // write may take less than asked: if 4096 of 10000 bytes go out, the next round starts at 4096
    // with 5904 left. Empty input leaves an empty file.
    while (done < bytes.size())
    {
        const ssize_t n = write(writer, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of 0 bytes sets no errno, so it is reported as a full disk. The error is
            // read before close and unlink can overwrite it.
            SetLastError(WindowsErrorOf(n < 0 ? errno : ENOSPC));
            close(writer);
            unlink(hostPath.c_str());
            return script;
        }
        done += static_cast<std::size_t>(n);
    }
    // Reopening through the descriptor reaches the inode just written, not the path.
    const std::string self = "/proc/self/fd/" + std::to_string(writer);
    const int reader = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    // Saved here because the close below may change errno.
    const int readError = errno;
    if (close(writer) != 0 || reader < 0)
    {
        SetLastError(WindowsErrorOf(reader < 0 ? readError : errno));
        if (reader >= 0)
            close(reader);
        return script;
    }
    // Keep it clear of the low numbers the child's descriptor 3 is made from.
    const int high = fcntl(reader, F_DUPFD_CLOEXEC, 10);
    close(reader);
    if (high < 0)
    {
        SetLastError(WindowsErrorOf(errno));
        return script;
    }
    return WrittenScript(high);
}

namespace
{
// "NAME=value" lines: PATH, then the caller's variables. False (invalid
// parameter) for a name or value the environment cannot carry.
bool EnvironmentLines(const std::vector<std::pair<std::string, std::string>>& environment,
                      std::vector<std::string>& lines)
{
    lines.emplace_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    for (const auto& [name, value] : environment)
    {
        // The explicit length 2 makes the search include the zero byte. A name "A=B" with value
        // "c" would arrive as variable A holding "B=c", so it is refused; an equals sign in the
        // value is fine.
        if (name.empty() || name.find_first_of("=\0", 0, 2) != std::string::npos ||
            value.find('\0') != std::string::npos)
        {
            SetLastError(ErrorNumber::InvalidParameter);
            return false;
        }
        lines.push_back(name + "=" + value);
    }
    return true;
}

// /bin/sh on the script as descriptor 3, in a session of its own, with the
// standard streams on /dev/null and no other descriptor. False with the last error set.
bool SpawnShell(int scriptDescriptor, std::vector<std::string>& environmentLines, pid_t& pid)
{
    // These pointers lead into the caller's strings, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> envp;
    for (auto& entry : environmentLines)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char shell[] = "/bin/sh";
    char scriptPath[] = "/dev/fd/3";
    char* argv[] = {shell, scriptPath, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in order. The script must reach descriptor 3 before
    // everything from 4 up is closed, since its original number is 10 or higher when it comes from
    // WriteScriptFile. The dup2 also clears close-on-exec, so 3 survives the exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, scriptDescriptor, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    const int spawned = posix_spawn(&pid, shell, &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
    {
        // posix_spawn returns the error number itself; errno is not the source.
        SetLastError(WindowsErrorOf(spawned));
        return false;
    }
    return true;
}

void ReapChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// True when the process behind the pidfd ended within the limit.
bool PidfdSignalsEnd(int pidfd, std::chrono::milliseconds limit)
{
    pollfd watch{pidfd, POLLIN, 0};
    // The deadline is fixed once, so signals do not extend the wait: with a limit of 1000 ms and
    // an interruption after 300, the next poll gets 700. The clamp to 0 matters because a negative
    // time-out makes poll wait forever.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int r = poll(&watch, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// True when the child ended (and was reaped) within the limit. Without pidfds
// the child is polled.
bool ChildEndedWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.Valid())
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    if (!PidfdSignalsEnd(pidfd.Get(), limit))
        return false;
    // The pidfd only reports the end; the child stays a zombie until waitpid collects it.
    ReapChild(pid);
    return true;
}
} // namespace

ScriptRunResult RunScriptAndWait(const WrittenScript& script,
                                 const std::vector<std::pair<std::string, std::string>>& environment,
                                 std::uint32_t timeoutMs)
{
    if (script.NativeDescriptor() < 0)
    {
        SetLastError(ErrorNumber::InvalidHandle);
        return ScriptRunResult::StartFailed;
    }
    std::vector<std::string> environmentLines;
    if (!EnvironmentLines(environment, environmentLines))
        return ScriptRunResult::StartFailed;
    pid_t pid = -1;
    if (!SpawnShell(script.NativeDescriptor(), environmentLines, pid))
        return ScriptRunResult::StartFailed;

    // A time-out of 5000 at a scale of 0.1 waits 500 ms; fractions of a millisecond are cut off.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(timeoutMs * TimeScale()));
    if (ChildEndedWithin(pid, limit))
        return ScriptRunResult::Ended;
    // Left running, as a script that outlives the wait is; reap it whenever it ends.
    std::thread([pid] { ReapChild(pid); }).detach();
    SetLastError(ErrorNumber::Timeout);
    return ScriptRunResult::TimedOut;
}
} // namespace Platform
