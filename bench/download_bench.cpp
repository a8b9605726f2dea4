// Setup download throughput and peak memory against curl, both fetching the same
// parts from a local nginx over loopback HTTPS, and the costs of the download's own
// rules (1 KiB reads, the second CRC pass). Prints the usual table, then ratios
// measured in this run; fails nothing.
//
//   download_bench            4 x 64 MiB and 100 x 1 MiB parts
//   download_bench --smoke    tiny sizes, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchRatios.h"

#include "CoreSystems/CoreDownload.h"
#include "CoreSystems/CrcListParser.h"
#include "DownloadSystem/FileSystem.h"
#include "Platform/HttpClient.h"
#include "Platform/PlatformConfig.h"
#include "System/Crc32.h"
#include "System/Hvr_Buffer.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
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
#include <functional>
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

// Runs the command and waits for it; peakKiB (when given) gets the child's peak resident memory.
int Run(const std::vector<std::string>& argv, bool quiet = true, std::uint64_t* peakKiB = nullptr)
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
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (peakKiB)
        *peakKiB = std::max<std::uint64_t>(*peakKiB, static_cast<std::uint64_t>(usage.ru_maxrss));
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
        char extension[16];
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

struct Scenario
{
    std::string label;
    std::string folder; // below the web root, "Setup/<label>"
    Release release;
    std::string driveRoot; // host folder of "C:"
    std::string curlOut;
    std::string certificate;
    std::string resolve; // curl --connect-to
    double peakAboveStartMiB = 0;
    std::uint64_t curlPeakKiB = 0; // the largest curl process of the run
    bool downloadFailed = false;
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::shared_ptr<CrcInfo> SetupInfo(const Scenario& scenario)
{
    auto info = std::make_shared<CrcInfo>();
    info->host = Wide(Host);
    info->signedPath = Wide(scenario.folder);
    info->crcListName = L"Orvane_24_0.txt";
    info->destinationFolder = L"C:\\bench\\" + Wide(scenario.label) + L"\\";
    info->destinationFile = L"Orvane_24_0_Download";
    return info;
}

std::string LocalFolder(const Scenario& scenario) { return scenario.driveRoot + "/bench/" + scenario.label; }

// The program logs every transfer to the console; a terminal would set the pace, so its
// lines go to /dev/null while it is timed.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved = -1;
};

// The program's setup download from scratch: list pair, transfers with their CRC read-back,
// the second CRC pass; with the peak resident memory above the start.
void ProgramSetupDownload(benchmark::State& state, Scenario* scenario)
{
    for (auto _ : state)
    {
        fs::remove_all(LocalFolder(*scenario));
        fs::create_directories(LocalFolder(*scenario));
        auto engine = std::make_shared<CoreDownload>();
        auto info = SetupInfo(*scenario);
        ResetPeak();
        const std::uint64_t baseKiB = PeakResidentKiB();
        const auto start = Clock::now();
        {
            QuietStdout quiet;
            engine->DownloadAllBins(info);
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        const std::uint64_t peakKiB = PeakResidentKiB();
        scenario->peakAboveStartMiB =
            std::max(scenario->peakAboveStartMiB, static_cast<double>(peakKiB - baseKiB) / 1024.0);
        if (!engine->succeeded)
            scenario->downloadFailed = true;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.total));
}

void CurlPerPart(benchmark::State& state, Scenario* scenario)
{
    for (auto _ : state)
        for (const std::string& part : scenario->release.parts)
            Run({"curl", "-sf", "--cacert", scenario->certificate, "--connect-to", scenario->resolve, "-o",
                 scenario->curlOut + "/" + part, std::string("https://") + Host + "/" + scenario->folder + "/" + part},
                true, &scenario->curlPeakKiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.total));
}

