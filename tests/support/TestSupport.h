#pragma once
// Helpers shared by the tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace TestSupport
{
// Path of the built download manager.
inline std::string ExePath() { return ORVANE_EXE_PATH; }
inline std::string SourceDir() { return ORVANE_SOURCE_DIR; }
inline std::string BinaryDir() { return ORVANE_BINARY_DIR; }

// A fresh folder under /tmp (mkdtemp, mode 0700); the caller removes it.
std::string MakeTempDir(const std::string& prefix = "orvane-test");
// Removes a folder tree (does not follow links); quiet when missing.
void RemoveTree(const std::string& path);

// Whole files on the host, binary.
void WriteHostFile(const std::string& path, const std::string& content);
std::string ReadHostFile(const std::string& path);
bool HostPathExists(const std::string& path);
// A sparse file of exactly size bytes (holes, no data written).
void MakeSparseFile(const std::string& path, std::uint64_t size);

// The items of a list where each item ends in a NUL byte (a process's argv file).
std::vector<std::string> SplitNul(const std::string& text);
// True when the text has the shape: "#" stands for one decimal digit, every
// other character for itself.
bool FitsShape(const std::string& text, const std::string& shape);

// One extra line of platform.ini.
struct ConfigEntry
{
    std::string Section;
    std::string Key;
    std::string Value;
};

// A fresh temporary root with a "C:" drive folder (root/drive_c) and a
// platform.ini (drive map, administrator override, offline=1 and the extra
// entries) that ORVANE_PLATFORM points at; the configuration is re-read. The
// destructor removes the tree and restores ORVANE_PLATFORM.
class PlatformRoot
{
public:
    explicit PlatformRoot(std::vector<ConfigEntry> extra = {}, std::optional<bool> administrator = true);
    ~PlatformRoot();
    PlatformRoot(const PlatformRoot&) = delete;
    PlatformRoot& operator=(const PlatformRoot&) = delete;

    const std::string& Root() const { return root_; }
    std::string DriveC() const { return root_ + "/drive_c"; }
    std::string ConfigPath() const { return root_ + "/platform.ini"; }
    // Host path below drive_c for a "C:\..." text, by plain text (no case lookup).
    std::string HostPath(const std::string& windowsPath) const;

    // Rewrites platform.ini with these settings and re-reads it.
    void Configure(std::vector<ConfigEntry> extra, std::optional<bool> administrator = true);

    // For runs as uid 65534: copies the program (default: the built download
    // manager) into root/bin under the given name, opens the root to other users
    // (0755) and hands the "C:" tree to uid 65534. Returns the copy's host path.
    std::string PrepareForNobody(const std::string& exeName = "", const std::string& sourceExe = ExePath());

private:
    void WriteConfig();
    std::string root_;
    std::vector<ConfigEntry> extra_;
    std::optional<bool> administrator_;
    std::optional<std::string> previousEnv_;
};

// gtest fixture with a PlatformRoot per test.
class PlatformRootTest : public ::testing::Test
{
protected:
    PlatformRoot root;
};

struct RunOptions
{
    std::vector<std::string> ExtraEnv;  // "NAME=value", added to (or replacing in) the inherited environment
    bool ClearEnv = false;              // start from an empty environment (then only ExtraEnv)
    bool AsNobody = false;              // run through setpriv as uid/gid 65534
    std::string WorkingDir;             // empty: inherit
    std::string StdinText;              // fed to standard input, then closed
    int TimeoutSeconds = 120;           // killed (SIGKILL) after this
    bool KeepDisplay = false;           // pass DISPLAY on: without it a windowed run finds no display
};

struct RunResult
{
    int ExitCode = -1;        // exit status, or -1 when killed by a signal
    int Signal = 0;           // the signal that ended it, 0 when it exited
    bool TimedOut = false;
    std::string Out;
    std::string Err;
};

// Runs argv[0] (a path) with the arguments, capturing both streams.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
// Starts argv[0] with the options' environment, standard streams on /dev/null,
// and returns at once: the child's pid (-1 when it could not start), for the
// caller to kill or wait for. StdinText and TimeoutSeconds do not apply.
pid_t StartProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
// This test binary, for re-running one of its tests as a child.
std::string OwnExecutable();

// A second process that runs `open` (opening a file, say) and keeps what it
// opened until released or destroyed: the way to hold a file from outside.
class HolderProcess
{
public:
    explicit HolderProcess(const std::function<bool()>& open);
    ~HolderProcess() { Release(); }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Whether `open` succeeded in the other process.
    bool Held() const { return held_; }
    void Release();

private:
    int pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};
} // namespace TestSupport
