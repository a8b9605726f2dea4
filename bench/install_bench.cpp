// Window-less installation against `7z x` of the same setup archive: the whole
// task (extraction, check of every item, uninstall000.dat, copies, scripts,
// shortcuts, registry entry) as a process of its own, beside the bare
// extraction by 7z, each once as it returns and once until a sync has put its
// files on the disk. Prints the usual table, then the ratios measured in this
// run; fails nothing.
//
//   install_bench            a setup of about 320 MiB in 2,000 files
//   install_bench --smoke    a few MiB, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"

#include "CoreSystems/CoreSystem.h"
#include "Platform/PlatformConfig.h"
#include "Platform/Processes.h"
#include "System/Globals.h"
#include "System/TextConversions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

const char* const Base = "Orvane_24_0_Download";

using BenchProcess::Run;

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Half the files random (stored as they are), half text-like (compressed well).
void MakeProductTree(const std::string& tree, std::size_t files, std::size_t fileSize)
{
    std::mt19937_64 random(7);
    WriteFile(tree + "/Orvane.exe", std::string(fileSize, 'x'));
    for (std::size_t i = 0; i < files; ++i)
    {
        std::string bytes(fileSize, '\0');
        if (i % 2 == 0)
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
            {
                const std::uint64_t word = random();
                std::memcpy(&bytes[at], &word, 8);
            }
        else
            for (std::size_t at = 0; at < bytes.size(); ++at)
                bytes[at] = "orvane scene graph node "[(at + i) % 24];
        WriteFile(tree + "/data/" + std::to_string(i % 40) + "/item" + std::to_string(i) + ".bin", bytes);
    }
}

struct Setup
{
    std::string root;
    std::string exe;        // the installing program beside the setup
    std::string firstPart;  // <base>.001
    std::string target;     // host folder of the default installation folder
    std::string peerTarget; // where 7z extracts
};

Setup* TheSetup = nullptr;

void ResetTargets()
{
    fs::remove_all(TheSetup->target);
    fs::remove_all(TheSetup->peerTarget);
    // A reinstall would only add the write probe; start from the same empty state.
    fs::remove_all(TheSetup->root + "/drive_c/ProgramData");
    fs::remove(TheSetup->root + "/drive_c/Windows/System32/config/HKLM.json");
    Run({"sync"});
}

// The installation writes uninstall000.dat and the registry through flushed
// files, which 7z never does; the "to disk" pair ends both with a sync, so
// that both are measured until their files are on the disk.
void InstallOnce(benchmark::State& state, bool toDisk)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        ResetTargets();
        state.ResumeTiming();
        if (Run({TheSetup->exe, "--install-run"}) != 0)
        {
            state.SkipWithError("the installation failed");
            break;
        }
        if (toDisk)
            Run({"sync"});
    }
}

void ExtractOnce(benchmark::State& state, bool toDisk)
{
    const std::string password = "-p" + ToNarrow(SetupArchivePassword);
    for (auto _ : state)
    {
        state.PauseTiming();
        ResetTargets();
        state.ResumeTiming();
        if (Run({"7z", "x", "-y", "-bd", password, "-o" + TheSetup->peerTarget, TheSetup->firstPart}) != 0)
        {
            state.SkipWithError("7z failed");
            break;
        }
        if (toDisk)
            Run({"sync"});
    }
}

// The copy beside the setup: one silent installation in this process.
int InstallRun()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    system->ParseArguments(L"-z -s");
    system->LoadMeta();
    system->ReadArchiveInfo();
    const bool installed = CoreSystem::InstallThread(system.get());
    std::fflush(stdout);
    std::_Exit(installed ? 0 : 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--install-run") == 0)
        return InstallRun();
    std::vector<char*> arguments = BenchRatios::TakeSmokeFlag(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    const bool smoke = BenchRatios::Smoke();

    char pattern[] = "/var/tmp/orvane-install-bench-XXXXXX";
    Setup setup;
    setup.root = mkdtemp(pattern);
    TheSetup = &setup;
    const std::string config = "[drives]\nC = " + setup.root + "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\n";
    WriteFile(setup.root + "/platform.ini", config);
    setenv("ORVANE_PLATFORM", (setup.root + "/platform.ini").c_str(), 1);
    Platform::PlatformConfig::Reload();

    const std::string downloads = setup.root + "/drive_c/Users/Public/Downloads";
    const std::string tree = setup.root + "/product";
    MakeProductTree(tree, smoke ? 20 : 2000, smoke ? 128 * 1024 : 160 * 1024);
    fs::create_directories(downloads);
    // The setup as the storage serves it: header-encrypted volumes; the cache with its derived password.
    const std::string password = ToNarrow(SetupArchivePassword);
    Run({"7z", "a", "-t7z", "-bd", "-y", "-p" + password, "-mhe=on", "-v100m", downloads + "/" + Base + ".7z", "."},
        tree);
    for (const auto& entry : fs::directory_iterator(downloads))
    {
        const std::string name = entry.path().filename().string();
        const std::string prefix = std::string(Base) + ".7z.";
        if (name.rfind(prefix, 0) == 0)
            fs::rename(entry.path(), downloads + "/" + Base + "." + name.substr(prefix.size()));
    }
    const std::string content = setup.root + "/content";
    WriteFile(content + "/meta.json", R"({"general": {"minimalWindowsBuild": "1"}, "assets": {"core": {"logo": "core/logo.png"}}})");
    WriteFile(content + "/core/logo.png", "logo");
    Run({"7z", "a", "-t7z", "-bd", "-y", "-p" + ToNarrow(CoreSystem::GetCachePassword(SetupArchivePassword)),
         "-mhe=on", downloads + "/" + Base + ".cache", "."},
        content);
    // As shipped: without debug information, which the installation copies twice.
    setup.exe = downloads + "/" + Base + ".exe";
    if (Run({"objcopy", "--strip-debug", fs::read_symlink("/proc/self/exe").string(), setup.exe}) != 0)
        fs::copy_file("/proc/self/exe", setup.exe, fs::copy_options::overwrite_existing);
    setup.firstPart = downloads + "/" + Base + ".001";
    setup.target = setup.root + "/drive_c/Program Files/Orvane 2024";
    setup.peerTarget = setup.root + "/peer";
    fs::remove_all(tree);
    fs::remove_all(content);

    // Rounds alternate the installation and 7z, so that the machine's load meets both alike.
    const int rounds = smoke ? 1 : 3;
    const int iterations = smoke ? 1 : 3;
    for (int r = 1; r <= rounds; ++r)
    {
        const std::string round = "#" + std::to_string(r);
        const std::pair<std::string, void (*)(benchmark::State&, bool)> sides[] = {{"Install", InstallOnce},
                                                                                  {"SevenZipExtract", ExtractOnce}};
        for (const bool toDisk : {false, true})
            for (const auto& [name, body] : sides)
                benchmark::RegisterBenchmark((name + (toDisk ? "ToDisk" : "") + round).c_str(),
                                             [body = body, toDisk](benchmark::State& state) { body(state, toDisk); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(iterations);
    }
    benchmark::Initialize(&count, arguments.data());
    BenchRatios::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchRatios::PrintRatioOfRounds(reporter, "install/7z-x", "Install", "SevenZipExtract", rounds);
    BenchRatios::PrintRatioOfRounds(reporter, "install/7z-x to disk", "InstallToDisk", "SevenZipExtractToDisk", rounds);
    benchmark::Shutdown();
    fs::remove_all(setup.root);
    return 0;
}
