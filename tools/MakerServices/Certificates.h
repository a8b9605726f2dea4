#pragma once
// A private CA and a server certificate made at start-up, so that clients
// can verify the server under the deployment's host names.

#include <string>
#include <vector>

namespace MakerServices
{
enum class CertificateKind
{
    Valid,     // signed by our CA, names and dates right
    Expired,   // signed by our CA, validity over
    WrongName, // signed by our CA, names of another host only
};

struct CertificateFiles
{
    std::string caFile;   // PEM of the CA certificate (what clients trust)
    std::string certFile; // PEM of the server certificate
    std::string keyFile;  // PEM of the server's private key (mode 0600)
};

// Writes ca.pem, server.pem and server.key into folder. hostNames become DNS
// subject alternative names; 127.0.0.1 and ::1 are always added as IPs.
// Throws std::runtime_error on failure.
CertificateFiles MakeCertificates(const std::string& folder, const std::vector<std::string>& hostNames,
                                  CertificateKind kind);
} // namespace MakerServices
