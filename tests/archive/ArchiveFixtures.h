#pragma once
// Archives for the tests, made with Debian's 7z command line in a private
// "C:" drive, and the Core7z singleton initialised once per process.

#include "CoreSystems/Archive/Core7z.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

// Redirects standard error into a temporary file until Finish.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        char name[] = "/tmp/orvane-stderr-XXXXXX";
        file_ = mkstemp(name);
        unlink(name);
        saved_ = dup(STDERR_FILENO);
        dup2(file_, STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string Finish()
    {
        Restore();
        std::string text;
        char chunk[4096];
        lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int file_ = -1;
    int saved_ = -1;
};

// Standard input at its end for the object's lifetime: a password prompt then
// fails at once instead of waiting for a terminal.
class StdinAtEnd
{
public:
    StdinAtEnd()
    {
        saved_ = dup(STDIN_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~StdinAtEnd()
    {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StdinAtEnd(const StdinAtEnd&) = delete;
    StdinAtEnd& operator=(const StdinAtEnd&) = delete;

private:
    int saved_ = -1;
};

namespace ArchiveFixtures
{
// Runs 7z with the arguments; fails the test when it does not exit with 0.
inline void Run7z(const std::vector<std::string>& arguments, const std::string& workingDir = "")
{
    std::vector<std::string> argv{"/usr/bin/7z"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TestSupport::RunOptions options;
    options.WorkingDir = workingDir;
    const TestSupport::RunResult result = TestSupport::RunProgram(argv, options);
    ASSERT_EQ(result.ExitCode, 0) << result.Out << result.Err;
}

// Writes each (relative path, content) below the folder, creating folders.
inline void WriteTree(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [path, content] : files)
    {
        const std::filesystem::path full = std::filesystem::path(folder) / path;
        std::filesystem::create_directories(full.parent_path());
        TestSupport::WriteHostFile(full.string(), content);
    }
}

inline std::shared_ptr<Core7z> InitializedCore()
{
    auto core = Core7z::GetInstance();
    if (!core->IsInitialized())
        core->Init();
    return core;
}
} // namespace ArchiveFixtures
