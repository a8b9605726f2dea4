#pragma once
// The real program in a window of the virtual X server the test scripts start:
// started with its output in a file that the test reads as it grows, its
// window found by process id, clicked and dragged with xdotool, and
// photographed with xwd into PNG files kept under the build folder.

#include "support/TestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <functional>
#include <vector>

namespace WindowedRun
{
// True when a display and the X tools are at hand.
bool DisplayAvailable();

struct Rgb
{
    int R = 0, G = 0, B = 0;
};

struct Shot
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // RGB rows, top to bottom
    Rgb At(int x, int y) const;
    // Writes a PNG file; the folder is created.
    void Save(const std::string& path) const;
};

// Folder for this test's screenshots: <build>/artifacts/screens/<test name>.
std::string ArtifactFolder();

class Program
{
public:
    Program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& workingDir);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything the program has written so far.
    std::string Output() const;
    // Waits until the output holds the text (after `from` characters); false on time-out.
    bool WaitFor(const std::string& text, double seconds = 30.0, std::size_t from = 0) const;
    // "Next window state: " and the name.
    bool WaitForState(const std::string& name, double seconds = 30.0) const;
    bool Running() const;
    pid_t Pid() const { return pid_; }
    // Waits for the exit; the exit code, or -1 on time-out or a signal.
    int WaitExit(double seconds = 30.0);

    // The program's top-level window; 0 until it is mapped.
    unsigned long Window(double seconds = 20.0);
    // Window position and size on the screen.
    bool Geometry(int& x, int& y, int& width, int& height);
    // Mouse actions at window-relative pixels.
    void MoveTo(int x, int y);
    void Click(int x, int y);
    void Press();
    void Release();
    Shot Screenshot();
    // Screenshot saved as <artifacts>/<name>.png.
    Shot Keep(const std::string& name);

private:
    pid_t pid_ = -1;
    std::string outputFile_;
    unsigned long window_ = 0;
    int exitCode_ = -2;
};

// Waits until the predicate holds; false on time-out.
bool Eventually(const std::function<bool()>& predicate, double seconds);
} // namespace WindowedRun
