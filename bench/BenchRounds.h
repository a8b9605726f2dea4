#pragma once
// Whole-process rows: the program and the tool a user would use instead, each a process of
// its own, run in alternating rounds after one warm-up of each, so that a change in the
// machine's load meets both alike. A row prints the time ratio of each round as min /
// median / max, the same for CPU time, each side's own peak memory and the load seen.

#include "BenchProcess.h"
#include "BenchRatios.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace BenchRounds
{
struct Side
{
    std::string name;
    // Puts the side's inputs and outputs back to the starting state (fresh output files); untimed.
    std::function<void()> prepare;
    std::function<BenchProcess::Measure()> run;
};

struct Row
{
    std::string label;
    std::string aim; // "<= 1.0", printed beside the median
    std::string how = "whole processes";
    std::string failure;
    std::vector<double> timeRatios;
    std::vector<double> cpuRatios;
    std::vector<double> loads;
    long subjectPeakKiB = 0;
    long peerPeakKiB = 0;
    double subjectSeconds = 0; // median round
    double peerSeconds = 0;
};

inline double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A call in this process timed as a side: wall time, and the CPU time of the whole process
// (the call's own threads included).
inline BenchProcess::Measure TimeCall(const std::function<bool()>& call)
{
    timespec wall0{}, cpu0{}, wall1{}, cpu1{};
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    BenchProcess::Measure measure;
    measure.ok = call();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    auto seconds = [](const timespec& a, const timespec& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
    };
    measure.wallSeconds = seconds(wall0, wall1);
    measure.cpuSeconds = seconds(cpu0, cpu1);
    if (!measure.ok)
        measure.why = "the call failed";
    return measure;
}

// One warm-up of each side, then rounds alternating which side goes first. A failed run
// ends the row with its reason; the caller's scratch folder is removed as usual.
inline Row Alternate(const std::string& label, const std::string& aim, const Side& subject, const Side& peer,
                     int rounds, const std::string& how = "whole processes")
{
    Row row;
    row.label = label;
    row.aim = aim;
    row.how = how;
    std::vector<double> subjectTimes, peerTimes;
    auto once = [&](const Side& side, BenchProcess::Measure& out) {
        if (side.prepare)
            side.prepare();
        out = side.run();
        if (!out.ok && row.failure.empty())
            row.failure = side.name + ": " + out.why;
        return out.ok;
    };
    BenchProcess::Measure s, p;
    if (!once(subject, s) || !once(peer, p))
        return row;
    for (int r = 0; r < rounds; ++r)
    {
        row.loads.push_back(LoadAverage());
        const bool subjectFirst = r % 2 == 0;
        if (!(subjectFirst ? once(subject, s) && once(peer, p) : once(peer, p) && once(subject, s)))
            return row;
        if (s.wallSeconds <= 0 || p.wallSeconds <= 0)
            continue;
        row.timeRatios.push_back(s.wallSeconds / p.wallSeconds);
        if (p.cpuSeconds > 0)
            row.cpuRatios.push_back(s.cpuSeconds / p.cpuSeconds);
        subjectTimes.push_back(s.wallSeconds);
        peerTimes.push_back(p.wallSeconds);
        row.subjectPeakKiB = std::max(row.subjectPeakKiB, s.peakKiB);
        row.peerPeakKiB = std::max(row.peerPeakKiB, p.peakKiB);
    }
    row.subjectSeconds = Median(subjectTimes);
    row.peerSeconds = Median(peerTimes);
    return row;
}

inline void PrintSpread(const char* what, const std::vector<double>& values)
{
    std::printf("  %s %.2f (min %.2f, max %.2f)", what, Median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

// "row <label>: time <median> (min, max) ... over N alternating rounds, load a-b"; below 1 is faster.
inline void Print(const Row& row, const std::string& subject, const std::string& peer)
{
    if (!row.failure.empty())
    {
        std::printf("row %s: not measured: %s%s\n", row.label.c_str(), row.failure.c_str(),
                    BenchRatios::SmokeNote());
        return;
    }
    if (row.timeRatios.empty())
    {
        std::printf("row %s: not measured%s\n", row.label.c_str(), BenchRatios::SmokeNote());
        return;
    }
    std::printf("row %s: %s / %s, %s, %zu alternating rounds after a warm-up; below 1 is faster%s\n",
                row.label.c_str(), subject.c_str(), peer.c_str(), row.how.c_str(), row.timeRatios.size(),
                BenchRatios::SmokeNote());
    PrintSpread("time ratio", row.timeRatios);
    std::printf(" aim %s; median %.3f s vs %.3f s\n", row.aim.c_str(), row.subjectSeconds, row.peerSeconds);
    if (!row.cpuRatios.empty())
    {
        PrintSpread("CPU ratio ", row.cpuRatios);
        std::printf("\n");
    }
    if (row.subjectPeakKiB > 0 && row.peerPeakKiB > 0)
        std::printf("  peak memory %.1f MiB vs %.1f MiB (each its own);", row.subjectPeakKiB / 1024.0,
                    row.peerPeakKiB / 1024.0);
    std::printf("  load %.2f-%.2f\n", *std::min_element(row.loads.begin(), row.loads.end()),
                *std::max_element(row.loads.begin(), row.loads.end()));
}
} // namespace BenchRounds
