// Extraction and compression through Core7z against Debian's 7z command line on
// the same split, header-encrypted setup archive of mixed files, on the same file
// system, with the peak memory of each. Prints the usual table, then throughput
// ratios and memory measured in this run; fails nothing.
//
//   archive_bench            about 300 MiB of mixed files in 64 MiB volumes
//   archive_bench --smoke    a few MiB, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"

#include "CoreSystems/Core7z.h"
#include "Platform/PlatformConfig.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const char* const Password = "5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using BenchProcess::Run;

std::uint64_t PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The program prints one line per item, as 7z does; both go to /dev/null.
class QuietConsole
{
public:
    QuietConsole()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~QuietConsole()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
    }

private:
    int savedOut_ = -1;
    int savedErr_ = -1;
};

// A product-like tree: incompressible binaries, compressible texts, many small files.
std::uint64_t MakeTree(const std::string& folder, bool smoke)
{
    std::mt19937_64 random(11);
    std::uint64_t total = 0;
    auto write = [&](const std::string& path, std::size_t size, bool compressible) {
        fs::create_directories(fs::path(path).parent_path());
        std::string bytes(size, '\0');
        if (compressible)
        {
            static const char* const words[] = {"mesh ", "vertex ", "render ", "shader ", "light ", "scene\n"};
            std::size_t i = 0;
            while (i < size)
                for (const char* c = words[random() % 6]; *c && i < size; ++c)
                    bytes[i++] = *c;
        }
        else
            for (std::size_t i = 0; i + 8 <= size; i += 8)
            {
                const std::uint64_t value = random();
                std::memcpy(&bytes[i], &value, 8);
            }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        total += size;
    };
    const std::size_t large = smoke ? (512u << 10) : (40u << 20);
    for (int i = 0; i < 4; ++i)
        write(folder + "/bin/module" + std::to_string(i) + ".dll", large, false);
    for (int i = 0; i < 3; ++i)
        write(folder + "/data/scene" + std::to_string(i) + ".txt", large, true);
    const int small = smoke ? 50 : 2000;
    for (int i = 0; i < small; ++i)
        write(folder + "/assets/set" + std::to_string(i % 20) + "/item" + std::to_string(i) + ".bin",
              smoke ? 8192 : 32768, i % 2 == 0);
    return total;
}

struct Scenario
{
    std::string root;
    std::string tree;
    std::uint64_t bytes = 0;
    double programPeakMiB = 0;
    long peerPeakKiB = 0;
    double programCompressPeakMiB = 0;
    long peerCompressPeakKiB = 0;
    bool programFailed = false;
};

void ProgramExtract(benchmark::State& state, Scenario* s)
{
    auto core = Core7z::GetInstance();
    for (auto _ : state)
    {
        fs::remove_all(s->root + "/drive_c/out-program");
        ResetPeak();
        const std::uint64_t base = PeakResidentKiB();
        PathSet files, folders;
        std::wstring error;
        const auto start = Clock::now();
        bool ok;
        {
            QuietConsole quiet;
            ok = core->ExtractFile(L"C:\\setup.7z.001", L"C:\\out-program", L"5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13",
                                   files, folders, error);
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        s->programFailed = s->programFailed || !ok;
        s->programPeakMiB = std::max(s->programPeakMiB, static_cast<double>(PeakResidentKiB() - base) / 1024.0);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->bytes));
}

void PeerExtract(benchmark::State& state, Scenario* s)
{
    const std::string out = s->root + "/drive_c/out-peer";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        Run({"7z", "x", "-y", std::string("-p") + Password, "-o" + out, s->root + "/drive_c/setup.7z.001"}, "",
            &s->peerPeakKiB);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->bytes));
}

void ProgramCompress(benchmark::State& state, Scenario* s)
{
    auto core = Core7z::GetInstance();
    for (auto _ : state)
    {
        fs::remove(s->root + "/drive_c/packed-program.7z");
        ResetPeak();
        const std::uint64_t base = PeakResidentKiB();
        const auto start = Clock::now();
        bool ok;
        {
            QuietConsole quiet;
            ok = core->CompressFolder(L"C:\\tree\\*", L"C:\\packed-program.7z", L"5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13");
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        s->programFailed = s->programFailed || !ok;
        s->programCompressPeakMiB =
            std::max(s->programCompressPeakMiB, static_cast<double>(PeakResidentKiB() - base) / 1024.0);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->bytes));
}

