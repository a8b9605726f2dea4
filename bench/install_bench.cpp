// Window-less installation against `7z x` of the same setup archive: the built
// download manager run as a user runs it (`-s -e -z` beside the setup), so the
// whole road counts (start-up, the window-less loop, extraction, check of every
// item, uninstall000.dat, copies, scripts, shortcuts, registry entry), beside the bare
// extraction by 7z, each once as it returns and once until a sync has put its
// files on the disk. Prints the usual table, then the ratios measured in this
// run; fails nothing. Both sides are whole processes, in alternating rounds after a
// warm-up; a failed round says why, and the scratch folder goes in every case.
//
//   install_bench            a setup of about 320 MiB in 2,000 files
//   install_bench --smoke    a few MiB, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"
#include "BenchRounds.h"

#include "CoreSystems/Core/CoreSystem.h"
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

// The peer a user has: Debian's 7zz (package 7zip), else the older 7z front end.
std::string PeerTool()
{
    static const std::string tool = Run({"7zz", "i"}) == 0 ? "7zz" : "7z";
    return tool;
}

// The installation writes uninstall000.dat and the registry through flushed
// files, which 7z never does; the "to disk" rows end both with a sync, so
// that both are measured until their files are on the disk.
BenchProcess::Measure WithSync(BenchProcess::Measure measure, bool toDisk)
{
    if (!measure.ok || !toDisk)
        return measure;
    const BenchProcess::Measure sync = BenchProcess::Measured({"sync"});
    measure.wallSeconds += sync.wallSeconds;
    measure.cpuSeconds += sync.cpuSeconds;
    return measure;
}

BenchRounds::Side InstallSide(bool toDisk)
{
    return {"installation", ResetTargets, [toDisk] {
                BenchProcess::Options options;
                options.workingDir = fs::path(TheSetup->exe).parent_path().string();
                return WithSync(BenchProcess::Measured({TheSetup->exe, "-s", "-e", "-z"}, options), toDisk);
            }};
}

BenchRounds::Side ExtractSide(bool toDisk)
{
    const std::vector<std::string> argv = {PeerTool(), "x", "-y", "-bd", "-p" + ToNarrow(SetupArchivePassword),
                                           "-o" + TheSetup->peerTarget, TheSetup->firstPart};
    return {PeerTool(), ResetTargets, [argv, toDisk] { return WithSync(BenchProcess::Measured(argv), toDisk); }};
}

} // namespace

int main(int argc, char** argv)
{
    BenchRatios::TakeSmokeFlag(argc, argv);
    const bool smoke = BenchRatios::Smoke();

    Setup setup;
    setup.root = BenchProcess::MakeScratchFolder("/var/tmp/orvane-install-bench-XXXXXX");
    if (setup.root.empty())
    {
        std::printf("could not make a scratch folder in /var/tmp\n");
        return 0;
    }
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
    if (const int made = Run({PeerTool(), "a", "-t7z", "-bd", "-y", "-p" + password, "-mhe=on", "-v100m",
                              downloads + "/" + Base + ".7z", "."},
                             tree);
        made != 0)
    {
        std::printf("could not make the setup archive (%s exit %d)\n", PeerTool().c_str(), made);
        return 0;
    }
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
    if (const int made = Run({PeerTool(), "a", "-t7z", "-bd", "-y",
                              "-p" + ToNarrow(CoreSystem::GetCachePassword(SetupArchivePassword)), "-mhe=on",
                              downloads + "/" + Base + ".cache", "."},
                             content);
        made != 0)
    {
        std::printf("could not make the setup's cache archive (%s exit %d)\n", PeerTool().c_str(), made);
        return 0;
    }
    // As shipped: without debug information, which the installation copies twice.
    setup.exe = downloads + "/" + Base + ".exe";
    if (Run({"objcopy", "--strip-debug", ORVANE_EXE_PATH, setup.exe}) != 0)
        fs::copy_file(ORVANE_EXE_PATH, setup.exe, fs::copy_options::overwrite_existing);
    setup.firstPart = downloads + "/" + Base + ".001";
    setup.target = setup.root + "/drive_c/Program Files/Orvane 2024";
    setup.peerTarget = setup.root + "/peer";
    fs::remove_all(tree);
    fs::remove_all(content);

    const int rounds = smoke ? 1 : 5;
    for (const bool toDisk : {false, true})
    {
        const auto row = BenchRounds::Alternate(toDisk ? "installation to disk" : "installation", "<= 1.05",
                                                InstallSide(toDisk), ExtractSide(toDisk), rounds);
        BenchRounds::Print(row, "window-less installation", PeerTool() + " x");
    }
    BenchProcess::RemoveScratch();
    return 0;
}
