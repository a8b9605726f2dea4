#pragma once
// Install scripts on this platform: POSIX sh scripts. The file the program
// wrote is kept open, and the shell is started on that descriptor, so a file
// swapped in at the same path is never what runs. The script's values reach
// it only as environment variables: nothing is re-parsed by a shell.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform
{
class WrittenScript
{
public:
    WrittenScript() = default;
    WrittenScript(const WrittenScript&) = delete;
    WrittenScript& operator=(const WrittenScript&) = delete;
    WrittenScript(WrittenScript&& other) noexcept;
    WrittenScript& operator=(WrittenScript&& other) noexcept;
    ~WrittenScript();

    bool IsOpen() const { return Descriptor >= 0; }

    explicit WrittenScript(int descriptor) : Descriptor(descriptor) {}
    int NativeDescriptor() const { return Descriptor; }

private:
    int Descriptor = -1;
};

// Writes the bytes as a new file at the host path (an existing file there is
// removed first; a symbolic link is never followed) with mode 0755 and keeps a
// read descriptor on what was written. Not open on failure; the last error is set.
WrittenScript WriteScriptFile(const std::string& hostPath, const std::string& bytes);

enum class ScriptRunResult
{
    Ended,
    TimedOut,
    StartFailed,
};

// Runs /bin/sh on the written script with exactly the given environment
// (PATH is added), standard streams on /dev/null, and waits up to the time-out
// (scaled by the platform configuration's time scale). A script still running
// then is left running. Its exit code is not looked at.
ScriptRunResult RunScriptAndWait(const WrittenScript& script,
                                 const std::vector<std::pair<std::string, std::string>>& environment,
                                 std::uint32_t timeoutMs);
} // namespace Platform
