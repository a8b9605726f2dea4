/*
 * Host-side helpers for tests: temporary folders and files, a simulated platform root, and child
 * processes. PlatformRoot writes a config file into its own folder, points ORVANE_PLATFORM at it
 * and reloads the platform configuration; its destructor puts the earlier value back. That
 * variable belongs to the whole process, so roots that overlap must end in reverse order of their
 * creation. Programs are started either detached from the test's streams or with their output
 * collected under a deadline, and both ways share the same argument and environment building.
 */
#include "support/TestSupport.h"

#include "Platform/PlatformConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace TestSupport
{
namespace fs = std::filesystem;

std::string MakeTempDir(const std::string& prefix)
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be writable and
    // becomes the result.
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return pattern;
}

void RemoveTree(const std::string& path)
{
    if (path.empty() || path == "/")
        return;
    // Errors land here and are dropped, because destructors call this and must not throw.
    std::error_code ec;
    // Read-only folders would stop the removal of their entries.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        // The iterator enters a folder on the next increment, so the mode is opened up before
        // that. Links are left out because chmod follows them and could change a folder outside
        // the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path, ec);
}

void WriteHostFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

std::string ReadHostFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text; HostPathExists tells the two cases apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HostPathExists(const std::string& path)
{
    struct stat st{};
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitNul(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    for (char c : text)
    {
        if (c == '\0')
        {
            // NUL ends an item rather than separating two: "a\0b\0" gives a and b, and text after
            // the last NUL is not returned. Two NULs in a row give an empty item.
            out.push_back(item);
            item.clear();
        }
        else
            item += c;
    }
    return out;
}

bool FitsShape(const std::string& text, const std::string& shape)
{
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A # in the shape stands for one digit and other characters for themselves: "v12" fits
        // "v##", "v1x" does not.
        if (shape[i] == '#' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

void MakeSparseFile(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    // Extends the file without writing data; the unwritten range reads as zeros.
    const int rc = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("cannot size " + path);
}

PlatformRoot::PlatformRoot(std::vector<ConfigEntry> extra, std::optional<bool> administrator)
    : extra_(std::move(extra)), administrator_(administrator)
{
    // Saved before WriteConfig replaces it. An unset variable stays distinct from an empty one, so
    // the destructor knows whether to set or unset.
    if (const char* env = std::getenv("ORVANE_PLATFORM"))
        previousEnv_ = env;
    root_ = MakeTempDir("orvane-root");
    fs::create_directories(DriveC());
    WriteConfig();
}

PlatformRoot::~PlatformRoot()
{
    if (previousEnv_)
        ::setenv("ORVANE_PLATFORM", previousEnv_->c_str(), 1);
    else
        ::unsetenv("ORVANE_PLATFORM");
    Platform::PlatformConfig::Reload();
    RemoveTree(root_);
}

std::string PlatformRoot::HostPath(const std::string& windowsPath) const
{
    // Traced: "C:\Temp\a.txt" loses its first two characters, becomes "/Temp/a.txt" and is
    // appended to the C folder. The drive letter is not looked at, so other drives land there too,
    // and "C:" alone gives the folder itself.
    std::string rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':')
        rest = rest.substr(2);
    for (auto& c : rest)
        if (c == '\\')
            c = '/';
    if (!rest.empty() && rest[0] != '/')
        rest = "/" + rest;
    return DriveC() + rest;
}

void PlatformRoot::Configure(std::vector<ConfigEntry> extra, std::optional<bool> administrator)
{
    // Replaces the earlier extra entries whole; nothing is merged with them.
    extra_ = std::move(extra);
    administrator_ = administrator;
    WriteConfig();
}

void PlatformRoot::WriteConfig()
{
    // Sections in a fixed order; extra entries may add sections or override keys.
    std::map<std::string, std::map<std::string, std::string>> sections;
    sections["drives"]["C"] = DriveC();
    if (administrator_)
        sections["system"]["administrator"] = *administrator_ ? "1" : "0";
    sections["http"]["offline"] = "1";
    // Applied last, so an extra entry for http/offline beats the default above, and of two entries
    // with the same section and key the later one wins.
    for (const auto& e : extra_)
        sections[e.Section][e.Key] = e.Value;
    std::ostringstream text;
    for (const auto& [name, keys] : sections)
    {
        text << "[" << name << "]\n";
        for (const auto& [key, value] : keys)
            text << key << " = " << value << "\n";
    }
    WriteHostFile(ConfigPath(), text.str());
    ::setenv("ORVANE_PLATFORM", ConfigPath().c_str(), 1);
    // The file and the variable must both be in place before the reload.
    Platform::PlatformConfig::Reload();
}

std::string PlatformRoot::PrepareForNobody(const std::string& exeName, const std::string& sourceExe)
{
    const std::string bin = root_ + "/bin";
    fs::create_directories(bin);
    const std::string name = exeName.empty() ? fs::path(sourceExe).filename().string() : exeName;
    const std::string target = bin + "/" + name;
    // The program is copied into the root because mkdtemp makes that folder 0700; the modes set
    // below let another user pass through it, run the copy and read the config.
    fs::copy_file(sourceExe, target, fs::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
    ::chmod(bin.c_str(), 0755);
    ::chmod(root_.c_str(), 0755);
    ::chmod(ConfigPath().c_str(), 0644);
    std::error_code ec;
    ::chown(DriveC().c_str(), 65534, 65534);
    // The walk does not visit the C folder itself, hence the separate chown before it. lchown
    // changes a link rather than the file it points to.
    for (auto it = fs::recursive_directory_iterator(DriveC(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ::lchown(it->path().c_str(), 65534, 65534);
    return target;
}

namespace
{
void ReadAvailable(int fd, std::string& into, bool& open)
{
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}
} // namespace

namespace
{
// The argument vector a run executes: through setpriv for a run as nobody.
std::vector<std::string> ArgumentsOf(const std::vector<std::string>& argv, const RunOptions& options)
{
    std::vector<std::string> args;
    // The closing "--" keeps setpriv from taking the program's own arguments as its options.
    if (options.AsNobody)
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

std::vector<std::string> EnvironmentOf(const RunOptions& options)
{
    std::vector<std::string> env;
    if (!options.ClearEnv)
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
    // A windowed run opens a real window only when the test asks for one.
    if (!options.KeepDisplay)
        std::erase_if(env, [](const std::string& v) {
            return v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0;
        });
    for (const auto& extra : options.ExtraEnv)
    {
        const std::string name = extra.substr(0, extra.find('='));
        // The "=" is part of the comparison, so HOME=/x replaces HOME but leaves HOMEDIR alone.
        // This runs after the display filter, so a test can still pass its own DISPLAY.
        std::erase_if(env, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        env.push_back(extra);
    }
    return env;
}

// NULL-terminated pointers into texts that outlive them.
std::vector<char*> PointersOf(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace

std::string OwnExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Returns without waiting: the caller owns the process and has to reap it. Gives -1 when there is
// nothing to run or the spawn fails.
pid_t StartProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    if (argv.empty())
        return -1;
    std::vector<std::string> args = ArgumentsOf(argv, options);
    std::vector<std::string> env = EnvironmentOf(options);
    std::vector<char*> argPtrs = PointersOf(args), envPtrs = PointersOf(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!options.WorkingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDir.c_str());
    pid_t pid = -1;
    // No PATH search takes place, so the program needs a path. The pointer arrays refer into args
    // and env, which must stay alive and unchanged until this returns.
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    RunResult result;
    if (argv.empty())
        return result;

    std::vector<std::string> args = ArgumentsOf(argv, options);
    std::vector<std::string> env = EnvironmentOf(options);
    std::vector<char*> argPtrs = PointersOf(args), envPtrs = PointersOf(env);

    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of
    // its own input, it would never see end of file. The dup2 copies on 0, 1 and 2 stay open.
    if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC) || ::pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.WorkingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDir.c_str());

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPtrs.data(), envPtrs.data());
    // The child's ends are closed in the parent next, since an open write end here would keep the
    // reads below from reaching end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0)
    {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawn returns the error number instead of setting errno.
        result.Err = "spawn failed: " + std::string(std::strerror(rc));
        return result;
    }

    if (!options.StdinText.empty())
    {
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < options.StdinText.size())
        {
            const ssize_t n = ::write(inPipe[1], options.StdinText.data() + done, options.StdinText.size() - done);
            // A child that stops reading ends the input early; with SIGPIPE ignored, the write
            // fails instead of killing the test process.
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(inPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
    bool outOpen = true, errOpen = true;
    // Ends when both streams reach end of file, not when the child exits, so a background process
    // that inherited one of them keeps the run going until the deadline.
    while (outOpen || errOpen)
    {
        // poll skips negative descriptors, so a finished stream is no longer watched and its
        // revents stay zero.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            // Output collected so far is kept, and the killed child is still reaped below, which
            // reports SIGKILL as its signal.
            result.TimedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            break;
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadAvailable(outPipe[0], result.Out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadAvailable(errPipe[0], result.Err, errOpen);
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}

// Forks a child that calls open and then keeps whatever it holds until Release. One pipe carries
// the child's answer back, the other signals the end simply by being closed.
HolderProcess::HolderProcess(const std::function<bool()>& open)
{
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0)
    {
        ::close(ready[0]);
        ::close(release[1]); // or the wait for the release never ends
        const char state = open() ? '1' : '0';
        (void)!::write(ready[1], &state, 1);
        // Nothing is ever written to this pipe: the read returns when the parent closes its end.
        // _exit then skips the exit handlers and static destructors copied from the test process.
        char go;
        (void)!::read(release[0], &go, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    // Starts as not held, so a child that dies before answering counts as a failure. The read
    // blocks until open has finished, so the result is settled when the constructor returns.
    char state = '0';
    EXPECT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    held_ = state == '1';
}

void HolderProcess::Release()
{
    // Makes a second call do nothing.
    if (pid_ <= 0)
        return;
    ::close(release_);
    // Waiting here means the child has ended, and its descriptors are closed, by the time this
    // returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}
} // namespace TestSupport
