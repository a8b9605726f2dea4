/*
 * Carries out file steps and program starts in a separate process that can outlive the caller, by
 * running this same executable again with a marker argument. The public calls turn a request into
 * arguments, and a constructor recognises the marker before main runs. There the helper forks: the
 * first process exits at once, which ends the caller's wait, and the second runs the plan or
 * becomes the program. Both sides share the argument layout and descriptor 3, a pidfd of the
 * caller that lets a plan wait for the caller's end.
 */
#include "Platform/Internal/ShellHelper.h"

#include "Platform/LastError.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace Platform
{
namespace
{
constexpr const char* HelperMarker = "--orvane-platform-helper";
// LaunchHelper places the pidfd at this number and WaitForCallerEnd polls it, so both must agree.
constexpr int CallerDescriptor = 3;

int OpenOwnProcessDescriptor()
{
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (fd >= 0 && fd != CallerDescriptor)
        return fd;
    if (fd == CallerDescriptor)
    {
        // dup2 onto itself would keep close-on-exec set: move it first.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
        return moved;
    }
#endif
    return -1;
}

// Starts this executable as the helper and waits for the first helper process,
// which only hands the work on and exits.
bool LaunchHelper(const std::vector<std::string>& arguments)
{
    // HelperEntry reads by position: argv[1] is the marker, argv[2] the mode, and the mode's own
    // arguments start at argv[3].
    std::vector<std::string> argvText{"orvane-helper", HelperMarker};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Opened before the spawn, so that getpid names the caller and not the helper.
    const int callerFd = OpenOwnProcessDescriptor();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Without a process descriptor the slot stays closed: an inherited descriptor
    // there would be waited on as if it were the caller.
    if (callerFd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, callerFd, CallerDescriptor);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, callerFd >= 0 ? CallerDescriptor + 1 : CallerDescriptor);
    // Blocked and ignored signals would otherwise pass through exec into the helper. The
    // attributes take effect only with the matching flags.
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&attributes, &allSignals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // /proc/self/exe reaches the running executable even if its file was renamed or replaced.
    const int status = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (callerFd >= 0)
        ::close(callerFd);
    if (status != 0)
    {
        SetLastErrorFromErrno(status);
        return false;
    }
    int exitStatus = 0;
    pid_t got;
    do
        got = ::waitpid(pid, &exitStatus, 0);
    while (got < 0 && errno == EINTR);
    // A non-zero exit or a death by signal means the work was not handed on. If waitpid itself
    // fails, for instance because SIGCHLD is ignored and no status is kept, the launch counts as
    // successful.
    if (got == pid && !(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0))
    {
        SetLastError(ErrorNumber::NoAssociation); // no program could be started for the request
        return false;
    }
    return true;
}

// ---- Inside the helper: one thread, nothing of the program initialised. ----

void SleepSeconds(double seconds)
{
    if (seconds <= 0)
        return;
    // 2.25 seconds becomes 2 s and 250000000 ns. nanosleep writes the remaining time back, so an
    // interrupted sleep goes on with the rest.
    timespec wait{static_cast<time_t>(seconds),
                  static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR)
    {
    }
}

void WaitForCallerEnd()
{
    pollfd caller{CallerDescriptor, POLLIN, 0};
    while (true)
    {
        // A pidfd becomes readable when its process ends. If the slot is closed, poll returns at
        // once with POLLNVAL.
        const int n = ::poll(&caller, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return; // ended, or no usable descriptor: nothing more to wait for
    }
}

// Copies into a new file beside the target and renames it over the target, so
// a running copy of the old build keeps its own file and the new one is whole.
void CopyReplacing(const std::string& source, std::string target)
{
    struct stat targetState{};
    // With an existing folder as target the file keeps its name: /a/app copied to /opt becomes
    // /opt/app.
    if (::stat(target.c_str(), &targetState) == 0 && S_ISDIR(targetState.st_mode))
    {
        const std::size_t slash = source.rfind('/');
        target += "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    // Kept in the target's own folder because rename cannot cross file systems.
    std::string temporary = target + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
    {
        ::close(in);
        return;
    }
    bool ok = true;
    char buffer[65536];
    while (ok)
    {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Only a clean end of file keeps ok true, so a partly read source is never renamed
            // into place.
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;)
        {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    // mkostemp creates the file with mode 0600, hence the fchmod. The fsync comes before the
    // rename so the target name does not end up on data not yet written to disk.
    ok = ok && ::fchmod(out, 0755) == 0 && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void StartProgram(const std::vector<std::string>& argvText)
{
    std::vector<char*> argv;
    // The list must not be empty: its first entry is the path to start, used without a PATH
    // search. The result is not looked at.
    std::vector<std::string> copy = argvText;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ::posix_spawn(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), environ);
}

void RunPlan(const CommandPlan& plan)
{
    SleepSeconds(plan.DelaySeconds);
    // Steps run strictly in order, and a failed one does not stop those after it.
    for (const CommandStep& step : plan.Steps)
    {
        switch (step.Kind)
        {
        case CommandStepKind::Pause:
            SleepSeconds(step.Seconds);
            // Steps after a pause run once the caller has ended, if its pidfd was available.
            WaitForCallerEnd();
            break;
        case CommandStepKind::Copy:
            CopyReplacing(step.Operands[0], step.Operands[1]);
            break;
        case CommandStepKind::Delete:
            ::unlink(step.Operands[0].c_str());
            break;
        // rmdir takes only an empty folder, so the plan must delete its files first.
        case CommandStepKind::RemoveFolder:
            ::rmdir(step.Operands[0].c_str());
            break;
        case CommandStepKind::Start:
            StartProgram(step.Operands);
            break;
        }
    }
}

bool ReadId(const std::string& text, unsigned long& value)
{
    // The whole text must be a number: "12x" stops at the x and is refused, as are "" and "-1".
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// "spawn" switch uid gid program args...: becomes the program, as that user when asked.
void BecomeProgram(const std::vector<std::string>& args)
{
    unsigned long uid = 0, gid = 0;
    if (args.size() < 4 || !ReadId(args[1], uid) || !ReadId(args[2], gid))
        return;
    if (args[0] == "1")
    {
        const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
        if (user)
        {
            ::setenv("HOME", user->pw_dir, 1);
            ::setenv("USER", user->pw_name, 1);
            ::setenv("LOGNAME", user->pw_name, 1);
        }
        // Groups and group id are set before the user id, because the right to change them is lost
        // with it. A user without a passwd entry gets no supplementary groups instead of
        // inheriting the caller's.
        const bool groups = user ? ::initgroups(user->pw_name, static_cast<gid_t>(gid)) == 0
                                 : ::setgroups(0, nullptr) == 0;
        if (!groups || ::setresgid(static_cast<gid_t>(gid), static_cast<gid_t>(gid), static_cast<gid_t>(gid)) != 0 ||
            ::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) != 0 ||
            ::geteuid() != static_cast<uid_t>(uid))
            return; // never run it with more rights than asked for
        // Entered after the switch, so access is checked as the new user; on failure the program
        // starts in the inherited folder.
        if (user && ::chdir(user->pw_dir) != 0)
        {
        }
    }
    ::close(CallerDescriptor);
    // From "1", "1000", "100", "/bin/ls", "-l" the program gets "/bin/ls" and "-l". execvp returns
    // only on failure, and HelperEntry then exits.
    std::vector<std::string> programArgs(args.begin() + 3, args.end());
    std::vector<char*> argv;
    for (std::string& a : programArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
}

// Runs before main: glibc hands constructors the process's arguments.
__attribute__((constructor)) void HelperEntry(int argc, char** argv, char**)
{
    if (argc < 3 || !argv || std::strcmp(argv[1], HelperMarker) != 0)
        return;
    // Exit code 0 tells LaunchHelper that the second process exists, 1 that the fork failed. _exit
    // skips the program's exit handlers.
    const pid_t second = ::fork();
    if (second != 0)
        ::_exit(second > 0 ? 0 : 1);
    ::fcntl(CallerDescriptor, F_SETFD, FD_CLOEXEC);
    const std::string mode = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    if (mode == "plan")
    {
        CommandPlan plan;
        if (DecodePlan(args, plan))
            RunPlan(plan);
    }
    else if (mode == "spawn")
        BecomeProgram(args);
    ::_exit(0);
}
} // namespace

// True means the plan was handed to the helper, not that its steps succeeded.
bool RunPlanDetached(const CommandPlan& plan)
{
    std::vector<std::string> arguments{"plan"};
    const std::vector<std::string> encoded = EncodePlan(plan);
    arguments.insert(arguments.end(), encoded.begin(), encoded.end());
    return LaunchHelper(arguments);
}

bool StartDetached(const std::vector<std::string>& argv, const DetachedUser& user)
{
    if (argv.empty())
    {
        SetLastError(ErrorNumber::InvalidParameter);
        return false;
    }
    // BecomeProgram reads this order after the mode: switch, user id, group id, program and its
    // arguments.
    std::vector<std::string> arguments{"spawn", user.Switch ? "1" : "0", std::to_string(user.UserId),
                                       std::to_string(user.GroupId)};
    arguments.insert(arguments.end(), argv.begin(), argv.end());
    return LaunchHelper(arguments);
}
} // namespace Platform
