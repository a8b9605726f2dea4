// Extraction and compression through Core7z against Debian's 7zz on the same split,
// header-encrypted setup archive of mixed files, on the same file system: both sides
// whole processes in alternating rounds, each with its own peak memory. Prints the
// rows measured in this run; fails nothing.
//
//   archive_bench            about 300 MiB of mixed files in 64 MiB volumes
//   archive_bench --smoke    a few MiB, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"
#include "BenchRounds.h"

#include "CoreSystems/Archive/Core7z.h"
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
const char* const Password = "5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13";

using BenchProcess::Run;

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
};

// The peer a user has: Debian's 7zz (package 7zip), else the older 7z front end.
std::string PeerTool()
{
    static const std::string tool = Run({"7zz", "i"}) == 0 ? "7zz" : "7z";
    return tool;
}

// The program's side, each in a process of its own started as "<this> --extract-run" or
// "<this> --compress-run" with the scenario's platform configuration.
int ProgramRun(const char* mode)
{
    auto core = Core7z::GetInstance();
    bool ok = core->Init();
    {
        QuietConsole quiet;
        if (ok && std::strcmp(mode, "--extract-run") == 0)
        {
            PathSet files, folders;
            std::wstring error;
            ok = core->ExtractFile(L"C:\\setup.7z.001", L"C:\\out-program", L"5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13",
                                   files, folders, error);
        }
        else if (ok)
            ok = core->CompressFolder(L"C:\\tree\\*", L"C:\\packed-program.7z",
                                      L"5B7E2C1A-9D4F-4E3B-8A61-0C2F7D9E4B13");
    }
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}

BenchRounds::Side ProgramExtract(const Scenario& s)
{
    const std::string out = s.root + "/drive_c/out-program";
    return {"program", [out] { fs::remove_all(out); },
            [] { return BenchProcess::Measured({BenchProcess::SelfPath(), "--extract-run"}); }};
}

BenchRounds::Side PeerExtract(const Scenario& s)
{
    const std::string out = s.root + "/drive_c/out-peer";
    const std::vector<std::string> argv = {PeerTool(), "x", "-y", std::string("-p") + Password, "-o" + out,
                                           s.root + "/drive_c/setup.7z.001"};
    return {PeerTool(), [out] { fs::remove_all(out); }, [argv] { return BenchProcess::Measured(argv); }};
}

BenchRounds::Side ProgramCompress(const Scenario& s)
{
    const std::string out = s.root + "/drive_c/packed-program.7z";
    return {"program", [out] { fs::remove(out); },
            [] { return BenchProcess::Measured({BenchProcess::SelfPath(), "--compress-run"}); }};
}

BenchRounds::Side PeerCompress(const Scenario& s)
{
    const std::string out = s.root + "/drive_c/packed-peer.7z";
    const std::vector<std::string> argv = {PeerTool(), "a", "-t7z", "-mhe=on", std::string("-p") + Password, out, "."};
    BenchProcess::Options options;
    options.workingDir = s.tree;
    return {PeerTool(), [out] { fs::remove(out); },
            [argv, options] { return BenchProcess::Measured(argv, options); }};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--extract-run") == 0 || std::strcmp(argv[1], "--compress-run") == 0))
        return ProgramRun(argv[1]);
    BenchRatios::TakeSmokeFlag(argc, argv);
    const bool smoke = BenchRatios::Smoke();

    // On a disk, not a memory-backed /tmp, and outside the source tree that
    // the benchmark may be started from.
    Scenario scenario;
    scenario.root = BenchProcess::MakeScratchFolder("/var/tmp/orvane-archive-bench-XXXXXX");
    if (scenario.root.empty())
    {
        std::printf("could not make a scratch folder in /var/tmp\n");
        return 0;
    }
    scenario.tree = scenario.root + "/drive_c/tree";
    scenario.bytes = MakeTree(scenario.tree, smoke);
    {
        std::ofstream config(scenario.root + "/platform.ini");
        config << "[drives]\nC = " << scenario.root << "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\n";
    }
    setenv("ORVANE_PLATFORM", (scenario.root + "/platform.ini").c_str(), 1);
    Platform::PlatformConfig::Reload();

    const int made = Run({PeerTool(), "a", "-t7z", "-mhe=on", std::string("-p") + Password, smoke ? "-v1m" : "-v64m",
                          scenario.root + "/drive_c/setup.7z", "."},
                         scenario.tree);
    if (made != 0)
    {
        std::printf("could not make the setup archive (%s exit %d)\n", PeerTool().c_str(), made);
        return 0;
    }
    std::printf("== setup archive of %.1f MiB of mixed files; peer %s ==\n",
                static_cast<double>(scenario.bytes) / 1048576.0, PeerTool().c_str());
    const int rounds = smoke ? 1 : 5;
    const auto extract = BenchRounds::Alternate("extraction", "<= 1.0", ProgramExtract(scenario),
                                                PeerExtract(scenario), rounds);
    BenchRounds::Print(extract, "program", PeerTool() + " x");
    const auto compress = BenchRounds::Alternate("compression", "<= 1.0", ProgramCompress(scenario),
                                                 PeerCompress(scenario), rounds);
    BenchRounds::Print(compress, "program", PeerTool() + " a");
    BenchProcess::RemoveScratch();
    return 0;
}
