/*
 * Runs the MakerServices server as a child process for tests and exchanges everything with it
 * through files in a private temporary folder. The constructor fills the folder, starts the server
 * and waits for ready.json, which names its port and CA file. PlatformEntries turns these into
 * settings that lead the deployment's hosts to the local port. Tests steer the server through the
 * fault rules, release settings, storage and content files, and read back from requests.log what
 * was asked. Stop ends the process, and the destructor then removes the folder.
 */
#include "support/MakerServices.h"

#include "Platform/HttpClient.h"

#include "Platform/Digest.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawn, so the server gets the test process's environment.
extern char** environ;

namespace TestSupport
{
namespace
{
std::string ServerBinary() { return BinaryDir() + "/bin/MakerServices"; }
std::string DeploymentFile() { return SourceDir() + "/deploy/orvane.ini"; }

// Creates each level in turn: "/a//b" makes "/a/" and then "/a/b/", with empty pieces skipped.
// Results of mkdir are ignored because most levels already exist; a real failure shows when a file
// is written there.
void MakeDirs(const std::string& path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string piece;
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(parts, piece, '/'))
    {
        if (piece.empty())
            continue;
        partial += piece + "/";
        ::mkdir(partial.c_str(), 0755);
    }
}

// The rename swaps the file in one step, so the running server reads either the old text or the
// new one, never half of it. The temporary lies beside the target because a rename cannot cross
// file systems.
void WriteAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    WriteHostFile(temporary, content);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path);
}

