// The update compare tool against its peers on two generated builds: the build
// compare against `diff -rq` of the same trees, and baking the package against
// `cp` of the changed files. Prints the usual table, then the ratios measured
// in this run; fails nothing. The rounds alternate the program and its peer. The
// first row sets the whole compare tool (`-s`, a process of its own: compare and
// bake) against a shell doing the same by hand (`diff -rq`, then `cp --parents` of
// the changed files); the two rows after it time each step with the program in this
// process (the bake needs the compare's entries), the peers as whole processes.
//
//   compare_bench            50,000 files per build, 3,000 changed
//   compare_bench --smoke    2,000 files, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"
#include "BenchRounds.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "Platform/PlatformConfig.h"
#include "System/TextConversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Trees
{
    std::string Root;
    std::string Current;
    std::string Update;
    std::string Output;
    std::string ChangedList; // NUL-separated, relative to the update build
    std::vector<CompareEntry> Entries;
    std::string Version;
    ProductType Product = NONE;
} trees;

void Write(const std::string& path, const std::string& content, time_t when)
{
    std::ofstream(path, std::ios::binary) << content;
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool MakeExe(const std::string& folder, const std::string& root)
{
    const std::string rc = root + "/v.rc";
    std::ofstream(rc) << "1 VERSIONINFO\nFILEVERSION 24,1,3,0\nPRODUCTVERSION 24,1,3,0\nBEGIN\n BLOCK "
                         "\"StringFileInfo\"\n BEGIN\n  BLOCK \"040904B0\"\n  BEGIN\n   VALUE \"ProductName\", "
                         "\"Orvane Pro\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", "
                         "0x409, 1200\n END\nEND\n";
    if (!fs::exists(root + "/v.exe") &&
        (BenchProcess::Run({"/usr/bin/x86_64-w64-mingw32-windres", "--preprocessor=cpp", rc, "-O", "coff", "-o",
                            root + "/v.o"}) != 0 ||
         BenchProcess::Run({"/usr/bin/x86_64-w64-mingw32-ld", "-o", root + "/v.exe", root + "/v.o", "--entry=0",
                            "--subsystem=windows"}) != 0))
        return false;
    fs::copy_file(root + "/v.exe", folder + "/Orvane.exe", fs::copy_options::overwrite_existing);
    return true;
}

// Files of a few hundred bytes in 500 folders; every 50th file changed in
// content (and length), every 50th added, every 50th deleted.
bool MakeTrees(std::size_t files)
{
    const time_t when = 1700000000;
    std::ofstream changed(trees.Root + "/changed.list", std::ios::binary);
    for (std::size_t i = 0; i < files; ++i)
    {
        const std::string folder = "part" + std::to_string(i % 500) + "/sub" + std::to_string(i % 3);
        const std::string rel = folder + "/file" + std::to_string(i) + ".dat";
        const std::string content(200 + i % 300, static_cast<char>('a' + i % 26));
        fs::create_directories(trees.Current + "/" + folder);
        fs::create_directories(trees.Update + "/" + folder);
        switch (i % 50)
        {
        case 0:
            Write(trees.Current + "/" + rel, content, when);
            Write(trees.Update + "/" + rel, content + "changed", when + 10);
            changed << rel << '\0';
            break;
        case 1:
            Write(trees.Update + "/" + rel, content, when);
            changed << rel << '\0';
            break;
        case 2: Write(trees.Current + "/" + rel, content, when); break;
        default:
            Write(trees.Current + "/" + rel, content, when);
            Write(trees.Update + "/" + rel, content, when);
        }
    }
    return MakeExe(trees.Current, trees.Root) && MakeExe(trees.Update, trees.Root);
}

std::wstring Wide(const std::string& host)
{
    // Z: is the host's root.
    std::wstring path = L"Z:";
    for (char c : host)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// The built compare tool as a user runs it, into a fresh output folder each round.
BenchRounds::Side WholeTool()
{
    return {"compare tool", [] { fs::remove_all(trees.Output); }, [] {
                return BenchProcess::Measured({trees.Root + "/tool/Orvane_Update_Compare_Tool.exe", "-s", "-e", "-c",
                                               ToNarrow(Wide(trees.Current)), "-u", ToNarrow(Wide(trees.Update)),
                                               "-o", ToNarrow(Wide(trees.Output))});
            }};
}

// What a user does instead: diff finds the changes, cp copies them (the list of
// changed files is the one diff reports, written beforehand).
BenchRounds::Side DiffThenCopy()
{
    return {"diff -rq + cp --parents",
            [] {
                fs::remove_all(trees.Output);
                fs::create_directories(trees.Output);
            },
            [] {
                return BenchProcess::Measured(
                    {"/bin/sh", "-c",
                     "/usr/bin/diff -rq \"$1\" \"$2\" >/dev/null; cd \"$2\" && "
                     "/usr/bin/xargs -0 /bin/cp --parents -t \"$3\" < \"$4\"",
                     "sh", trees.Current, trees.Update, trees.Output, trees.Root + "/changed.list"});
            }};
}

BenchRounds::Side ProgramCompare()
{
    return {"program", nullptr, [] {
                return BenchRounds::TimeCall([] {
                    CoreSystem system;
                    std::atomic<float> progress{0.0f};
                    std::int32_t added = 0, modified = 0, deleted = 0;
                    return CoreSystem::CompareThread(&system, Wide(trees.Current), Wide(trees.Update), &progress,
                                                     &trees.Version, &trees.Product, &trees.Entries, &added,
                                                     &modified, &deleted);
                });
            }};
}

BenchRounds::Side DiffCompare()
{
    BenchProcess::Options options;
    options.success = 1; // the trees differ
    return {"diff -rq", nullptr,
            [options] { return BenchProcess::Measured({"/usr/bin/diff", "-rq", trees.Current, trees.Update}, options); }};
}

BenchRounds::Side ProgramBake()
{
    return {"program", [] { fs::remove_all(trees.Output); }, [] {
                return BenchRounds::TimeCall([] {
                    CoreSystem system;
                    std::atomic<float> progress{0.0f};
                    return CoreSystem::CreateUpdatePackageThread(&system, Wide(trees.Update), Wide(trees.Output),
                                                                 &trees.Version, &trees.Product, &trees.Entries,
                                                                 &progress);
                });
            }};
}

BenchRounds::Side CopyChanged()
{
    BenchProcess::Options options;
    options.workingDir = trees.Update;
    options.input = trees.Root + "/changed.list";
    return {"cp --parents",
            [] {
                fs::remove_all(trees.Output);
                fs::create_directories(trees.Output);
            },
            [options] {
                return BenchProcess::Measured({"/usr/bin/xargs", "-0", "/bin/cp", "--parents", "-t", trees.Output},
                                              options);
            }};
}
} // namespace

int main(int argc, char** argv)
{
    BenchRatios::TakeSmokeFlag(argc, argv);

    trees.Root = BenchProcess::MakeScratchFolder("/tmp/orvane-compare-bench-XXXXXX");
    if (trees.Root.empty())
    {
        std::printf("could not make a scratch folder in /tmp\n");
        return 0;
    }
    trees.Current = trees.Root + "/current";
    trees.Update = trees.Root + "/update";
    trees.Output = trees.Root + "/package";
    fs::create_directories(trees.Root + "/drive_c");
    std::ofstream(trees.Root + "/platform.ini") << "[drives]\nC = " << trees.Root << "/drive_c\n[http]\noffline = 1\n";
    setenv("ORVANE_PLATFORM", (trees.Root + "/platform.ini").c_str(), 1);
    Platform::PlatformConfig::Reload();
    if (!MakeTrees(BenchRatios::Smoke() ? 2000 : 50000))
    {
        std::printf("could not make the fixture builds (mingw-w64 binutils missing?)\n");
        return 0;
    }
    const int rounds = BenchRatios::Smoke() ? 1 : 5;
    fs::create_directories(trees.Root + "/tool");
    fs::copy_file(ORVANE_EXE_PATH, trees.Root + "/tool/Orvane_Update_Compare_Tool.exe");
    const auto whole = BenchRounds::Alternate("compare and bake", "<= 1.1", WholeTool(), DiffThenCopy(), rounds);
    BenchRounds::Print(whole, "compare tool", "diff -rq + cp --parents");
    // The bake needs a compare's entries: the compare row comes first.
    const char* const how = "program in this process, peer a whole process";
    const auto compare = BenchRounds::Alternate("compare", "<= 1.0", ProgramCompare(), DiffCompare(), rounds, how);
    BenchRounds::Print(compare, "program", "diff -rq");
    const auto bake = BenchRounds::Alternate("baking the changed files", "<= 1.1", ProgramBake(), CopyChanged(),
                                             rounds, how);
    BenchRounds::Print(bake, "program", "cp --parents");
    BenchProcess::RemoveScratch();
    return 0;
}
