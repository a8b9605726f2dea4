/*
 * Starts a program as a child process, drives its window through the xdotool and xwd command-line
 * tools, and decodes the window dumps into RGB pictures. The child's output goes to a temporary
 * file, which WaitFor reads again in full on each poll. Window looks up the window id and stores
 * it; Geometry, MoveTo and Screenshot work on that id, while Press and Release act wherever the
 * pointer is. A tool that exits with an error yields empty text or an empty Shot, so callers have
 * to look at what they get back.
 */
#include "support/WindowedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace WindowedRun
{
namespace
{
using Clock = std::chrono::steady_clock;

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A tool's standard output; empty when it failed.
std::string Tool(const std::vector<std::string>& argv)
{
    TestSupport::RunOptions options;
    options.TimeoutSeconds = 20;
    // Without this the child gets no DISPLAY, and the X tools could not reach the server.
    options.KeepDisplay = true;
    const TestSupport::RunResult result = TestSupport::RunProgram(argv, options);
    return result.ExitCode == 0 ? result.Out : std::string();
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. There is no bounds check here;
// DecodeXwd makes sure of 100 bytes first, and its last header read ends at byte 80.
std::uint32_t Be32(const std::string& data, std::size_t offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16, 0x000000FF gives 0.
// The test for a zero mask keeps the loop from running forever.
int MaskShift(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u))
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// An XWD dump (ZPixmap, 32 bits per pixel, as Xvfb gives it) as RGB rows.
Shot DecodeXwd(const std::string& data)
{
    Shot shot;
    if (data.size() < 100)
        return shot;
    const std::uint32_t headerSize = Be32(data, 0);
    const std::uint32_t width = Be32(data, 16);
    const std::uint32_t height = Be32(data, 20);
    const std::uint32_t byteOrder = Be32(data, 28);
    const std::uint32_t bitsPerPixel = Be32(data, 44);
    const std::uint32_t bytesPerLine = Be32(data, 48);
    const std::uint32_t redMask = Be32(data, 56), greenMask = Be32(data, 60), blueMask = Be32(data, 64);
    const std::uint32_t colours = Be32(data, 76);
    // The pixels follow the header and the colour map, whose entries take 12 bytes each: a
    // 104-byte header with 256 colours puts the first pixel at 104 + 3072 = 3176.
    const std::size_t start = headerSize + colours * 12u;
    // A different pixel size or a dump cut short gives the empty Shot, with Width and Height still
    // 0.
    if (bitsPerPixel != 32 || data.size() < start + std::size_t(bytesPerLine) * height)
        return shot;
    shot.Width = static_cast<int>(width);
    shot.Height = static_cast<int>(height);
    shot.Pixels.resize(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // Rows are bytesPerLine apart, not width * 4, because a row may end in padding.
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * 4;
            // Builds the pixel value in the dump's own byte order so that the masks fit. With
            // order 0 the bytes 30 20 10 00 become 0x00102030, and a red mask of 0x00FF0000 then
            // yields 0x10.
            const std::uint32_t v = byteOrder == 0 ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24))
                                                   : ((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
            std::uint8_t* out = &shot.Pixels[(std::size_t(y) * width + x) * 3];
            out[0] = static_cast<std::uint8_t>((v & redMask) >> MaskShift(redMask));
            out[1] = static_cast<std::uint8_t>((v & greenMask) >> MaskShift(greenMask));
            out[2] = static_cast<std::uint8_t>((v & blueMask) >> MaskShift(blueMask));
        }
    }
    return shot;
}
} // namespace

bool DisplayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display && ::access("/usr/bin/xdotool", X_OK) == 0 && ::access("/usr/bin/xwd", X_OK) == 0;
}

Rgb Shot::At(int x, int y) const
{
    // No stored pixel can equal -1, so a point outside the picture never matches a real colour. An
    // empty Shot answers this way for every point.
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return {-1, -1, -1};
    const std::uint8_t* p = &Pixels[(std::size_t(y) * Width + x) * 3];
    return {p[0], p[1], p[2]};
}

void Shot::Save(const std::string& path) const
{
    if (Width <= 0 || Height <= 0)
        return;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    stbi_write_png(path.c_str(), Width, Height, 3, Pixels.data(), Width * 3);
}

