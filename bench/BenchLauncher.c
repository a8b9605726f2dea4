/* Starts one measured process for the benchmarks and reports, on the descriptor named by
   its first argument, "status wall user system peak": the exit status, wall, user and
   system seconds and the peak resident memory in KiB. A process started from a large one
   keeps the starter's peak as its own; started from this small static program, the peak
   is the child's.

     orvane_bench_launcher FD PROGRAM [ARGUMENT...] */
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child = -1;

/* The benchmark ending the launcher ends the measured process with it. */
static void Forward(int number)
{
    if (child > 0)
    {
        kill(child, number);
        waitpid(child, NULL, 0);
    }
    _exit(128 + number);
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double Seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int report = atoi(argv[1]);
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(report);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    child = pid;
    signal(SIGTERM, Forward);
    signal(SIGINT, Forward);
    signal(SIGHUP, Forward);
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 3;
    const double wall = Now() - start;
    char line[160];
    const int length = snprintf(line, sizeof line, "%d %.6f %.6f %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                                wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_maxrss);
    return write(report, line, (size_t)length) == length ? 0 : 4;
}
