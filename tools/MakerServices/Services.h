#pragma once
// The maker's services on one HTTPS server: the download web service, the
// update-list web API, the download storage and the service-content store,
// with fault rules and a request log. See README.md.

#include "Certificates.h"
#include "FaultRules.h"
#include "RequestLog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib
{
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace MakerServices
{
struct ServerOptions
{
    std::string root;           // storage/ and content/ below it
    std::string configFile;     // release configuration (JSON)
    std::string rulesFile;      // fault rules (JSON array)
    std::string logFile;        // request log (JSON lines)
    std::string readyFile;      // written once listening: {"port", "ca", "pid"}
    std::string deploymentFile; // deploy/orvane.ini: host names for the certificate
    std::vector<std::string> hostNames;
    CertificateKind certificate = CertificateKind::Valid;
};

class Server
{
public:
    explicit Server(ServerOptions options);
    ~Server();

    // Binds 127.0.0.1 on a free port, writes the ready file and serves until
    // Stop. Returns the process exit code.
    int Run();
    void Stop();

private:
    void Handle(const httplib::Request& request, httplib::Response& response);
    bool Sleep(double seconds) const; // false when stopped meanwhile

    ServerOptions m_options;
    CertificateFiles m_certificates;
    std::mutex m_serverMutex; // Stop comes from the signal thread
    std::unique_ptr<httplib::SSLServer> m_server;
    std::unique_ptr<FaultRules> m_rules;
    std::unique_ptr<RequestLog> m_log;
    std::atomic<bool> m_stopping{false};
};

// Host names of a deployment file: every "...Host" value and the host of
// "MakerWebAddress".
std::vector<std::string> DeploymentHostNames(const std::string& deploymentFile);
} // namespace MakerServices