void PeerCompress(benchmark::State& state, Scenario* s)
{
    const std::string out = s->root + "/drive_c/packed-peer.7z";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        Run({"7z", "a", "-t7z", "-mhe=on", std::string("-p") + Password, out, "."}, s->tree, &s->peerCompressPeakKiB);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->bytes));
}

void Register(const std::string& name, void (*body)(benchmark::State&, Scenario*), Scenario* s, bool manualTime)
{
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), [body, s](benchmark::State& st) { body(st, s); });
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1);
    if (manualTime)
        benchmark->UseManualTime();
    else
        benchmark->UseRealTime();
}

// Throughput of the program against 7z: above 1 is faster. The rounds alternate program
// and 7z, so that a change in the machine's load meets both alike; each side's median
// round counts.
void PrintThroughput(const BenchRatios::MedianReporter& reporter, const char* subject, const char* peer, int rounds,
                     const char* aim)
{
    const double subjectTime = BenchRatios::MedianOfRounds(reporter, subject, rounds);
    const double peerTime = BenchRatios::MedianOfRounds(reporter, peer, rounds);
    if (subjectTime <= 0.0 || peerTime <= 0.0)
    {
        std::printf("throughput %s / %s = n/a (not measured)\n", subject, peer);
        return;
    }
    std::printf("throughput %s / %s = %.2f%s\n", subject, peer, peerTime / subjectTime, aim);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments = BenchRatios::TakeSmokeFlag(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    const bool smoke = BenchRatios::Smoke();

    // On the same file system as the build, not a memory-backed /tmp.
    const std::string base = fs::current_path().string() + "/archive-bench-XXXXXX";
    std::vector<char> pattern(base.begin(), base.end());
    pattern.push_back('\0');
    Scenario scenario;
    scenario.root = mkdtemp(pattern.data());
    scenario.tree = scenario.root + "/drive_c/tree";
    scenario.bytes = MakeTree(scenario.tree, smoke);
    {
        std::ofstream config(scenario.root + "/platform.ini");
        config << "[drives]\nC = " << scenario.root << "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\n";
    }
    setenv("ORVANE_PLATFORM", (scenario.root + "/platform.ini").c_str(), 1);
    Platform::PlatformConfig::Reload();

    const int made = Run({"7z", "a", "-t7z", "-mhe=on", std::string("-p") + Password, smoke ? "-v1m" : "-v64m",
                          scenario.root + "/drive_c/setup.7z", "."},
                         scenario.tree);
    if (made != 0 || !Core7z::GetInstance()->Init())
    {
        std::printf("could not prepare the setup archive (7z exit %d) or load the codecs\n", made);
        fs::remove_all(scenario.root);
        return 0;
    }
    const int rounds = smoke ? 1 : 3;
    for (int r = 1; r <= rounds; ++r)
    {
        const std::string round = "#" + std::to_string(r);
        Register("ProgramExtract" + round, ProgramExtract, &scenario, true);
        Register("SevenZipExtract" + round, PeerExtract, &scenario, false);
        Register("ProgramCompress" + round, ProgramCompress, &scenario, true);
        Register("SevenZipCompress" + round, PeerCompress, &scenario, false);
    }

    benchmark::Initialize(&count, arguments.data());
    BenchRatios::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n== setup archive of %.1f MiB of mixed files ==\n", static_cast<double>(scenario.bytes) / 1048576.0);
    if (scenario.programFailed)
        std::printf("an extraction or compression of the program did not succeed\n");
    PrintThroughput(reporter, "ProgramExtract", "SevenZipExtract", rounds, " (aim >= 0.95)");
    PrintThroughput(reporter, "ProgramCompress", "SevenZipCompress", rounds, " (aim >= 0.90)");
    std::printf("peak memory, extraction: program %.1f MiB above its start, 7z %.1f MiB in all\n",
                scenario.programPeakMiB, static_cast<double>(scenario.peerPeakKiB) / 1024.0);
    std::printf("peak memory, compression: program %.1f MiB above its start, 7z %.1f MiB in all\n",
                scenario.programCompressPeakMiB, static_cast<double>(scenario.peerCompressPeakKiB) / 1024.0);
    benchmark::Shutdown();
    fs::remove_all(scenario.root);
    return 0;
}
