#include "Platform/FilePicker.h"

#include "Platform/PathTranslation.h"
#include "Platform/PlatformConfig.h"
#include "Platform/Utf8.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

extern char** environ;

namespace Platform
{
namespace
{
bool DisplayPresent()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::wstring WindowsFormOf(const std::string& answer)
{
    if (!answer.empty() && answer[0] == '/')
        return ToWindowsPath(answer);
    return Utf8ToWide(answer);
}

// Runs the dialog and returns what it printed; nullopt when it was cancelled or failed.
std::optional<std::string> RunDialog(std::vector<std::string> argvText)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int status = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (status != 0)
    {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (true)
    {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int exitStatus = 0;
    while (::waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0)
        return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty())
        return std::nullopt;
    return output;
}
} // namespace

std::wstring PickPath(PickKind kind, const std::wstring& startFolder, const std::wstring& title)
{
    const std::optional<std::string> answer =
        kind == PickKind::Folder ? PlatformConfig::FolderPickerAnswer() : PlatformConfig::FilePickerAnswer();
    if (answer)
        return WindowsFormOf(*answer);
    if (!DisplayPresent())
        return {};

    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (kind == PickKind::Folder)
        argv.emplace_back("--directory");
    if (!title.empty())
        argv.push_back("--title=" + WideToUtf8(title));
    if (!startFolder.empty())
    {
        const std::string host = ToHostPath(startFolder);
        struct stat st{};
        if (!host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            argv.push_back("--filename=" + host + (host.back() == '/' ? "" : "/"));
    }
    const std::optional<std::string> chosen = RunDialog(argv);
    if (!chosen)
        return {};
    struct stat st{};
    if (::stat(chosen->c_str(), &st) != 0 || (kind == PickKind::Folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
        return {};
    return ToWindowsPath(*chosen);
}

std::wstring BrowseForFolder(const std::wstring& title, FolderBrowserCallback callback, std::intptr_t data)
{
    FolderBrowserDialog dialog;
    if (callback)
        callback(&dialog, FolderBrowserInitialized, 0, data);
    return PickPath(PickKind::Folder, dialog.Selection, title);
}
} // namespace Platform
