// Setup download time and peak memory against one curl process (`curl -K`), both
// whole processes fetching the same parts into fresh files from a local nginx over
// loopback HTTPS, in alternating rounds; and the costs of the download's own rules
// (small reads, the CRC checks) in this process. Prints the usual table, then the rows
// and ratios measured in this run; fails nothing.
//
//   download_bench            4 x 64 MiB and 100 x 1 MiB parts
//   download_bench --smoke    tiny sizes, ends in seconds (also ORVANE_BENCH_SMOKE=1)
#include "BenchProcess.h"
#include "BenchRatios.h"
#include "BenchRounds.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Download/CrcListParser.h"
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

// posix_spawnp takes the environment as an argument; nginx is started with this process's own.
extern char** environ;

namespace
{
namespace fs = std::filesystem;
// No real lookup is needed for this name. platform.ini maps it to the loopback port for the
// program, --connect-to does so for curl, and the certificate is issued for it.
const char* const Host = "download-cdn.orvane.test";

// Binding to port 0 lets the kernel pick an unused port, and getsockname then reads which one it
// was. The socket is closed again so that nginx can bind the port itself.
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

// A local nginx serving the parts over HTTPS with a certificate made here.
class Nginx
{
public:
    // Makes the key, certificate and configuration, starts nginx and waits until it accepts
    // connections. The constructor does not report failure; the caller has to ask Listening()
    // afterwards.
    explicit Nginx(const std::string& folder) : dir(folder)
    {
        port = FreePort();
        fs::create_directories(dir + "/logs");
        // The host name goes into subjectAltName as well as the CN, because TLS clients match the
        // name against the former. The certificate is self-signed, so it also serves as the CA
        // file for both curl and the program.
        BenchProcess::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout",
                           dir + "/key.pem", "-out", dir + "/cert.pem", "-subj", std::string("/CN=") + Host, "-addext",
                           std::string("subjectAltName=DNS:") + Host});
        std::ostringstream conf;
        // With daemon and master process off, nginx stays the very process that was spawned. That
        // is what makes the one SIGTERM and waitpid in the destructor enough to end the server.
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
        // Only the server's stdout is dropped. Its errors go to the log file, which main prints
        // when the server does not come up.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid at -1, which keeps the destructor from signalling or waiting
        // for a process that does not exist.
        if (posix_spawnp(&pid, "nginx", &actions, nullptr, args, environ) != 0)
            pid = -1;
        else
            BenchProcess::OwnHelper(pid);
        posix_spawn_file_actions_destroy(&actions);
        // Polls up to 200 times with 20 ms between tries, so it gives up after about 4 seconds and
        // goes on at once when the port answers.
        for (int i = 0; i < 200 && !Listening(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Nginx()
    {
        if (pid > 0)
        {
            // The wait after the signal reaps the child, so the server has ended before main
            // removes the scratch folder its files are in.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            BenchProcess::ForgetHelper(pid);
        }
    }
    // Tests by a plain TCP connect, without a TLS handshake, so it shows that the port is open and
    // not that the certificate works.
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
    // MakeRelease gives all parts one size, so this is also the size of parts[0], which the
    // single-part benchmarks use for their byte counts.
    std::uint64_t largest = 0;
};

// Writes the parts and their CRC list below the web root and returns their names and sizes. The
// content is random, seeded with the part count, so the same shape gives the same files in each
// run.
Release MakeRelease(const std::string& www, const std::string& folder, int count, std::uint64_t partSize)
{
    Release release;
    fs::create_directories(www + "/" + folder);
    std::mt19937_64 random(count);
    // The list is the base name followed by one entry per part: a semicolon and the name, then the
    // size and the CRC on lines of their own ending in CR LF. The last CRC has no line end after
    // it.
    std::string list = "Orvane_24_0";
    for (int i = 1; i <= count; ++i)
    {
        char extension[16];
        // Numbers are padded to three digits: part 1 becomes .001 and part 100 becomes .100.
        std::snprintf(extension, sizeof extension, ".%03d", i);
        std::string data(partSize, '\0');
        // Fills eight bytes at a time. Both shapes in main use part sizes divisible by 8; with
        // another size the last bytes would stay zero.
        for (std::size_t k = 0; k + 8 <= data.size(); k += 8)
        {
            const std::uint64_t v = random();
            std::memcpy(&data[k], &v, 8);
        }
        const std::string name = std::string("Orvane_24_0") + extension;
        WriteFile(www + "/" + folder + "/" + name, data);
        // The list holds the CRC as a signed decimal, so a CRC of 0xFFFFFFFF is written as -1.
        const std::int32_t crc = static_cast<std::int32_t>(ComputeCrc32(data.data(), data.size(), 0));
        list += ";" + name + "\r\n" + std::to_string(data.size()) + "\r\n" + std::to_string(crc);
        release.parts.push_back(name);
        release.total += data.size();
        release.largest = std::max<std::uint64_t>(release.largest, data.size());
    }
    WriteFile(www + "/" + folder + "/Orvane_24_0.txt", list);
    return release;
}

// All that one shape needs for its benchmarks and its report. main fills in the paths and the
// release first; the row is set only after the alternating rounds have run.
struct Scenario
{
    std::string label;
    std::string folder; // below the web root, "Setup/<label>"
    Release release;
    std::string driveRoot; // host folder of "C:"
    std::string curlOut;
    std::string certificate;
    std::string resolve; // curl --connect-to
    std::string curlConfig; // curl -K: every part's url and output
    BenchRounds::Row row;
};

// Widens char by char, which is right only for ASCII text such as the names, paths and lists made
// here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Reads only the label and the folder of the scenario, which is why DownloadRun can call it with a
// scenario that has nothing else filled in.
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
        // Flushed before the switch, so that text already buffered still reaches the real stdout.
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        // Flushed while descriptor 1 is still /dev/null; otherwise buffered log lines would show
        // up on the terminal once stdout is restored.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved = -1;
};

// The program's setup download from scratch, in a process of its own started as
// "<this> --download-run <label>": list pair, transfers with their CRC read-back, the
// second CRC pass. Exits 0 when the download succeeded.
int DownloadRun(const std::string& label)
{
    Scenario scenario;
    scenario.label = label;
    // Has to match the folder main sets for this label, because only the label is handed over on
    // the command line.
    scenario.folder = "Setup/" + label;
    auto engine = std::make_shared<CoreDownload>();
    {
        QuietStdout quiet;
        engine->DownloadAllBins(SetupInfo(scenario));
    }
    std::fflush(stdout);
    // Leaves without running static destructors, so the time and memory measured are those of the
    // download and not of a teardown. The engine is still alive here to be asked for its result.
    std::_Exit(engine->succeeded ? 0 : 1);
}

// The preparation step empties the target folder before each round, so no round finds parts left
// by the one before. Nothing is removed after a round, and the last round's files are what
// SecondCrcPass checks.
BenchRounds::Side ProgramSide(const Scenario& scenario)
{
    const std::string folder = LocalFolder(scenario);
    const std::string label = scenario.label;
    return {"program",
            [folder] {
                fs::remove_all(folder);
                fs::create_directories(folder);
            },
            [label] { return BenchProcess::Measured({BenchProcess::SelfPath(), "--download-run", label}); }};
}

// One curl process for all parts, each written to a fresh file as the program does.
BenchRounds::Side CurlSide(const Scenario& scenario)
{
    const std::string out = scenario.curlOut;
    // With -f an HTTP error counts as a failed transfer, where curl would otherwise save the error
    // page as a part. --connect-to changes only the address connected to, so the URL and the
    // certificate check keep the host name.
    std::vector<std::string> argv = {"curl", "-sf", "--cacert", scenario.certificate, "--connect-to",
                                     scenario.resolve, "-K", scenario.curlConfig};
    // The lambdas hold copies of the path and the arguments, because they run after this function
    // has returned.
    return {"curl",
            [out] {
                fs::remove_all(out);
                fs::create_directories(out);
            },
            [argv] { return BenchProcess::Measured(argv); }};
}

// Writes one url line and one output line per part; curl pairs them in order.
void WriteCurlConfig(Scenario& scenario)
{
    std::ostringstream config;
    for (const std::string& part : scenario.release.parts)
        config << "url = \"https://" << Host << "/" << scenario.folder << "/" << part << "\"\noutput = \""
               << scenario.curlOut << "/" << part << "\"\n";
    // The file sits beside the output folder, not in it, because CurlSide deletes that folder
    // before each round.
    scenario.curlConfig = scenario.curlOut + ".conf";
    WriteFile(scenario.curlConfig, config.str());
}

// The second CRC pass alone: every part on disk read whole and checked again.
void SecondCrcPass(benchmark::State& state, Scenario* scenario)
{
    // The list is read from the web root, as the server would send it. The path climbs out of
    // drive_c to reach the nginx folder next to it.
    const std::string listText = [&] {
        std::ifstream file(scenario->driveRoot + "/../nginx/www/" + scenario->folder + "/Orvane_24_0.txt",
                           std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    auto info = SetupInfo(*scenario);
    CrcBinList parts;
    std::wstring error;
    ParseCrcList(Wide(listText), info, parts, error);
    // Checks the files under C:\bench that the program's last round left there, so the
    // whole-process rounds have to come before this benchmark.
    auto engine = std::make_shared<CoreDownload>();
    bool allPassed = true;
    for (auto _ : state)
    {
        // Clears the marks of the iteration before, so that each pass starts with no part marked
        // as checked or passed.
        for (const auto& part : parts)
            part->checked = part->passed = false;
        // The check stands on the left of the &&, so it still runs after an earlier failure, and
        // one failed pass keeps the result false.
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
        // Ends on a failed read as well as on the zero bytes that mark the end of the body.
        while (request->Read(block.data(), readSize, got) && got != 0)
        {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scenario->release.largest));
}

// Loads the whole part into memory up front, so the benchmarks that use it do not time the
// reading.
std::string ReadPart(const Scenario& scenario)
{
    std::ifstream file(scenario.driveRoot + "/../nginx/www/" + scenario.folder + "/" + scenario.release.parts[0],
                       std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writing the largest part to a file in blocks of the given size: what small writes would
// cost (the transfer gathers its reads into writes of about 1 MiB).
void PartWrites(benchmark::State& state, Scenario* scenario, std::size_t blockSize)
{
    const std::string bytes = ReadPart(*scenario);
    const std::string path = LocalFolder(*scenario) + "/write-cost.bin";
    fs::create_directories(LocalFolder(*scenario));
    for (auto _ : state)
    {
        // Truncated on opening, so each iteration writes the file from empty. A 64 MiB part takes
        // 65,536 writes of 1 KiB but 256 writes of 256 KiB.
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
    // Reads the copy below the web root, which has the same bytes as the downloaded part. Z:
    // stands for the host's root, so the host path can follow it directly.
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

// Each repetition runs the body's loop once, and three repetitions give a median. A smoke run has
// a single repetition and therefore no aggregates, so its plain result is reported instead.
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

// The lambdas keep a pointer to the scenario and run much later, so it must neither move nor be
// destroyed before the benchmarks are done. PrintScenario looks the medians up by these same
// names.
void RegisterScenario(Scenario& scenario)
{
    Scenario* s = &scenario;
    const std::string& l = scenario.label;
    Register("SecondCrcPass/" + l, [s](benchmark::State& st) { SecondCrcPass(st, s); });
    Register("Reads1KiB/" + l, [s](benchmark::State& st) { RawReads(st, s, 1024); });
    Register("Reads256KiB/" + l, [s](benchmark::State& st) { RawReads(st, s, 256 * 1024); });
    Register("Writes1KiB/" + l, [s](benchmark::State& st) { PartWrites(st, s, 1024); });
    Register("Writes256KiB/" + l, [s](benchmark::State& st) { PartWrites(st, s, 256 * 1024); });
    Register("TransferReadBack/" + l, [s](benchmark::State& st) { TransferReadBack(st, s); });
    Register("BytewiseCrc/" + l, [s](benchmark::State& st) { BytewiseCrc(st, s); });
    Register("SlicedCrc/" + l, [s](benchmark::State& st) { SlicedCrc(st, s); });
}

void PrintScenario(const BenchRatios::MedianReporter& reporter, const Scenario& scenario)
{
    const std::string& l = scenario.label;
    std::printf("\n== %s: %zu parts, %.1f MiB ==\n", l.c_str(), scenario.release.parts.size(),
                static_cast<double>(scenario.release.total) / 1048576.0);
    BenchRounds::Print(scenario.row, "program", "curl -K");
    const double download = scenario.row.subjectSeconds * 1000.0; // as the table: milliseconds
    const double pass = reporter.Median("SecondCrcPass/" + l);
    // Both values must be above zero, which leaves the line out when a measurement is missing and
    // avoids dividing by zero.
    if (download > 0.0 && pass > 0.0)
        std::printf("cost of the second CRC pass: %.1f%% of the download\n", 100.0 * pass / download);
    BenchRatios::PrintRatio(reporter, "1 KiB reads / 256 KiB reads", "Reads1KiB/" + l, "Reads256KiB/" + l);
    BenchRatios::PrintRatio(reporter, "1 KiB writes / 256 KiB writes", "Writes1KiB/" + l, "Writes256KiB/" + l);
    const double readBack = reporter.Median("TransferReadBack/" + l);
    // One part was timed, so the cost is scaled to the whole release by total / largest: 4 for
    // four 64 MiB parts, 100 for a hundred 1 MiB parts.
    if (download > 0.0 && readBack > 0.0)
        std::printf("cost of the transfers' read-back checks: %.1f%% of the download\n",
                    100.0 * readBack * static_cast<double>(scenario.release.total) /
                        static_cast<double>(scenario.release.largest) / download);
    BenchRatios::PrintRatio(reporter, "byte-wise CRC / sliced CRC", "BytewiseCrc/" + l, "SlicedCrc/" + l);
    if (scenario.row.subjectPeakKiB > 0 && scenario.row.peerPeakKiB > 0)
    {
        // The peaks are in KiB and the result in MiB: 40,960 KiB more than curl prints as 40.0 and
        // ABOVE.
        const double difference = (scenario.row.subjectPeakKiB - scenario.row.peerPeakKiB) / 1024.0;
        std::printf("peak memory above curl's: %.1f MiB (aim <= 32): %s%s\n", difference,
                    difference <= 32.0 ? "within" : "ABOVE", BenchRatios::SmokeNote());
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Comes before everything else, since ProgramSide starts this same binary for each round, and
    // such a child must only download, not set up a server and benchmarks of its own.
    if (argc == 3 && std::strcmp(argv[1], "--download-run") == 0)
        return DownloadRun(argv[2]);
    std::vector<char*> arguments = BenchRatios::TakeSmokeFlag(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    const bool smoke = BenchRatios::Smoke();

    const std::string root = BenchProcess::MakeScratchFolder("/tmp/orvane-bench-XXXXXX");
    if (root.empty())
    {
        std::printf("could not make a scratch folder in /tmp\n");
        return 0;
    }
    fs::create_directories(root + "/drive_c");
    {
        // Declared first in this block, so the server outlives the scenarios and is stopped at the
        // closing brace, before the scratch folder is removed.
        Nginx nginx(root + "/nginx");
        if (!nginx.Listening())
        {
            std::ifstream log(root + "/nginx/logs/error.log");
            std::printf("nginx did not start:\n%s\n",
                        std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()).c_str());
            return 0;
        }
        std::ostringstream config;
        // Trusts the certificate made above and sends the host's port 443 to the local server. The
        // port is known only once the server object exists, so the file cannot be written earlier.
        config << "[drives]\nC = " << root << "/drive_c\n[system]\nadministrator = 1\n[http]\noffline = 1\nca_file = "
               << nginx.dir << "/cert.pem\n[hosts]\n" << Host << ":443 = 127.0.0.1:" << nginx.port << "\n";
        WriteFile(root + "/platform.ini", config.str());
        setenv("ORVANE_PLATFORM", (root + "/platform.ini").c_str(), 1);
        Platform::PlatformConfig::Reload();

        // Sized once and never grown, because the registered benchmarks hold pointers to its
        // elements.
        std::vector<Scenario> scenarios(2);
        // Part count and part size for each shape: 256 MiB and 100 MiB in a full run, 1 MiB and
        // 640 KiB under smoke.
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
            scenario.curlOut = nginx.dir + "/curl-" + scenario.label;
            scenario.certificate = nginx.dir + "/cert.pem";
            scenario.resolve = std::string(Host) + ":443:127.0.0.1:" + std::to_string(nginx.port);
            fs::create_directories(scenario.curlOut);
            WriteCurlConfig(scenario);
            RegisterScenario(scenario);
        }

        // Whole processes first, before this process's own benchmarks grow its memory.
        const int rounds = smoke ? 1 : 5;
        for (Scenario& scenario : scenarios)
            scenario.row = BenchRounds::Alternate("setup download " + scenario.label, "<= 1.0",
                                                  ProgramSide(scenario), CurlSide(scenario), rounds);

        benchmark::Initialize(&count, arguments.data());
        BenchRatios::MedianReporter reporter;
        // Runs everything RegisterScenario added. The ratios are printed afterwards, when the
        // reporter has all medians.
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const Scenario& scenario : scenarios)
            PrintScenario(reporter, scenario);
        benchmark::Shutdown();
    }
    BenchProcess::RemoveScratch();
    return 0;
}
