#pragma once
// Runs a peer or helper program for a benchmark, its output and errors dropped; measures
// a whole process (wall and CPU time, its own peak memory); and owns the benchmark's
// scratch folder and helper processes, so that they go when the benchmark ends, however
// it ends.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace BenchProcess
{
// The program's exit status, -1 when it could not run or did not exit. With
// peakKiB, that becomes the larger of itself and the program's peak resident
// memory in KiB (which includes this process's own: see Measured for a fair one).
// Starts argv with its output to /dev/null, in workingDir and with input as its
// standard input when given; searched on PATH with searchPath. 0 or an error number.
inline int SpawnQuiet(pid_t& pid, const std::vector<std::string>& argv, const std::string& workingDir,
                      const std::string& input, bool searchPath)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    const int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

inline int Run(const std::vector<std::string>& argv, const std::string& workingDir = "", long* peakKiB = nullptr)
{
    pid_t pid = -1;
    if (SpawnQuiet(pid, argv, workingDir, "", true) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (peakKiB)
        *peakKiB = std::max(*peakKiB, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Cleanup: the scratch folder and helper processes -------------------------------

namespace Detail
{
inline char ScratchPath[4096] = {};
inline pid_t Helpers[8] = {};

inline void EndHelpers()
{
    for (pid_t& pid : Helpers)
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
}

inline void RemoveAtExit()
{
    EndHelpers();
    if (ScratchPath[0] != '\0')
    {
        std::error_code ignored;
        std::filesystem::remove_all(ScratchPath, ignored);
        ScratchPath[0] = '\0';
    }
}

// Interrupted or timed out: only async-signal-safe calls; rm removes the folder, and the
// exit status still tells of the signal.
inline void OnSignal(int number)
{
    for (pid_t pid : Helpers)
        if (pid > 0)
            kill(pid, SIGTERM);
    for (pid_t pid : Helpers)
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    if (ScratchPath[0] != '\0')
    {
        const pid_t remover = fork();
        if (remover == 0)
        {
            execl("/bin/rm", "rm", "-rf", "--", ScratchPath, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (remover > 0)
            waitpid(remover, nullptr, 0);
    }
    _exit(128 + number);
}
} // namespace Detail

// Makes the benchmark's scratch folder from a mkdtemp pattern ("/tmp/orvane-bench-XXXXXX") and
// has it removed when the process exits or is interrupted (SIGINT, SIGTERM, SIGHUP); a
// benchmark ending with _Exit calls RemoveScratch first. Empty when it could not be made.
inline std::string MakeScratchFolder(std::string pattern)
{
    if (!mkdtemp(pattern.data()) || pattern.size() >= sizeof Detail::ScratchPath)
        return {};
    std::memcpy(Detail::ScratchPath, pattern.c_str(), pattern.size() + 1);
    static const bool registered = [] {
        // Line by line, so that a benchmark stopped part-way still shows what it measured.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        std::atexit(Detail::RemoveAtExit);
        for (const int number : {SIGINT, SIGTERM, SIGHUP})
            ::signal(number, Detail::OnSignal);
        return true;
    }();
    (void)registered;
    return pattern;
}

inline void RemoveScratch() { Detail::RemoveAtExit(); }

// A server the benchmark started: ended with the scratch folder.
inline void OwnHelper(pid_t pid)
{
    for (pid_t& slot : Detail::Helpers)
        if (slot <= 0)
        {
            slot = pid;
            return;
        }
}

inline void ForgetHelper(pid_t pid)
{
    for (pid_t& slot : Detail::Helpers)
        if (slot == pid)
            slot = 0;
}

// ---- Whole processes, measured -------------------------------------------------------

struct Measure
{
    bool ok = false;
    std::string why; // when not ok
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system
    long peakKiB = 0;      // the process's own peak resident memory
};

// This benchmark's own executable, for running one of its modes as a process of its own.
inline std::string SelfPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

struct Options
{
    std::string workingDir;
    std::string input;             // standard input from this file
    int success = 0;               // the exit status that means success (diff: 1, files differ)
};

// Runs argv as a whole process; ok when it exits with options.success. A process started
// by posix_spawn begins with its parent's memory (vfork), and the kernel keeps the parent's
// peak as the child's: a benchmark holding 300 MiB would show every peer at 300 MiB. So
// each is started by a small static launcher, which reports the child's own figures.
inline Measure Measured(const std::vector<std::string>& argv, const Options& options = {})
{
    Measure result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        result.why = "no pipe";
        return result;
    }
    // Only the launcher's copy of the writing end stays open across its exec.
    const int report = fcntl(pipeEnds[1], F_DUPFD, 10);
    close(pipeEnds[1]);
    std::vector<std::string> all = {ORVANE_BENCH_LAUNCHER, std::to_string(report)};
    all.insert(all.end(), argv.begin(), argv.end());
    pid_t pid = -1;
    const int rc = SpawnQuiet(pid, all, options.workingDir, options.input, false);
    close(report);
    if (rc == 0)
        OwnHelper(pid); // ended with the benchmark when it is interrupted
    if (rc != 0)
    {
        close(pipeEnds[0]);
        result.why = std::string("could not start: ") + std::strerror(rc);
        return result;
    }
    std::string line;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int launcherStatus = 0;
    waitpid(pid, &launcherStatus, 0);
    ForgetHelper(pid);
    int status = -1;
    double user = 0, system = 0;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %ld", &status, &result.wallSeconds, &user, &system,
                    &result.peakKiB) != 5)
    {
        result.why = argv[0] + " did not run (launcher status " + std::to_string(launcherStatus) + ")";
        return result;
    }
    result.cpuSeconds = user + system;
    result.ok = status == options.success;
    if (!result.ok)
        result.why = argv[0] + (status == 127 ? std::string(" could not be started")
                                              : " exited with " + std::to_string(status));
    return result;
}
} // namespace BenchProcess
