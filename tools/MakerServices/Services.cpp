/*
 * Answers HTTPS requests by first deciding a Plan, meaning the status, type and body or file to
 * send, and only then applying faults and sending it. Run gathers certificate names, creates the
 * rules and log that Handle relies on, binds a port, announces it in the ready file and listens.
 * Handle routes by method and path, lets a matching rule alter the Plan or its delivery, and
 * streams the result from a BodySource. Stop may come from another thread; its flag also ends
 * waits in Sleep. The configuration is read again for each request, so edits need no restart.
 */
#include "Services.h"

#include "StorageSignature.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace MakerServices
{
namespace
{
constexpr const char* ExpectedUserAgent = "Orvane Download Manager / 9.5";

// An answer that is decided but not yet sent. A file is kept as a path, so a fault rule can still
// replace or compress it before BodySource opens it.
struct Plan
{
    int status = 200;
    std::string contentType = "application/octet-stream";
    std::string body;
    std::string file; // when set, the body is this file
    std::map<std::string, std::string> headers;
};

Plan TextPlan(int status, const std::string& text)
{
    Plan plan;
    plan.status = status;
    plan.contentType = "text/plain";
    plan.body = text + "\n";
    return plan;
}

Plan JsonPlan(int status, const nlohmann::json& value)
{
    Plan plan;
    plan.status = status;
    plan.contentType = "application/json";
    plan.body = value.dump();
    return plan;
}

// Returns nothing when the file cannot be opened, but an empty string for an empty file.
// ReadConfig therefore passes an empty file to the parser, which rejects it with a message.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Changes A to Z only, whatever the locale, exactly as SignStoragePath does, so Storage can find
// the prefix which that function wrote.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A relative path that stays inside its folder.
bool IsContained(const std::string& relative)
{
    // An embedded zero byte is refused because the path later goes to stat and open through
    // c_str(), which would end the name there.
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos ||
        relative.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The bound is <= so that the empty piece after a trailing slash is visited too: "a/" gives
    // "a" and "". Only whole segments count, so "a..b/c" passes while "a/../b" fails at its second
    // segment.
    while (start <= relative.size())
    {
        auto end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string segment = relative.substr(start, end - start);
        if (segment == ".." || segment == ".")
            return false;
        start = end + 1;
    }
    return true;
}

bool IsRegularFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one. Folders and missing
    // paths give false.
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Decodes in a single pass and leaves malformed escapes as they are: "%41%2" becomes "A%2", and
// "%2541" becomes "%41". A plus sign stays a plus. Callers run IsContained on the result, not on
// the input, because "%2e%2e" turns into ".." only here.
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
            out.push_back(text[i]);
    }
    return out;
}

std::string Gzip(const std::string& data)
{
    z_stream stream{};
    // 15 selects the largest window, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2");
    // deflateBound gives room for the whole output, so one deflate call with Z_FINISH can complete
    // without a loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // The zlib state is released before the result is tested, so the throw below does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate");
    return out;
}

// A missing or unparsable file counts as an empty object, so callers fall back to their value()
// defaults: no releases, no update lists, no storage folders. Only the parse failure is reported.
nlohmann::json ReadConfig(const std::string& file)
{
    const auto text = ReadWholeFile(file);
    if (!text)
        return nlohmann::json::object();
    try
    {
        return nlohmann::json::parse(*text);
    }
    catch (const std::exception& error)
    {
        std::cerr << "MakerServices: release configuration " << file << " unreadable: " << error.what() << "\n";
        return nlohmann::json::object();
    }
}

