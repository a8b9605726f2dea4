#pragma once
// Starts the maker's services server (tools/MakerServices) for one test, on a
// fresh temporary folder and a free loopback port, and stops it at the end.

#include "support/TestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestSupport
{
struct LoggedRequest
{
    std::uint64_t Number = 0;
    std::string Method;
    std::string Target; // path and query as sent
    std::string Host;
    std::map<std::string, std::string> Headers; // the server's selection
    std::string Body;
    int Status = 0;
    std::uint64_t Bytes = 0; // body bytes sent
    std::string Fault;       // applied fault action, empty for none
    bool Completed = true;   // false when the body was cut
};

struct MakerServicesOptions
{
    // "valid", "expired" or "wrong-name": which server certificate to make.
    std::string Certificate = "valid";
    // Host names the certificate carries besides the deployment's.
    std::vector<std::string> ExtraHosts;
};

struct GeneratedRelease
{
    std::vector<std::string> Parts; // part names, "<name>.001", ...
    std::string CrcList;            // "<name>.txt"
    std::string Folder;             // host folder of the parts
};

class MakerServices
{
public:
    explicit MakerServices(MakerServicesOptions options = {});
    ~MakerServices();
    MakerServices(const MakerServices&) = delete;
    MakerServices& operator=(const MakerServices&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::string& CaFile() const { return caFile_; }
    const std::string& Root() const { return root_; }
    // Host folders the server serves from.
    std::string StorageDir() const { return root_ + "/storage"; }
    std::string ContentDir() const { return root_ + "/content"; }

    // platform.ini entries: [hosts] "host:443 = 127.0.0.1:PORT" for every host
    // of the deployment and the extra ones, and [http] ca_file.
    std::vector<ConfigEntry> PlatformEntries(const std::vector<std::string>& extraHosts = {}) const;
    // The same host map as "host:443 = 127.0.0.1:PORT" lines.
    std::string HostMapLines(const std::vector<std::string>& extraHosts = {}) const;

    // Fault rules (JSON array, see tools/MakerServices/README.md); they take
    // effect with the next request.
    void SetFaultRules(const std::string& json);
    void ClearFaultRules() { SetFaultRules("[]"); }
    // The release configuration (release.json), replaced whole.
    void SetReleaseConfig(const std::string& json);
    std::string ReleaseConfig() const;

    // Files the server serves: storage folder/name, content store path.
    void PutStorageFile(const std::string& folder, const std::string& name, const std::string& content) const;
    void PutContentFile(const std::string& relativePath, const std::string& content) const;

    // tools/make_release.py into this server's root; the extra arguments are
    // the script's (--name, --storage-path, --token, --signed, ...).
    GeneratedRelease MakeRelease(const std::string& productTree, const std::vector<std::string>& arguments) const;

    // The request log so far, oldest first; waits up to 3 s for answers still
    // being sent (one still going after that shows Completed false).
    std::vector<LoggedRequest> Requests() const;
    // Requests whose target starts with the prefix.
    std::vector<LoggedRequest> RequestsTo(const std::string& targetPrefix) const;

    // Ends the server (also done by the destructor).
    void Stop();

    // The deployment's host names (deploy/orvane.ini).
    static std::vector<std::string> DeploymentHosts();
    // Signed storage path for expiry, path and token.
    static std::string SignPath(std::uint64_t expiry, const std::string& path, const std::string& token);

private:
    std::string root_;
    std::string caFile_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};
} // namespace TestSupport
