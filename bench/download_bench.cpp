// Setup download throughput and peak memory against curl, both fetching the same
// parts from a local nginx over loopback HTTPS. Prints figures and ratios; fails nothing.
//
//   download_bench            4 x 64 MiB and 100 x 1 MiB parts
//   ORVANE_BENCH_SMOKE=1      tiny sizes, ends in seconds
#include "CoreSystems/CoreDownload.h"
#include "CoreSystems/CrcListParser.h"
#include "Platform/HttpClient.h"
#include "Platform/PlatformConfig.h"
#include "System/Crc32.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const char* const Host = "download-cdn.orvane.test";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Run(const std::vector<std::string>& argv, bool quiet = true)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
    {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint16_t FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::uint64_t PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

void ResetPeak() { WriteFile("/proc/self/clear_refs", "5"); }

// A local nginx serving the parts over HTTPS with a certificate made here.
class Nginx
{
public:
    explicit Nginx(const std::string& folder) : dir(folder)
    {
        port = FreePort();
        fs::create_directories(dir + "/logs");
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", dir + "/key.pem",
             "-out", dir + "/cert.pem", "-subj", std::string("/CN=") + Host, "-addext",
             std::string("subjectAltName=DNS:") + Host});
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
             << "error_log " << dir << "/logs/error.log;\nevents { worker_connections 256; }\n"
             << "http {\n access_log off;\n client_body_temp_path " << dir << "/tmp;\n proxy_temp_path " << dir
             << "/tmp;\n fastcgi_temp_path " << dir << "/tmp;\n uwsgi_temp_path " << dir << "/tmp;\n scgi_temp_path "
             << dir << "/tmp;\n server {\n  listen 127.0.0.1:" << port << " ssl;\n  ssl_certificate " << dir
             << "/cert.pem;\n  ssl_certificate_key " << dir << "/key.pem;\n  root " << dir << "/www;\n }\n}\n";
        WriteFile(dir + "/nginx.conf", conf.str());
        const std::string conffile = dir + "/nginx.conf";
        const std::string prefix = dir + "/";
        const std::string errors = dir + "/logs/error.log";
        char* args[] = {const_cast<char*>("nginx"), const_cast<char*>("-p"), const_cast<char*>(prefix.c_str()),
                        const_cast<char*>("-c"),    const_cast<char*>(conffile.c_str()),
                        const_cast<char*>("-e"),    const_cast<char*>(errors.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "nginx", &actions, nullptr, args, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 200 && !Listening(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Nginx()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Listening() const
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        return ok;
    }

    std::string dir;
    std::uint16_t port = 0;
    pid_t pid = -1;
};

struct Release
{
    std::vector<std::string> parts;
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
};

Release MakeRelease(const std::string& www, const std::string& folder, int count, std::uint64_t partSize)
{
    Release release;
    fs::create_directories(www + "/" + folder);
    std::mt19937_64 random(count);
    std::string list = "Orvane_24_0";
    for (int i = 1; i <= count; ++i)
    {
        char extension[8];
        std::snprintf(extension, sizeof extension, ".%03d", i);
        std::string data(partSize, '\0');
        for (std::size_t k = 0; k + 8 <= data.size(); k += 8)
        {
            const std::uint64_t v = random();
            std::memcpy(&data[k], &v, 8);
        }
        const std::string name = std::string("Orvane_24_0") + extension;
        WriteFile(www + "/" + folder + "/" + name, data);
        const std::int32_t crc = static_cast<std::int32_t>(ComputeCrc32(data.data(), data.size(), 0));
        list += ";" + name + "\r\n" + std::to_string(data.size()) + "\r\n" + std::to_string(crc);
        release.parts.push_back(name);
        release.total += data.size();
        release.largest = std::max<std::uint64_t>(release.largest, data.size());
    }
    WriteFile(www + "/" + folder + "/Orvane_24_0.txt", list);
    return release;
}

// The raw layer's GET of one URL with reads of the given size: the cost of small reads alone.
double RawReadSeconds(const std::wstring& path, std::uint32_t readSize)
{
    const auto start = Clock::now();
    auto session = Platform::HttpSession::Open(L"bench");
    auto connection = session->Connect(L"download-cdn.orvane.test", 443);
    auto request = connection->OpenRequest(L"GET", path, Platform::HttpFlag::Secure);
    request->Send(L"");
    std::vector<std::uint8_t> block(readSize);
    std::uint32_t got = 0;
    while (request->Read(block.data(), readSize, got) && got != 0)
    {
    }
    return Seconds(Clock::now() - start);
}

void Scenario(const std::string& root, const Nginx& nginx, const char* label, int count, std::uint64_t partSize)
{
    const std::string folder = std::string("Setup/") + label;
    const Release release = MakeRelease(nginx.dir + "/www", folder, count, partSize);
    const double mib = static_cast<double>(release.total) / (1024.0 * 1024.0);
    std::printf("\n== %s: %d parts of %.2f MiB (%.1f MiB) ==\n", label, count, partSize / 1048576.0, mib);

    // The program's setup download: list pair, transfers with their CRC read-back, second CRC pass.
    const std::string target = std::string("C:\\bench\\") + label;
    fs::create_directories(root + "/drive_c/bench/" + label);
    auto engine = std::make_shared<CoreDownload>();
    auto info = std::make_shared<CrcInfo>();
    info->host = L"download-cdn.orvane.test";
    info->signedPath = std::wstring(folder.begin(), folder.end());
    info->crcListName = L"Orvane_24_0.txt";
    info->destinationFolder = std::wstring(target.begin(), target.end()) + L"\\";
    info->destinationFile = L"Orvane_24_0_Download";
    ResetPeak();
    const std::uint64_t baseKiB = PeakResidentKiB();
    auto start = Clock::now();
    engine->DownloadAllBins(info);
    const double engineSeconds = Seconds(Clock::now() - start);
    const std::uint64_t peakKiB = PeakResidentKiB();
    if (!engine->succeeded)
        std::printf("  download did not succeed\n");

    // The second CRC pass on its own: every part read whole and checked again.
    CrcBinList parts;
    std::wstring error;
    std::ifstream listFile(nginx.dir + "/www/" + folder + "/Orvane_24_0.txt", std::ios::binary);
    const std::string listText((std::istreambuf_iterator<char>(listFile)), std::istreambuf_iterator<char>());
    ParseCrcList(std::wstring(listText.begin(), listText.end()), info, parts, error);
    start = Clock::now();
    engine->CheckAllBins(parts);
    const double checkSeconds = Seconds(Clock::now() - start);

    // The same parts with curl: one process per part, and one process for all.
    const std::string resolve = std::string(Host) + ":443:127.0.0.1:" + std::to_string(nginx.port);
    const std::string out = nginx.dir + "/curl";
    fs::create_directories(out);
    start = Clock::now();
    for (const std::string& part : release.parts)
        Run({"curl", "-sf", "--cacert", nginx.dir + "/cert.pem", "--connect-to", resolve, "-o", out + "/" + part,
             std::string("https://") + Host + "/" + folder + "/" + part});
    const double curlEachSeconds = Seconds(Clock::now() - start);
    std::vector<std::string> all = {"curl", "-sf", "--cacert", nginx.dir + "/cert.pem", "--connect-to", resolve};
    for (const std::string& part : release.parts)
    {
        all.push_back("-o");
        all.push_back(out + "/" + part);
        all.push_back(std::string("https://") + Host + "/" + folder + "/" + part);
    }
    start = Clock::now();
    Run(all);
    const double curlOneSeconds = Seconds(Clock::now() - start);

    // Reads of 1 KiB against reads of 256 KiB through the same layer, for the largest part.
    const std::wstring first = L"/" + std::wstring(folder.begin(), folder.end()) + L"/" +
                               std::wstring(release.parts[0].begin(), release.parts[0].end());
    const double small = RawReadSeconds(first, 1024);
    const double large = RawReadSeconds(first, 256 * 1024);

    // The transfer's own read-back check uses the byte-at-a-time CRC; the part loop's uses the table-sliced one.
    std::ifstream partFile(nginx.dir + "/www/" + folder + "/" + release.parts[0], std::ios::binary);
    const std::string partBytes((std::istreambuf_iterator<char>(partFile)), std::istreambuf_iterator<char>());
    start = Clock::now();
    volatile std::uint32_t sink = CRC().Compute(partBytes.data(), static_cast<std::uint32_t>(partBytes.size()));
    const double byteCrc = Seconds(Clock::now() - start);
    start = Clock::now();
    sink = ComputeCrc32(partBytes.data(), partBytes.size(), 0);
    const double slicedCrc = Seconds(Clock::now() - start);
    (void)sink;

    const double partMib = static_cast<double>(partSize) / 1048576.0;
    std::printf("  program setup download  %8.3f s  %8.1f MiB/s\n", engineSeconds, mib / engineSeconds);
    std::printf("  curl, process per part  %8.3f s  %8.1f MiB/s\n", curlEachSeconds, mib / curlEachSeconds);
    std::printf("  curl, one process       %8.3f s  %8.1f MiB/s\n", curlOneSeconds, mib / curlOneSeconds);
    std::printf("  ratio program/curl per part   %.2f (throughput; 1 = as fast)\n", curlEachSeconds / engineSeconds);
    std::printf("  ratio program/curl one process %.2f\n", curlOneSeconds / engineSeconds);
    std::printf("  costs of the download's own rules:\n");
    std::printf("    second CRC pass (read whole, check) %8.4f s  (%.1f%% of the download)\n", checkSeconds,
                100.0 * checkSeconds / engineSeconds);
    std::printf("    one part, 1 KiB reads   %8.3f s  %8.1f MiB/s\n", small, partMib / small);
    std::printf("    one part, 256 KiB reads %8.3f s  %8.1f MiB/s  (1 KiB reads cost x%.2f)\n", large,
                partMib / large, small / large);
    std::printf("    one part, transfer's CRC check %8.4f s (table-sliced CRC: %.4f s)\n", byteCrc, slicedCrc);
    const std::uint64_t boundKiB = release.largest / 1024 + 64 * 1024;
    std::printf("  peak memory during the download: %.1f MiB above start (%.1f MiB resident), bound %.1f MiB: %s\n",
                (peakKiB - baseKiB) / 1024.0, peakKiB / 1024.0, boundKiB / 1024.0,
                peakKiB - baseKiB <= boundKiB ? "within" : "ABOVE");
}
} // namespace

int main()
{
    const bool smoke = std::getenv("ORVANE_BENCH_SMOKE") != nullptr;
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    fs::create_directories(root + "/drive_c");
    {
        Nginx nginx(root + "/nginx");
        if (!nginx.Listening())
        {
            std::printf("nginx did not start; see %s/nginx/logs/error.log\n", root.c_str());
            return 0;
        }
        std::ostringstream config;
        config << "[drives]\nC = " << root << "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\nca_file = "
               << nginx.dir << "/cert.pem\n[hosts]\n" << Host << ":443 = 127.0.0.1:" << nginx.port << "\n";
        WriteFile(root + "/platform.ini", config.str());
        setenv("ORVANE_PLATFORM", (root + "/platform.ini").c_str(), 1);
        Platform::PlatformConfig::Reload();

        if (smoke)
        {
            Scenario(root, nginx, "few-large", 4, 256 * 1024);
            Scenario(root, nginx, "many-small", 10, 64 * 1024);
        }
        else
        {
            Scenario(root, nginx, "few-large", 4, 64ull * 1024 * 1024);
            Scenario(root, nginx, "many-small", 100, 1024 * 1024);
        }
    }
    fs::remove_all(root);
    return 0;
}