// Gives an empty string when the key is absent or holds something other than a string, and also
// when the value passed is not an object, since find then returns end().
std::string JsonText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// POST /Orvane/DownloadManager8.ashx
Plan DownloadService(const httplib::Request& request, const nlohmann::json& config)
{
    // The checks run in order and the first mismatch decides the reply. Comparisons are exact, so
    // a Content-Type with a charset parameter gets 415, and an absent header reads as an empty
    // string and fails too.
    if (request.get_header_value("User-Agent") != ExpectedUserAgent)
        return TextPlan(400, "unexpected User-Agent");
    if (request.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
        return TextPlan(415, "unexpected Content-Type");
    if (request.get_header_value("Method") != "RequestDownload")
        return TextPlan(400, "unexpected Method header");
    if (request.get_param_value("DownloadManagerVersion") != "9.5")
        return TextPlan(400, "unexpected DownloadManagerVersion");
    if (!request.has_param("ReleaseName"))
        return TextPlan(400, "ReleaseName missing");
    const std::string release = request.get_param_value("ReleaseName");
    const auto& releases = config.value("downloadService", nlohmann::json::object()).value("releases",
                                                                                          nlohmann::json::object());
    const auto it = releases.find(release);
    if (it == releases.end())
        return JsonPlan(404, {{"error", "unknown release"}});
    return JsonPlan(200, *it);
}

// GET /api/downloads
Plan UpdateList(const httplib::Request& request, const nlohmann::json& config)
{
    if (!request.has_header("OrvaneVersion") || !request.has_header("ProductCode"))
        return TextPlan(400, "OrvaneVersion and ProductCode headers required");
    const std::string version = request.get_header_value("OrvaneVersion");
    const std::string product = request.get_header_value("ProductCode");
    // The first list that matches both headers wins. Having no match is not an error: the client
    // gets 200 with an empty array.
    for (const auto& list : config.value("updateLists", nlohmann::json::array()))
    {
        if (JsonText(list, "orvaneVersion") == version && JsonText(list, "productCode") == product)
            return JsonPlan(200, list.value("updates", nlohmann::json::array()));
    }
    return JsonPlan(200, nlohmann::json::array());
}

// Only checks that the file is there. BodySource opens it later, once a fault rule has had its
// chance to change the plan.
Plan FilePlan(const std::string& path, const char* contentType)
{
    if (!IsRegularFile(path))
        return TextPlan(404, "not found");
    Plan plan;
    plan.file = path;
    plan.contentType = contentType;
    return plan;
}

// GET /downloadmanager/...
Plan ContentStore(const std::string& path, const std::string& root)
{
    // Only the leading slash is removed, so "/downloadmanager/a%20b.json" maps to
    // "content/downloadmanager/a b.json" below the root.
    const std::string relative = PercentDecode(path.substr(1));
    if (!IsContained(relative))
        return TextPlan(400, "bad path");
    const bool json = relative.size() > 5 && relative.substr(relative.size() - 5) == ".json";
    return FilePlan(root + "/content/" + relative, json ? "application/json" : "application/octet-stream");
}

// GET of the download storage: signed "/<digest>,<expiry>/<folder>/<file>"
// or unsigned "/<folder>/<file><token>".
Plan Storage(const std::string& target, const std::string& root, const nlohmann::json& config)
{
    const auto folders = config.value("storage", nlohmann::json::array());
    const auto firstSlash = target.find('/', 1);
    // The text between the first two slashes, or all of it when there is no second one. A comma in
    // it marks a signed path; the digest's alphabet has neither comma nor slash, so both splits
    // are unambiguous.
    const std::string firstSegment = target.substr(1, firstSlash == std::string::npos ? std::string::npos
                                                                                      : firstSlash - 1);
    const auto comma = firstSegment.find(',');
    if (comma != std::string::npos && firstSlash != std::string::npos)
    {
        const std::string digest = firstSegment.substr(0, comma);
        const std::string expiryText = firstSegment.substr(comma + 1);
        // Digits only and at most ten of them, which keeps stoull from throwing on bad or
        // overflowing text.
        if (expiryText.empty() || expiryText.find_first_not_of("0123456789") != std::string::npos ||
            expiryText.size() > 10)
            return TextPlan(403, "malformed signature");
        const std::uint64_t expiry = std::stoull(expiryText);
        const std::string rest = target.substr(firstSlash + 1);
        if (rest.find('?') != std::string::npos)
            return TextPlan(403, "signed paths take no query");
        for (const auto& folder : folders)
        {
            const std::string path = JsonText(folder, "path");
            if (!folder.value("signed", false) || path.empty())
                continue;
            // The request must carry the folder in lower case, while the digest and the folder on
            // disk use the configured case. The closing slash keeps "files" from matching
            // "filesold/a".
            const std::string prefix = Lower(path) + "/";
            if (rest.compare(0, prefix.size(), prefix) != 0)
                continue;
            // The digest covers the expiry, the folder path and the token, not the file name, so
            // one signature serves the files below that folder. The first folder whose prefix
            // matches decides: a mismatch is answered at once, without trying later entries.
            if (StorageDigest(expiry, path, JsonText(folder, "token")) != digest)
                return TextPlan(403, "signature mismatch");
            // A link is still good in the very second it expires, as only a smaller expiry is
            // refused.
            if (expiry < static_cast<std::uint64_t>(std::time(nullptr)))
                return TextPlan(403, "signature expired");
            const std::string file = PercentDecode(rest.substr(prefix.size()));
            if (!IsContained(file))
                return TextPlan(400, "bad path");
            return FilePlan(root + "/storage/" + path + "/" + file, "application/octet-stream");
        }
        return TextPlan(403, "no signed folder there");
    }
    for (const auto& folder : folders)
    {
        const std::string path = JsonText(folder, "path");
        if (folder.value("signed", false) || path.empty())
            continue;
        const std::string prefix = "/" + path + "/";
        if (target.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = target.substr(prefix.size());
        const std::string token = JsonText(folder, "token");
        if (!token.empty())
        {
            // The token is the tail of the raw target, which is why Storage gets the target with
            // its query. With token "?k=1", "a.zip?k=1" leaves "a.zip". The size test demands at
            // least one character besides the token.
            if (rest.size() <= token.size() || rest.compare(rest.size() - token.size(), token.size(), token) != 0)
                return TextPlan(403, "token missing or wrong");
            rest.resize(rest.size() - token.size());
        }
        // A query that is left once the token is gone is ignored, so "a.zip?x=2" still finds
        // "a.zip".
        if (rest.find('?') != std::string::npos)
            rest.resize(rest.find('?'));
        const std::string file = PercentDecode(rest);
        if (!IsContained(file))
            return TextPlan(400, "bad path");
        return FilePlan(root + "/storage/" + path + "/" + file, "application/octet-stream");
    }
    return TextPlan(404, "not found");
}

// Reads len bytes at offset of a plan's body.
class BodySource
{
public:
    // Copies the text, since the source outlives the local Plan in Handle. A file stays open for
    // the source's lifetime, so size and bytes come from the same file even if its path is
    // replaced meanwhile.
    explicit BodySource(const Plan& plan) : m_text(plan.body)
    {
        if (!plan.file.empty())
        {
            m_fd = ::open(plan.file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info{};
            if (m_fd >= 0 && ::fstat(m_fd, &info) == 0)
                m_size = static_cast<std::uint64_t>(info.st_size);
        }
        else
            m_size = m_text.size();
    }
    ~BodySource()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;

    bool Ok() const { return m_fd >= 0 || m_size == m_text.size(); }
    std::uint64_t Size() const { return m_size; }
    bool Read(std::uint64_t offset, char* out, std::size_t length) const
    {
        if (m_fd < 0)
        {
            m_text.copy(out, length, offset);
            return true;
        }
        std::size_t done = 0;
        while (done < length)
        {
            // pread may return fewer bytes than asked, hence the loop. Zero means the file ended
            // early, for example because it was shortened after its size was taken, and counts as
            // failure like an error.
            const ssize_t got = ::pread(m_fd, out + done, length - done, static_cast<off_t>(offset + done));
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    std::string m_text;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

const char* FaultName(FaultAction action)
{
    switch (action)
    {
    case FaultAction::Drop: return "drop";
    case FaultAction::Stall: return "stall";
    case FaultAction::Flip: return "flip";
    case FaultAction::Status: return "status";
    case FaultAction::Alternate: return "alternate";
    case FaultAction::Gzip: return "gzip";
    case FaultAction::Redirect: return "redirect";
    }
    return "";
}
} // namespace

// A file that cannot be opened yields an empty list, as the first getline fails.
std::vector<std::string> DeploymentHostNames(const std::string& deploymentFile)
{
    std::vector<std::string> hosts;
    std::ifstream in(deploymentFile);
    std::string line;
    while (std::getline(in, line))
    {
        const auto equals = line.find('=');
        // The test for "=" comes first, which also guarantees that line[0] exists.
        if (equals == std::string::npos || line[0] == ';' || line[0] == '#')
            continue;
        auto trim = [](std::string text) {
            // Stripping "\r" lets files with Windows line ends work. The check for npos is needed
            // because substr would throw on blank text.
            const auto first = text.find_first_not_of(" \t\r");
            const auto last = text.find_last_not_of(" \t\r");
            return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        };
        const std::string key = trim(line.substr(0, equals));
        std::string value = trim(line.substr(equals + 1));
        // The key needs something before "Host", so a bare "Host" key is not taken.
        if (key.size() > 4 && key.substr(key.size() - 4) == "Host" && !value.empty())
            hosts.push_back(value);
        else if (key == "MakerWebAddress")
        {
            const auto scheme = value.find("://");
            if (scheme != std::string::npos)
                value = value.substr(scheme + 3);
            value = value.substr(0, value.find_first_of("/:"));
            if (!value.empty())
                hosts.push_back(value);
        }
    }
    return hosts;
}

Server::Server(ServerOptions options) : m_options(std::move(options)) {}

// Defined here because the header only declares SSLServer, and unique_ptr needs the full type to
// delete it.
Server::~Server() = default;

// Waits in steps of 20 ms so that Stop is noticed quickly even during a long stall. The steady
// clock keeps changes of the system time from altering the wait.
bool Server::Sleep(double seconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Server::Stop()
{
    // The flag is set before m_server is looked at. If Stop arrives before the server exists, Run
    // still sees the flag at its check before listening.
    m_stopping = true;
    std::lock_guard lock(m_serverMutex);
    if (m_server)
        m_server->stop();
}

int Server::Run()
{
    // The names for the certificate come from four places: these fixed ones, the deployment file,
    // the configuration's "hostNames" and the options. They are read once, so a later change to
    // "hostNames" needs a restart.
    std::vector<std::string> names = {"localhost", "*.orvane.test"};
    if (!m_options.deploymentFile.empty())
        for (const auto& host : DeploymentHostNames(m_options.deploymentFile))
            names.push_back(host);
    for (const auto& host : ReadConfig(m_options.configFile).value("hostNames", nlohmann::json::array()))
        if (host.is_string())
            names.push_back(host.get<std::string>());
    names.insert(names.end(), m_options.hostNames.begin(), m_options.hostNames.end());

    const std::string certFolder = m_options.root + "/certs";
    ::mkdir(certFolder.c_str(), 0755);
    m_certificates = MakeCertificates(certFolder, names, m_options.certificate);

    // Both must exist before listening starts, because Handle uses them without a check.
    m_rules = std::make_unique<FaultRules>(m_options.rulesFile);
    m_log = std::make_unique<RequestLog>(m_options.logFile);
    {
        // Stop reads this pointer from another thread, so it is assigned under the mutex.
        std::lock_guard lock(m_serverMutex);
        m_server = std::make_unique<httplib::SSLServer>(m_certificates.certFile.c_str(),
                                                        m_certificates.keyFile.c_str());
    }
    if (!m_server->is_valid())
    {
        std::cerr << "MakerServices: TLS server could not be set up\n";
        return 1;
    }
    // Readers may pause for long (back-pressure tests); never give up on them early.
    m_server->set_write_timeout(600, 0);
    m_server->set_read_timeout(60, 0);
    m_server->set_keep_alive_max_count(100);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        Handle(request, response);
    };
    // httplib sends HEAD requests to the Get handlers as well. Put and Delete are registered so
    // that Handle can log them and answer 405.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);

    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
    {
        std::cerr << "MakerServices: cannot bind 127.0.0.1\n";
        return 1;
    }
    const nlohmann::json ready = {{"port", port}, {"ca", m_certificates.caFile}, {"pid", ::getpid()}};
    // Written under another name and then renamed, so a process waiting for the ready file never
    // reads half of it. The inner block closes the stream before the rename.
    const std::string temporary = m_options.readyFile + ".tmp";
    {
        std::ofstream out(temporary);
        out << ready.dump() << "\n";
    }
    std::rename(temporary.c_str(), m_options.readyFile.c_str());
    std::cout << ready.dump() << std::endl;
    if (m_stopping)
        return 0;
    // The || binds tighter than the ?:, so the result is 0 when listening ended normally or a stop
    // was asked for, and 1 otherwise.
    return m_server->listen_after_bind() || m_stopping ? 0 : 1;
}

void Server::Handle(const httplib::Request& request, httplib::Response& response)
{
    // Shared with the content callbacks, which httplib runs after Handle has returned.
    auto record = std::make_shared<RequestRecord>();
    record->number = m_log->NextNumber();
    record->method = request.method;
    record->target = request.target;
    record->host = request.get_header_value("Host");
    for (const char* name : {"User-Agent", "Content-Type", "Method", "OrvaneVersion", "ProductCode",
                             "Accept-Encoding", "Accept", "Range", "Expect"})
        if (request.has_header(name))
            record->headers[name] = request.get_header_value(name);
    // Keeps log lines short. The cut may split a UTF-8 character, which RequestLog::Write
    // tolerates.
    record->body = request.body.substr(0, 4096);

    const std::string target = request.target;
    const std::string path = target.substr(0, target.find('?'));
    const nlohmann::json config = ReadConfig(m_options.configFile);

    Plan plan;
    // The order matters: the one POST service comes first, then other methods are refused, and
    // only GET and HEAD reach the path tests. Storage takes whatever is left and answers 404 if no
    // folder fits.
    if (request.method == "POST" && path == "/Orvane/DownloadManager8.ashx")
        plan = DownloadService(request, config);
    else if (request.method != "GET" && request.method != "HEAD")
        plan = TextPlan(405, "method not allowed");
    else if (path == "/api/downloads")
        plan = UpdateList(request, config);
    else if (path.rfind("/downloadmanager/", 0) == 0)
        plan = ContentStore(path, m_options.root);
    else
        plan = Storage(target, m_options.root, config);

    // Matched against the path without its query, and after the regular plan is made, since some
    // faults build on that plan.
    const std::optional<FaultRule> rule = m_rules->Match(path);
    if (rule)
        record->fault = FaultName(rule->action);
    // The start line is written before the switch below changes the plan, so the status of these
    // two faults is taken from the rule here.
    record->status = rule && (rule->action == FaultAction::Status || rule->action == FaultAction::Redirect)
                         ? rule->status
                         : plan.status;
    m_log->Write(*record);
    record->finished = true;

    std::optional<std::uint64_t> dropAt;
    std::optional<std::uint64_t> stallAt;
    std::optional<std::uint64_t> flipAt;
    double stallSeconds = 0;
    if (rule)
    {
        switch (rule->action)
        {
        case FaultAction::Status:
            plan = TextPlan(rule->status, "fault " + std::to_string(rule->status));
            // A body from the rule is sent exactly as given, without the newline that TextPlan
            // adds.
            if (rule->body)
                plan.body = *rule->body;
            break;
        case FaultAction::Alternate:
        {
            Plan alternate;
            // Keeps the content type of the regular answer, so only status and content differ. A
            // body in the rule takes precedence over a file.
            alternate.contentType = plan.contentType;
            alternate.status = rule->status;
            if (rule->body)
                alternate.body = *rule->body;
            else if (IsContained(*rule->file))
                alternate.file = m_options.root + "/" + *rule->file;
            plan = alternate;
            break;
        }
        case FaultAction::Gzip:
        {
            // Compresses the whole content in memory, whether or not the client sent
            // Accept-Encoding. The file must be cleared, or BodySource would read it instead of
            // the compressed body.
            std::string bytes = plan.body;
            if (!plan.file.empty())
                bytes = ReadWholeFile(plan.file).value_or(std::string());
            plan.body = Gzip(bytes);
            plan.file.clear();
            plan.headers["Content-Encoding"] = "gzip";
            break;
        }
        case FaultAction::Drop:
            // Without a byte count the cut comes before the first body byte.
            dropAt = rule->afterBytes.value_or(0);
            break;
        case FaultAction::Stall:
            stallSeconds = rule->seconds;
            // With a byte count the pause happens in the middle of the body, in the provider
            // below. Without one it happens here, before the answer is handed to httplib.
            if (rule->afterBytes)
                stallAt = *rule->afterBytes;
            else if (!Sleep(stallSeconds))
            {
                record->completed = false;
                m_log->Write(*record);
                return;
            }
            break;
        case FaultAction::Flip:
            flipAt = rule->offset;
            break;
        case FaultAction::Redirect:
            plan = TextPlan(rule->status, "moved");
            plan.headers["Location"] = rule->location;
            break;
        }
    }

    auto source = std::make_shared<BodySource>(plan);
    if (!source->Ok())
        plan = TextPlan(500, "cannot read " + plan.file), source = std::make_shared<BodySource>(plan);
    response.status = plan.status;
    record->status = plan.status;
    for (const auto& [name, value] : plan.headers)
        response.set_header(name, value);
    const std::uint64_t size = source->Size();
    // No content provider is set in this branch, so its end line has to be logged here. HEAD still
    // announces the size that a GET would have.
    if (size == 0 || request.method == "HEAD")
    {
        response.set_content("", plan.contentType);
        if (size != 0)
            response.set_header("Content-Length", std::to_string(size));
        m_log->Write(*record);
        return;
    }
    // Remembers across provider calls that the pause is over. It is behind a pointer because the
    // lambda cannot change its own captured copies.
    auto stalled = std::make_shared<bool>(false);
    response.set_content_provider(
        static_cast<std::size_t>(size), plan.contentType,
        [this, source, record, dropAt, stallAt, flipAt, stallSeconds, stalled](std::size_t offset, std::size_t length,
                                                                                  httplib::DataSink& sink) {
            // Called repeatedly with a growing offset, at most 64 KiB being sent each time. With
            // dropAt 100000 and a body of 200000 bytes, the chunks are 65536 and 34464, and the
            // third call, at offset 100000, cuts the connection.
            std::size_t chunk = std::min<std::size_t>(length, 64 * 1024);
            if (dropAt)
            {
                if (offset >= *dropAt)
                {
                    record->completed = false;
                    return false; // cut the connection here
                }
                chunk = std::min<std::size_t>(chunk, *dropAt - offset);
            }
            if (stallAt && !*stalled)
            {
                // Chunks are shortened to end exactly at stallAt, so the client has received just
                // that many bytes when the pause begins. With 70000 they are 65536 and 4464.
                if (offset >= *stallAt)
                {
                    *stalled = true;
                    if (!Sleep(stallSeconds))
                        return false;
                }
                else
                    chunk = std::min<std::size_t>(chunk, *stallAt - offset);
            }
            std::string bytes(chunk, '\0');
            if (!source->Read(offset, bytes.data(), chunk))
            {
                record->completed = false;
                return false;
            }
            // Inverts all bits of one byte while the length stays the same. For flipAt 65540 in a
            // chunk that starts at 65536, index 4 changes, for example from 0x0F to 0xF0.
            if (flipAt && *flipAt >= offset && *flipAt < offset + chunk)
                bytes[*flipAt - offset] = static_cast<char>(~bytes[*flipAt - offset]);
            if (!sink.write(bytes.data(), bytes.size()))
            {
                record->completed = false;
                return false;
            }
            record->bytes += chunk;
            return true;
        },
        [this, record](bool success) {
            // Also covers the paths that return false without marking the record, such as a stall
            // ended by Stop. The end line is written here because only now is the byte count
            // final.
            if (!success)
                record->completed = false;
            m_log->Write(*record);
        });
}
} // namespace MakerServices