std::string Base64(const std::vector<std::uint8_t>& data)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Takes three bytes at a time and fills a short last group with zeros, whose places become
    // "=". The single byte 0x4D gives "TQ=="; a 16-byte digest gives 24 characters ending in "==".
    for (std::size_t i = 0; i < data.size(); i += 3)
    {
        const std::uint32_t a = data[i];
        const std::uint32_t b = i + 1 < data.size() ? data[i + 1] : 0;
        const std::uint32_t c = i + 2 < data.size() ? data[i + 2] : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out.push_back(alphabet[(triple >> 18) & 63]);
        out.push_back(alphabet[(triple >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? alphabet[(triple >> 6) & 63] : '=');
        out.push_back(i + 2 < data.size() ? alphabet[triple & 63] : '=');
    }
    return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the action that opens descriptor 1, so that errors land in the same file as
    // the output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // These pointers refer to the strings in argv, which outlive the call, and the list must end
    // with a null pointer.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The first argument must be a path, as posix_spawn does not search PATH. Failure comes back
    // as the return value, not through errno.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}
} // namespace

MakerServices::MakerServices(MakerServicesOptions options)
{
    root_ = MakeTempDir("maker-services");
    ::chmod(root_.c_str(), 0755);
    MakeDirs(StorageDir());
    MakeDirs(ContentDir());
    // The control files are written before the server starts, so it finds them from its first
    // request.
    WriteHostFile(root_ + "/faults.json", "[]");
    if (!HostPathExists(root_ + "/release.json"))
        WriteHostFile(root_ + "/release.json", "{}");

    std::vector<std::string> argv = {ServerBinary(), "--root", root_, "--deployment", DeploymentFile(),
                                     "--certificate", options.Certificate};
    for (const auto& host : options.ExtraHosts)
    {
        argv.push_back("--host");
        argv.push_back(host);
    }
    pid_ = Spawn(argv, root_ + "/server.out");

    const std::string ready = root_ + "/ready.json";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!HostPathExists(ready))
    {
        int status = 0;
        // A server that dies early is noticed here at once instead of after the full 30 seconds,
        // and its own output goes into the error.
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
        {
            // The process has been collected, so its number may be given to another one and must
            // not be signalled later.
            pid_ = -1;
            throw std::runtime_error("MakerServices ended at start: " + ReadHostFile(root_ + "/server.out"));
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            // The destructor does not run when a constructor throws, so the process has to be
            // ended here.
            Stop();
            throw std::runtime_error("MakerServices did not start in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The file is read as soon as it exists, so the server has to make it appear complete.
    const auto info = nlohmann::json::parse(ReadHostFile(ready));
    port_ = info.at("port").get<std::uint16_t>();
    caFile_ = info.at("ca").get<std::string>();
}

MakerServices::~MakerServices()
{
    // The server ends first, so it cannot write into a folder that is being removed.
    Stop();
    RemoveTree(root_);
}

// Asks the server to end and kills it if it is still there after ten seconds. May be called again,
// since the process number is reset once the process has been collected.
void MakerServices::Stop()
{
    // The guard also matters for kill itself, which takes 0 and -1 as whole groups of processes.
    if (pid_ <= 0)
        return;
    // The server waits for open keep-alive connections before it ends.
    Platform::HttpDropIdleConnections();
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // The result is 0 only while the server still runs; its number or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// Collects the hosts from the deployment file itself, so a host added there is led to the local
// server too. Sections are ignored; only the key names decide.
std::vector<std::string> MakerServices::DeploymentHosts()
{
    std::vector<std::string> hosts;
    std::ifstream in(DeploymentFile());
    std::string line;
    auto trim = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t\r");
        // The carriage return is trimmed as well, so Windows line ends do not become part of a
        // host name.
        const auto last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    while (std::getline(in, line))
    {
        const auto equals = line.find('=');
        // The first character is looked at only after an equals sign was found, so an empty line
        // never gets that far.
        if (equals == std::string::npos || line[0] == ';')
            continue;
        const std::string key = trim(line.substr(0, equals));
        std::string value = trim(line.substr(equals + 1));
        // The key must be longer than the ending, so one named just "Host" is not taken.
        if (key.size() > 4 && key.compare(key.size() - 4, 4, "Host") == 0)
            hosts.push_back(value);
        else if (key == "MakerWebAddress" && value.find("://") != std::string::npos)
        {
            value = value.substr(value.find("://") + 3);
            hosts.push_back(value.substr(0, value.find_first_of("/:")));
        }
    }
    return hosts;
}

// Gives the host entries as configuration text. The CA file entry belongs to another section and
// is left out.
std::string MakerServices::HostMapLines(const std::vector<std::string>& extraHosts) const
{
    std::string lines;
    for (const auto& entry : PlatformEntries(extraHosts))
        if (entry.Section == "hosts")
            lines += entry.Key + " = " + entry.Value + "\n";
    return lines;
}

std::vector<ConfigEntry> MakerServices::PlatformEntries(const std::vector<std::string>& extraHosts) const
{
    std::vector<ConfigEntry> entries;
    std::vector<std::string> hosts = DeploymentHosts();
    hosts.insert(hosts.end(), extraHosts.begin(), extraHosts.end());
    const std::string target = "127.0.0.1:" + std::to_string(port_);
    for (const auto& host : hosts)
        entries.push_back({"hosts", host + ":443", target});
    entries.push_back({"http", "ca_file", caFile_});
    return entries;
}

void MakerServices::SetFaultRules(const std::string& json)
{
    WriteAtomically(root_ + "/faults.json", json);
}

void MakerServices::SetReleaseConfig(const std::string& json)
{
    WriteAtomically(root_ + "/release.json", json);
}

std::string MakerServices::ReleaseConfig() const { return ReadHostFile(root_ + "/release.json"); }

void MakerServices::PutStorageFile(const std::string& folder, const std::string& name,
                                   const std::string& content) const
{
    const std::string path = StorageDir() + "/" + folder + "/" + name;
    // The name may itself contain folders, so the path is cut at its last slash and everything
    // before it is created.
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteHostFile(path, content);
}

void MakerServices::PutContentFile(const std::string& relativePath, const std::string& content) const
{
    const std::string path = ContentDir() + "/" + relativePath;
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteHostFile(path, content);
}

// The script works on this server's folder and prints its result as JSON, so its standard output
// must hold nothing else. A failed run or a missing key throws.
GeneratedRelease MakerServices::MakeRelease(const std::string& productTree,
                                            const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tools/make_release.py", "--root", root_,
                                     "--tree", productTree};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult result = RunProgram(argv);
    if (result.ExitCode != 0)
        throw std::runtime_error("make_release.py failed: " + result.Err);
    const auto info = nlohmann::json::parse(result.Out);
    GeneratedRelease release;
    release.Parts = info.at("parts").get<std::vector<std::string>>();
    release.CrcList = info.at("crcList").get<std::string>();
    release.Folder = info.at("folder").get<std::string>();
    return release;
}

std::vector<LoggedRequest> MakerServices::Requests() const
{
    // Each request logs a start line and, once its answer is out, an end
    // line; wait a little for answers still being sent.
    std::map<std::uint64_t, std::pair<LoggedRequest, bool>> byNumber;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;)
    {
        // Each round reads the whole log again, so nothing from an earlier, incomplete reading
        // remains.
        byNumber.clear();
        std::ifstream in(root_ + "/requests.log");
        std::string line;
        while (std::getline(in, line))
        {
            // With exceptions turned off, a broken line gives a discarded value that can be
            // skipped, and the next round reads it whole.
            const auto item = nlohmann::json::parse(line, nullptr, false);
            if (item.is_discarded() || !item.is_object())
                continue; // a line still being written
            LoggedRequest request;
            // Fields that a line does not carry get defaults, so start and end lines share the
            // same code.
            request.Number = item.value("n", std::uint64_t{0});
            request.Method = item.value("method", "");
            request.Target = item.value("target", "");
            request.Host = item.value("host", "");
            request.Headers = item.value("headers", std::map<std::string, std::string>{});
            request.Body = item.value("body", "");
            request.Status = item.value("status", 0);
            request.Bytes = item.value("bytes", std::uint64_t{0});
            request.Fault = item.value("fault", "");
            request.Completed = item.value("completed", true);
            const bool ended = item.value("phase", "") == "end";
            // A new slot counts as not ended, so the first line for a number is stored. An end
            // line replaces a start line but never the other way round, whichever comes first in
            // the log.
            auto& slot = byNumber[request.Number];
            if (ended || !slot.second)
                slot = {std::move(request), ended};
        }
        // An empty log counts as finished, so a test without requests does not wait.
        bool allEnded = true;
        for (const auto& [number, entry] : byNumber)
            allEnded = allEnded && entry.second;
        if (allEnded || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<LoggedRequest> requests;
    // The map is sorted by number, so the requests come back in that order and not in the order
    // their answers ended.
    for (auto& [number, entry] : byNumber)
    {
        // A request still open at the deadline is returned as not completed, overriding the
        // default of true.
        if (!entry.second)
            entry.first.Completed = false;
        requests.push_back(std::move(entry.first));
    }
    return requests;
}

std::vector<LoggedRequest> MakerServices::RequestsTo(const std::string& targetPrefix) const
{
    std::vector<LoggedRequest> matching;
    // Calls Requests, so this too can wait up to three seconds for open answers.
    for (auto& request : Requests())
        if (request.Target.rfind(targetPrefix, 0) == 0)
            matching.push_back(std::move(request));
    return matching;
}

// Builds a signed path from the MD5 digest of expiry, path and token. For expiry 100, path
// "A/B.zip" and token "t" the digest covers "100/A/B.zipt", and the result is the encoded digest
// followed by ",100/a/b.zip".
std::string MakerServices::SignPath(std::uint64_t expiry, const std::string& path, const std::string& token)
{
    const std::string text = std::to_string(expiry) + "/" + path + token;
    std::vector<std::uint8_t> digest;
    Platform::ComputeDigest(Platform::DigestKind::Md5, text.data(), text.size(), digest);
    std::string encoded = Base64(digest);
    // A slash inside the digest would split the path, so it becomes "_", and "+" becomes "-". The
    // "=" padding stays.
    for (char& c : encoded)
        c = c == '/' ? '_' : c == '+' ? '-' : c;
    // Lowered only after the digest was taken, so the signature covers the path in the caller's
    // spelling. Only ASCII letters change, whatever the locale.
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return encoded + "," + std::to_string(expiry) + "/" + lower;
}
} // namespace TestSupport