void CurlOneProcess(benchmark::State& state, Scenario* scenario)
{
    std::vector<std::string> all = {"curl", "-sf", "--cacert", scenario->certificate, "--connect-to",
                                    scenario->resolve};
    for (const std::string& part : scenario->release.parts)
    {
        all.push_back("-o");
        all.push_back(scenario->curlOut + "/" + part);
        all.push_back(std::string("https://") + Host + "/" + scenario->folder + "/" + part);
    }
    for (auto _ : state)
        Run(all, true, &scenario->curlPeakKiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.total));
}

// The second CRC pass alone: every part on disk read whole and checked again.
void SecondCrcPass(benchmark::State& state, Scenario* scenario)
{
    const std::string listText = [&] {
        std::ifstream file(scenario->driveRoot + "/../nginx/www/" + scenario->folder + "/Orvane_24_0.txt",
                           std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    auto info = SetupInfo(*scenario);
    CrcBinList parts;
    std::wstring error;
    ParseCrcList(Wide(listText), info, parts, error);
    auto engine = std::make_shared<CoreDownload>();
    bool allPassed = true;
    for (auto _ : state)
    {
        for (const auto& part : parts)
            part->checked = part->passed = false;
        allPassed = engine->CheckAllBins(parts) && allPassed;
    }
    if (!allPassed)
        state.SkipWithError("parts on disk did not pass");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.total));
}

// The raw layer's GET of the first part with reads of the given size: the cost of small reads alone.
void RawReads(benchmark::State& state, Scenario* scenario, std::uint32_t readSize)
{
    const std::wstring path = L"/" + Wide(scenario->folder) + L"/" + Wide(scenario->release.parts[0]);
    std::vector<std::uint8_t> block(readSize);
    for (auto _ : state)
    {
        auto session = Platform::HttpSession::Open(L"bench");
        auto connection = session->Connect(Wide(Host), 443);
        auto request = connection->OpenRequest(L"GET", path, Platform::HttpFlag::Secure);
        request->Send(L"");
        std::uint32_t got = 0;
        while (request->Read(block.data(), readSize, got) && got != 0)
        {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.largest));
}

std::string ReadPart(const Scenario& scenario)
{
    std::ifstream file(scenario.driveRoot + "/../nginx/www/" + scenario.folder + "/" + scenario.release.parts[0],
                       std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writing the largest part to a file in blocks of the given size: the transfer writes each
// 1 KiB block as it arrives.
void PartWrites(benchmark::State& state, Scenario* scenario, std::size_t blockSize)
{
    const std::string bytes = ReadPart(*scenario);
    const std::string path = LocalFolder(*scenario) + "/write-cost.bin";
    fs::create_directories(LocalFolder(*scenario));
    for (auto _ : state)
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::size_t at = 0; at < bytes.size(); at += blockSize)
            if (write(file, bytes.data() + at, std::min(blockSize, bytes.size() - at)) < 0)
                break;
        close(file);
    }
    fs::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The transfer's check after each part: the file read back in blocks and its CRC-32 computed.
void TransferReadBack(benchmark::State& state, Scenario* scenario)
{
    const std::wstring path = L"Z:" + Wide(scenario->driveRoot + "/../nginx/www/" + scenario->folder + "/" +
                                           scenario->release.parts[0]);
    for (auto _ : state)
    {
        std::uint32_t crc = 0;
        std::uint64_t read = 0;
        ComputeFileCrc32(path, crc, read);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.largest));
}