std::string ArtifactFolder()
{
    // Outside a running test gtest returns null here.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "unnamed";
    // Names of parameterised tests contain slashes, which would otherwise split the name into
    // nested folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return TestSupport::BinaryDir() + "/artifacts/screens/" + name;
}

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& workingDir)
{
    outputFile_ = TestSupport::MakeTempDir("orvane-window") + "/output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to come after the open of descriptor 1: the actions run in the order they were added,
    // and this one sends standard error into the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const std::string& extra : env)
    {
        // The key keeps its "=", so "LANG=C" replaces "LANG=de" but leaves "LANGUAGE=de" alone.
        // Entries need the form NAME=value; of two with the same name the later one wins.
        const std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment, [&](const std::string& item) { return item.rfind(key, 0) == 0; });
        environment.push_back(extra);
    }
    // These arrays only point into argv and environment, so environment must be complete before
    // the pointers are taken: growing it afterwards could move the strings.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program()
{
    // An exitCode_ of -2 means that no exit status has been stored. The wait after the kill keeps
    // a zombie from staying behind, and the output folder goes last.
    if (pid_ > 0 && exitCode_ == -2)
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    TestSupport::RemoveTree(std::filesystem::path(outputFile_).parent_path().string());
}

std::string Program::Output() const
{
    std::ifstream in(outputFile_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Program::WaitFor(const std::string& text, double seconds, std::size_t from) const
{
    // Passing the output size noted before an action as from skips older matches. The search is by
    // bytes and begins exactly at that offset.
    return Eventually(
        [&] {
            const std::string out = Output();
            return out.size() > from && out.find(text, from) != std::string::npos;
        },
        seconds);
}

bool Program::WaitForState(const std::string& name, double seconds) const
{
    // Searches from the start of the output, so a state that was already reported returns at once.
    return WaitFor("Next window state: " + name, seconds);
}

bool Program::Running() const
{
    if (pid_ <= 0 || exitCode_ != -2)
        return false;
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

int Program::WaitExit(double seconds)
{
    // The system hands out an exit status once, so it is stored and repeated for later calls. A
    // time-out stores nothing, and a later call can go on waiting.
    if (exitCode_ != -2)
        return exitCode_;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
    {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
        {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exitCode_;
        }
        Pause(0.05);
    }
    return -1;
}

unsigned long Program::Window(double seconds)
{
    if (window_)
        return window_;
    Eventually(
        [&] {
            // Takes the first id printed. While the search finds nothing there is no number to
            // read, window_ stays 0 and the next poll tries again.
            std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}));
            unsigned long id = 0;
            if (ids >> id)
                window_ = id;
            return window_ != 0;
        },
        seconds);
    return window_;
}

bool Program::Geometry(int& x, int& y, int& width, int& height)
{
    if (!Window())
        return false;
    const std::string out = Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", std::to_string(window_)});
    std::istringstream lines(out);
    std::string line;
    int found = 0;
    while (std::getline(lines, line))
    {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            x = value, ++found;
        else if (key == "Y")
            y = value, ++found;
        else if (key == "WIDTH")
            width = value, ++found;
        else if (key == "HEIGHT")
            height = value, ++found;
    }
    // The tool prints KEY=value lines, such as X=40, and other keys are skipped. Unless all four
    // were seen, the caller's variables may be only partly filled.
    return found == 4;
}

void Program::MoveTo(int x, int y)
{
    int wx = 0, wy = 0, w = 0, h = 0;
    // Asks for the position on each move, so a window that was dragged is still hit, and fills
    // window_ for the raise below.
    Geometry(wx, wy, w, h);
    // Other windows on the display must not catch the pointer.
    Tool({"/usr/bin/xdotool", "windowraise", std::to_string(window_)});
    // With the window at 200,150 a call of MoveTo(10, 20) puts the pointer at 210,170.
    Tool({"/usr/bin/xdotool", "mousemove", std::to_string(wx + x), std::to_string(wy + y)});
    Pause(0.15);
}

// Button 1 is the left one. A drag is MoveTo, Press, MoveTo, Release; the pauses give the program
// time to handle each event.
void Program::Press()
{
    Tool({"/usr/bin/xdotool", "mousedown", "1"});
    Pause(0.1);
}

void Program::Release()
{
    Tool({"/usr/bin/xdotool", "mouseup", "1"});
    Pause(0.15);
}

void Program::Click(int x, int y)
{
    MoveTo(x, y);
    Press();
    Release();
}

Shot Program::Screenshot()
{
    if (!Window())
        return {};
    TestSupport::RunOptions options;
    options.TimeoutSeconds = 20;
    options.KeepDisplay = true;
    // Without -id xwd would wait for a mouse click to choose the window; -silent turns off its
    // bell.
    const auto result = TestSupport::RunProgram({"/usr/bin/xwd", "-silent", "-id", std::to_string(window_)}, options);
    return result.ExitCode == 0 ? DecodeXwd(result.Out) : Shot{};
}

Shot Program::Keep(const std::string& name)
{
    Shot shot = Screenshot();
    shot.Save(ArtifactFolder() + "/" + name + ".png");
    return shot;
}

bool Eventually(const std::function<bool()>& predicate, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        // The predicate is tried before the clock is read, so it runs at least once even with a
        // limit of 0 seconds. A slow predicate is not interrupted.
        if (predicate())
            return true;
        if (Clock::now() >= end)
            return false;
        Pause(0.05);
    }
}
} // namespace WindowedRun
