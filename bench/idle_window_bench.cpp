// CPU time of an idle window under a virtual display (Mesa llvmpipe): the
// program's compare tool, started as a whole process and left alone on its
// screen, against a plain Dear ImGui window of the same size on the stock
// GLFW and OpenGL 3 back ends capped at 60 Hz (bench/peers), also a whole
// process. Each side runs in its own rounds, alternating, and is measured
// over the same span once its window is up: the CPU time of all its threads.
#include "BenchRatios.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

// The compare tool's window on the virtual display's 1080-pixel screen.
constexpr int WindowWidth = 360;
constexpr int WindowHeight = 480;

struct Child
{
    pid_t Pid = -1;
    std::string Output;
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& workingDir, const std::string& outputFile)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    std::vector<char*> env;
    for (const std::string& e : envText)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    Child child;
    child.Output = outputFile;
    if (posix_spawn(&child.Pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        child.Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// User and system time of every thread of the process so far, in seconds; -1 when gone.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    // After the name: state (field 3) ... utime (14), stime (15).
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool OutputHas(const std::string& file, const std::string& text)
{
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

void Stop(Child& child)
{
    if (child.Pid <= 0)
        return;
    kill(child.Pid, SIGKILL);
    int status = 0;
    waitpid(child.Pid, &status, 0);
    child.Pid = -1;
}

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

struct Setup
{
    std::string Root;
    std::string Exe;
    std::string Font;
    std::string Config;
};

// A private "C:" with the stand-in fonts and the tool's folder; offline.
bool Prepare(Setup& setup)
{
    char folder[] = "/tmp/orvane-bench-idle-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    setup.Root = folder;
    const std::string fonts = setup.Root + "/c/Windows/Fonts";
    if (std::system(("bash " ORVANE_SOURCE_DIR "/scripts/fonts.sh windows " + fonts + " >/dev/null").c_str()) != 0)
        return false;
    setup.Font = fonts + "/Arial.ttf";
    setup.Config = setup.Root + "/platform.ini";
    std::ofstream(setup.Config) << "[drives]\nC = " << setup.Root << "/c\n[system]\nadministrator = 1\n"
                                << "[http]\noffline = 1\n";
    const std::string app = setup.Root + "/app";
    fs::create_directories(app);
    setup.Exe = app + "/Orvane_Update_Compare_Tool.exe";
    std::error_code ec;
    fs::copy_file(ORVANE_EXE_PATH, setup.Exe, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// One round of one side: started, given its warm-up once its window is up,
// then measured; -1 when it did not come up.
double Round(const Setup& setup, bool program, double seconds)
{
    const std::string output = setup.Root + (program ? "/program.log" : "/peer.log");
    Child child = program ? Spawn({setup.Exe}, {"ORVANE_PLATFORM=" + setup.Config}, setup.Root + "/app", output)
                          : Spawn({ORVANE_IDLE_PEER_PATH, std::to_string(WindowWidth), std::to_string(WindowHeight),
                                   setup.Font},
                                  {}, setup.Root, output);
    if (child.Pid <= 0)
        return -1.0;
    // The program is up on its screen once the state is entered; its fade-in
    // and first frames pass in the settling time, as the peer's start does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program && !OutputHas(output, "Next window state: COMPARE_UPDATE"))
    {
        if (std::chrono::steady_clock::now() > deadline || CpuSeconds(child.Pid) < 0.0)
        {
            Stop(child);
            return -1.0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double before = CpuSeconds(child.Pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = CpuSeconds(child.Pid);
    Stop(child);
    return before < 0.0 || after < 0.0 ? -1.0 : after - before;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    BenchRatios::TakeSmokeFlag(argc, argv);
    const bool smoke = BenchRatios::Smoke();
    if (!std::getenv("DISPLAY"))
    {
        std::printf("ratio idle-window/imgui-60hz = n/a (no display)\n");
        return 0;
    }
    Setup setup;
    if (!Prepare(setup))
    {
        std::printf("ratio idle-window/imgui-60hz = n/a (set-up failed)\n");
        if (!setup.Root.empty())
            fs::remove_all(setup.Root);
        return 1;
    }
    const int rounds = smoke ? 1 : 3;
    const double seconds = smoke ? 1.0 : 10.0;
    const double loadBefore = LoadAverage();
    std::vector<double> ratios, programCpu, peerCpu;
    std::printf("%-6s %14s %14s %8s\n", "round", "program CPU s", "peer CPU s", "ratio");
    for (int r = 1; r <= rounds; ++r)
    {
        // Alternating which side goes first, so a change of the machine's load meets both alike.
        const bool programFirst = r % 2 == 1;
        const double first = Round(setup, programFirst, seconds);
        const double second = Round(setup, !programFirst, seconds);
        const double program = programFirst ? first : second;
        const double peer = programFirst ? second : first;
        if (program < 0.0 || peer <= 0.0)
        {
            std::printf("%-6d %14s %14s %8s\n", r, program < 0.0 ? "failed" : "-", peer < 0.0 ? "failed" : "-", "n/a");
            continue;
        }
        programCpu.push_back(program);
        peerCpu.push_back(peer);
        ratios.push_back(program / peer);
        std::printf("%-6d %14.3f %14.3f %8.2f\n", r, program, peer, program / peer);
    }
    const double loadAfter = LoadAverage();
    fs::remove_all(setup.Root);
    if (ratios.empty())
    {
        std::printf("ratio idle-window/imgui-60hz = n/a (not measured)\n");
        return smoke ? 0 : 1;
    }
    std::printf("ratio idle-window/imgui-60hz = %.2f (CPU time over %.0f s, program / peer; rounds min %.2f median "
                "%.2f max %.2f of %zu; below 1 uses less; target at most 1.0; load %.1f -> %.1f on %ld cores)%s\n",
                Median(ratios), seconds, *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                *std::max_element(ratios.begin(), ratios.end()), ratios.size(), loadBefore, loadAfter,
                sysconf(_SC_NPROCESSORS_ONLN), smoke ? " [smoke run: not a measurement]" : "");
    return 0;
}