// The byte-at-a-time CRC of the memory-mode check against the table-sliced one the part checks use.
void BytewiseCrc(benchmark::State& state, Scenario* scenario)
{
    const std::string bytes = ReadPart(*scenario);
    CRC crc;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc.Compute(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void SlicedCrc(benchmark::State& state, Scenario* scenario)
{
    const std::string bytes = ReadPart(*scenario);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCrc32(bytes.data(), bytes.size(), 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Register(const std::string& name, std::function<void(benchmark::State&)> body, bool manualTime = false)
{
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), std::move(body));
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(BenchRatios::Smoke() ? 1 : 3);
    benchmark->ReportAggregatesOnly(!BenchRatios::Smoke());
    if (manualTime)
        benchmark->UseManualTime();
    else
        benchmark->UseRealTime();
}

void RegisterScenario(Scenario& scenario)
{
    Scenario* s = &scenario;
    const std::string& l = scenario.label;
    Register("ProgramSetupDownload/" + l, [s](benchmark::State& st) { ProgramSetupDownload(st, s); }, true);
    Register("CurlPerPart/" + l, [s](benchmark::State& st) { CurlPerPart(st, s); });
    Register("CurlOneProcess/" + l, [s](benchmark::State& st) { CurlOneProcess(st, s); });
    Register("SecondCrcPass/" + l, [s](benchmark::State& st) { SecondCrcPass(st, s); });
    Register("Reads1KiB/" + l, [s](benchmark::State& st) { RawReads(st, s, 1024); });
    Register("Reads256KiB/" + l, [s](benchmark::State& st) { RawReads(st, s, 256 * 1024); });
    Register("Writes1KiB/" + l, [s](benchmark::State& st) { PartWrites(st, s, 1024); });
    Register("Writes256KiB/" + l, [s](benchmark::State& st) { PartWrites(st, s, 256 * 1024); });
    Register("TransferReadBack/" + l, [s](benchmark::State& st) { TransferReadBack(st, s); });
    Register("BytewiseCrc/" + l, [s](benchmark::State& st) { BytewiseCrc(st, s); });
    Register("SlicedCrc/" + l, [s](benchmark::State& st) { SlicedCrc(st, s); });
}

// Throughput of the subject against the peer: above 1 is faster.
void PrintThroughput(const BenchRatios::MedianReporter& reporter, const std::string& subject,
                     const std::string& peer, const char* aim)
{
    const double subjectTime = reporter.Median(subject);
    const double peerTime = reporter.Median(peer);
    if (subjectTime <= 0.0 || peerTime <= 0.0)
    {
        std::printf("throughput %s / %s = n/a (not measured)\n", subject.c_str(), peer.c_str());
        return;
    }
    std::printf("throughput %s / %s = %.2f%s\n", subject.c_str(), peer.c_str(), peerTime / subjectTime, aim);
}

void PrintScenario(const BenchRatios::MedianReporter& reporter, const Scenario& scenario)
{
    const std::string& l = scenario.label;
    std::printf("\n== %s: %zu parts, %.1f MiB ==\n", l.c_str(), scenario.release.parts.size(),
                static_cast<double>(scenario.release.total) / 1048576.0);
    if (scenario.downloadFailed)
        std::printf("the program's setup download did not succeed\n");
    PrintThroughput(reporter, "ProgramSetupDownload/" + l, "CurlPerPart/" + l, " (aim >= 0.90)");
    PrintThroughput(reporter, "ProgramSetupDownload/" + l, "CurlOneProcess/" + l, " (aim >= 0.90)");
    const double download = reporter.Median("ProgramSetupDownload/" + l);
    const double pass = reporter.Median("SecondCrcPass/" + l);
    if (download > 0.0 && pass > 0.0)
        std::printf("cost of the second CRC pass: %.1f%% of the download\n", 100.0 * pass / download);
    BenchRatios::PrintRatio(reporter, "1 KiB reads / 256 KiB reads", "Reads1KiB/" + l, "Reads256KiB/" + l);
    BenchRatios::PrintRatio(reporter, "1 KiB writes / 256 KiB writes", "Writes1KiB/" + l, "Writes256KiB/" + l);
    const double readBack = reporter.Median("TransferReadBack/" + l);
    if (download > 0.0 && readBack > 0.0)
        std::printf("cost of the transfers' read-back checks: %.1f%% of the download\n",
                    100.0 * readBack * static_cast<double>(scenario.release.total) /
                        static_cast<double>(scenario.release.largest) / download);
    BenchRatios::PrintRatio(reporter, "byte-wise CRC / sliced CRC", "BytewiseCrc/" + l, "SlicedCrc/" + l);
    const double curlMiB = static_cast<double>(scenario.curlPeakKiB) / 1024.0;
    std::printf("peak memory: program %.1f MiB above its start, curl %.1f MiB resident; difference %.1f MiB "
                "(aim <= 32): %s\n",
                scenario.peakAboveStartMiB, curlMiB, scenario.peakAboveStartMiB - curlMiB,
                scenario.peakAboveStartMiB - curlMiB <= 32.0 ? "within" : "ABOVE");
}
double ThroughputRatio(const BenchRatios::MedianReporter& reporter, const std::string& subject,
                       const std::string& peer)
{
    const double subjectTime = reporter.Median(subject);
    const double peerTime = reporter.Median(peer);
    return subjectTime > 0.0 && peerTime > 0.0 ? peerTime / subjectTime : 0.0;
}

void PrintSummary(const BenchRatios::MedianReporter& reporter, const Scenario& scenario)
{
    const std::string& l = scenario.label;
    const std::string program = "ProgramSetupDownload/" + l;
    std::printf("%s: throughput / curl per part %.2f, / one curl process %.2f; peak memory %.1f MiB vs curl "
                "%.1f MiB%s\n",
                l.c_str(), ThroughputRatio(reporter, program, "CurlPerPart/" + l),
                ThroughputRatio(reporter, program, "CurlOneProcess/" + l), scenario.peakAboveStartMiB,
                static_cast<double>(scenario.curlPeakKiB) / 1024.0,
                scenario.downloadFailed ? " (the program's download did not succeed)" : "");
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments = BenchRatios::TakeSmokeFlag(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    const bool smoke = BenchRatios::Smoke();

    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    fs::create_directories(root + "/drive_c");
    {
        Nginx nginx(root + "/nginx");
        if (!nginx.Listening())
        {
            std::printf("nginx did not start; see %s/nginx/logs/error.log\n", root.c_str());
            fs::remove_all(root);
            return 0;
        }
        std::ostringstream config;
        config << "[drives]\nC = " << root << "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\nca_file = "
               << nginx.dir << "/cert.pem\n[hosts]\n" << Host << ":443 = 127.0.0.1:" << nginx.port << "\n";
        WriteFile(root + "/platform.ini", config.str());
        setenv("ORVANE_PLATFORM", (root + "/platform.ini").c_str(), 1);
        Platform::PlatformConfig::Reload();

        std::vector<Scenario> scenarios(2);
        const std::pair<const char*, std::pair<int, std::uint64_t>> shapes[] = {
            {"few-large", {4, smoke ? 256 * 1024 : 64ull * 1024 * 1024}},
            {"many-small", {smoke ? 10 : 100, smoke ? 64 * 1024 : 1024 * 1024}}};
        for (std::size_t i = 0; i < scenarios.size(); ++i)
        {
            Scenario& scenario = scenarios[i];
            scenario.label = shapes[i].first;
            scenario.folder = "Setup/" + scenario.label;
            scenario.release =
                MakeRelease(nginx.dir + "/www", scenario.folder, shapes[i].second.first, shapes[i].second.second);
            scenario.driveRoot = root + "/drive_c";
            scenario.curlOut = nginx.dir + "/curl";
            scenario.certificate = nginx.dir + "/cert.pem";
            scenario.resolve = std::string(Host) + ":443:127.0.0.1:" + std::to_string(nginx.port);
            fs::create_directories(scenario.curlOut);
            RegisterScenario(scenario);
        }

        benchmark::Initialize(&count, arguments.data());
        BenchRatios::MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const Scenario& scenario : scenarios)
            PrintScenario(reporter, scenario);
        std::printf("\n== summary (aims: throughput >= 0.90 of curl, peak memory within 32 MiB of curl's) ==\n");
        for (const Scenario& scenario : scenarios)
            PrintSummary(reporter, scenario);
        benchmark::Shutdown();
    }
    fs::remove_all(root);
    return 0;
}
