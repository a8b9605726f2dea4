#pragma once
// Shared by the benchmarks: the data size (small under ORVANE_BENCH_SMOKE=1) and a
// reporter that prints, after the usual table, the median time of each benchmark against
// its peer measured in the same run. Colour codes only on a terminal; under smoke every
// ratio says that it is no measurement.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace BenchRatios
{
inline bool Smoke()
{
    const char* value = std::getenv("ORVANE_BENCH_SMOKE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// One throughput benchmark: milliseconds of real time, the aggregates of five
// repetitions (one under smoke).
inline void Register(const char* name, void (*function)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(Smoke() ? 1 : 5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

// Appended to every ratio printed: a smoke run only shows that the benchmark works.
inline const char* SmokeNote() { return Smoke() ? " [smoke run: tiny sizes, not a measurement]" : ""; }

// Colour and tables on a terminal; plain text into a file or a pipe.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions()
{
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

inline std::size_t DataSize()
{
    return Smoke() ? (std::size_t(1) << 20) : (std::size_t(64) << 20);
}

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(ConsoleOptions()) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // With repetitions the median aggregate is kept; a single run stands for itself.
            if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !medians.count(run.run_name.function_name)))
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Median(const std::string& name) const
    {
        const auto found = medians.find(name);
        return found == medians.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> medians;
};

// label: "crc32/zlib"; prints time(subject) / time(peer): below 1 means faster than the peer.
inline void PrintRatio(const MedianReporter& reporter, const char* label, const std::string& subject,
                       const std::string& peer)
{
    const double subjectTime = reporter.Median(subject);
    const double peerTime = reporter.Median(peer);
    if (subjectTime <= 0.0 || peerTime <= 0.0)
    {
        std::printf("ratio %s = n/a (not measured)\n", label);
        return;
    }
    std::printf("ratio %s = %.2f (median time %s / %s; below 1 is faster)%s\n", label, subjectTime / peerTime,
                subject.c_str(), peer.c_str(), SmokeNote());
}

// With rounds registered as "name#1", "name#2", ...: the median of the rounds measured (0 if none).
inline double MedianOfRounds(const MedianReporter& reporter, const std::string& name, int rounds)
{
    std::vector<double> times;
    for (int r = 1; r <= rounds; ++r)
        if (const double t = reporter.Median(name + "#" + std::to_string(r)); t > 0.0)
            times.push_back(t);
    if (times.empty())
        return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// With rounds registered as "name#1", "name#2", ... alternating subject and peer (so that a
// change in the machine's load meets both alike): the ratio of each side's median round.
inline void PrintRatioOfRounds(const MedianReporter& reporter, const char* label, const std::string& subject,
                               const std::string& peer, int rounds)
{
    const double subjectTime = MedianOfRounds(reporter, subject, rounds);
    const double peerTime = MedianOfRounds(reporter, peer, rounds);
    if (subjectTime <= 0.0 || peerTime <= 0.0)
    {
        std::printf("ratio %s = n/a (not measured)\n", label);
        return;
    }
    std::printf("ratio %s = %.2f (median round %s / %s of %d; below 1 is faster)%s\n", label,
                subjectTime / peerTime, subject.c_str(), peer.c_str(), rounds, SmokeNote());
}

// The arguments for benchmark::Initialize, ending with a null pointer: "--smoke" is taken out
// and turns on ORVANE_BENCH_SMOKE.
inline std::vector<char*> TakeSmokeFlag(int argc, char** argv)
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--smoke") == 0)
            setenv("ORVANE_BENCH_SMOKE", "1", 1);
        else
            arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    return arguments;
}

inline int RunAndReport(int argc, char** argv, const std::vector<std::pair<const char*, std::pair<std::string, std::string>>>& ratios)
{
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [label, names] : ratios)
        PrintRatio(reporter, label, names.first, names.second);
    benchmark::Shutdown();
    return 0;
}
} // namespace BenchRatios
